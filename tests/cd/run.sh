#!/usr/bin/env bash
# The end-to-end test on the demo CD image: makes the image from a Windows
# build, mounts it read-only with fuseiso (no kernel module needed), starts a
# Wine session of its own with the mount as CD-ROM drive D:, and runs the
# CdImage tests of the Windows test program against it, the install flow and
# the unattended install's outcomes on code pages 932 and 1252. As root it
# also maps two small drives for the unattended outcomes of a full disk:
# X: (1 MiB, too small for the CD) and W: (room for the CD until the test
# fills it); without root those rows are left out, and the run says so.
# Unmounts and cleans up on every exit path.
#
#   tests/cd/run.sh [WINDOWS_BUILD_DIR]      (default build/windows)
#
# Exit status: 0 passed, 1 failed, 77 skipped; a skip prints
# "SKIPPED: <reason>" (no FUSE, no fuseiso, or the mount fails).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win=$(cd "${1:-$root/build/windows}" && pwd) || exit 1
tests_exe=$win/tests/windows/windows_tests.exe
readonly cd_letter=D
readonly full_drive_letter=w
readonly full_drive_size=16m
readonly skip_status=77

skip() { echo "SKIPPED: $*"; exit "$skip_status"; }
fail() { echo "cd test: $*" >&2; exit 1; }

[ -f "$tests_exe" ] || fail "$tests_exe is missing; build the windows preset first"
command -v fuseiso >/dev/null || skip "fuseiso is not installed (Debian package fuseiso)"
command -v fusermount >/dev/null || skip "fusermount is not installed (Debian package fuse)"
[ -e /dev/fuse ] || skip "no /dev/fuse on this machine"

work=$(mktemp -d /tmp/m42-cd-test.XXXXXX)
mnt=$work/cd
full_drive=$work/full-drive
session_started=""
drives_made=""

cleanup() {
  local status=$?
  # Wine first: its processes may hold files of the mount open.
  if [ -n "$session_started" ]; then wine_session_stop; fi
  if [ -n "$drives_made" ]; then
    "$root/tests/windows/installer_small_drive.sh" cleanup >/dev/null
    rm -f "$WINEPREFIX/dosdevices/$full_drive_letter:"
    if mountpoint -q "$full_drive" 2>/dev/null; then umount "$full_drive" || umount -l "$full_drive"; fi
  fi
  if mountpoint -q "$mnt" 2>/dev/null; then
    fusermount -u "$mnt" 2>/dev/null || { sleep 1; fusermount -u "$mnt"; } || fusermount -u -z "$mnt"
  fi
  if mountpoint -q "$mnt" 2>/dev/null; then
    echo "cd test: $mnt is still mounted; left $work in place" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$root/scripts/make-cd.sh" "$win" "$work/m42-demo.iso" >/dev/null || fail "make-cd.sh failed"
mkdir "$mnt"
if ! mount_error=$(fuseiso -n "$work/m42-demo.iso" "$mnt" 2>&1); then
  skip "fuseiso cannot mount the image here: ${mount_error:-no reason given}"
fi
if ! mountpoint -q "$mnt" || [ ! -f "$mnt/M42.EXE" ]; then
  skip "the image did not appear at $mnt after fuseiso"
fi
echo "cd test: image mounted read-only at $mnt"

# A session of our own, even inside another test run's session.
unset WINEPREFIX M42_WINE_ROOT_OWNED DISPLAY
export M42_WINE_ROOT=$work/wine
# shellcheck source=../../scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
session_started=1
wine_session_start --headless --cdrom "$cd_letter" "$mnt"
started=$?
trap cleanup EXIT  # wine_session_start set its own
[ "$started" -eq 0 ] || fail "the Wine session did not start"
echo "cd test: drive $cd_letter: is the CD in $WINEPREFIX"

# The small drives, as tmpfs mounts (root only): X: by the installer tests'
# own script, W: here.
filter='CdImage.*:*/CdImageFlow.*:*/CdUnattended.*'
if [ "$(id -u)" -eq 0 ]; then
  drives_made=1
  "$root/tests/windows/installer_small_drive.sh" setup || fail "drive X: could not be made"
  mkdir "$full_drive"
  mount -t tmpfs -o "size=$full_drive_size,mode=0777" tmpfs "$full_drive" || fail "drive W: could not be mounted"
  ln -s "$full_drive" "$WINEPREFIX/dosdevices/$full_drive_letter:"
  echo "cd test: W: is a $full_drive_size tmpfs at $full_drive"
else
  echo "cd test: not root, no small drives: the unattended rows on a full disk are left out"
  filter="$filter-*SmallDrive*"
fi

log=$work/tests.log
(cd "$win" && LC_ALL=ja_JP.UTF-8 M42_CD_DRIVE="$cd_letter:" wine "$tests_exe" \
  --gtest_filter="$filter" </dev/null 2>&1) | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "the CD tests failed (status $status)"
# The drive must have been seen: a skipped or missing test is no pass.
if grep -q '^\[  SKIPPED \]' "$log"; then fail "CD tests were skipped although the drive is mapped"; fi
grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log" || fail "the CD tests did not run"
for code_page in 932 1252; do
  grep -Eq "^\[       OK \] .*CdImageFlow\..*/CodePage$code_page " "$log" ||
    fail "the install flow did not pass on code page $code_page"
  grep -Eq "^\[       OK \] .*CdUnattended\..*/CodePage${code_page}_" "$log" ||
    fail "the unattended outcomes did not pass on code page $code_page"
done
echo "cd test: passed"
