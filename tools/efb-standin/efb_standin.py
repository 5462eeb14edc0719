#!/usr/bin/env python3
"""A local stand-in for the Orvane EFB service, for tests, the benchmark and
the demo. It listens on 127.0.0.1 only, speaks plain HTTP/1.1 with keep-alive
and answers every endpoint the core calls, with sample data by default.

Point the core at it with AVREL_EFB_API_URL=http://127.0.0.1:<port>.

Every route can be scripted: POST /_standin/script queues answers for one
route ("GET /v1/me", "PUT /v1/plugin/sessions", ...: the method and the
route's fixed path, without ids); each request takes the next queued answer,
or the route's default when none is queued. An answer is a JSON object with
any of:

  status         HTTP status (default 200)
  json           a JSON value sent as the body (application/json)
  body           a text sent as the body
  data           the default envelope {"data": <data>} with this data
  json_size      a JSON envelope {"data":"aaa…"} of exactly this many bytes
  content_type   content type of the body
  headers        extra answer headers, {"Retry-After": "120"}
  delay_ms       wait before the answer head
  hang           never answer (until hang_ms, default 60000, passes)
  chunk_bytes    send the body chunked, in pieces of this many bytes
  piece_delay_ms pause between two pieces (default 0)
  break_after    with chunk_bytes: drop the connection after that many pieces

Listings (GET /v1/flight-plans, GET /v1/aircraft) page through the items set
with POST /_standin/list {"route": "/v1/aircraft", "items": [...],
"page_size": N}: each page holds `limit` items (or page_size when given), and
the page carries "nextCursor" while items remain. The cursor is the offset.
{"count": N, "bad": [i, ...]} in place of "items" makes N aircraft whose
elements at the given positions are not records.

Control routes:
  POST /_standin/script       {"route": "GET /v1/me", "answers": [...]}
  POST /_standin/list         as above
  POST /_standin/messages     {"items": [...], "unread": N}: the pilot's unread
                              messages (unread defaults to their number); a
                              mark-read POST takes its message off the list
  POST /_standin/reset        forget scripts, lists, the log and the count
  GET  /_standin/requests     the request log: method, target, the raw head
                              as received, body (base64), connection number
  GET  /_standin/connections  {"connections": N}: connections that carried a
                              request to a service route
  POST /_standin/live         the live mailbox: {"commands": [...]} (each sent
                              in every PUT /v1/plugin/live answer until a
                              report acknowledges it, or always with "keep";
                              "ageMs" stamps createdAt that long ago),
                              "pollMs", "serverOffsetMs" (serverTime is now
                              plus it) and "cancel" (sent once)
  GET  /_standin/live         {"pending": [...], "acks": [...]}: the commands
                              still waiting and every acknowledgement received

Start: efb_standin.py [--port N]. The first line on standard output is
"port N" once the socket listens.
"""

import argparse
import base64
import json
import os
import socket
import socketserver
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service-standin"))
from parent_watch import exit_with_parent  # noqa: E402

STATE = {
    "lock": threading.Lock(),
    "scripts": {},
    "lists": {},
    "log": [],
    "connections": 0,
    # The live mailbox: commands posted for the pilot, each sent in every
    # answer until a report acknowledges it (or always, with "keep": true).
    "live": {"commands": [], "poll_ms": None, "server_offset_ms": None, "cancel": [], "acks": []},
    "messages": None,  # None: MESSAGES; else {"items": [...], "unread": N or None}
    # Transit plans served by id, and the runs the plug-in stored by PUT.
    "plans": {},
    "runs": {},
}

REASONS = {
    200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently", 302: "Found",
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 410: "Gone",
    413: "Payload Too Large", 415: "Unsupported Media Type", 429: "Too Many Requests",
    500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable",
}

# ---- sample data ----

ACCOUNT = {"userId": "u-standin", "email": "pilot@example.invalid", "displayName": "Stand-in Pilot"}

