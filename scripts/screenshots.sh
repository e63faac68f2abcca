#!/usr/bin/env bash
# Makes the README's screenshots in docs/: the main dialog, the destination
# dialog, the install confirmation and the copy dialog with its bar part
# filled. M42.EXE runs from a staged demo CD folder under Wine on code page
# 932, in a prefix and an Xvfb display of its own that are removed again
# when the script ends; a small Win32 helper (built here, in the same
# temporary folder) finds the launcher's windows and presses their buttons.
#
#   scripts/screenshots.sh [--dpi DPI] [WINDOWS_BUILD_DIR]
#
# Without WINDOWS_BUILD_DIR it builds first (scripts/build.sh) and uses
# build/windows. --dpi sets the prefix's screen resolution as winecfg does
# (96, the default, up to 480), on a screen as much larger than 1024 x 768;
# the dialogs then grow with the system font. The PNGs are written only once
# all four captures passed their checks; a capture that fails them stops the
# script with a message.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

fail() { echo "screenshots: $*" >&2; exit 1; }
usage() { echo "usage: scripts/screenshots.sh [--dpi DPI] [WINDOWS_BUILD_DIR]" >&2; exit 2; }

dpi=96
while [ $# -gt 0 ]; do
  case $1 in
    --dpi)
      [ $# -ge 2 ] || usage
      dpi=$2
      shift 2
      if ! [[ $dpi =~ ^[1-9][0-9]{0,2}$ ]] || [ "$dpi" -lt 96 ] || [ "$dpi" -gt 480 ]; then
        echo "screenshots: --dpi takes a whole number from 96 to 480, not '$dpi'" >&2
        exit 2
      fi
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage
if [ $# -eq 1 ]; then
  win=$(cd "$1" && pwd)
else
  scripts/build.sh
  win=$root/build/windows
fi
out=$root/docs

for tool in import convert identify python3 x86_64-w64-mingw32-g++-posix wine Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup.sh)"
done

# Everything of this run lives in one folder under /tmp, which the Wine
# session removes with its prefix on every way out.
work=$(mktemp -d /tmp/m42-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
export M42_WINE_ROOT=$work M42_WINE_ROOT_OWNED=1
export M42_SCREEN=$((1024 * dpi / 96))x$((768 * dpi / 96))x24
cd_dir=$work/cd
shots=$work/shots
mkdir -p "$shots"

scripts/stage-demo-cd.sh "$cd_dir" "$win" >/dev/null

# ---- The helper -------------------------------------------------------------

cat >"$work/shothelper.cpp" <<'CPP'
// Finds the launcher's dialogs and message boxes, presses their buttons and
// reads their texts, from a process of its own in the same Wine session.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;
constexpr DWORD kPollMs = 100;

bool Has(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }

// Each kind of window, told by the controls that only it has.
bool IsKind(HWND window, const std::wstring& kind)
{
    if (kind == L"main") return Has(window, 100) && Has(window, 200) && Has(window, 300);
    if (kind == L"select") return Has(window, 401);
    if (kind == L"copy") return Has(window, 600);
    if (kind == L"box") {
        if (!Has(window, kMessageBoxTextId)) return false;
        for (int id : {100, 200, 300, 400, 401, 402, 500, 600})
            if (Has(window, id)) return false;
        return true;
    }
    return false;
}

// Visible dialogs (and message boxes) of that kind.
std::vector<HWND> Windows(const std::wstring& kind)
{
    struct Search {
        const std::wstring* kind;
        std::vector<HWND> found;
    } search{&kind, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<Search*>(param);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (IsWindowVisible(window) && std::wcscmp(name, L"#32770") == 0 && IsKind(window, *search->kind))
                search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void Print(const std::wstring& text)
{
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, utf8.data(), size, nullptr, nullptr);
    utf8 += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Text(HWND window)
{
    wchar_t text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &ignored);
    return text;
}

HWND ParseWindow(const wchar_t* text)
{
    return reinterpret_cast<HWND>(static_cast<intptr_t>(std::wcstoll(text, nullptr, 10)));
}

// The first window of the kind that is enabled (no modal window over it)
// and whose thread answers, as "handle left top width height"; exit code 1
// when none comes within the time.
int Wait(const std::wstring& kind, int seconds)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    for (;;) {
        for (HWND window : Windows(kind)) {
            DWORD_PTR ignored = 0;
            if (!IsWindowEnabled(window) ||
                !SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored))
                continue;
            RECT rect{};
            GetWindowRect(window, &rect);
            Print(std::to_wstring(reinterpret_cast<intptr_t>(window)) + L" " + std::to_wstring(rect.left) + L" " +
                  std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right - rect.left) + L" " +
                  std::to_wstring(rect.bottom - rect.top));
            return 0;
        }
        if (GetTickCount64() > end) return 1;
        Sleep(kPollMs);
    }
}

