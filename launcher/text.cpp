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

}  // namespace

std::wstring WideFromSjis(const char* sjis) { return WideFrom(kShiftJisCodePage, sjis); }

std::wstring WideFromAnsi(const char* ansi) { return WideFrom(CP_ACP, ansi); }

std::wstring WidePathFromAnsi(const char* ansiPath) { return WideFrom(CP_ACP, ansiPath, MB_ERR_INVALID_CHARS); }

int ShowMessage(HWND owner, const char* sjisText, UINT flags)
{
    return MessageBoxW(owner, WideFromSjis(sjisText).c_str(), WideFromSjis(g_title).c_str(), flags);
}

int ShowPathMessage(HWND owner, const char* ansiPath, const char* sjisSuffix, UINT flags)
{
    const std::wstring text = WideFromAnsi(ansiPath) + WideFromSjis(sjisSuffix);
    return MessageBoxW(owner, text.c_str(), WideFromSjis(g_title).c_str(), flags);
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
