#!/usr/bin/env python3
"""Runs efb-probe against a fresh EFB stand-in: an answer is printed whole,
an error answer as the client's exact text. Usage: probe_check.py PROBE STANDIN"""

import json
import subprocess
import sys
import urllib.request


def main():
    probe, standin = sys.argv[1], sys.argv[2]
    server = subprocess.Popen([sys.executable, standin, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        base = f"http://127.0.0.1:{port}"

        def probe_run(*args):
            return subprocess.run([probe, "--url", base, "--key", "probe-key", *args], capture_output=True,
                                  text=True, timeout=60)

        me = probe_run("get", "/v1/me")
        assert me.returncode == 0, me.stderr
        assert json.loads(me.stdout)["data"]["displayName"] == "Stand-in Pilot", me.stdout

        order = json.dumps({"route": "GET /v1/me", "answers": [{"status": 401, "body": ""}]}).encode()
        urllib.request.urlopen(urllib.request.Request(base + "/_standin/script", data=order, method="POST")).read()
        refused = probe_run("get", "/v1/me")
        assert refused.returncode == 1, refused
        want = "the Orvane EFB did not accept the key (HTTP 401) \u2014 it may have been rotated"
        assert refused.stderr.strip().splitlines()[-1] == want, refused.stderr

        listed = probe_run("list", "/v1/aircraft")
        assert listed.returncode == 0 and len(listed.stdout.splitlines()) == 2, listed

        away = subprocess.run([probe, "--url", "http://127.0.0.1:9", "--key", "k", "get", "/v1/me"],
                              capture_output=True, text=True, timeout=60)
        assert away.returncode == 1
        assert away.stderr.strip().splitlines()[-1].startswith("the Orvane EFB could not be reached: "), away.stderr
    finally:
        server.terminate()
        server.wait()
    print("efb-probe: the answer, the error text and the listing are as expected")


if __name__ == "__main__":
    main()