// Exit code 0 once the window is gone or hidden, 1 after the time.
int WaitGone(HWND window, int seconds)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount64() > end) return 1;
        Sleep(kPollMs);
    }
    return 0;
}

// The window's client area, or its control's rectangle, as "left top width
// height" from the window's top-left corner.
int Area(HWND window, HWND part)
{
    if (part == nullptr) return 1;
    RECT outer{}, rect{};
    GetWindowRect(window, &outer);
    if (part == window) {
        GetClientRect(window, &rect);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    } else {
        GetWindowRect(part, &rect);
    }
    Print(std::to_wstring(rect.left - outer.left) + L" " + std::to_wstring(rect.top - outer.top) + L" " +
          std::to_wstring(rect.right - rect.left) + L" " + std::to_wstring(rect.bottom - rect.top));
    return 0;
}

int Usage()
{
    std::fputs("usage: shothelper wait main|select|copy|box SECONDS\n"
               "       shothelper count main|select|copy|box\n"
               "       shothelper gone WINDOW SECONDS\n"
               "       shothelper click WINDOW ID\n"
               "       shothelper text WINDOW [ID]\n"
               "       shothelper area WINDOW [ID]\n"
               "       shothelper dpi\n"
               "       shothelper face\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"dpi") {
        HDC screen = GetDC(nullptr);
        Print(std::to_wstring(GetDeviceCaps(screen, LOGPIXELSY)));
        ReleaseDC(nullptr, screen);
        return 0;
    }
    if (argc == 2 && std::wstring(argv[1]) == L"face") {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        wchar_t hex[8];
        std::swprintf(hex, 8, L"%02X%02X%02X", GetRValue(face), GetGValue(face), GetBValue(face));
        Print(hex);
        return 0;
    }
    if (argc < 3) return Usage();
    const std::wstring command = argv[1];
    if (command == L"wait" && argc == 4) return Wait(argv[2], _wtoi(argv[3]));
    if (command == L"count" && argc == 3) {
        Print(std::to_wstring(Windows(argv[2]).size()));
        return 0;
    }
    if (command == L"gone" && argc == 4) return WaitGone(ParseWindow(argv[2]), _wtoi(argv[3]));
    if (command == L"click" && argc == 4) {
        HWND button = GetDlgItem(ParseWindow(argv[2]), _wtoi(argv[3]));
        return button != nullptr && PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
    }
    if (command == L"text" && (argc == 3 || argc == 4)) {
        HWND window = ParseWindow(argv[2]);
        if (argc == 4) window = GetDlgItem(window, _wtoi(argv[3]));
        if (window == nullptr) return 1;
        Print(Text(window));
        return 0;
    }
    if (command == L"area" && (argc == 3 || argc == 4)) {
        HWND window = ParseWindow(argv[2]);
        return Area(window, argc == 4 ? GetDlgItem(window, _wtoi(argv[3])) : window);
    }
    return Usage();
}
CPP
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -municode -static -o "$work/shothelper.exe" "$work/shothelper.cpp" -lgdi32 \
  || fail "the helper did not build"

# ---- The session ------------------------------------------------------------

# shellcheck source=wine-session.sh
. scripts/wine-session.sh
wine_session_start --headless
# The session's own trap removes $work with the prefix.
helper() { wine "$work/shothelper.exe" "$@" </dev/null 2>/dev/null; }

# A caret that does not blink: the same pixels in every run.
wine reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /t REG_SZ /d -1 /f >/dev/null 2>&1 </dev/null
if [ "$dpi" != 96 ]; then
  # As winecfg sets it; restarting the server starts every process of the
  # session afresh with it.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null
  m42_restart_wineserver
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
fi
[ "$(helper dpi | tr -d '\r')" = "$dpi" ] || fail "the session runs at $(helper dpi | tr -d '\r') DPI, not $dpi"

