#!/usr/bin/env python3
"""Writes small picture files whose full decoding would take far more memory
than the program may use, into the folder given (bench/wallpaper_memory.sh):

  webp-lossless-16383.webp   a lossless WebP of 16383 x 16383 (28 bytes)
  gif-16384.gif              a GIF of one 16384 x 16384 frame, LZW-coded
  png-interlaced-16384.png   an Adam7-interlaced RGB PNG of 16384 x 16384
  jpeg-progressive-16384.jpg a progressive JPEG of 16384 x 16384, 4:4:4
  bmp-rle-7000.bmp           an RLE-coded 8-bit BMP of 7000 x 7000
  tiff-pages-100000.tif      a TIFF of 100,000 pages of 1 x 1
  tiff-tiles-16384.tif       a TIFF of 16384 x 16384 in tiles of 4096 x 4096
  pdf-16384.png              a PDF page of 16384 x 16384 points, named .png

and, beside each kind that must be decoded whole, one just within what the
program takes of it (*-limit.*), the largest file of its kind it opens
in a window of 1280 x 800:

  webp-lossless-limit.webp   7680 x 3840    gif-limit.gif          7680 x 3840
  png-interlaced-limit.png   8192 x 6826    jpeg-progressive-limit.jpg 8192 x 3584
  bmp-rle-limit.bmp          3600 x 3600    tiff-tiles-limit.tif   16384 x 16384 in tiles of 1024

and files that are small in pixels but large in what a loader keeps beside
them, or in the work their decoding takes:

  icon-png-7500.ico           an icon of one 7500 x 7500 PNG entry
  icon-png-7500-padded.ico    the same padded with zeros to 65 MiB
  icon-png-8000-bad-entry.ico an 8000 x 8000 PNG entry, then an entry
                              that points past the end of the file
  jpeg-app1-3000.jpg          a small JPEG with 3,000 APP1 segments of 64 KiB
  jpeg-app1-7000.jpg          the same with 7,000 (458 MB)
  webp-metadata-90m.webp      a 64 x 64 WebP with an ICC chunk and an EXIF
                              chunk of 90 MiB each
  jpeg-scans-20000.jpg        a progressive grey JPEG of 8192 x 8192 in
                              20,000 scans (2.7 MB)
  jpeg-scans-limit.jpg        the most scans (256) of the largest such
                              picture the program opens, 8192 x 11264

Each picture is one colour throughout, which is what lets it be small.
"""
import os
import struct
import sys
import zlib


