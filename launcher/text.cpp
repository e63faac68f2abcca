// text.cpp - Shift-JIS and ANSI texts shown through the wide functions.
#include "text.h"

#include "launcher.h"

namespace {

std::wstring WideFrom(UINT codePage, const char* text, DWORD flags = 0)
{
    const int length = lstrlenA(text);
    if (length == 0) return {};
    const int wideLength = MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(codePage, flags, text, length, wide.data(), wideLength);
    return wide;
}

// Writes `text` and a line end to the standard error that the process was
// given, if any: through WriteConsoleW to a console, as UTF-8 to a file or a
// pipe (Wine hands on the terminal of the shell that started it).
void WriteToStandardError(const std::wstring& text)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        const std::wstring line = text + L"\r\n";
        WriteConsoleW(error, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const int wideLength = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wideLength, line.data(), length, nullptr, nullptr);
    line += '\n';
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

std::wstring WideFromSjis(const char* sjis) { return WideFrom(kShiftJisCodePage, sjis); }

std::wstring WideFromAnsi(const char* ansi) { return WideFrom(CP_ACP, ansi); }

std::wstring WidePathFromAnsi(const char* ansiPath) { return WideFrom(CP_ACP, ansiPath, MB_ERR_INVALID_CHARS); }

// A message box, or with /quiet its text on standard error; a question is
// then answered IDOK, which is no Yes.
int ShowText(HWND owner, const std::wstring& text, UINT flags)
{
    if (g_quiet) {
        WriteToStandardError(text);
        return IDOK;
    }
    return MessageBoxW(owner, text.c_str(), WideFromSjis(g_title).c_str(), flags);
}

int ShowMessage(HWND owner, const char* sjisText, UINT flags)
{
    return ShowText(owner, WideFromSjis(sjisText), flags);
}

int ShowPathMessage(HWND owner, const char* ansiPath, const char* sjisSuffix, UINT flags)
{
    return ShowText(owner, WideFromAnsi(ansiPath) + WideFromSjis(sjisSuffix), flags);
}

void SetTextSjis(HWND window, const char* sjis) { SetWindowTextW(window, WideFromSjis(sjis).c_str()); }

void SetItemTextSjis(HWND dialog, int itemId, const char* sjis)
{
    SetDlgItemTextW(dialog, itemId, WideFromSjis(sjis).c_str());
}

HFONT UseJapaneseFont(HWND dialog)
{
    if (GetACP() == kShiftJisCodePage) return nullptr;
    HGDIOBJ current = reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (current == nullptr) current = GetStockObject(SYSTEM_FONT);
    LOGFONTW shape{};
    if (GetObjectW(current, sizeof shape, &shape) == 0) return nullptr;
    shape.lfWidth = 0;
    shape.lfCharSet = SHIFTJIS_CHARSET;
    shape.lfOutPrecision = OUT_DEFAULT_PRECIS;
    shape.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    shape.lfFaceName[0] = L'\0';
    HFONT font = CreateFontIndirectW(&shape);
    if (font == nullptr) return nullptr;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return font;
}

int LoadStringSjis(HINSTANCE instance, UINT id, char* buffer, int size)
{
    if (size <= 0) return 0;
    buffer[0] = '\0';
    // With a size of 0, LoadStringW hands out a pointer into the resource.
    const wchar_t* text = nullptr;
    const int wideLength = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (wideLength <= 0 || text == nullptr) return 0;

    const int sjisLength =
        WideCharToMultiByte(kShiftJisCodePage, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    if (sjisLength <= 0) return 0;
    std::string sjis(static_cast<size_t>(sjisLength), '\0');
    WideCharToMultiByte(kShiftJisCodePage, 0, text, wideLength, sjis.data(), sjisLength, nullptr, nullptr);

    // Keep whole characters only: a lead byte whose trail byte does not fit
    // is left out with it.
    int kept = 0;
    while (kept < sjisLength) {
        const int step = IsDBCSLeadByteEx(kShiftJisCodePage, static_cast<BYTE>(sjis[kept])) ? 2 : 1;
        if (kept + step > size - 1 || kept + step > sjisLength) break;
        kept += step;
    }
    CopyMemory(buffer, sjis.data(), static_cast<size_t>(kept));
    buffer[kept] = '\0';
    return kept;
}
