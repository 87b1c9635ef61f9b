#!/usr/bin/env python3
"""Builds and checks the Windows .ico of the application (standard library only).

  make_ico.py OUT.ico IN.png...          write OUT.ico from square 8-bit RGBA PNGs
  make_ico.py --check-png IN.png...      fail unless each file is a square 8-bit RGBA PNG
  make_ico.py --verify ICO SIZE...       fail unless ICO holds exactly these sizes, laid out
                                         as this script writes them

Layout written: entries sorted by size, all 32 bits per pixel; images below 256 px as classic
DIBs (BGRA rows bottom-up, followed by the 1-bit AND mask) because old loaders and some resource
tools only understand those; the 256 px image as the PNG file itself, which keeps the .ico small
and is what Windows expects at that size.
"""

import os
import struct
import sys
import tempfile
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_ENTRY_FROM = 256  # sizes from here on are stored as PNG
MAX_SIZE = 256        # the directory cannot describe anything larger


class IconError(Exception):
    pass


def _png_chunks(data, name):
    if not data.startswith(PNG_SIGNATURE):
        raise IconError(f"{name}: not a PNG file")
    pos = len(PNG_SIGNATURE)
    while pos + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise IconError(f"{name}: truncated PNG chunk {kind!r}")
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise IconError(f"{name}: PNG chunk {kind!r} fails its CRC")
        yield kind, body
        if kind == b"IEND":
            return
        pos += 12 + length
    raise IconError(f"{name}: PNG ends without IEND")


def png_header(data, name):
    """(width, height) of a PNG that is 8-bit RGBA and not interlaced; IconError otherwise."""
    for kind, body in _png_chunks(data, name):
        if kind != b"IHDR" or len(body) != 13:
            raise IconError(f"{name}: PNG does not start with a valid IHDR")
        width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", body)
        if (depth, colour) != (8, 6):
            raise IconError(f"{name}: PNG is not 8-bit RGBA (bit depth {depth}, colour type {colour})")
        if compression != 0 or filtering != 0 or interlace != 0:
            raise IconError(f"{name}: PNG uses an unsupported compression, filter or interlace method")
        return width, height
    raise IconError(f"{name}: PNG has no IHDR")


