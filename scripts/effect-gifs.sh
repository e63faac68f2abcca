#!/usr/bin/env bash
# Makes the README's effect GIFs in docs/ with `pictool animate`, from the
# project's own art: the BACKCG picture of the native build, the background
# generator's drawing at a smaller size, and the launcher's icon
# (resources/m42.ico) as the sprite.
#
#   scripts/effect-gifs.sh [NATIVE_BUILD_DIR]
#
# Without NATIVE_BUILD_DIR it configures and builds the native preset's
# pictool, backdrop and BACKCG first and uses build/native. The GIFs are
# written into docs/ only once all four are made and each is under 300 KiB;
# otherwise the script stops with a message and docs/ stays as it was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ $# -ge 1 ]; then
  native=$(cd "$1" && pwd)
else
  scripts/setup.sh
  cmake --preset native >/dev/null
  cmake --build --preset native --target pictool backdrop backcg
  native=$root/build/native
fi
out=$root/docs
max_bytes=$((300 * 1024))

fail() { echo "effect-gifs: $*" >&2; exit 1; }

command -v convert >/dev/null || fail "convert is missing (ImageMagick; run scripts/setup.sh)"
pictool=$native/tools/pictool
backdrop=$native/tools/backdrop
backcg=$native/resources/backcg.bin
for f in "$pictool" "$backdrop" "$backcg"; do
  [ -e "$f" ] || fail "$f is missing: build the native preset first"
done

work=$(mktemp -d /tmp/m42-effects.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The art: the background generator's lake at 240 x 180; BACKCG as a PNG
# and a 240 x 180 view of its moon; the icon's 48 x 48 image, whose
# transparent corners arrive black, the colour of its top-left pixel and so
# the sprite's key.
"$backdrop" "$work/lake.png" 240 180
"$pictool" png "$backcg" "$work/backcg.png"
convert "$work/backcg.png" -crop 240x180+250+10 +repage "$work/moon.png"
convert "resources/m42.ico[2]" "$work/icon.png"
[ "$(identify -format '%wx%h' "$work/icon.png")" = 48x48 ] || fail "the icon's third image is not 48 x 48"

animate() { "$pictool" --no-progress animate "$@"; }
animate transition --delay 12 "$work/lake.png" "$work/moon.png" "$work/effect-transition.gif"
animate wave --amplitude 40 --phase-step 64 --frames 32 "$work/lake.png" "$work/effect-wave.gif"
animate sprite "$work/lake.png" "$work/icon.png" "$work/effect-sprite.gif"
animate scroll --size 200x120 --frames 48 "$backcg" "$work/effect-scroll.gif"

for name in transition wave sprite scroll; do
  bytes=$(stat -c %s "$work/effect-$name.gif")
  [ "$bytes" -le "$max_bytes" ] || fail "effect-$name.gif is $bytes bytes, more than $max_bytes"
done
for name in transition wave sprite scroll; do
  mv "$work/effect-$name.gif" "$out/effect-$name.gif"
  gif=$out/effect-$name.gif
  echo "effect-gifs: docs/effect-$name.gif ($(identify -format '%wx%h' "$gif[0]"), $(identify "$gif" | wc -l)" \
       "frames, $(stat -c %s "$gif") bytes)"
done
