#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the setup program's tests and benchmark.

python3 https_standin.py --cert CERT --key KEY --routes ROUTES.json [--log LOG] [--make-cert HOST]

With --make-cert it first makes a throw-away certificate for HOST (the openssl
command) at CERT and KEY, which a client then trusts as its CA file. It prints
"port N" once it listens (--port, which the stand-in launcher passes, is
ignored: the port is always a free one). ROUTES.json maps a path to its answer:
  {"/downloads/latest.json": {"status": 200, "body": "...", "headers": [["X", "y"]],
                              "delay_ms": 0, "file": "/path/to/bytes"}}
"body" is text, "file" streams a file in 1 MiB writes; "delay_ms" waits before the
status line. A path "/hop/N" (N > 0) answers 302 to "/hop/N-1", and "/hop/0"
answers its own route when ROUTES has one, else 200 "arrived", for redirect
limits. Every request's path and headers go
to LOG as one JSON object per line. Unknown paths get 404.
"""

import argparse
import base64
import http.server
import json
import ssl
import subprocess
import sys
import threading
import time
from parent_watch import exit_with_parent


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def record(self):
        if not self.log_path:
            return
        entry = {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}}
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        if self.path.startswith("/hop/"):
            left = int(self.path[5:])
            if left > 0:
                self.answer(302, b"", [("Location", f"/hop/{left - 1}")])
                return
            if "/hop/0" not in self.routes:
                self.answer(200, b"arrived")
                return
        route = self.routes.get(self.path)
        if route is None:
            self.answer(404, b"not here")
            return
        time.sleep(route.get("delay_ms", 0) / 1000.0)
        headers = [tuple(h) for h in route.get("headers", [])]
        if "file" in route:
            with open(route["file"], "rb") as f:
                f.seek(0, 2)
                size = f.tell()
                f.seek(0)
                self.send_response(route.get("status", 200))
                for k, v in headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.wfile.write(block)
            return
        self.answer(route.get("status", 200), route.get("body", "").encode("latin-1"), headers)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped transfers are what some tests provoke.
        pass


def der_item(data, at):
    """The tag, the contents and the end of the DER item at `at`."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, data[at:at + length], at + length


def signature_integers(cert_pem):
    """The r and s of a certificate's ECDSA signature, as unsigned big-endian bytes."""
    body = "".join(line for line in cert_pem.splitlines() if line and not line.startswith("-----"))
    _, certificate, _ = der_item(base64.b64decode(body), 0)
    _, _, at = der_item(certificate, 0)  # the signed part
    _, _, at = der_item(certificate, at)  # the signature's algorithm
    _, bits, _ = der_item(certificate, at)
    _, value, _ = der_item(bits[1:], 0)  # past the bit string's count of unused bits
    _, r, at = der_item(value, 0)
    _, s, _ = der_item(value, at)
    return r.lstrip(b"\0"), s.lstrip(b"\0")


def make_certificate(host, cert, key):
    """A self-signed certificate whose subject and only DNS name are `host`.

    Wine's certificate check joins the signature's r and s as they come,
    without widening a shorter one to the curve's 32 bytes, and refuses the
    signature of about one certificate in 128 (r or s below 2**248): every
    request of a Windows test to that stand-in failed ("error mask
    0x00000008"). A certificate with such a signature is made again.
    """
    for _ in range(50):
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "1", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host,
             "-keyout", key, "-out", cert],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        if made.returncode != 0:
            sys.stderr.write("https_standin: openssl could not make the test certificate: "
                             + made.stderr.decode("utf-8", "replace"))
            sys.exit(1)
        with open(cert, encoding="ascii") as f:
            r, s = signature_integers(f.read())
        if len(r) == 32 and len(s) == 32:
            return
    sys.stderr.write("https_standin: openssl made no certificate with a full-width signature in 50 tries\n")
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log")
    parser.add_argument("--make-cert", metavar="HOST")
    parser.add_argument("--port")
    args = parser.parse_args()
    exit_with_parent()
    if args.make_cert:
        make_certificate(args.make_cert, args.cert, args.key)
    with open(args.routes, encoding="utf-8") as f:
        Handler.routes = json.load(f)
    Handler.log_path = args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    # The handshake runs in each request's own thread, not in the accepting one.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