# wait_for KIND: "handle left top width height" of that window, or a failure.
wait_for() {
  helper wait "$1" 30 || fail "no $1 window of M42.EXE within 30 s"
}

click() { helper click "$1" "$2" || fail "cannot press button $2 of window $1"; }

# text_of WINDOW [ID]: the text of the window or of its control ID.
text_of() { helper text "$@" | tr -d '\r'; }

# expect_text WINDOW ID|"" EXPECTED WHAT
expect_text() {
  local got
  got=$(text_of "$1" ${2:+"$2"})
  [ "$got" = "$3" ] || fail "$4 shows \"$got\", not \"$3\""
}

# capture "handle left top width height" FILE: the window's area of the
# screen, checked to be as large as the window and more than a blank.
capture() {
  local x y w h size colours
  read -r _ x y w h <<<"$1"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2" || fail "import failed for $2"
  size=$(identify -format '%w %h' "$2")
  [ "$size" = "$w $h" ] || fail "$(basename "$2") is $size, the window $w $h"
  colours=$(identify -format '%k' "$2")
  [ "$colours" -ge 8 ] || fail "$(basename "$2") has only $colours colours: nothing painted"
}

# bare_pixels CAPTURE MAIN_HANDLE: the pixels of the main dialog's client
# area, outside its three buttons, that show the button face colour (the
# dialog's own background) instead of the picture, as "N of M".
bare_pixels() {
  local client buttons="" id
  client=$(helper area "$2" | tr -d '\r') || fail "cannot read the main dialog's client area"
  for id in 100 200 300; do
    buttons+="$(helper area "$2" "$id" | tr -d '\r');" || fail "cannot read button $id of the main dialog"
  done
  convert "$1" -depth 8 ppm:- | python3 -c '
import re, sys
data = sys.stdin.buffer.read()
head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
width = int(head[1])
pixels = data[head.end():]
face = bytes.fromhex(sys.argv[1])
cx, cy, cw, ch = map(int, sys.argv[2].split())
buttons = [tuple(map(int, b.split())) for b in sys.argv[3].split(";") if b]
def in_button(x, y):
    return any(bx <= x < bx + bw and by <= y < by + bh for bx, by, bw, bh in buttons)
bare = total = 0
for y in range(cy, cy + ch):
    for x in range(cx, cx + cw):
        if in_button(x, y):
            continue
        total += 1
        i = 3 * (y * width + x)
        bare += pixels[i:i + 3] == face
print(bare, "of", total)
' "$(helper face | tr -d '\r')" "$client" "$buttons"
}

# The progress bar's filled part in per cent of its inner width, from the
# pixels of a capture of the copy dialog: the green run on the bar's middle
# row and the run of the bar's unfilled colour after it (which ends with
# the one-pixel border). 0 when no green shows.
bar_percent() {
  convert "$1" -depth 8 ppm:- | python3 -c '
import re, sys
data = sys.stdin.buffer.read()
head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
width, height = int(head[1]), int(head[2])
pixels = data[head.end():]
def at(x, y):
    i = 3 * (y * width + x)
    return pixels[i:i + 3]
green = bytes((0, 255, 0))
rows = [y for y in range(height) if any(at(x, y) == green for x in range(width))]
if not rows:
    print(0)
    sys.exit()
y = rows[len(rows) // 2]
xs = [x for x in range(width) if at(x, y) == green]
first, last = xs[0], xs[-1]
if len(xs) != last - first + 1 or first == 0:
    print(0)
    sys.exit()
border = at(first - 1, y)
rest = 0
while last + 1 + rest < width and at(last + 1 + rest, y) == border:
    rest += 1
inner = len(xs) + rest - 1
print(100 * len(xs) // inner if inner > 0 else 0)
'
}

readonly title='ＭＡＲＬＯ－Ｍ４２（ＦＥＲＮ）の起動とインストール'
readonly default_dir='C:\Program Files\Takro\M42\FERN'
readonly confirmation="ディレクトリ\"$default_dir\"にインストールを行います。"
readonly abort_question='インストールを中断しますか？'
readonly id_yes=6 id_no=7

(cd "$cd_dir" && LC_ALL=ja_JP.UTF-8 exec wine M42.EXE >/dev/null 2>&1 </dev/null) &
launcher=$!

# ---- Main dialog, destination dialog, confirmation ----------------------------

main=$(wait_for main)
main_handle=${main%% *}
expect_text "$main_handle" "" "$title" "the main dialog's title"
sleep 1.5  # the picture is painted once the dialog is idle
capture "$main" "$shots/main-dialog.png"
[ "$(identify -format '%k' "$shots/main-dialog.png")" -ge 64 ] || fail "main-dialog.png shows no background picture"
bare=$(bare_pixels "$shots/main-dialog.png" "$main_handle")
[ "${bare%% *}" = 0 ] || fail "main-dialog.png: $bare client pixels show the dialog's face colour, not the picture"

click "$main_handle" 200
select=$(wait_for select)
select_handle=${select%% *}
expect_text "$select_handle" 401 "$default_dir" "the destination dialog's directory"
size_text=$(text_of "$select_handle" 500)
case $size_text in
  "インストールに必用な容量 = "*" M byte") ;;
  *) fail "the destination dialog's size text is \"$size_text\"" ;;