class Bits:
    """Bits packed from the least significant end (WebP, GIF's LZW)."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, count):
        self.value |= (value & ((1 << count) - 1)) << self.count
        self.count += count

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def webp_lossless(width, height):
    b = Bits()
    b.put(0x2F, 8)
    b.put(width - 1, 14)
    b.put(height - 1, 14)
    b.put(0, 1)  # no alpha
    b.put(0, 3)  # version
    b.put(0, 1)  # no transform
    b.put(0, 1)  # no colour cache
    b.put(0, 1)  # no meta prefix codes
    for _ in range(5):  # five prefix codes of one symbol each: no bits a pixel
        b.put(1, 1)
        b.put(0, 1)
        b.put(0, 1)
        b.put(0, 1)
    data = b.bytes()
    if len(data) % 2:
        data += b"\0"
    chunk = b"VP8L" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def gif(width, height):
    """One frame of colour 0, LZW-coded as giflib's encoder does (a clear
    code whenever the table is full)."""
    out = Bits()
    clear, end = 4, 5
    code, width_bits, longest = 6, 3, 1
    out.put(clear, width_bits)
    left = width * height
    while left:
        run = min(longest, left)
        out.put(0 if run == 1 else run + 4, width_bits)
        left -= run
        if code >= (1 << width_bits) and width_bits < 12:
            width_bits += 1
        if code >= 4095:
            out.put(clear, width_bits)
            code, width_bits, longest = 6, 3, 1
        else:
            code += 1
            if run == longest:
                longest += 1
    out.put(end, width_bits)
    lzw = out.bytes()
    blocks = b"".join(bytes([len(lzw[i:i + 255])]) + lzw[i:i + 255] for i in range(0, len(lzw), 255))
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    return head + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + blocks + b"\0;"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def zeros_deflated(total, pieces):
    """zlib data of `total` zero bytes, given as (count, length) pieces."""
    packer = zlib.compressobj(9)
    out = bytearray()
    for count, length in pieces:
        block = bytes(length) * max(1, (1 << 22) // length)
        per = len(block) // length
        while count:
            n = min(count, per)
            out += packer.compress(block[:n * length])
            count -= n
    return bytes(out + packer.flush())


def interlaced_png(width, height):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    pieces = []
    for x0, y0, dx, dy in passes:
        w = (width - x0 + dx - 1) // dx
        h = (height - y0 + dy - 1) // dy
        if w and h:
            pieces.append((h, 1 + 3 * w))
    data = zeros_deflated(0, pieces)
    head = png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 1))
    return b"\x89PNG\r\n\x1a\n" + head + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def progressive_jpeg(width, height, components=3, ac_scans=1):
    """Components of 1x1 sampling, every coefficient 0: a DC scan of one bit
    a block, then `ac_scans` AC scans a component of end-of-band runs (the
    same scan again and again past the first, which the decoder takes with
    a warning)."""
    assert width % 8 == 0 and height % 8 == 0 and (width // 8) * (height // 8) % 16384 == 0
    blocks = (width // 8) * (height // 8)
    ids = tuple(range(1, components + 1))
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64))
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, components) + b"".join(bytes([i, 0x11, 0]) for i in ids))
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")  # DC: category 0, one bit
    out += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xe0")  # AC: a run of 2^14 blocks, one bit
    out += segment(0xDA, bytes([components]) + b"".join(bytes([i, 0]) for i in ids) + bytes([0, 0, 0]))
    out += bytes((blocks * components + 7) // 8)
    runs = blocks // 16384
    bits = ("0" + "0" * 14) * runs  # the code, then 14 extra bits of 0 (a run of exactly 16384)
    bits += "1" * (-len(bits) % 8)
    scan = bytes(int(bits[k:k + 8], 2) for k in range(0, len(bits), 8))
    pieces = [out]
    for _ in range(ac_scans):
        for i in ids:
            pieces.append(segment(0xDA, bytes([1, i, 0]) + bytes([1, 63, 0])) + scan)
    return b"".join(pieces) + b"\xff\xd9"


def jpeg_with_app1(count):
    """The small baseline JPEG of the test fixtures with `count` APP1
    segments of 64 KiB after its JFIF segment."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "tests", "fixtures", "pictures", "picture.jpg"), "rb") as f:
        base = f.read()
    jfif = 4 + struct.unpack(">H", base[4:6])[0]
    app1 = segment(0xE1, b"Exif\0\0" + bytes(65533 - 6))
    return base[:jfif] + app1 * count + base[jfif:]


def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)


def webp_with_metadata(icc, exif):
    """A 64 x 64 lossless WebP in the extended layout with an ICC chunk of
    `icc` bytes and an EXIF chunk of `exif` bytes."""
    image = webp_lossless(64, 64)[12:]
    vp8x = riff_chunk(b"VP8X", bytes([0x20 | 0x08, 0, 0, 0]) + struct.pack("<I", 63)[:3] + struct.pack("<I", 63)[:3])
    body = b"WEBP" + vp8x + riff_chunk(b"ICCP", bytes(icc)) + image + riff_chunk(b"EXIF", bytes(exif))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def png_rgba(width, height):
    """An RGBA PNG of width x height, all transparent black."""
    data = zeros_deflated(0, [(height, 1 + 4 * width)])
    head = png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + head + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def icon(entries, pad_to=0):
    """An icon file of the PNG files `entries`, in that order; an entry of
    None is one whose directory entry points past the end of the file. The
    file is padded with zeros to `pad_to` bytes."""
    at = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    data = b""
    for entry in entries:
        if entry is None:
            directory += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, 1 << 20, 1 << 30)
            continue
        directory += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(entry), at + len(data))
        data += entry
    out = directory + data
    return out + bytes(max(0, pad_to - len(out)))


