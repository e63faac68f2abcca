#!/usr/bin/env bash
# Runs every fuzzer for a set time (default 300 s each), keeping a corpus per
# fuzzer in build/fuzz-corpus/NAME.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-300}
shift || true
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
names=("$@")
if ((${#names[@]} == 0)); then
  mapfile -t names < <(cd fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')
fi
for name in "${names[@]}"; do
  corpus="build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "==== $name for ${seconds}s"
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
done
