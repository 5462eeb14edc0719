#!/usr/bin/env python3
"""Writes the GRIB2 test files under tests/world/fixtures/grib2 with Debian's
eccodes tools (libeccodes-tools: grib_filter from its sample templates), and
beside each decodable file the values grib_get_data prints for it, so the
decoder's tests need no eccodes at run time.

  make_fixtures.py [OUT_DIR]

Files (each NAME.grib2 with NAME.values, "lat lon value" per point, MISSING
where the point has no value; gfs44.values has the value alone, 10 digits):
  simple.grib2           17 x 17, simple packing, no bitmap
  simple_bitmap.grib2    5 x 4, simple packing, a bitmap with 3 points absent
  south_north.grib2      5 x 4, simple packing, scanned south to north
  complex.grib2          17 x 17, eccodes' complex packing (template 5.3)
  complex_bitmap.grib2   17 x 17, complex packing with a bitmap
  complex_small.grib2    5 x 4, the same
  (eccodes 2.28 packs template 5.3 with differencing order 0 only; the next
  files repack an eccodes message with our own order 1 and 2 packing, and
  grib_get_data's reading of them gives the values)
  order1.grib2           17 x 17, first-order differencing, no bitmap
  order2_bitmap.grib2    17 x 17, second-order differencing, a bitmap
  order2_missing.grib2   17 x 17, second-order differencing, 4 values missing
                         inside the packing (no bitmap), groups of width 0
  gfs44.grib2            u, v, T and gh at the 11 levels asked of GFS, 17 x 17
                         each, second-order differencing: 44 messages, as the
                         filter answers
Refused files (no values): rotated.grib2 (grid template 1), minutes.grib2
(forecast time in minutes), ieee.grib2 (data representation template 4).
"""

import os
import struct
import subprocess
import sys
import tempfile

SAMPLES = "/usr/share/eccodes/samples"
LEVELS = [950, 900, 850, 800, 700, 600, 500, 400, 300, 250, 200]
HEIGHTS = [540, 990, 1460, 1950, 3010, 4210, 5570, 7190, 9160, 10360, 11790]
# Buenos Aires' box: 17 x 17 points from 32.5 S 60.5 W, rows going south.
BOX = dict(ni=17, nj=17, la1=-32.5, lo1=299.5, la2=-36.5, lo2=303.5)


# ---- complex packing with spatial differencing, written by us ----
# eccodes 2.28 always packs template 5.3 with differencing order 0, while GFS
# answers use order 2; so these files carry our own order 1 and 2 packing
# over an eccodes message, and grib_get_data's reading of them is the truth.

