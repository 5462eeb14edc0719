"""Decodes one frame written by the plug-in with python3-msgpack, as an
independent reader: prints the payload as JSON with the map keys in the order
they were written (null for nil).

Usage: decode_msgpack.py FRAME_FILE
"""

import json
import struct
import sys

try:
    import msgpack
except ImportError:
    sys.stderr.write("python3-msgpack is missing for %s; run scripts/install-deps\n" % sys.executable)
    sys.exit(3)


def main():
    with open(sys.argv[1], "rb") as f:
        frame = f.read()
    (length,) = struct.unpack("<I", frame[:4])
    if length != len(frame) - 4:
        sys.stderr.write("frame length %d does not match %d payload bytes\n" % (length, len(frame) - 4))
        sys.exit(4)
    # strict_map_key off: keys are texts anyway; raw off keeps texts as str.
    value = msgpack.unpackb(frame[4:], raw=False, use_list=True)
    json.dump(value, sys.stdout)


if __name__ == "__main__":
    main()
