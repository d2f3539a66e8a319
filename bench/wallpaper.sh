# Sourced by the benchmark scripts: sets $picture to a photo-like 3840x2160
# picture (a plasma fractal, fixed seed), made once under build/bench/.
picture=build/bench/wallpaper-3840x2160.png
if [ ! -f "$picture" ]; then
  echo "making $picture ..."
  mkdir -p build/bench
  convert -seed 1216 -size 3840x2160 plasma:fractal -blur 0x1 -depth 8 "$picture"
fi

# large_pictures: also sets $large_png to a 16000x16000 RGB PNG file of
# bands and ramps (a few hundred kilobytes, as large pictures made by a
# program often are) and $claiming_tiff to a 16 KB TIFF file whose header
# claims 30000x30000 pixels, both made once under build/bench/.
large_pictures() {
  large_png=build/bench/wallpaper-16000x16000.png
  claiming_tiff=build/bench/claims-30000x30000.tif
  if [ ! -f "$large_png" ]; then
    echo "making $large_png ..."
    mkdir -p build/bench
    python3 - "$large_png" <<'EOF'
import struct, sys, zlib
side = 16000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
# 256 kinds of row, each a ramp across with its own colour; rows change every 16.
ramp = bytes(x * 255 // (side - 1) for x in range(side))
rows = []
for k in range(256):
    row = bytearray(3 * side)
    row[0::3] = ramp
    row[1::3] = bytes([k]) * side
    row[2::3] = bytes(((x // 500 + k) % 2) * 200 for x in range(side))
    rows.append(b"\0" + bytes(row))
packer = zlib.compressobj(6)
data = bytearray()
for y in range(side):
    data += packer.compress(rows[(y // 16) % 256])
data += packer.flush()
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
    out.write(chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))
EOF
  fi
  if [ ! -f "$claiming_tiff" ]; then
    mkdir -p build/bench
    python3 - "$claiming_tiff" <<'EOF'
import random, struct, sys
side, size = 30000, 16 * 1024
at = 8 + 2 + 9 * 12 + 4
fields = [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, at), (277, 3, 1),
          (278, 4, side), (279, 4, size)]
head = b"II*\0" + struct.pack("<IH", 8, len(fields))
head += b"".join(struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in fields) + struct.pack("<I", 0)
random.seed(3)
with open(sys.argv[1], "wb") as out:
    out.write(head + bytes(random.getrandbits(8) for _ in range(size)))
EOF
  fi
}

# Waits until no application answers to "folioware" on the display any more,
# so that the next program takes that name again.
unregistered() {
  for _ in $(seq 100); do
    if [ "$(printf 'wm withdraw .\nputs [expr {{folioware} in [winfo interps]}]\nexit\n' | wish)" = 0 ]; then return; fi
    sleep 0.05
  done
  echo "the killed program still holds its name on the display" >&2
  exit 1
}

# run_cases: runs run_case (of the sourcing script) for each of $cases, the
# cases taking turns, $runs times over; each case's output lines gather in
# ${lines[case]}.
declare -A lines
run_cases() {
  for _ in $(seq "$runs"); do
    for c in $cases; do lines[$c]+="$(run_case "$c")"$'\n'; done
  done
}