FLIGHT_PLANS = [
    {"id": "fp-1", "title": "Local circuit", "aircraftIdentification": "LVABC", "flightRules": "V",
     "departureAerodrome": "SADF", "destinationAerodrome": "SADF",
     "route": [{"designator": "SADF"}, {"designator": "ROSAS", "airway": "W8"}]},
]


def aircraft(i):
    return {"id": f"ac-{i}", "registration": f"LV-{i:04d}", "icaoType": "C172"}


KNOWLEDGE = {"ident": "SADF", "icao": "SADF", "name": "San Fernando", "known": True}
NEARBY = {"radiusNm": 25, "aerodromes": [{"ident": "SADF", "icao": "SADF"}], "areaFrequencies": []}
GROUND_SCHOOL = {
    "summary": {"completed": 1, "inProgress": 1, "total": 3, "percent": 33},
    "lessons": [
        {"id": "circuits", "title": {"en": "Circuits", "es": "Circuitos"}, "order": 1, "hasContent": True,
         "status": "completed"},
        {"id": "radio", "title": {"en": "Radio calls", "es": "Comunicaciones"}, "order": 2, "hasContent": True,
         "status": "inProgress"},
        {"id": "weather", "title": {"en": "Weather", "es": "Meteorología"}, "order": 3, "hasContent": True},
    ],
    "findings": {"readback-missing": ["radio"]},
    "next": "weather",
}
CREDENTIALS = {"credentials": {"openai": "sk-standin-openai"}, "updatedAt": "2026-01-01T00:00:00Z"}
MESSAGES = [
    {"id": "m-1", "from": "Instructor", "subject": "Welcome", "body": "See https://example.invalid/brief.",
     "sentAt": "2026-01-01T00:00:00Z"},
]

# ---- routes ----
# (method, fixed path, takes an id after the path?, default answer maker)

ROUTES = []


def route(method, path, with_id=False):
    def register(fn):
        ROUTES.append((method, path, with_id, fn))
        return fn
    return register


def find_route(method, path):
    for m, p, with_id, fn in ROUTES:
        if m != method:
            continue
        if path == p:
            return f"{m} {p}", fn, None
        if with_id and path.startswith(p + "/") and len(path) > len(p) + 1:
            return f"{m} {p}", fn, path[len(p) + 1:]
    return None, None, None


def envelope(data, page=None):
    out = {"data": data}
    if page is not None:
        out["page"] = page
    return out


@route("GET", "/v1/me")
def me(query, ident, body):
    return 200, envelope(ACCOUNT)


def listing(route_path, default_items):
    def answer(query, ident, body):
        with STATE["lock"]:
            listed = STATE["lists"].get(route_path)
        items = listed["items"] if listed else default_items
        limit = int((query.get("limit") or ["200"])[0])
        if listed and listed.get("page_size"):
            limit = listed["page_size"]
        start = int((query.get("cursor") or ["0"])[0] or 0)
        page_items = items[start:start + limit]
        following = start + len(page_items)
        page = {"nextCursor": str(following) if following < len(items) else None}
        return 200, envelope(page_items, page)
    return answer


route("GET", "/v1/flight-plans")(listing("/v1/flight-plans", FLIGHT_PLANS))
route("GET", "/v1/aircraft")(listing("/v1/aircraft", [aircraft(1), aircraft(2)]))


@route("GET", "/v1/aerodrome-knowledge", with_id=True)
def knowledge(query, ident, body):
    if ident is None:
        return 200, envelope(NEARBY)
    return 200, envelope(dict(KNOWLEDGE, ident=ident, icao=ident))


@route("GET", "/v1/ground-school")
def ground_school(query, ident, body):
    return 200, envelope(GROUND_SCHOOL)


@route("GET", "/v1/plugin/credentials")
def credentials(query, ident, body):
    return 200, envelope(CREDENTIALS)


