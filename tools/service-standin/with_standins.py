#!/usr/bin/env python3
"""Runs one test program with a launcher of Python stand-ins beside it.

    with_standins.py <program> [arguments ...]

A Windows test program under Wine cannot start python3 itself, so its
stand-ins (service_standin.py, efb_standin.py, ...) are started here on its
behalf: the launcher listens on 127.0.0.1 and its address and a one-time
token go to the program in AVREL_STANDIN_LAUNCHER ("<port> <token>"). The
program asks for a stand-in over loopback:

    POST /start  {"script": "tools/service-standin/service_standin.py", "args": [...]}  -> {"id": 1, "port": 41234}
    POST /stop   {"id": 1}

Only Python scripts under the source tree's tools/ folder are started, with
their arguments as a list (no shell), and only for a request that carries
the token. Every stand-in still running when the program ends is stopped,
and the program's exit code is this script's.
"""

import json
import os
import secrets
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SOURCE = os.path.realpath(os.environ.get("AVREL_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS = os.path.join(SOURCE, "tools") + os.sep
TOKEN = secrets.token_hex(16)

lock = threading.Lock()
running = {}  # id -> Popen
next_id = [0]


def start(script, args):
    path = os.path.realpath(os.path.join(SOURCE, script))
    if not path.startswith(TOOLS) or not path.endswith(".py") or not os.path.isfile(path):
        raise ValueError("not a stand-in script of tools/: " + script)
    if not all(isinstance(a, str) for a in args):
        raise ValueError("arguments must be texts")
    proc = subprocess.Popen([sys.executable, path] + list(args), stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    line = proc.stdout.readline().decode("utf-8", "replace")
    if not line.startswith("port "):
        proc.kill()
        proc.wait()
        raise ValueError("the stand-in did not report its port")
    port = int(line.split()[1])
    # The rest of its standard output is drained, so that it never blocks on a full pipe.
    threading.Thread(target=proc.stdout.read, daemon=True).start()
    with lock:
        next_id[0] += 1
        running[next_id[0]] = proc
        return next_id[0], port


def stop(ident):
    with lock:
        proc = running.pop(ident, None)
    if proc is not None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def answer(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20))
        if not secrets.compare_digest(self.headers.get("X-Launcher-Token", ""), TOKEN):
            return self.answer(403, {"error": "no token"})
        try:
            request = json.loads(body or b"{}")
            if self.path == "/start":
                ident, port = start(str(request["script"]), request.get("args", []))
                return self.answer(200, {"id": ident, "port": port})
            if self.path == "/stop":
                stop(int(request["id"]))
                return self.answer(200, {})
        except (ValueError, KeyError, TypeError) as error:
            return self.answer(400, {"error": str(error)})
        return self.answer(404, {"error": "no such route"})


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, AVREL_STANDIN_LAUNCHER=f"{server.server_address[1]} {TOKEN}")
    try:
        code = subprocess.call(sys.argv[1:], env=env)
    finally:
        server.shutdown()
        for ident in list(running):
            stop(ident)
    return code


if __name__ == "__main__":
    sys.exit(main())