def bmp_rle8(width, height):
    palette = b"\0\0\0\0\xff\xff\xff\0"
    row = b""
    left = width
    while left:
        n = min(255, left)
        row += bytes([n, 0])
        left -= n
    pixels = (row + b"\0\0") * height + b"\0\1"
    at = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    return b"BM" + struct.pack("<IHHI", at + len(pixels), 0, 0, at) + info + palette + pixels


def tiff_pages(count):
    fields = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8), (277, 3, 1),
              (278, 3, 1), (279, 4, 1)]
    out = bytearray(b"II*\0" + struct.pack("<I", 10) + b"\x80\0")
    size = 2 + len(fields) * 12 + 4
    for i in range(count):
        following = len(out) + size if i + 1 < count else 0
        out += struct.pack("<H", len(fields))
        for tag, kind, value in fields:
            out += struct.pack("<HHII", tag, kind, 1, value)
        out += struct.pack("<I", following)
    return bytes(out)


def tiff_tiles(width, height, tile):
    chunk = zeros_deflated(0, [(tile, tile * 3)])
    count = ((width + tile - 1) // tile) * ((height + tile - 1) // tile)
    at = 8
    offsets_at = at + len(chunk) + (len(chunk) & 1)
    counts_at = offsets_at + 4 * count
    bits_at = counts_at + 4 * count
    ifd_at = bits_at + 6
    fields = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 8), (262, 3, 1, 2),
              (277, 3, 1, 3), (284, 3, 1, 1), (322, 4, 1, tile), (323, 4, 1, tile), (324, 4, count, offsets_at),
              (325, 4, count, counts_at)]
    out = b"II*\0" + struct.pack("<I", ifd_at) + chunk + b"\0" * (len(chunk) & 1)
    out += struct.pack("<%dI" % count, *([at] * count)) + struct.pack("<%dI" % count, *([len(chunk)] * count))
    out += struct.pack("<3H", 8, 8, 8) + struct.pack("<H", len(fields))
    for tag, kind, n, value in fields:
        if kind == 3 and n == 1:
            out += struct.pack("<HHIHH", tag, kind, n, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, n, value)
    return out + struct.pack("<I", 0)


def pdf(side):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] >>" % (side, side)]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


FILES = {
    "webp-lossless-16383.webp": lambda: webp_lossless(16383, 16383),
    "gif-16384.gif": lambda: gif(16384, 16384),
    "png-interlaced-16384.png": lambda: interlaced_png(16384, 16384),
    "jpeg-progressive-16384.jpg": lambda: progressive_jpeg(16384, 16384),
    "bmp-rle-7000.bmp": lambda: bmp_rle8(7000, 7000),
    "tiff-pages-100000.tif": lambda: tiff_pages(100000),
    "tiff-tiles-16384.tif": lambda: tiff_tiles(16384, 16384, 4096),
    "pdf-16384.png": lambda: pdf(16384),
    "webp-lossless-limit.webp": lambda: webp_lossless(7680, 3840),
    "gif-limit.gif": lambda: gif(7680, 3840),
    "png-interlaced-limit.png": lambda: interlaced_png(8192, 6826),
    "jpeg-progressive-limit.jpg": lambda: progressive_jpeg(8192, 3584),
    "bmp-rle-limit.bmp": lambda: bmp_rle8(3600, 3600),
    "tiff-tiles-limit.tif": lambda: tiff_tiles(16384, 16384, 1024),
    "icon-png-7500.ico": lambda: icon([png_rgba(7500, 7500)]),
    "icon-png-7500-padded.ico": lambda: icon([png_rgba(7500, 7500)], pad_to=65 << 20),
    "icon-png-8000-bad-entry.ico": lambda: icon([png_rgba(8000, 8000), None]),
    "jpeg-app1-3000.jpg": lambda: jpeg_with_app1(3000),
    "jpeg-app1-7000.jpg": lambda: jpeg_with_app1(7000),
    "webp-metadata-90m.webp": lambda: webp_with_metadata(90 << 20, 90 << 20),
    "jpeg-scans-20000.jpg": lambda: progressive_jpeg(8192, 8192, components=1, ac_scans=19999),
    "jpeg-scans-limit.jpg": lambda: progressive_jpeg(8192, 11264, components=1, ac_scans=255),
}

if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in FILES.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            with open(path + ".part", "wb") as f:
                f.write(make())
            os.rename(path + ".part", path)
