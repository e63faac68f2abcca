#!/usr/bin/env bash
# The main dialog's painting at 96, 120, 144 and 192 DPI: a Wine session of
# its own on a large screen (a high-resolution display: at 192 DPI the
# dialog's client area is 928 x 1440 pixels), its DPI set as winecfg sets it
# (HKCU\Control Panel\Desktop, LogPixels) and the server restarted after
# each change. At each DPI the Painting tests of the Windows test program
# run with M42_DPI naming the DPI they must see; at 96 DPI the tests of
# chosen client sizes run too, none skipped for want of screen.
#
#   tests/windows/dpi.sh [WINDOWS_BUILD_DIR]      (default build/windows)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win=$(cd "${1:-$root/build/windows}" && pwd) || exit 1
tests_exe=$win/tests/windows/windows_tests.exe
readonly dpis="96 120 144 192"

fail() { echo "dpi test: $*" >&2; exit 1; }

[ -f "$tests_exe" ] || fail "$tests_exe is missing; build the windows preset first"

work=$(mktemp -d /tmp/m42-dpi-test.XXXXXX)
session_started=""
cleanup() {
  local status=$?
  if [ -n "$session_started" ]; then wine_session_stop; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A session of our own, even inside another test run's session.
unset WINEPREFIX M42_WINE_ROOT_OWNED DISPLAY
export M42_WINE_ROOT=$work/wine M42_SCREEN=2560x1600x24
# shellcheck source=../../scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
session_started=1
wine_session_start --headless
started=$?
trap cleanup EXIT  # wine_session_start set its own
[ "$started" -eq 0 ] || fail "the Wine session did not start"

for dpi in $dpis; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null ||
    fail "cannot set LogPixels to $dpi"
  m42_restart_wineserver
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  filter='Painting.*'
  [ "$dpi" = 96 ] && filter='Painting.*:*/PaintingResized.*'
  log=$work/tests-$dpi.log
  echo "dpi test: $dpi DPI"
  (cd "$win" && M42_DPI=$dpi wine "$tests_exe" --gtest_filter="$filter" </dev/null 2>&1) | tee "$log"
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || fail "the painting tests failed at $dpi DPI (status $status)"
  if grep -q '^\[  SKIPPED \]' "$log"; then fail "painting tests were skipped at $dpi DPI"; fi
  grep -q '^\[       OK \] Painting\.PictureCoversTheClientArea ' "$log" || fail "the painting test did not run at $dpi DPI"
done
echo "dpi test: passed at $dpis DPI"
