// install_bench.exe - the Windows side of the install benchmark. Each mode
// copies the copyable files of the current directory into DEST and prints
// the milliseconds it took. Files are found, opened and created through the
// wide functions, as the copy dialog does:
//
//   install_bench plain DEST      a plain loop of 65,536-byte _lread/_lwrite
//   install_bench messages DEST   a minimal message-driven loop: the same
//                                 posted open and block steps, one-message
//                                 pump and bar painting as the copy dialog,
//                                 without abort or error handling
//   install_bench messages-nopaint DEST, messages-nopump DEST
//                                 the same without the bar, or without the
//                                 pump: where the time of a step goes
//   install_bench installer M42 DEST
//                                 the real copy dialog: starts M42.EXE (the
//                                 path M42) here, installs into DEST through
//                                 its dialogs and times the copy dialog from
//                                 the confirmation to its final report
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Both numbers lie above WM_USER because the low end of that range is taken by the dialog
// manager's own messages: WM_USER itself is DM_GETDEFID.
constexpr UINT kCopyOpen = WM_USER + 1000;
constexpr UINT kCopyBlock = WM_USER + 1001;
constexpr DWORD kBlock = 65536;

// The mask leaves out bits 0x01, 0x20 and 0x80 (read-only, archive, normal), so only entries with
// no other attribute pass. 0x21 gives 0 and is copied; a directory (0x10), which includes "." and
// "..", or a hidden file (0x02) is skipped.
bool IsCopyable(DWORD attributes) { return (attributes & 0xFFFFFF5Eu) == 0; }

// The _l functions take a Win32 handle narrowed to an HFILE; the narrowing loses nothing, as
// handles have only 32 significant bits. Failure becomes HFILE_ERROR.
HFILE OpenSource(const wchar_t* name)
{
    HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(reinterpret_cast<INT_PTR>(h));
}

HFILE CreateDestination(const std::wstring& path)
{
    // CREATE_ALWAYS truncates a file left by an earlier run, so the same DEST can be used again.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(reinterpret_cast<INT_PTR>(h));
}