def held_messages():
    with STATE["lock"]:
        held = STATE["messages"]
        if held is None:
            return list(MESSAGES), len(MESSAGES)
        items = list(held["items"])
        unread = held["unread"]
        return items, len(items) if unread is None else unread


@route("GET", "/v1/plugin/messages")
def messages(query, ident, body):
    items, unread = held_messages()
    try:
        limit = max(1, min(20, int(query.get("limit", ["20"])[0])))
    except ValueError:
        limit = 20
    return 200, {"data": items[:limit], "unread": unread}


@route("POST", "/v1/plugin/messages", with_id=True)
def mark_read(query, ident, body):
    if ident is None or not ident.endswith("/read"):
        return 404, {"error": {"code": "not_found", "message": "no such message"}}
    # A message marked read is no longer listed, nor counted unread.
    from urllib.parse import unquote
    message_id = unquote(ident[:-len("/read")])
    with STATE["lock"]:
        held = STATE["messages"]
        if held is None:
            held = STATE["messages"] = {"items": list(MESSAGES), "unread": None}
        before = len(held["items"])
        held["items"] = [m for m in held["items"] if m.get("id") != message_id]
        if held["unread"] is not None and len(held["items"]) < before:
            held["unread"] = max(0, held["unread"] - 1)
    return 204, None


@route("GET", "/v1/transit-plans", with_id=True)
def transit_plan(query, ident, body):
    with STATE["lock"]:
        plan = STATE["plans"].get(ident)
    return 200, envelope(plan if plan is not None else {"id": ident, "name": "Stand-in plan", "steps": []})


@route("GET", "/v1/transit-runs", with_id=True)
def transit_run(query, ident, body):
    with STATE["lock"]:
        run = STATE["runs"].get(ident)
    if run is None:
        return 404, {"error": {"code": "not_found", "message": "no such run"}}
    return 200, envelope(run)


@route("PUT", "/v1/plugin/transit-runs", with_id=True)
def put_transit_run(query, ident, body):
    try:
        run = json.loads(body or b"{}")
    except ValueError:
        return 400, {"error": {"code": "bad_json", "message": "the body is not JSON"}}
    with STATE["lock"]:
        STATE["runs"][ident] = run
    return 204, None


def iso_ms(ms):
    seconds, millis = divmod(int(ms), 1000)
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + ".%03dZ" % millis


@route("PUT", "/v1/plugin/live")
def live(query, ident, body):
    try:
        report = json.loads(body or b"{}")
    except ValueError:
        return 400, {"error": {"code": "bad_json", "message": "the body is not JSON"}}
    acks = report.get("acks") if isinstance(report, dict) else None
    with STATE["lock"]:
        box = STATE["live"]
        acked = set()
        for ack in acks if isinstance(acks, list) else []:
            if isinstance(ack, dict):
                acked.add(ack.get("commandId"))
                if ack not in box["acks"]:
                    box["acks"].append(ack)
        box["commands"] = [c for c in box["commands"] if c.get("keep") or c["command"].get("id") not in acked]
        data = {"commands": [c["command"] for c in box["commands"]]}
        if box["poll_ms"] is not None:
            data["pollMs"] = box["poll_ms"]
        if box["server_offset_ms"] is not None:
            data["serverTime"] = iso_ms(time.time() * 1000 + box["server_offset_ms"])
        if box["cancel"]:
            data["cancel"], box["cancel"] = box["cancel"], []
        if box.get("transit") is not None:
            data["transit"] = box["transit"]
    return 200, envelope(data)


@route("PUT", "/v1/plugin/sessions", with_id=True)
def put_session(query, ident, body):
    try:
        snapshot = json.loads(body or b"{}")
    except ValueError:
        return 400, {"error": {"code": "bad_json", "message": "the body is not JSON"}}
    events = snapshot.get("events") if isinstance(snapshot, dict) else None
    stored = len(events) if isinstance(events, list) else 0
    return 200, envelope({"id": ident, "status": "stored", "receivedAt": "2026-01-01T00:00:00.000Z",
                          "eventsStored": stored, "eventsDropped": 0})


