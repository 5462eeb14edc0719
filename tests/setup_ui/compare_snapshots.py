"""Compares two folders of the setup window's eight pages (the Linux program's
and the Windows program's under Wine, say), pixel by pixel. A page passes when
both pictures have one size and at most --max-share of their pixels differ by
more than --channel in any colour channel; fonts and rasterisers may round a
glyph's edge differently, but a missing or moved element changes far more.
Prints one line per page and exits 1 when any page fails."""
import argparse
import os
import sys

from check_snapshots import read_png

NAMES = [f"{page}-{lang}" for lang in ("en", "es") for page in ("account", "settings", "xplane", "help")]


def compare(a_path, b_path, channel):
    aw, ah, a = read_png(a_path)
    bw, bh, b = read_png(b_path)
    if (aw, ah) != (bw, bh):
        return None, f"size {aw}x{ah} against {bw}x{bh}"
    differing = 0
    worst = 0
    for y in range(ah):
        for x in range(aw):
            d = max(abs(p - q) for p, q in zip(a(x, y), b(x, y)))
            worst = max(worst, d)
            differing += d > channel
    return differing / (aw * ah), f"{differing} of {aw * ah} pixels differ by more than {channel} (largest {worst})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reference")
    parser.add_argument("candidate")
    parser.add_argument("--channel", type=int, default=2)
    parser.add_argument("--max-share", type=float, default=0.01)
    args = parser.parse_args()
    failed = False
    for name in NAMES:
        share, text = compare(os.path.join(args.reference, name + ".png"),
                              os.path.join(args.candidate, name + ".png"), args.channel)
        ok = share is not None and share <= args.max_share
        failed = failed or not ok
        shown = "-" if share is None else f"{share * 100:.3f} %"
        print(f"{name}: {'ok' if ok else 'DIFFERS'} {shown}: {text}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