// Counter ticks become milliseconds: 25,000 ticks at 10,000,000 per second give 2.5.
double Milliseconds(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// ---- Plain loop -------------------------------------------------------------------

int PlainCopy(const std::wstring& dest)
{
    // The result is ignored because DEST may already exist. Only the last part of the path is
    // created; its parents must be there.
    CreateDirectoryW(dest.c_str(), nullptr);
    static char buffer[kBlock];
    const LARGE_INTEGER start = Now();
    uint64_t steps = 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"*.*", &entry);
    do {
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (!IsCopyable(entry.dwFileAttributes)) continue;
        HFILE source = OpenSource(entry.cFileName);
        HFILE destination = CreateDestination(dest + L"\\" + entry.cFileName);
        UINT n;
        // The loop ends on 0 (end of file) and on the error value, which is 0xFFFFFFFF as a UINT.
        // A file of 150,000 bytes takes three blocks: 65,536, 65,536 and 18,928.
        while ((n = _lread(source, buffer, kBlock)) != 0 && n != static_cast<UINT>(HFILE_ERROR)) {
            _lwrite(destination, buffer, n);
            ++steps;
        }
        _lclose(source);
        _lclose(destination);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::printf("plain %.1f ms %llu blocks\n", Milliseconds(start), static_cast<unsigned long long>(steps));
    return 0;
}

// ---- Minimal message-driven loop ---------------------------------------------------

struct MinimalCopy {
    // State kept between messages, since each step of the copy is a separate call of MinimalProc.
    // copied and total set the width of the bar; steps counts opens and block reads.
    std::wstring dest;
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry{};
    char* buffer = nullptr;
    HFILE source = 0, destination = 0;
    uint64_t copied = 0, total = 0, steps = 0;
};
MinimalCopy g_copy;
bool g_paint = true;
bool g_pump = true;

// Handles at most one waiting message and returns at once when there is none. MinimalProc calls it
// before posting its next step: the dispatch can re-enter MinimalProc, and a step already in the
// queue could then run nested inside the current one.
void Pump()
{
    if (!g_pump) return;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void PaintBar(HWND dialog)
{
    if (!g_paint) return;
    HWND bar = GetDlgItem(dialog, 600);
    RECT client;
    GetClientRect(bar, &client);
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    HDC dc = GetDC(bar);
    HGDIOBJ previous = SelectObject(dc, brush);
    const uint64_t inner = static_cast<uint64_t>(client.right - 2);
    // From 65,536 bytes up both figures are counted in 64 KiB units, and the divisor is then at
    // least 1. With inner 200, copied 524,288 and total 1,000,000 the width is 200 * 8 / 15 = 106.
    const LONG width = g_copy.total < 65536 ? static_cast<LONG>(inner * g_copy.copied / g_copy.total)
                                            : static_cast<LONG>(inner * (g_copy.copied >> 16) / (g_copy.total >> 16));
    PatBlt(dc, 1, 1, width, client.bottom - 2, PATCOPY);
    // The brush must be out of the device context before DeleteObject, which fails on a selected
    // object.
    SelectObject(dc, previous);
    ReleaseDC(bar, dc);
    DeleteObject(brush);
}

// Starts with the entry after the current one, so the caller has to test the entry from
// FindFirstFileW itself.
bool NextCopyable()
{
    while (FindNextFileW(g_copy.search, &g_copy.entry))
        if (IsCopyable(g_copy.entry.dwFileAttributes)) return true;
    return false;
}

// Every step does one piece of work and posts the next, so the modal loop of the dialog runs
// between steps. A file of 150,000 bytes takes five steps: one open, three blocks and a last read
// that returns 0.
INT_PTR CALLBACK MinimalProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        g_copy.search = FindFirstFileW(L"*.*", &g_copy.entry);
        if (!IsCopyable(g_copy.entry.dwFileAttributes)) NextCopyable();
        g_copy.buffer = static_cast<char*>(GlobalLock(GlobalAlloc(GMEM_MOVEABLE, kBlock)));
        Pump();
        PostMessageA(dialog, kCopyOpen, 0, 0);
        return TRUE;
    case kCopyOpen:
        g_copy.source = OpenSource(g_copy.entry.cFileName);
        g_copy.destination = CreateDestination(g_copy.dest + L"\\" + g_copy.entry.cFileName);
        ++g_copy.steps;
        Pump();
        PostMessageA(dialog, kCopyBlock, 0, 0);
        return TRUE;
    case kCopyBlock: {
        ++g_copy.steps;
        const UINT n = _lread(g_copy.source, g_copy.buffer, kBlock);
        if (n == 0) {
            _lclose(g_copy.source);
            _lclose(g_copy.destination);
            if (!NextCopyable()) {
                FindClose(g_copy.search);
                // EndDialog only marks the dialog as finished; it closes after this procedure
                // returns. No further step is posted.
                EndDialog(dialog, 1);
                return TRUE;
            }
            Pump();
            PostMessageA(dialog, kCopyOpen, 0, 0);
            return TRUE;
        }
        g_copy.copied += _lwrite(g_copy.destination, g_copy.buffer, n);
        PaintBar(dialog);
        Pump();
        PostMessageA(dialog, kCopyBlock, 0, 0);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

int MessageCopy(const std::wstring& dest, const char* name)
{
    CreateDirectoryW(dest.c_str(), nullptr);
    g_copy.dest = dest;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"*.*", &entry);
    // The high half is widened before the shift, as a DWORD can't be shifted by 32. High 1 and low
    // 5 give 4,294,967,301.
    do g_copy.total += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    while (FindNextFileW(search, &entry));
    FindClose(search);
    const LARGE_INTEGER start = Now();
    // Modal: returns once EndDialog has been called, so the time includes creating and closing the
    // dialog but not the size scan above.
    DialogBoxParamW(GetModuleHandleW(nullptr), L"DLG_INST", nullptr, MinimalProc, 0);
    std::printf("%s %.1f ms %llu steps\n", name, Milliseconds(start), static_cast<unsigned long long>(g_copy.steps));
    return 0;
}

// ---- The real copy dialog, driven through M42.EXE's dialogs ---------------------------

struct Found {
    // process, item and text are the search terms, and a null text matches any; window receives
    // the result.
    DWORD process;
    int item;
    const wchar_t* text;
    HWND window;
};

// TRUE continues the enumeration and FALSE stops it at the first match.
BOOL CALLBACK FindWindowOf(HWND window, LPARAM parameter)
{
    auto* found = reinterpret_cast<Found*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != found->process || !IsWindowVisible(window)) return TRUE;
    HWND item = GetDlgItem(window, found->item);
    if (item == nullptr) return TRUE;
    if (found->text != nullptr) {
        wchar_t text[256] = {};
        // The time limit keeps a busy window from blocking the search. If no text arrives the
        // buffer stays empty, the comparison fails and a later poll tries again.
        SendMessageTimeoutW(item, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, nullptr);
        if (std::wcscmp(text, found->text) != 0) return TRUE;
    }
    found->window = window;
    return FALSE;
}

HWND WaitForWindow(DWORD process, int item, const wchar_t* text, DWORD pollMs)
{
    // The sleeps add up to ten minutes whatever the interval: 30,000 tries at 20 ms, 300,000 at 2
    // ms. pollMs must not be 0, as it is the divisor.
    for (int i = 0; i < 600000 / static_cast<int>(pollMs); ++i) {
        Found found{process, item, text, nullptr};
        EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&found));
        if (found.window != nullptr) return found.window;
        Sleep(pollMs);
    }
    std::fprintf(stderr, "install_bench: a window of M42.EXE did not come\n");
    ExitProcess(1);
}

