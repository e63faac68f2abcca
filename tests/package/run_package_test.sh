#!/usr/bin/env bash
# Installs the picture library and the tools from a native build into a
# scratch prefix (checking that the tools, the licence and picture.pc's
# licence field are there, and that man renders the tools' manual pages
# without a warning), builds decode_backcg against the installed
# package with pkg-config and with find_package(Picture) (shared and static),
# runs each on BACKCG and compares their results with the checksum of the
# picture tool's PNG of it.
#
#   run_package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR PICTOOL BACKCG C_COMPILER
set -euo pipefail
build=$1 here=$2 work=$3 pictool=$4 backcg=$5 cc=$6

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
[ -f "$prefix/include/picture.h" ] || { echo "picture.h was not installed" >&2; exit 1; }
pcdir=$(dirname "$(find "$prefix" -name picture.pc -print -quit)")
[ -n "$pcdir" ] || { echo "picture.pc was not installed" >&2; exit 1; }
libdir=$(dirname "$pcdir")
for f in libpicture.a libpicture.so; do
  [ -e "$libdir/$f" ] || { echo "missing $f in $libdir" >&2; exit 1; }
done
[ -f "$libdir/cmake/Picture/PictureConfig.cmake" ] || { echo "PictureConfig.cmake was not installed" >&2; exit 1; }
for tool in pictool lzratio backdrop; do
  [ -x "$prefix/bin/$tool" ] || { echo "$tool was not installed into bin/" >&2; exit 1; }
done
# Each manual page renders without a warning and says what the tool's
# --help and --version say; pictool's also holds every command's --help.
for tool in pictool lzratio backdrop; do
  page=$prefix/share/man/man1/$tool.1.gz
  [ -f "$page" ] || { echo "$tool's manual page was not installed as $page" >&2; exit 1; }
  MANWIDTH=80 man --warnings -l "$page" >"$work/$tool.man" 2>"$work/$tool.man.err" \
    || { cat "$work/$tool.man.err" >&2; echo "man -l $page failed" >&2; exit 1; }
  [ ! -s "$work/$tool.man.err" ] || { cat "$work/$tool.man.err" >&2; echo "man -l $page warns" >&2; exit 1; }
  for says in "^NAME" "^       $tool  *- " "^SYNOPSIS" "^       $tool --version" "^COPYRIGHT" "M42 1\.0"; do
    grep -q -- "$says" "$work/$tool.man" || { echo "$tool's manual page lacks '$says'" >&2; exit 1; }
  done
done
for says in "usage: pictool animate" "--max-pixels N" "usage: pictool decompress"; do
  grep -q -- "$says" "$work/pictool.man" || { echo "pictool's manual page lacks '$says'" >&2; exit 1; }
done

"$prefix/bin/pictool" --help >"$work/help.txt"
grep -q "pictool COMMAND --help" "$work/help.txt" || { echo "the installed pictool prints no help" >&2; exit 1; }
grep -q "Permission is hereby granted" "$prefix/share/doc/m42-picture/copyright" \
  || { echo "the licence was not installed" >&2; exit 1; }
grep -qx "License: MIT" "$pcdir/picture.pc" || { echo "picture.pc names no licence" >&2; exit 1; }

# pkg-config, shared library; the prefix comes from picture.pc's own place.
export PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/decode_pkgconfig" "$here/decode_backcg.c" \
  $(pkg-config --cflags --libs picture)
[[ $(pkg-config --variable=includedir picture) -ef $prefix/include ]] \
  || { echo "picture.pc points at $(pkg-config --variable=includedir picture), not $prefix/include" >&2; exit 1; }

# The CMake package, shared and static.
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=Release >"$work/consumer-configure.log"
cmake --build "$work/consumer" >"$work/consumer-build.log"

"$pictool" png --resource "$backcg" "$work/backcg.png" >/dev/null
expected=$(python3 "$here/png_checksum.py" "$work/backcg.png")
echo "from the picture tool's PNG: $expected"

status=0
for program in "$work/decode_pkgconfig" "$work/consumer/decode_backcg_shared" "$work/consumer/decode_backcg_static"; do
  if [ "$program" = "$work/decode_pkgconfig" ]; then
    got=$(LD_LIBRARY_PATH=$libdir "$program" "$backcg")
  else
    got=$("$program" "$backcg")
  fi
  echo "$(basename "$program"): $got"
  [ "$got" = "$expected" ] || { echo "  differs from the PNG's $expected" >&2; status=1; }
done
# The shared build really uses the installed libpicture.so.
LD_LIBRARY_PATH=$libdir ldd "$work/decode_pkgconfig" | grep -F "$libdir/libpicture.so" >/dev/null \
  || { echo "decode_pkgconfig is not linked to the installed libpicture.so" >&2; status=1; }
exit $status