esac
sleep 1
capture "$select" "$shots/destination-dialog.png"

click "$select_handle" 400
box=$(wait_for box)
box_handle=${box%% *}
expect_text "$box_handle" 65535 "$confirmation" "the confirmation"
sleep 1
capture "$box" "$shots/message-box.png"
click "$box_handle" $id_no
helper gone "$box_handle" 20 || fail "the confirmation did not close"
select=$(wait_for select)
click "${select%% *}" 402
helper gone "${select%% *}" 20 || fail "the destination dialog did not close"

# ---- Copy dialog --------------------------------------------------------------

# A large game file makes the copy take seconds (sparse here; the copy
# writes it out until the abort below).
truncate -s 1G "$cd_dir/VOICE.DAT"

abort_copy() {
  local copy_handle=$1 question
  click "$copy_handle" 402
  question=$(wait_for box)
  expect_text "${question%% *}" 65535 "$abort_question" "the abort question"
  click "${question%% *}" $id_yes
  helper gone "$copy_handle" 60 || fail "the copy dialog did not close after the abort"
}

percent=""
for attempt in 1 2 3; do
  main=$(wait_for main)
  click "${main%% *}" 200
  select=$(wait_for select)
  click "${select%% *}" 400
  box=$(wait_for box)
  expect_text "${box%% *}" 65535 "$confirmation" "the confirmation"
  click "${box%% *}" $id_yes
  copy=$(wait_for copy)
  deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(helper count box)" = 0 ] || break
    capture "$copy" "$shots/copy-dialog.png"
    p=$(bar_percent "$shots/copy-dialog.png")
    if [ "$p" -ge 20 ] && [ "$p" -le 80 ] && [ "$(helper count box)" = 0 ]; then percent=$p; break; fi
    [ "$p" -gt 80 ] && break
    sleep 0.2
  done
  if [ "$(helper count box)" != 0 ]; then
    fail "a message box came up during the copy: $(text_of "$(helper wait box 5 | cut -d' ' -f1)" 65535)"
  fi
  abort_copy "${copy%% *}"
  [ -n "$percent" ] && break
  echo "screenshots: the bar was not caught between 20 % and 80 % (attempt $attempt)" >&2
done
[ -n "$percent" ] || fail "no capture of the copy dialog with its bar between 20 % and 80 %"

main=$(wait_for main)
click "${main%% *}" 300
for _ in $(seq 1 100); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.2; done
kill -0 "$launcher" 2>/dev/null && fail "M42.EXE did not end after Exit"

# ---- The PNGs -----------------------------------------------------------------

# 8-bit palette PNGs without dithering or time stamps: small files whose
# bytes change only when the pictures do.
mkdir -p "$out"
for name in main-dialog destination-dialog copy-dialog message-box; do
  convert "$shots/$name.png" +dither -colors 256 -strip -define png:exclude-chunks=date,time \
    "PNG8:$out/$name.png"
  echo "screenshots: docs/$name.png ($(identify -format '%wx%h' "$out/$name.png"), $(stat -c %s "$out/$name.png") bytes)"
done
echo "screenshots: the copy dialog's bar is $percent % filled"
