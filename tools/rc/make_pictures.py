#!/usr/bin/env python3
"""Writes TAMSEL12's pointer and menu bitmaps as 1.x binary files from their pixel grids.

Run once by hand; the build binds the binary files that it wrote (tamsel12/tick.ptr,
tamsel12/paper.bmp, tamsel12/folder.bmp). Grids are top row first, one character per pixel:
a hexadecimal palette index, or '.' for a transparent pointer pixel. Rows are stored bottom
row first, 4-bit pixels with the left pixel in the high nibble, each row padded to 4 bytes.

Usage: make_pictures.py OUTPUT_DIRECTORY
"""
import struct
import sys
from pathlib import Path

# The 16-colour palette shared by all three pictures, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0x80), (0x00, 0x80, 0x00), (0x00, 0x80, 0x80),
    (0x80, 0x00, 0x00), (0x80, 0x00, 0x80), (0x80, 0x80, 0x00), (0x80, 0x80, 0x80),
    (0xCC, 0xCC, 0xCC), (0x00, 0x00, 0xFF), (0x00, 0xFF, 0x00), (0x00, 0xFF, 0xFF),
    (0xFF, 0x00, 0x00), (0xFF, 0x00, 0xFF), (0xFF, 0xFF, 0x00), (0xFF, 0xFF, 0xFF),
]

TICK = """
................................
................................
................................
................................
................................
......................00........
.....................09908......
.....................099078.....
....................0999078.....
....................0990788.....
...................0999078......
...................0990788......
..................0999078.......
..................0990788.......
.................0999078........
........88.......0990788........
......00088.....0999078.........
......099088....0990788.........
......0990088..0999078..........
......09999088.0990788..........
.......09999080999078...........
........0999900990788...........
.........09999999078............
..........0999990788............
...........09999078.............
............0990788.............
.............00788..............
..............888...............
................................
................................
................................
................................
"""

PAPER = """
00000088888
08fff008888
0ffff0f0888
0ffff0ff088
0ffff0ff808
0ffff000000
0fffff88880
0fffffffff0
0fffffffff0
0fffffffff0
0fffffffff0
0fffffffff0
08fffffff80
00000000000
"""

FOLDER = """
8888888000088
8888880e8e808
877777e8e8e80
0666666666660
0fffffffffff0
0fefefefefef0
0fffffffffff0
0fefefefefef0
0fffffffffff0
0fefefefefef0
0888888888880
0000000000000
"""


def grid(text):
    rows = text.split()
    assert rows and all(len(row) == len(rows[0]) for row in rows), "ragged grid"
    return rows


def palette_bytes(colours):
    return b"".join(bytes((blue, green, red)) for red, green, blue in colours)


def file_header(kind, hot_x, hot_y, bits_offset, width, height, bits_per_pixel):
    # Type, size of the two headers, hot spot, offset of the bits; then the 12-byte info header.
    return kind + struct.pack("<IhhIIHHHH", 26, hot_x, hot_y, bits_offset, 12, width, height, 1,
                              bits_per_pixel)


def row_bytes(bits, width):
    return ((bits * width + 31) // 32) * 4


def pack_rows(rows, bits, value_of):
    """Packs rows (top first) bottom row first, the leftmost pixel in the most significant bits."""
    width = len(rows[0])
    out = bytearray()
    for row in reversed(rows):
        packed = bytearray(row_bytes(bits, width))
        for x, pixel in enumerate(row):
            shift = 8 - bits - (x * bits) % 8
            packed[x * bits // 8] |= value_of(pixel) << shift
        out += packed
    return bytes(out)


def colour_index(pixel):
    return 0 if pixel == "." else int(pixel, 16)


def bitmap(text):
    rows = grid(text)
    width, height = len(rows[0]), len(rows)
    header = file_header(b"BM", width // 2, height // 2, 26 + 48, width, height, 4)
    return header + palette_bytes(PALETTE) + pack_rows(rows, 4, colour_index)


def pointer(text, hot_x, hot_y):
    rows = grid(text)
    width, height = len(rows[0]), len(rows)
    mask_bits_offset = 2 * 26 + 2 * 3 + 16 * 3
    colour_bits_offset = mask_bits_offset + row_bytes(1, width) * 2 * height
    mask_header = file_header(b"CI", hot_x, hot_y, mask_bits_offset, width, 2 * height, 1)
    colour_header = file_header(b"CI", hot_x, hot_y, colour_bits_offset, width, height, 4)
    # The mask bitmap is twice as high: AND mask in its upper half, XOR mask (all 0) below it,
    # so stored bottom row first the XOR rows come first.
    xor_rows = ["0" * width] * height
    and_rows = ["1" if pixel == "." else "0" for pixel in "".join(rows)]
    and_rows = ["".join(and_rows[y * width:(y + 1) * width]) for y in range(height)]
    mask = pack_rows(and_rows + xor_rows, 1, int)
    return (mask_header + palette_bytes([(0, 0, 0), (0xFF, 0xFF, 0xFF)]) + colour_header +
            palette_bytes(PALETTE) + mask + pack_rows(rows, 4, colour_index))


def main():
    out = Path(sys.argv[1])
    files = {
        "tick.ptr": (pointer(TICK, 16, 16), 874),
        "paper.bmp": (bitmap(PAPER), 186),
        "folder.bmp": (bitmap(FOLDER), 170),
    }
    for name, (data, expected_length) in files.items():
        assert len(data) == expected_length, f"{name}: {len(data)} bytes"
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
