#!/usr/bin/env bash
# Renders icon.svg into the twelve PNG images of the program icon and packs
# them, as PNG entries, into icon.ico. Also refreshes the page's favicon,
# which must be the 32-pixel image byte for byte. Run after editing icon.svg
# and commit the results; the build only reads icon.ico.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sizes=(16 20 24 30 32 36 40 48 60 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in "${sizes[@]}"; do
  # Rendering at a density proportional to the size, then resizing, keeps
  # small images sharp; stripping metadata keeps the bytes reproducible.
  density=$(( size * 96 * 4 / 256 ))
  convert -background none -density "$density" "$here/icon.svg" -resize "${size}x${size}" \
    -strip -define png:exclude-chunks=date,time -define png:bit-depth=8 -define png:color-type=6 \
    "PNG32:$work/$size.png"
done

python3 - "$here/icon.ico" "$work" "${sizes[@]}" <<'PY'
import struct, sys
target, folder, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = [open(f"{folder}/{s}.png", "rb").read() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
directory = b""
for size, image in zip(sizes, images):
    edge = 0 if size == 256 else size  # 256 is written as 0 in an icon directory
    directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open(target, "wb") as out:
    out.write(header + directory + b"".join(images))
PY

cp "$work/32.png" "$here/../web/public/favicon.png"
echo "icon.ico: ${#sizes[@]} images"
