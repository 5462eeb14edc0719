"""Writes frames with python3-msgpack, as an independent peer of our encoder.

Input: a file of JSON lines, one message each:
    {"name": "...", "entries": [["type", "Pong"], ["nonce", 5], ...]}
Values map as JSON gives them (text -> str, integer -> int, bool, list), except
{"bin": "<hex>"}, which is a byte string. The entries become one map in their
order, packed with use_bin_type=True so that str and bytes keep distinct markers.

Output: the first line names the msgpack version; then, for every input line,
its whole frame in hex: the 4-byte little-endian payload length, then the payload.
"""

import json
import struct
import sys

try:
    import msgpack
except ImportError:
    sys.stderr.write("python3-msgpack is missing for %s; run scripts/install-deps\n" % sys.executable)
    sys.exit(3)


def value(v):
    if isinstance(v, dict):
        return bytes.fromhex(v["bin"])
    if isinstance(v, list):
        return [value(x) for x in v]
    return v


def main():
    out = sys.stdout
    out.write("msgpack %s\n" % ".".join(str(p) for p in msgpack.version))
    with open(sys.argv[1], encoding="utf-8") as cases:
        for line in cases:
            if not line.strip():
                continue
            case = json.loads(line)
            # dict keeps insertion order, and packb writes a dict in that order.
            message = {key: value(v) for key, v in case["entries"]}
            if len(message) != len(case["entries"]):
                sys.stderr.write("case %s repeats a key\n" % case["name"])
                sys.exit(4)
            payload = msgpack.packb(message, use_bin_type=True)
            out.write((struct.pack("<I", len(payload)) + payload).hex() + "\n")


if __name__ == "__main__":
    main()