int InstallerCopy(const std::wstring& launcher, const std::wstring& dest)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to its command line, so it needs a modifiable string. The quotes
    // keep a path with spaces together as one argument.
    std::wstring line = L"\"" + launcher + L"\"";
    if (!CreateProcessW(launcher.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "install_bench: cannot start M42.EXE\n");
        return 1;
    }
    const DWORD id = process.dwProcessId;
    HWND main = WaitForWindow(id, 300, nullptr, 20);
    // Posted, not sent: a click that opens a modal dialog would hold a sent message until that
    // dialog closed.
    PostMessageW(GetDlgItem(main, 200), BM_CLICK, 0, 0);
    HWND select = WaitForWindow(id, 401, nullptr, 20);
    // Sent, because the text has to be carried into the other process and be in place before the
    // click that follows.
    SendMessageTimeoutW(GetDlgItem(select, 401), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dest.c_str()), SMTO_NORMAL,
                        5000, nullptr);
    PostMessageW(GetDlgItem(select, 400), BM_CLICK, 0, 0);
    HWND question = WaitForWindow(id, IDYES, nullptr, 20);
    PostMessageW(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
    const LARGE_INTEGER start = Now();
    // Polled every 2 ms instead of 20, since the wait between polls counts towards the measured
    // time. The whole text must match, so another message box is not taken for the final report.
    HWND report = WaitForWindow(id, 0xFFFF, L"インストールが終了しました。", 2);
    const double ms = Milliseconds(start);
    PostMessageW(GetDlgItem(report, IDOK), BM_CLICK, 0, 0);
    PostMessageW(GetDlgItem(main, 300), BM_CLICK, 0, 0);
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::printf("installer %.1f ms\n", ms);
    return 0;
}

}  // namespace

int main()
{
    int argc = 0;
    // The arguments are taken from the wide command line, so a DEST outside the ANSI code page
    // arrives intact.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 3 && std::wcscmp(argv[1], L"plain") == 0) return PlainCopy(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"messages") == 0) return MessageCopy(argv[2], "messages");
    if (argc == 3 && std::wcscmp(argv[1], L"messages-nopaint") == 0) {
        // The switch has to be set before MessageCopy, which runs the whole copy before it
        // returns.
        g_paint = false;
        return MessageCopy(argv[2], "messages-nopaint");
    }
    if (argc == 3 && std::wcscmp(argv[1], L"messages-nopump") == 0) {
        g_pump = false;
        return MessageCopy(argv[2], "messages-nopump");
    }
    if (argc == 4 && std::wcscmp(argv[1], L"installer") == 0) return InstallerCopy(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: install_bench plain DEST | messages[-nopaint|-nopump] DEST | installer M42.EXE DEST\n");
    return 2;
}
