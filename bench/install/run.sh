#!/usr/bin/env bash
# The install benchmark: makes a CD-sized folder (about 650 MB in a few
# hundred files of mixed sizes, M42.EXE and KEL.EXE among them), then times
# copying it four ways, each run on a warm page cache and the best of
# $M42_BENCH_RUNS (default 3) kept:
#
#   cp -r                 the Unix baseline
#   plain                 65,536-byte _lread/_lwrite under Wine, no messages
#   messages              a minimal message-driven loop under Wine: posted
#                         steps, one-message pump, bar painting
#   installer             M42.EXE's own copy dialog, driven through its dialogs
#
#   bench/install/run.sh [WINDOWS_BUILD_DIR]   (default build/windows)
#
# M42_BENCH_MB sets the folder's size in MB (default 650).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Absolute, since the Windows programs are started from inside the folder.
win=$(cd "${1:-$root/build/windows}" && pwd) || { echo "run.sh: no build folder ${1:-$root/build/windows}" >&2; exit 1; }
runs=${M42_BENCH_RUNS:-3}
bench="$win/bench/install/install_bench.exe"
for f in "$bench" "$win/launcher/M42.EXE" "$win/engine/KEL.EXE"; do
  [ -f "$f" ] || { echo "run.sh: $f is missing; build the windows preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/m42-install-bench.XXXXXX")
export M42_WINE_ROOT="$work/wine"
mkdir -p "$M42_WINE_ROOT"
# shellcheck source=../../scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
cleanup() { wine_session_stop; rm -rf "$work"; }
trap cleanup EXIT

src="$work/CD"
mkdir -p "$src"
python3 - "$src" "${M42_BENCH_MB:-650}" <<'PY'
import os, random, sys
src = sys.argv[1]
rng = random.Random(650)
target = int(sys.argv[2]) * 1000 * 1000
# A few hundred files, sizes spread over 1 KB to 40 MB on a log scale.
sizes = [int(10 ** rng.uniform(3, 7.6)) for _ in range(300)]
scale = target / sum(sizes)
sizes = [max(1, int(s * scale)) for s in sizes]
for i, size in enumerate(sizes):
    with open(os.path.join(src, f"DATA{i:03d}.DAT"), "wb") as f:
        left = size
        while left:
            chunk = min(left, 8 << 20)
            f.write(os.urandom(chunk))
            left -= chunk
PY
cp "$win/launcher/M42.EXE" "$win/engine/KEL.EXE" "$src/"
files=$(find "$src" -type f | wc -l)
bytes=$(du -sb "$src" | cut -f1)
blocks=$(find "$src" -type f -printf '%s\n' | awk '{ b += int(($1 + 65535) / 65536) } END { print b }')

# The session's own "wineserver -p" fails when the server that wineboot
# started is still there: replace whatever server runs in this fresh prefix
# by one that stays for the whole run.
set +e
wine_session_start --headless
set -e
trap cleanup EXIT  # the session set its own; ours stops it too
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
out="$work/out"
winsrc="Z:${src//\//\\}"
windest="Z:${work//\//\\}\\out"

warm() { cat "$src"/* > /dev/null; rm -rf "$out"; sync; }

# Runs the benchmark program in the source folder and prints the
# milliseconds it reports. A run that fails, or prints no time, shows why
# (its status and its error output) and prints nothing.
bench_run() {
  local method=$1 status=0
  shift
  (cd "$src" && wine "$bench" "$@") >"$work/bench.out" 2>"$work/bench.err" </dev/null || status=$?
  local ms
  ms=$(awk 'NR == 1 { print $2 }' "$work/bench.out")
  if [ "$status" -ne 0 ] || ! [[ $ms =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
    echo "run.sh: $method failed (status $status); its output:" >&2
    sed 's/^/  /' "$work/bench.out" "$work/bench.err" >&2
    return 0
  fi
  echo "$ms"
}

# One copy by `method`; prints its milliseconds, or nothing when it failed.
copy_once() {
  warm
  local ms=""
  case "$1" in
    cp)
      local t0 t1
      t0=$(date +%s%N); cp -r "$src" "$out"; t1=$(date +%s%N)
      ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }')
      ;;
    installer)
      ms=$(bench_run "$1" installer "$winsrc\\M42.EXE" "$windest")
      wine reg delete 'HKEY_USERS\.Default\Software\TAKRO\M42\FERN' /v InstallDir /f >/dev/null 2>&1 </dev/null || true
      ;;
    *)
      ms=$(bench_run "$1" "$1" "$windest")
      ;;
  esac
  if [ -n "$ms" ] && ! cmp -s "$src/DATA000.DAT" "$out/DATA000.DAT"; then
    echo "run.sh: $1 did not copy correctly: $(cmp "$src/DATA000.DAT" "$out/DATA000.DAT" 2>&1 | head -n 1)" >&2
    ms=""
  fi
  echo "$ms"
}

# The methods take turns, so that a busy moment of the machine does not fall
# on one of them alone; each keeps its best time. A method that never copied
# correctly shows "failed" (the reasons are printed above).
methods=(cp plain messages installer messages-nopaint messages-nopump)
declare -A best
for _ in $(seq "$runs"); do
  for m in "${methods[@]}"; do
    t=$(copy_once "$m")
    [ -n "$t" ] || continue
    if [ -z "${best[$m]:-}" ] || awk -v a="$t" -v b="${best[$m]}" 'BEGIN { exit !(a < b) }'; then best[$m]=$t; fi
  done
done
rm -rf "$out"
status=0
for m in "${methods[@]}"; do
  if [ -z "${best[$m]:-}" ]; then best[$m]=failed; status=1; fi
done
cp_ms=${best[cp]}
plain_ms=${best[plain]}
messages_ms=${best[messages]}
installer_ms=${best[installer]}

echo "install benchmark: $files files, $bytes bytes, $blocks blocks of 64 KiB; best of $runs"
# Ratios and differences of two times; "-" when either is missing.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }
per_step() {
  awk -v a="$1" -v b="$2" -v n="$blocks" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f", (a - b) / n; else printf "-" }'
}
printf '%-10s %10s %12s %14s\n' method ms "x cp -r" "x messages"
printf '%-10s %10s %12s %14s\n' "cp -r" "$cp_ms" 1.00 "$(ratio "$cp_ms" "$messages_ms")"
printf '%-10s %10s %12s %14s\n' plain "$plain_ms" "$(ratio "$plain_ms" "$cp_ms")" "$(ratio "$plain_ms" "$messages_ms")"
printf '%-10s %10s %12s %14s\n' messages "$messages_ms" "$(ratio "$messages_ms" "$cp_ms")" "$(ratio "$messages_ms" "$messages_ms")"
printf '%-10s %10s %12s %14s\n' installer "$installer_ms" "$(ratio "$installer_ms" "$cp_ms")" "$(ratio "$installer_ms" "$messages_ms")"
echo "message-driven cost per block over the plain loop: $(per_step "$messages_ms" "$plain_ms") ms (minimal), $(per_step "$installer_ms" "$plain_ms") ms (copy dialog)"
with_unit() { if [ "$1" = failed ]; then echo failed; else echo "$1 ms"; fi; }
echo "minimal loop without the bar: $(with_unit "${best[messages-nopaint]}"); without the pump: $(with_unit "${best[messages-nopump]}")"
exit "$status"
