#!/usr/bin/env bash
# Makes the Debian package of a native build with cpack, checks that its
# Depends name the libraries the tools link and that lintian (when it is
# installed) finds nothing wrong with it, installs it with dpkg -i, and
# uses it as a user would: pictool --help, pictool png and pictool animate
# from /usr/bin, decode_backcg built with pkg-config and with
# find_package(Picture) against the installed files (no paths given), the
# licence in /usr/share/doc/m42-picture/copyright. Then removes it with
# dpkg -r, checks that its files are gone, and purges dpkg's record of it.
#
#   run_deb_test.sh BUILD_DIR SOURCE_DIR WORK_DIR BACKCG C_COMPILER
#
# Installing a package needs root: elsewhere the test is skipped (exit 77)
# once the package is made and checked, saying why. The package is removed again however the test ends (a trap);
# a run killed outright leaves a marker, and the next run removes what it
# left. A copy of the package installed by anyone else is not touched.
set -euo pipefail
build=$1 here=$2 work=$3 backcg=$4 cc=$5
package=m42-picture
marker=/var/tmp/m42-picture-deb-test.installed

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
installed() { [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ]; }

command -v dpkg >/dev/null && command -v cpack >/dev/null || skip "dpkg or cpack is missing"

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(find "$work/cpack" -maxdepth 1 -name "${package}_*.deb" -print -quit)
[ -n "$deb" ] || fail "cpack made no ${package}_*.deb"
echo "package: $(basename "$deb")"

# What the package holds, before anything is installed.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/pictool /usr/bin/lzratio /usr/bin/backdrop /usr/include/picture.h /usr/lib/libpicture.a \
  /usr/lib/libpicture.so /usr/lib/pkgconfig/picture.pc /usr/lib/cmake/Picture/PictureConfig.cmake \
  /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz /usr/share/man/man1/pictool.1.gz \
  /usr/share/man/man1/lzratio.1.gz /usr/share/man/man1/backdrop.1.gz; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done

# Its Depends (from dpkg-shlibdeps) name every library the tools link, so
# that a fresh machine gets them with the package.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libpng16-16 libgif7 zlib1g liblz4-1; do
  tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qx "$library" \
    || fail "the package's Depends lack $library: $depends"
done

# Debian's own checker: no error and no warning but those the package
# accepts (cmake/debian/lintian-overrides, each with its reason).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
  echo "lintian: no errors or warnings"
else
  echo "lintian is not installed: the package was not checked with it (scripts/setup.sh installs it)"
fi

[ "$(id -u)" -eq 0 ] || skip "installing a Debian package needs root"

# One run at a time on this machine (other work trees run it too).
exec 9>/var/lock/m42-picture-deb-test.lock
flock -w 900 9 || skip "another run of this test held the lock for 15 minutes"

if installed && [ -e "$marker" ]; then
  echo "removing the package that a killed run of this test left installed"
  dpkg --purge "$package" >/dev/null
fi
rm -f "$marker"
installed && skip "$package is installed on this machine already; the test leaves it alone"
while read -r f; do
  if [ ! -d "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; }; then skip "$f exists and does not belong to the package"; fi
done <"$work/contents"

remove() {
  trap - EXIT INT TERM HUP
  if dpkg-query -W "$package" >/dev/null 2>&1; then dpkg --purge "$package" >"$work/purge.log" 2>&1 || true; fi
  installed || rm -f "$marker"
}
trap remove EXIT
trap 'exit 1' INT TERM HUP
touch "$marker"
dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
installed || fail "dpkg does not list $package as installed"

# The tools from /usr/bin.
[ "$(command -v pictool)" = /usr/bin/pictool ] || fail "pictool is not /usr/bin/pictool but $(command -v pictool)"
pictool --help >"$work/help.txt"
grep -q "pictool COMMAND --help" "$work/help.txt" || fail "pictool --help printed no usage"
pictool png --resource "$backcg" "$work/backcg.png" >/dev/null
expected=$(python3 "$here/png_checksum.py" "$work/backcg.png")
echo "pictool png: $expected"
pictool --no-progress animate scroll --frames 2 --size 100x60 "$backcg" "$work/scroll.gif"
[ "$(head -c 6 "$work/scroll.gif")" = GIF89a ] || fail "pictool animate wrote no GIF"

# The manual pages where man finds them.
for tool in pictool lzratio backdrop; do
  [ "$(man -w "$tool")" = "/usr/share/man/man1/$tool.1.gz" ] || fail "man -w $tool gives '$(man -w "$tool")'"
done

# The C consumer against the installed files, found by their default places.
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/decode_pkgconfig" "$here/decode_backcg.c" \
  $(pkg-config --cflags --libs picture)
[[ $(pkg-config --variable=prefix picture) -ef /usr ]] || fail "picture.pc's prefix is $(pkg-config --variable=prefix picture)"
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release \
  >"$work/consumer-configure.log" || { cat "$work/consumer-configure.log" >&2; fail "find_package(Picture) failed"; }
cmake --build "$work/consumer" >"$work/consumer-build.log" || { cat "$work/consumer-build.log" >&2; fail "consumer build"; }
status=0
for program in "$work/decode_pkgconfig" "$work/consumer/decode_backcg_shared" "$work/consumer/decode_backcg_static"; do
  got=$("$program" "$backcg")
  echo "$(basename "$program"): $got"
  [ "$got" = "$expected" ] || { echo "  differs from pictool's $expected" >&2; status=1; }
done
for program in "$work/decode_pkgconfig" "$work/consumer/decode_backcg_shared"; do
  ldd "$program" | grep -E "libpicture\.so\.1 => (/usr)?/lib/libpicture\.so\.1" >/dev/null \
    || { echo "$(basename "$program") does not use the installed libpicture.so.1" >&2; status=1; }
done

copyright=/usr/share/doc/$package/copyright
grep -q "^Copyright: 2026 the M42 authors" "$copyright" && grep -q "Permission is hereby granted, free of charge" "$copyright" \
  || { echo "$copyright does not hold the MIT licence" >&2; status=1; }

# Removing it leaves none of its files; the purge (by the trap) then drops
# dpkg's record of it too.
dpkg -r "$package" >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
installed && fail "$package is still installed after dpkg -r"
while read -r f; do
  if [ ! -d "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; }; then echo "$f is still there after dpkg -r" >&2; status=1; fi
done <"$work/contents"
exit $status