def bit_length(v):
    return max(0, int(v).bit_length())


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        for k in range(width - 1, -1, -1):
            self.bits.append((value >> k) & 1)

    def pad(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def bytes(self):
        self.pad()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def sign_magnitude(v, octets):
    return (1 << (octets * 8 - 1)) | -v if v < 0 else v


def sections(msg):
    out, s = [], 16
    while msg[s:s + 4] != b"7777":
        length = int.from_bytes(msg[s:s + 4], "big")
        out.append(msg[s:s + length])
        s += length
    return msg[:16], out


def pack_53(values, decimal, order, missing_management=0, sizes=(7, 11, 5, 13)):
    """Section 5 and section 7 for the present values (None: missing)."""
    scale = 10 ** decimal
    # As encoders do, the field's minimum goes into the reference value, so
    # the first values are never negative (eccodes reads them unsigned, other
    # readers signed).
    scaled = [round(v * scale) for v in values if v is not None]
    low = min(scaled)
    present = [x - low for x in scaled]
    diffs = []
    for n, x in enumerate(present):
        if n < order:
            diffs.append(None)
        elif order == 1:
            diffs.append(x - present[n - 1])
        else:
            diffs.append(x - 2 * present[n - 1] + present[n - 2])
    minimum = min([d for d in diffs if d is not None] or [0])
    stored = iter([0 if d is None else d - minimum for d in diffs])
    seq = [None if v is None else next(stored) for v in values]
    groups, k, g = [], 0, 0
    while k < len(seq):
        size = sizes[g % len(sizes)]
        groups.append(seq[k:k + size])
        k += size
        g += 1
    refs, widths = [], []
    for grp in groups:
        real = [x for x in grp if x is not None]
        ref = min(real) if real else 0
        span = (max(real) - ref) if real else 0
        if any(x is None for x in grp):
            span += 1  # all ones is kept for "missing"
        refs.append(ref)
        widths.append(bit_length(span))
    ref_bits = bit_length(max(refs) + (1 if missing_management else 0))
    width_ref = min(widths)
    width_bits = bit_length(max(widths) - width_ref)
    length_ref, length_inc = 5, 2
    lengths = [len(grp) for grp in groups]
    length_bits = bit_length(max([(n - length_ref) // length_inc for n in lengths[:-1]] or [0]))
    data = Bits()
    octets = 2
    data.put(sign_magnitude(present[0], octets), octets * 8)
    if order == 2:
        data.put(sign_magnitude(present[1], octets), octets * 8)
    data.put(sign_magnitude(minimum, octets), octets * 8)
    for r in refs:
        data.put(r, ref_bits)
    data.pad()
    for w in widths:
        data.put(w - width_ref, width_bits)
    data.pad()
    for n in lengths[:-1]:
        data.put((n - length_ref) // length_inc, length_bits)
    data.put(0, length_bits)
    data.pad()
    for grp, ref, w in zip(groups, refs, widths):
        for x in grp:
            data.put((1 << w) - 1 if x is None else x - ref, w)
    body = data.bytes()
    sec7 = (5 + len(body)).to_bytes(4, "big") + b"\x07" + body
    sec5 = bytearray(49)
    sec5[0:4] = (49).to_bytes(4, "big")
    sec5[4] = 5
    sec5[5:9] = len(values).to_bytes(4, "big")
    sec5[9:11] = (3).to_bytes(2, "big")
    sec5[11:15] = struct.pack(">f", float(low))
    sec5[15:17] = (0).to_bytes(2, "big")
    sec5[17:19] = (decimal if decimal >= 0 else 0x8000 | -decimal).to_bytes(2, "big")
    sec5[19] = ref_bits
    sec5[20] = 0
    sec5[21] = 1
    sec5[22] = missing_management
    sec5[31:35] = len(groups).to_bytes(4, "big")
    sec5[35] = width_ref
    sec5[36] = width_bits
    sec5[37:41] = length_ref.to_bytes(4, "big")
    sec5[41] = length_inc
    sec5[42:46] = lengths[-1].to_bytes(4, "big")
    sec5[46] = length_bits
    sec5[47] = order
    sec5[48] = octets
    return bytes(sec5), sec7


def repack(message, values, decimal, order, missing_management=0):
    head, secs = sections(message)
    out = []
    for sec in secs:
        if sec[4] == 5:
            sec5, sec7 = pack_53(values, decimal, order, missing_management)
            out.append(sec5)
        elif sec[4] == 7:
            out.append(sec7)
        else:
            out.append(sec)
    body = b"".join(out) + b"7777"
    total = 16 + len(body)
    return head[:8] + total.to_bytes(8, "big") + body


def grid_keys(ni, nj, la1, lo1, la2, lo2, south_north=False):
    keys = [f"set Ni={ni};", f"set Nj={nj};",
            f"set jScansPositively={1 if south_north else 0};",
            f"set latitudeOfFirstGridPointInDegrees={la1};", f"set longitudeOfFirstGridPointInDegrees={lo1};",
            f"set latitudeOfLastGridPointInDegrees={la2};", f"set longitudeOfLastGridPointInDegrees={lo2};",
            "set iDirectionIncrementInDegrees=0.25;", "set jDirectionIncrementInDegrees=0.25;"]
    return keys


def message_rules(out, grid, values, category=2, number=2, level=850, bits=12, packing="grid_simple",
                  bitmap=False, extra=(), template="regular_ll_pl_grib2.tmpl", order=2):
    rules = grid + ["set dataDate=20240501;", "set dataTime=1200;", "set forecastTime=6;",
                    "set discipline=0;", f"set parameterCategory={category};", f"set parameterNumber={number};",
                    f"set level={level};"]
    rules += list(extra)
    if bitmap:
        rules += ["set bitmapPresent=1;", "set missingValue=9999;"]
    text = "set values={" + ",".join(repr(v) for v in values) + "};"
    rules += [f"set bitsPerValue={bits};", text]
    if packing != "grid_simple":
        # eccodes repacks only values set after the packing changed.
        rules += [f'set packingType="{packing}";', f"set bitsPerValue={bits};"]
        if packing == "grid_complex_spatial_differencing":
            rules += [f"set orderOfSpatialDifferencing={order};", "set numberOfOctetsExtraDescriptors=2;"]
        rules.append(text)
    rules.append(f'write "{out}";')
    return "\n".join(rules) + "\n", template


def run_filter(rules, template, work):
    path = os.path.join(work, "r.rules")
    with open(path, "w") as f:
        f.write(rules)
    subprocess.run(["grib_filter", path, os.path.join(SAMPLES, template)], check=True, cwd=work,
                   stdout=subprocess.DEVNULL)


def make(name, messages, out_dir, work, with_values=True, transform=None, values_only=False):
    target = os.path.join(out_dir, name + ".grib2")
    parts = []
    for k, (rules, template) in enumerate(messages):
        part = os.path.join(work, f"m{k}.grib2")
        run_filter(rules.replace("@OUT@", part), template, work)
        with open(part, "rb") as f:
            data = f.read()
        parts.append(transform(k, data) if transform else data)
    with open(target, "wb") as f:
        f.write(b"".join(parts))
    if with_values:
        printed = subprocess.run(["grib_get_data", "-F", "%.10g" if values_only else "%.17g", "-m", "MISSING",
                                  target], check=True, capture_output=True, text=True).stdout
        lines = [l.strip() for l in printed.splitlines() if l.strip() and not l.strip().startswith("Latitude")]
        if values_only:
            lines = [l.split()[-1] for l in lines]
        with open(os.path.join(out_dir, name + ".values"), "w") as f:
            f.write("\n".join(lines) + "\n")


def field(ni, nj, fn):
    return [round(fn(i, j), 3) for j in range(nj) for i in range(ni)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "tests", "world", "fixtures", "grib2")
    os.makedirs(out_dir, exist_ok=True)
    big = grid_keys(**BOX)
    small = grid_keys(5, 4, -33.0, 301.0, -33.75, 302.0)
    with tempfile.TemporaryDirectory() as work:
        wavy = field(17, 17, lambda i, j: 12.5 + 0.75 * i - 1.25 * j + 0.01 * (i * j % 5))
        make("simple", [message_rules("@OUT@", big, wavy)], out_dir, work)
        holes = field(5, 4, lambda i, j: 280.0 + i - 0.5 * j)
        for k in (3, 7, 18):
            holes[k] = 9999
        make("simple_bitmap", [message_rules("@OUT@", small, holes, 0, 0, bitmap=True, bits=10)], out_dir, work)
        south_north = grid_keys(5, 4, -33.75, 301.0, -33.0, 302.0, south_north=True)
        make("south_north", [message_rules("@OUT@", south_north, field(5, 4, lambda i, j: i + 10 * j))],
             out_dir, work)
        make("complex", [message_rules("@OUT@", big, wavy, packing="grid_complex_spatial_differencing")],
             out_dir, work)
        gaps = list(wavy)
        for k in (0, 1, 40, 41, 42, 200, 288):
            gaps[k] = 9999
        make("complex_bitmap", [message_rules("@OUT@", big, gaps, bitmap=True,
                                              packing="grid_complex_spatial_differencing")], out_dir, work)
        make("complex_small", [message_rules("@OUT@", small, field(5, 4, lambda i, j: 1.5 + i + 5 * j),
                                             packing="grid_complex_spatial_differencing")], out_dir, work)
        present = [round(v, 2) for v in wavy]
        make("order1", [message_rules("@OUT@", big, wavy)], out_dir, work,
             transform=lambda k, m: repack(m, present, 2, 1))
        make("order2_bitmap", [message_rules("@OUT@", big, gaps, bitmap=True)], out_dir, work,
             transform=lambda k, m: repack(m, [round(v, 2) for v in gaps if v != 9999], 2, 2))
        inner = [None if k in (5, 6, 100, 288) else v for k, v in enumerate(present)]
        # A flat stretch gives groups of width 0.
        for k in range(120, 160):
            if inner[k] is not None:
                inner[k] = 7.0
        make("order2_missing", [message_rules("@OUT@", big, wavy)], out_dir, work,
             transform=lambda k, m: repack(m, inner, 2, 2, missing_management=1))
        messages, packed = [], []
        for li, (level, height) in enumerate(zip(LEVELS, HEIGHTS)):
            u = field(17, 17, lambda i, j: 4.0 + 2.0 * li + 0.3 * i - 0.2 * j)
            v = field(17, 17, lambda i, j: -3.0 + 0.5 * li + 0.1 * ((i * j) % 7))
            t = field(17, 17, lambda i, j: max(216.65, 288.15 - 0.0065 * height) + 0.05 * i - 0.04 * j)
            gh = field(17, 17, lambda i, j: height + 1.5 * i - 2.0 * j)
            for (category, number, values, decimal) in ((2, 2, u, 2), (2, 3, v, 2), (0, 0, t, 1), (3, 5, gh, 1)):
                messages.append(message_rules("@OUT@", big, values, category, number, level, 16))
                packed.append(([round(x, decimal) for x in values], decimal))
        # As GFS packs them: complex packing, second-order differencing.
        make("gfs44", messages, out_dir, work, transform=lambda k, m: repack(m, packed[k][0], packed[k][1], 2),
             values_only=True)
        refused = field(5, 4, lambda i, j: i + j)
        make("rotated", [message_rules("@OUT@", small, refused, template="rotated_ll_pl_grib2.tmpl")], out_dir, work,
             with_values=False)
        make("minutes", [message_rules("@OUT@", small, refused, extra=("set indicatorOfUnitOfTimeRange=0;", "set forecastTime=30;"))],
             out_dir, work, with_values=False)
        make("ieee", [message_rules("@OUT@", small, refused, packing="grid_ieee")], out_dir, work, with_values=False)


if __name__ == "__main__":
    main()
