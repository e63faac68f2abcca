#!/usr/bin/env bash
# Builds and runs every test: native (plain and under ASan + UBSan), short
# fuzzing runs, and the Windows side under Wine in a prefix made for this run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

step() { printf '\n==== %s\n' "$*"; }

for preset in native native-asan fuzz; do
  step "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  step "test $preset"
  ctest --preset "$preset"
  # A skipped test's reason (the Debian package test's, without root).
  grep -h '^SKIPPED: ' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null || true
done

step "build windows"
cmake --preset windows >/dev/null
cmake --build --preset windows

step "test windows (Wine)"
# shellcheck source=wine-session.sh
. scripts/wine-session.sh
wine_session_start --headless
status=0
ctest --preset windows || status=$?
# ctest lists a skipped test without its reason: the CD image's test (which
# needs FUSE) prints one.
grep -h '^SKIPPED: ' build/windows/Testing/Temporary/LastTest.log 2>/dev/null || true
exit "$status"
