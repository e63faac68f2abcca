#!/usr/bin/env bash
# Builds everything, stages the demo CD folder and starts M42.EXE from it
# under Wine: on your display when DISPLAY is set, otherwise under Xvfb with
# a screenshot saved to a path it prints.
#
# The demo's Wine prefix is kept in build/wine-demo, so an installation made
# in one run is still there in the next (delete the folder to start afresh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/build.sh
cd_dir="$root/build/demo-cd"
scripts/stage-demo-cd.sh "$cd_dir" >/dev/null
echo "demo: CD folder staged in $cd_dir"

export M42_WINE_ROOT="$root/build/wine-demo"
mkdir -p "$M42_WINE_ROOT"
# shellcheck source=wine-session.sh
. scripts/wine-session.sh

if [ -n "${DISPLAY:-}" ]; then
  wine_session_start
  echo "demo: starting M42.EXE on $DISPLAY"
  (cd "$cd_dir" && LC_ALL=${M42_DEMO_LOCALE:-ja_JP.UTF-8} wine M42.EXE)
  exit 0
fi

wine_session_start --headless
shot="$root/build/demo-screenshot.png"
rm -f "$shot"
(cd "$cd_dir" && LC_ALL=${M42_DEMO_LOCALE:-ja_JP.UTF-8} wine M42.EXE >/dev/null 2>&1 </dev/null) &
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
