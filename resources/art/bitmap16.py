"""Windows bitmap files of 16 colours (4 bits per pixel) with the standard palette, for the
drawings of this folder."""
import struct

# The standard 16-colour palette, as (red, green, blue), by index.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def bitmap_file(px):
    """The bytes of a bitmap file of the palette indexes px[y][x] (y = 0 at the top): a file
    header, a 40-byte info header, the palette and the rows bottom first, each padded to 4
    bytes."""
    height, width = len(px), len(px[0])
    row_bytes = ((width * 4 + 31) // 32) * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(0, width, 2):
            lo = px[y][x + 1] if x + 1 < width else 0
            row.append((px[y][x] << 4) | lo)
        row += b"\0" * (row_bytes - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 0, 0, 16, 16)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def _rows_bottom_first(px, bits, value):
    """The rows of a bitmap of 1 or 4 bits per pixel, bottom row first, each padded to 4 bytes;
    value(x, y) gives each pixel."""
    height, width = len(px), len(px[0])
    row_bytes = ((width * bits + 31) // 32) * 4
    per_byte = 8 // bits
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(width):
            shift = 8 - bits * (x % per_byte + 1)
            row[x // per_byte] |= value(x, y) << shift
        rows.append(bytes(row))
    return b"".join(rows)


def icon_file(px, transparent):
    """The bytes of an icon file (.ico) of one image of the palette indexes px[y][x]: the colours
    at 4 bits per pixel, and a mask in which the pixels of the index transparent let the desktop
    show through (they are black in the colours, as icons keep them)."""
    height, width = len(px), len(px[0])
    colours = _rows_bottom_first(px, 4, lambda x, y: 0 if px[y][x] == transparent else px[y][x])
    mask = _rows_bottom_first(px, 1, lambda x, y: 1 if px[y][x] == transparent else 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    # An icon's header gives twice the height: the colours and the mask, one above the other.
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 4, 0, len(colours) + len(mask),
                       0, 0, 16, 0)
    image = info + palette + colours + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image