def decode_png(data, name):
    """(width, height, RGBA rows top-down as bytes) of an 8-bit RGBA PNG."""
    width, height = png_header(data, name)
    idat = b"".join(body for kind, body in _png_chunks(data, name) if kind == b"IDAT")
    try:
        raw = zlib.decompress(idat)
    except zlib.error as e:
        raise IconError(f"{name}: PNG image data is corrupt ({e})") from None
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise IconError(f"{name}: PNG image data has {len(raw)} bytes, expected {height * (stride + 1)}")
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:    # Sub
            for i in range(4, stride):
                line[i] = (line[i] + line[i - 4]) & 0xFF
        elif kind == 2:  # Up
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - 4] if i >= 4 else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b = prev[i]
                c = prev[i - 4] if i >= 4 else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        elif kind != 0:
            raise IconError(f"{name}: PNG row {y} has unknown filter type {kind}")
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def _mask_stride(size):
    return ((size + 31) // 32) * 4  # 1 bit per pixel, rows padded to 32 bits


def dib_entry(size, rows):
    """BITMAPINFOHEADER + BGRA pixels + AND mask; the header's height counts both bitmaps."""
    mask_stride = _mask_stride(size)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIBs store the bottom row first
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:  # fully transparent pixels are also masked out for loaders that ignore alpha
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def build_ico(out_path, png_paths):
    images = {}
    for path in png_paths:
        with open(path, "rb") as f:
            data = f.read()
        width, height, rows = decode_png(data, path)
        if width != height:
            raise IconError(f"{path}: image is {width}x{height}, icons must be square")
        if not 1 <= width <= MAX_SIZE:
            raise IconError(f"{path}: {width} px is outside the 1..{MAX_SIZE} px an icon can hold")
        if width in images:
            raise IconError(f"{path}: a {width} px image was already given")
        images[width] = data if width >= PNG_ENTRY_FROM else dib_entry(width, rows)
    if not images:
        raise IconError("no images given")

    sizes = sorted(images)
    offset = 6 + 16 * len(sizes)
    directory = struct.pack("<HHH", 0, 1, len(sizes))
    body = b""
    for size in sizes:
        blob = images[size]
        dim = size % 256  # 256 is written as 0
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        body += blob

    # Write beside the target and rename, so a failed run never leaves half an icon behind.
    folder = os.path.dirname(os.path.abspath(out_path))
    fd, tmp = tempfile.mkstemp(prefix=".ico-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(directory + body)
        os.chmod(tmp, 0o644)
        os.replace(tmp, out_path)
    except BaseException:
        os.unlink(tmp)
        raise


def verify_ico(path, expected_sizes):
    """Re-reads the directory and every entry; returns one line per entry."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 6:
        raise IconError(f"{path}: too short for an icon directory")
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1:
        raise IconError(f"{path}: not an icon file (reserved {reserved}, type {kind})")
    if count != len(expected_sizes):
        raise IconError(f"{path}: holds {count} images, expected {len(expected_sizes)}")
    if len(data) < 6 + 16 * count:
        raise IconError(f"{path}: directory is truncated")

    lines, seen, spans = [], [], []
    for i in range(count):
        w, h, colours, res, planes, bpp, length, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        size = w or 256
        where = f"{path}: entry {i} ({size} px)"
        if w != h:
            raise IconError(f"{where}: width {w or 256} and height {h or 256} differ")
        if colours != 0 or res != 0 or planes != 1 or bpp != 32:
            raise IconError(f"{where}: colours {colours}, reserved {res}, planes {planes}, "
                            f"bpp {bpp}; expected 0, 0, 1, 32")
        if offset < 6 + 16 * count or offset + length > len(data):
            raise IconError(f"{where}: data at {offset}+{length} lies outside the file")
        spans.append((offset, offset + length))
        blob = data[offset:offset + length]
        if size >= PNG_ENTRY_FROM:
            if not blob.startswith(PNG_SIGNATURE):
                raise IconError(f"{where}: should be stored as PNG")
            pw, ph = png_header(blob, where)
            if (pw, ph) != (size, size):
                raise IconError(f"{where}: PNG inside is {pw}x{ph}")
            form = "PNG, 8-bit RGBA"
        else:
            if blob.startswith(PNG_SIGNATURE):
                raise IconError(f"{where}: should be a DIB, not PNG")
            if len(blob) < 40:
                raise IconError(f"{where}: DIB header is truncated")
            hsize, dw, dh, dplanes, dbpp, comp = struct.unpack("<IiiHHI", blob[:20])
            expected_len = 40 + size * size * 4 + _mask_stride(size) * size
            if (hsize, dw, dh, dplanes, dbpp, comp) != (40, size, 2 * size, 1, 32, 0):
                raise IconError(f"{where}: DIB header says {dw}x{dh}, {dbpp} bpp, "
                                f"header {hsize}, compression {comp}")
            if length != expected_len:
                raise IconError(f"{where}: DIB holds {length} bytes, expected {expected_len}")
            form = "DIB, BGRA + AND mask"
        seen.append(size)
        lines.append(f"{size:>3} px  32 bpp  {form:<20}  {length:>6} bytes at {offset}")
    spans.sort()
    for (a_start, a_end), (b_start, _) in zip(spans, spans[1:]):
        if b_start < a_end:
            raise IconError(f"{path}: image data of two entries overlap")
    if sorted(seen) != sorted(expected_sizes):
        raise IconError(f"{path}: holds sizes {sorted(seen)}, expected {sorted(expected_sizes)}")
    return lines


def main(argv):
    try:
        if len(argv) >= 2 and argv[0] == "--check-png":
            for path in argv[1:]:
                with open(path, "rb") as f:
                    w, h = png_header(f.read(), path)
                if w != h:
                    raise IconError(f"{path}: image is {w}x{h}, expected a square")
        elif len(argv) >= 3 and argv[0] == "--verify":
            try:
                sizes = [int(s) for s in argv[2:]]
            except ValueError:
                raise IconError("sizes must be whole numbers") from None
            for line in verify_ico(argv[1], sizes):
                print(line)
        elif len(argv) >= 2 and not argv[0].startswith("-"):
            build_ico(argv[0], argv[1:])
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    except (IconError, OSError) as e:
        print(f"make_ico: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
