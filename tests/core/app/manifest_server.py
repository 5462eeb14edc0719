#!/usr/bin/env python3
"""A stand-in for the maker's web site on 127.0.0.1, for the update check tests.

usage: manifest_server.py SEED_HEX
Prints its process id, the public key (hex) and the port, one per line, then serves until
killed or for 60 seconds at most. Each first path segment is a site:
  /signed/downloads/latest.json      a newer release, signed by the seed's key
  /unsigned/downloads/latest.json    the same without a signature
  /schema2/downloads/latest.json     signed, but schema 2
  /nowindows/downloads/latest.json   signed, without a "windows" download
  /slow/downloads/latest.json        the signed manifest after 3 seconds
anything else answers 404.
"""
import http.server
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "manifest"))
from sign_release import signed_text  # noqa: E402  (the independent signer)

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey  # noqa: E402
import hashlib  # noqa: E402


def build_sites(key):
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    key_id = hashlib.sha256(public).hexdigest()[:16]

    def release(downloads, signed=True):
        r = {"version": "2.42.0", "display": " AvrelATC 2.42 ", "downloads": downloads}
        if signed:
            r["signature"] = {"algorithm": "ed25519", "key": key_id, "value": key.sign(signed_text(r)).hex()}
        return r

    windows = {"url": "https://example.test/AvrelATC-Setup-2.42.0.exe", "sha256": "AB" * 32, "bytes": 48213377}
    linux = {"url": "https://example.test/avrelatc-2.42.0.tar.gz", "sha256": "cd" * 32, "bytes": 1000}
    signed = {"schema": 1, "avrelatc": release({"windows": windows, "linux": linux})}
    sites = {
        "signed": signed,
        "slow": signed,
        "unsigned": {"schema": 1, "avrelatc": release({"windows": windows}, signed=False)},
        "schema2": {"schema": 2, "avrelatc": release({"windows": windows})},
        "nowindows": {"schema": 1, "avrelatc": release({"linux": linux})},
    }
    return public.hex(), {name: json.dumps(doc).encode() for name, doc in sites.items()}


def main():
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))
    public_hex, sites = build_sites(key)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            parts = self.path.split("/", 2)
            site = parts[1] if len(parts) > 2 else ""
            if site not in sites or parts[2] != "downloads/latest.json":
                self.send_error(404)
                return
            if site == "slow":
                time.sleep(3)
            body = sites[site]
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(os.getpid(), flush=True)
    print(public_hex, flush=True)
    print(server.server_address[1], flush=True)
    threading.Timer(60, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
