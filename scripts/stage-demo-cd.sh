#!/usr/bin/env bash
# Stages the demo CD folder: the launcher, the engine stand-in and game data
# files of our own making (several sizes up to a few MB, a hidden file, a
# read-only file, an empty file and a subfolder).
#
#   scripts/stage-demo-cd.sh OUT_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
out=${1:?usage: stage-demo-cd.sh OUT_DIR [WINDOWS_BUILD_DIR]}
win=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/windows}

for exe in launcher/M42.EXE engine/KEL.EXE; do
  [ -f "$win/$exe" ] || { echo "stage-demo-cd: $win/$exe is missing; build first" >&2; exit 1; }
done

if [ -d "$out" ]; then chmod -R u+w "$out"; rm -rf "$out"; fi
mkdir -p "$out/MOVIE"
cp "$win/launcher/M42.EXE" "$win/engine/KEL.EXE" "$out/"

python3 - "$out" <<'PY'
import os, random, sys
out = sys.argv[1]
rng = random.Random(42)

def data(size, text=False):
    if text:
        words = [b"KEL", b"Velmora", b"FERN", b"scene", b"light", b"north", b"gate", b"river"]
        buf = bytearray()
        while len(buf) < size:
            buf += b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n"
        return bytes(buf[:size])
    return rng.randbytes(size)

files = {
    "KEL.DAT": data(3 * 1024 * 1024 + 123),
    "SCENE01.DAT": data(1_250_000),
    "SOUND.DAT": data(640 * 1024),
    "FONT.DAT": data(65_536),
    "SCRIPT.TXT": data(70_001, text=True),
    "README.TXT": data(2_000, text=True),
    "EMPTY.DAT": b"",
    ".HIDDEN.DAT": data(4_096),
    os.path.join("MOVIE", "OPENING.DAT"): data(300_000),
}
for name, content in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)
PY
chmod a-w "$out/README.TXT"   # Wine shows it as FILE_ATTRIBUTE_READONLY
echo "$out"
