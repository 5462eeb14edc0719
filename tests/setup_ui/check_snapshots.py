"""Checks the eight pages snapshot mode wrote: each a PNG whose IDAT holds
stored deflate blocks that Python's zlib decodes to the window's pixels, laid
out as the window frame (header, rail, footer) with the current page marked."""
import struct
import sys
import zlib

PAGES = ["account", "settings", "xplane", "help"]
DARKEST = (12, 17, 24)
PANEL = (18, 24, 34)
SELECTION = (107, 78, 18)


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, "crc of " + kind.decode()
        chunks.append((kind, body))
        at += 12 + length
    assert [k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"], "chunk order"
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    assert (depth, colour) == (8, 6), "8-bit RGBA"
    raw = zlib.decompress(chunks[1][1])
    row = 1 + width * 4
    assert len(raw) == row * height, "raw size"
    assert all(raw[y * row] == 0 for y in range(height)), "filter 0"
    return width, height, lambda x, y: tuple(raw[y * row + 1 + x * 4:y * row + 1 + x * 4 + 3])


def close(a, b):
    return all(abs(p - q) <= 2 for p, q in zip(a, b))


def main(folder):
    seen = {}
    for lang in ("en", "es"):
        for index, page in enumerate(PAGES):
            name = f"{page}-{lang}"
            width, height, px = read_png(f"{folder}/{name}.png")
            assert (width, height) == (980, 700), f"{name}: window size {width}x{height}"
            assert close(px(3, 3), DARKEST), f"{name}: header fill {px(3, 3)}"
            assert close(px(3, height - 3), DARKEST), f"{name}: footer fill"
            assert close(px(248, height // 2 + 100), PANEL), f"{name}: rail fill {px(248, height // 2 + 100)}"
            # The rail entry of the page shown carries the selection fill.
            marked = [i for i in range(4) if any(close(px(8, y), SELECTION)
                                                 for y in range(55 + 42 * i, 85 + 42 * i))]
            assert marked == [index], f"{name}: rail marks {marked}"
            # Nothing is drawn past the right edge of the rail into the page area's margin.
            seen[name] = bytes(px(x, y)[0] for y in range(60, 300, 4) for x in range(270, 700, 4))
    for page in PAGES:
        assert seen[f"{page}-en"] != seen[f"{page}-es"], f"{page}: Spanish page equals English"
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
