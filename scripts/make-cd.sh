#!/usr/bin/env bash
# Builds the demo CD image: an ISO 9660 image with Joliet (and Rock Ridge)
# names holding M42.EXE, the engine stand-in KEL.EXE, AUTORUN.INF, the game
# data files of stage-demo-cd.sh and a file with a Japanese name.
#
#   scripts/make-cd.sh [WINDOWS_BUILD_DIR [OUT.iso]]
#
# WINDOWS_BUILD_DIR defaults to build/windows, OUT.iso to build/m42-demo.iso.
# List it with: isoinfo -J -l -i build/m42-demo.iso
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
win=${1:-$root/build/windows}
iso=${2:-$root/build/m42-demo.iso}
readonly volume_label=M42_DEMO

command -v genisoimage >/dev/null || { echo "make-cd: genisoimage is missing (run scripts/setup.sh)" >&2; exit 1; }

mkdir -p "$(dirname "$iso")"
stage=$(mktemp -d "$(dirname "$iso")/m42-cd-stage.XXXXXX")
trap 'chmod -R u+w "$stage"; rm -rf "$stage"' EXIT

"$root/scripts/stage-demo-cd.sh" "$stage/cd" "$win" >/dev/null
cd_dir=$stage/cd

# Autorun opens the launcher and shows its icon; Windows reads the file as
# plain text with CR LF line ends.
printf '[autorun]\r\nopen=M42.EXE\r\nicon=M42.EXE,0\r\n' >"$cd_dir/AUTORUN.INF"

# A data file with a Japanese name (its text in code page 932, as the game's).
python3 - "$cd_dir" <<'PY'
import os, sys
text = "ヴェルモラ 体験版\r\nこの CD の M42.EXE から始めてください。\r\n"
with open(os.path.join(sys.argv[1], "説明書.TXT"), "wb") as f:
    f.write(text.encode("cp932"))
PY

rm -f "$iso"
genisoimage -quiet -o "$iso" -V "$volume_label" -publisher Takro -A "M42 demo CD" \
  -J -joliet-long -r -input-charset utf-8 -hidden .HIDDEN.DAT "$cd_dir"
echo "$iso"
