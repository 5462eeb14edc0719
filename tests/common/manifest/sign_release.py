#!/usr/bin/env python3
"""Independent release signer for the tests: builds the signed text of a release
on its own and signs it with python3-cryptography (OpenSSL's Ed25519).

usage: sign_release.py SEED_HEX < release.json
  release.json: {"version": "...", "downloads": {"windows": {"url": ..., "sha256": ..., "bytes": N}, ...}}
prints three lines: public key hex, key id, signature hex.
"""
import hashlib
import json
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

LABEL = "AvrelATC release manifest v1"


def signed_text(release):
    lines = [LABEL, "version=" + release["version"].strip()]
    for name in sorted(release.get("downloads", {}), key=lambda n: n.encode()):
        d = release["downloads"][name]
        lines.append(f"{name}.url={d['url'].strip()}")
        lines.append(f"{name}.sha256={d['sha256'].strip().lower()}")
        lines.append(f"{name}.bytes={int(d['bytes'])}")
    return ("\n".join(lines) + "\n").encode("utf-8")


def main():
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    release = json.load(sys.stdin)
    print(public.hex())
    print(hashlib.sha256(public).hexdigest()[:16])
    print(key.sign(signed_text(release)).hex())


if __name__ == "__main__":
    main()