# ---- the connection handler ----

class Connection(socketserver.BaseRequestHandler):
    def setup(self):
        self.buffer = b""
        self.number = None
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def _read_until(self, marker):
        while marker not in self.buffer:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def _read_exact(self, n):
        while len(self.buffer) < n:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _read_body(self, headers):
        if headers.get("transfer-encoding", "").lower() == "chunked":
            data = b""
            while True:
                line = self._read_until(b"\r\n")
                if line is None:
                    return None
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self._read_until(b"\r\n")
                    return data
                piece = self._read_exact(size + 2)
                if piece is None:
                    return None
                data += piece[:-2]
        length = int(headers.get("content-length", "0") or 0)
        return self._read_exact(length) if length else b""

    def handle(self):
        while True:
            head = self._read_until(b"\r\n\r\n")
            if head is None:
                return
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            if len(parts) != 3:
                return
            method, target, version = parts
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            body = self._read_body(headers)
            if body is None:
                return
            connection = headers.get("connection", "").lower()
            keep = connection != "close" and (version == "HTTP/1.1" or connection == "keep-alive")
            if not self._serve(method, target, head, headers, body, keep):
                return
            if not keep:
                return

    def _serve(self, method, target, head, headers, body, keep):
        path = urlsplit(target).path
        if path.startswith("/_standin/"):
            return self._control(method, path, body, keep)
        with STATE["lock"]:
            if self.number is None:
                STATE["connections"] += 1
                self.number = STATE["connections"]
            STATE["log"].append({
                "method": method,
                "target": target,
                "head": head.decode("latin-1"),
                "body": base64.b64encode(body).decode(),
                "connection": self.number,
            })
        key, handler, ident = find_route(method, path)
        if handler is None:
            return self.send(404, json.dumps({"error": {"code": "no_route",
                                                        "message": f"no route for {method} {path}"}}).encode(),
                             "application/json", keep)
        answer = None
        with STATE["lock"]:
            queue = STATE["scripts"].get(key)
            if queue:
                answer = queue.pop(0)
        answer = answer or {}
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000)
        if answer.get("hang"):
            time.sleep(answer.get("hang_ms", 60000) / 1000)
            return False
        status = answer.get("status")
        content_type = answer.get("content_type", "application/json")
        if "json_size" in answer:
            n = int(answer["json_size"])
            data = b'{"data":"' + b"a" * max(0, n - 11) + b'"}'
        elif "json" in answer:
            data = json.dumps(answer["json"]).encode()
        elif "body" in answer:
            data = answer["body"].encode()
            content_type = answer.get("content_type", "text/plain")
        elif "data" in answer:
            data = json.dumps(envelope(answer["data"])).encode()
        else:
            default_status, value = handler(parse_qs(urlsplit(target).query), ident, body)
            status = status or default_status
            data = b"" if value is None else json.dumps(value).encode()
        return self.send(status or 200, data, content_type, keep, answer.get("headers", {}),
                         answer.get("chunk_bytes"), answer.get("piece_delay_ms", 0), answer.get("break_after"))

    def send(self, status, data, content_type, keep, extra=None, chunk_bytes=None, piece_delay_ms=0,
             break_after=None):
        lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Server: efb-standin"]
        if data or status not in (204, 304):
            lines.append(f"Content-Type: {content_type}")
        for name, value in (extra or {}).items():
            lines.append(f"{name}: {value}")
        lines.append("Connection: keep-alive" if keep else "Connection: close")
        try:
            if chunk_bytes:
                lines.append("Transfer-Encoding: chunked")
                self.request.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
                for n, i in enumerate(range(0, len(data), chunk_bytes)):
                    if break_after is not None and n >= break_after:
                        self.request.shutdown(socket.SHUT_RDWR)
                        return False
                    piece = data[i:i + chunk_bytes]
                    self.request.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
                    if piece_delay_ms:
                        time.sleep(piece_delay_ms / 1000)
                self.request.sendall(b"0\r\n\r\n")
            else:
                if status not in (204, 304):
                    lines.append(f"Content-Length: {len(data)}")
                # Head and body in one write: two small writes would meet the
                # peer's delayed acknowledgement and stall every answer.
                self.request.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + data)
        except OSError:
            return False
        return True

    def _control(self, method, path, body, keep):
        reply = {"ok": True}
        status = 200
        if method == "POST" and path == "/_standin/script":
            order = json.loads(body or b"{}")
            with STATE["lock"]:
                STATE["scripts"].setdefault(order["route"], []).extend(order.get("answers", []))
        elif method == "POST" and path == "/_standin/list":
            order = json.loads(body or b"{}")
            items = order.get("items")
            if items is None:
                bad = set(order.get("bad", []))
                items = ["not a record" if i in bad else aircraft(i) for i in range(int(order.get("count", 0)))]
            with STATE["lock"]:
                STATE["lists"][order["route"]] = {"items": items, "page_size": order.get("page_size")}
        elif method == "POST" and path == "/_standin/live":
            order = json.loads(body or b"{}")
            now_ms = time.time() * 1000
            with STATE["lock"]:
                box = STATE["live"]
                for c in order.get("commands", []):
                    command = dict(c)
                    # "ageMs" stamps the command that long before now.
                    if "createdAt" not in command:
                        command["createdAt"] = iso_ms(now_ms - command.pop("ageMs", 0))
                    command.pop("ageMs", None)
                    keep = bool(command.pop("keep", False))
                    box["commands"].append({"command": command, "keep": keep})
                if "pollMs" in order:
                    box["poll_ms"] = order["pollMs"]
                if "serverOffsetMs" in order:
                    box["server_offset_ms"] = order["serverOffsetMs"]
                box["cancel"].extend(order.get("cancel", []))
                # The transit arm goes out in every answer until replaced (null disarms).
                if "transit" in order:
                    box["transit"] = order["transit"]
        elif method == "GET" and path == "/_standin/live":
            with STATE["lock"]:
                box = STATE["live"]
                reply = {"pending": [c["command"] for c in box["commands"]], "acks": list(box["acks"])}
        elif method == "POST" and path == "/_standin/plans":
            order = json.loads(body or b"{}")
            with STATE["lock"]:
                for plan in order.get("plans", []):
                    STATE["plans"][plan["id"]] = plan
        elif method == "GET" and path == "/_standin/runs":
            with STATE["lock"]:
                reply = dict(STATE["runs"])
        elif method == "POST" and path == "/_standin/messages":
            order = json.loads(body or b"{}")
            with STATE["lock"]:
                STATE["messages"] = {"items": order.get("items", []), "unread": order.get("unread")}
        elif method == "POST" and path == "/_standin/reset":
            with STATE["lock"]:
                STATE["messages"] = None
                STATE["scripts"].clear()
                STATE["lists"].clear()
                STATE["log"].clear()
                STATE["connections"] = 0
                STATE["plans"].clear()
                STATE["runs"].clear()
                STATE["live"] = {"commands": [], "poll_ms": None, "server_offset_ms": None, "cancel": [], "acks": []}
        elif method == "GET" and path == "/_standin/requests":
            with STATE["lock"]:
                reply = list(STATE["log"])
        elif method == "GET" and path == "/_standin/connections":
            with STATE["lock"]:
                reply = {"connections": STATE["connections"]}
        else:
            status, reply = 404, {"error": {"message": "unknown control route"}}
        return self.send(status, json.dumps(reply).encode(), "application/json", keep)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    exit_with_parent()
    server = Server(("127.0.0.1", args.port), Connection)
    print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
