#!/usr/bin/env bash
# Builds everything, stages the demo CD folder and starts M42.EXE from it
# under Wine: on your display when DISPLAY is set, otherwise under Xvfb with
# a screenshot saved to a path it prints.
#
#   scripts/demo.sh [--cd]
#
# --cd runs from the CD image instead: makes build/m42-demo.iso, mounts it
# read-only with fuseiso, maps it as the CD-ROM drive D: and starts M42.EXE
# from the drive's root with the root as its current directory, as autorun
# would; the image is unmounted when the demo ends.
#
# The demo's Wine prefix is kept in build/wine-demo, so an installation made
# in one run is still there in the next (delete the folder to start afresh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

from_cd=""
case "${1:-}" in
  "") ;;
  --cd) from_cd=1 ;;
  *) echo "usage: scripts/demo.sh [--cd]" >&2; exit 2 ;;
esac

scripts/build.sh

export M42_WINE_ROOT="$root/build/wine-demo"
mkdir -p "$M42_WINE_ROOT"
# shellcheck source=wine-session.sh
. scripts/wine-session.sh

session_options=()
if [ -n "$from_cd" ]; then
  command -v fuseiso >/dev/null || { echo "demo: fuseiso is missing (run scripts/setup.sh)" >&2; exit 1; }
  iso=$(scripts/make-cd.sh "$root/build/windows" "$root/build/m42-demo.iso")
  cd_dir="$root/build/demo-cd-mount"
  fusermount -u -z "$cd_dir" 2>/dev/null || true  # left mounted by a run that was killed
  mkdir -p "$cd_dir"
  fuseiso -n "$iso" "$cd_dir"
  # Unmount on every way out, after the Wine session has let go of the files.
  unmount_cd() {
    wine_session_stop
    fusermount -u "$cd_dir" 2>/dev/null || { sleep 1; fusermount -u "$cd_dir"; } || fusermount -u -z "$cd_dir"
    rmdir "$cd_dir" 2>/dev/null || true
  }
  trap unmount_cd EXIT
  session_options=(--cdrom D "$cd_dir")
  program='D:\M42.EXE'
  echo "demo: $iso mounted at $cd_dir, drive D: in the demo prefix"
else
  cd_dir="$root/build/demo-cd"
  scripts/stage-demo-cd.sh "$cd_dir" >/dev/null
  program=M42.EXE
  echo "demo: CD folder staged in $cd_dir"
fi

# M42.EXE from the CD's root with the root as its current directory (Wine
# takes the Unix one, which is D:\ for the mount).
run_launcher() {
  (cd "$cd_dir" && LC_ALL=${M42_DEMO_LOCALE:-ja_JP.UTF-8} wine "$program")
}

# The session sets its own exit trap; with a CD the unmount takes it back.
start_session() {
  local status=0
  wine_session_start "$@" || status=$?
  if [ -n "$from_cd" ]; then trap unmount_cd EXIT; fi
  return "$status"
}

if [ -n "${DISPLAY:-}" ]; then
  start_session "${session_options[@]}"
  echo "demo: starting M42.EXE on $DISPLAY"
  run_launcher
  exit 0
fi

start_session --headless "${session_options[@]}"
shot="$root/build/demo-screenshot.png"
rm -f "$shot"
run_launcher >/dev/null 2>&1 </dev/null &
launcher=$!
# Wait for the main dialog to be mapped, then give it a moment to paint.
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --name '起動とインストール' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 1.5
import -window root "$shot"
echo "demo: no DISPLAY, so the launcher ran under Xvfb; screenshot: $shot"
wineserver -k >/dev/null 2>&1 || true
wait "$launcher" 2>/dev/null || true
