// text.h - showing Shift-JIS texts on any system.
//
// The launcher's texts are Shift-JIS byte strings. Shown through the "A"
// functions they would pass through the system's ANSI code page, which reads
// them correctly only on code page 932. These helpers convert them with code
// page 932 itself and show them through the wide functions, so the same
// bytes read the same on 932, 1252 or UTF-8 systems. Paths are in the
// system's ANSI code page and are converted with that (CP_ACP).
//
// Windows that show these texts must be Unicode windows (made with
// DialogBoxParamW and friends): an ANSI window turns wide text back into its
// code page. Message boxes are made by MessageBoxW here.
#ifndef M42_TEXT_H
#define M42_TEXT_H

#include <windows.h>

#include <string>

constexpr UINT kShiftJisCodePage = 932;

// UTF-16 of a zero-terminated Shift-JIS string.
std::wstring WideFromSjis(const char* sjis);

// UTF-16 of a zero-terminated string in the system's ANSI code page.
std::wstring WideFromAnsi(const char* ansi);

// UTF-16 of an ANSI path, for the wide file functions; empty when the path is
// empty or holds bytes that are no character of the ANSI code page (a path
// that could only be guessed at).
std::wstring WidePathFromAnsi(const char* ansiPath);

// Message box owned by `owner` (may be null), captioned with the title
// string, showing `sjisText` with the MB_ flags `flags`. Returns what
// MessageBoxW returns. With /quiet (g_quiet) no box is shown: the text goes
// to standard error, in UTF-8 unless it is a console, and the result is
// IDOK, so that a question is never answered Yes.
int ShowMessage(HWND owner, const char* sjisText, UINT flags);

// As ShowMessage, for a text already in UTF-16.
int ShowText(HWND owner, const std::wstring& text, UINT flags);

// As ShowMessage, with the text made of an ANSI path directly followed by a
// Shift-JIS suffix (e.g. "C:\GAME\KEL.EXE" + "が在りません").
int ShowPathMessage(HWND owner, const char* ansiPath, const char* sjisSuffix, UINT flags);

// Window text and dialog item text from Shift-JIS.
void SetTextSjis(HWND window, const char* sjis);
void SetItemTextSjis(HWND dialog, int itemId, const char* sjis);

// Gives the controls of `dialog` a font with Japanese characters when the
// system's ANSI code page is not 932. A template without a font entry uses
// the system font, which has Japanese characters only on Japanese systems;
// elsewhere the labels would show as empty boxes. The new font has the
// system font's size and weight and asks for the Shift-JIS character set, so
// the font mapper picks a Japanese font. Returns that font, which the caller
// deletes once the dialog is destroyed; null on code page 932 (nothing
// changes there) or when no font could be made.
HFONT UseJapaneseFont(HWND dialog);

// Loads string `id` of `instance` as Shift-JIS into `buffer` of `size` bytes,
// whatever the system's code page: at most size - 1 bytes, never cutting a
// double-byte character, always terminated. Returns the number of bytes
// stored, 0 when the string is missing or empty (as LoadStringA does).
int LoadStringSjis(HINSTANCE instance, UINT id, char* buffer, int size);

#endif
