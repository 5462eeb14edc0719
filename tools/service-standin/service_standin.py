#!/usr/bin/env python3
"""A local stand-in for the outside services the core talks to, for tests and
the demo. It listens on 127.0.0.1 only and speaks plain HTTP/1.1.

Routes are plain functions registered in ROUTES; a later service (weather, a
language model, the EFB) adds its own with @route(...). Every route can be
scripted: POST /_standin/script queues answers for one route, and each request
to that route takes the next queued answer (or gets the route's default when
none is queued). An answer is a JSON object with any of:

  status        HTTP status (default 200)
  json          a JSON value sent as the body (application/json)
  body          a text sent as the body (text/plain unless content_type says)
  content_type  content type of the body
  delay_ms      wait before the response head
  hold_until_next  first wait until the next request to the same route has been
                answered (at most 60 s), then delay_ms: an answer overtaken by a later
                one however slowly the client sends that one
  hold_until_file  first wait until that file exists (at most 60 s), then delay_ms:
                an answer that goes out only after what a test does before it
                creates the file, however slowly the machine runs
  hang          never answer (until hang_ms, default 60000, passes)
  pieces        body pieces, each a list of byte values, sent as separate chunks
  pcm_ms        for speech: that many ms of generated audio instead of pieces
  piece_delay_ms  pause between two pieces (default 30)
  break_after   after that many pieces, drop the connection mid-body
  stall_after   after that many pieces, stop sending but keep the connection
  no_audio      for speech: 200 with an empty body
  at_once       for speech: the whole audio in one part

Control routes:
  POST /_standin/script   {"route": "POST /v1/audio/speech", "answers": [...]}
  POST /_standin/reset    forget scripts and the request log
  GET  /_standin/requests the request log: method, path, peer, headers, body (base64)
  POST /_standin/espeak   the body's text in English by espeak-ng at its own rate: the
                          rate (4 bytes, little-endian), then 16-bit PCM (test fixtures
                          for programs that cannot load libespeak-ng themselves)

Start: service_standin.py [--port N] [--transcript TEXT] [--at-once] [--call-file PATH].

With --call-file (the flight demo) the recogniser answers the call the file
names, a JSON object {"step", "text", "wav", "llm"} (the flight demo under
Wine names the recording as a Windows program does, Z:\\... being the root of
this machine): an upload that is that call's recording as spoken
(heard_audio.py says what is checked) is answered with its text, anything
else with the empty text a recogniser gives for noise; each verdict is
appended to PATH.heard as a JSON line. The language model answers the call's
"llm" content when it has one.
The first line on standard output is "port N" once the socket listens.

By default speech goes out in parts of 100 ms, 5 ms apart, as a paced service
streams it, and replies go out as Python writes them (a head and a body in
two writes, which Nagle's algorithm may hold back until the client's delayed
acknowledgement). With --at-once every answer goes out as soon as it is ready:
replies without Nagle's wait (TCP_NODELAY), speech whole in one part (also the
answer field at_once), so that a measurement, or a case whose core must hear
the stand-in within its own deadlines on a loaded machine, sees the stand-in
answer at once rather than its own pacing and socket settings. Each distinct
text is rendered once and kept in every mode.
"""

import argparse
import array
import base64
import ctypes
import ctypes.util
import json
import math
import os
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from parent_watch import exit_with_parent

ROUTES = []  # (method, path prefix, exact?, handler)
STATE = {"scripts": {}, "log": [], "lock": threading.Lock(), "transcript": "radio check", "at_once": False}
# Requests answered so far, by route (for hold_until_next).
ANSWERED = {"count": {}, "changed": threading.Condition()}


def route(method, path, prefix=False):
    def register(fn):
        ROUTES.append((method, path, prefix, fn))
        return fn
    return register


def find_route(method, path):
    for m, p, prefix, fn in ROUTES:
        if m == method and (path == p or (prefix and path.startswith(p))):
            return f"{m} {p}", fn
    return None, None


def next_answer(key):
    with STATE["lock"]:
        queue = STATE["scripts"].get(key)
        if queue:
            return queue.pop(0)
    return None


# ---- audio ----

_espeak = None
_espeak_lock = threading.Lock()


def _espeak_lib():
    """libespeak-ng through ctypes when it is installed; None otherwise."""
    global _espeak
    # Under the lock: two requests at once must not both initialise the
    # library (espeak-ng is not thread-safe and crashes the process).
    with _espeak_lock:
        if _espeak is not None:
            return _espeak or None
        name = ctypes.util.find_library("espeak-ng")
        if not name:
            _espeak = False
            return None
        lib = ctypes.CDLL(name)
        rate = lib.espeak_Initialize(2, 0, None, 0)  # AUDIO_OUTPUT_SYNCHRONOUS
        if rate <= 0:
            _espeak = False
            return None
        _espeak = (lib, rate)
        return _espeak


def espeak_samples(text, voice_lang="en"):
    """espeak-ng's own 16-bit mono PCM for the text and its rate; None without espeak-ng."""
    found = _espeak_lib()
    if not found:
        return None
    lib, rate = found
    collected = []
    CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int, ctypes.c_void_p)

    def on_samples(wav, count, _events):
        if count > 0:
            collected.append(ctypes.string_at(wav, count * 2))
        return 0

    cb = CALLBACK(on_samples)
    with _espeak_lock:
        lib.espeak_SetSynthCallback(cb)
        lib.espeak_SetVoiceByName(voice_lang.encode())
        data = text.encode("utf-8") + b"\0"
        lib.espeak_Synth(data, len(data), 0, 1, 0, 1, None, None)  # POS_CHARACTER, espeakCHARS_UTF8
        lib.espeak_Synchronize()
    return rate, b"".join(collected)


def resample_to_24k(raw, rate):
    """16-bit mono PCM at `rate` as 16-bit mono PCM at 24 kHz, each output sample
    the nearest input one. Whole slices a phase at a time (160 of them for
    espeak-ng's 22,050 Hz), not a Python step a sample: a few milliseconds for
    a long line where a loop a sample took most of a second of a core, time a
    loaded machine's stand-in spent racing the core's synthesis deadline."""
    src = array.array("h")
    src.frombytes(raw[: len(raw) // 2 * 2])
    if sys.byteorder != "little":
        src.byteswap()
    if not src or rate <= 0:
        return b""
    g = math.gcd(rate, 24000)
    in_block, out_block = rate // g, 24000 // g
    n_out = len(src) * 24000 // rate
    src.extend(array.array("h", [src[-1]]) * in_block)  # every phase's slice long enough
    out = array.array("h", bytes(2 * n_out))
    for j in range(min(out_block, n_out)):
        count = len(range(j, n_out, out_block))
        k = (2 * j * in_block + out_block) // (2 * out_block)
        out[j::out_block] = src[k::in_block][:count]
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def render_speech(text, voice_lang="en"):
    """16-bit mono PCM at 24 kHz: espeak-ng when present, else a tone."""
    found = espeak_samples(text, voice_lang)
    if found:
        rate, raw = found
        pcm = resample_to_24k(raw, rate)
        if pcm:
            return pcm
    return tone_pcm(max(200, 60 * len(text)))


# Each (text, language) is rendered once and kept, so that a retry of a line,
# or the same line in a later case of one test program, is answered from what
# is ready; the oldest go once the store holds this many.
_RENDERED_KEPT = 64
_rendered = {}
_rendered_lock = threading.Lock()


def render_speech_kept(text, voice_lang):
    """render_speech, each (text, language) rendered once for the run."""
    key = (text, voice_lang)
    with _rendered_lock:
        kept = _rendered.get(key)
    if kept is None:
        kept = render_speech(text, voice_lang)
        with _rendered_lock:
            _rendered[key] = kept
            while len(_rendered) > _RENDERED_KEPT:
                del _rendered[next(iter(_rendered))]
    return kept


def tone_pcm(ms):
    n = 24 * ms
    return b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 24000))) for i in range(n))


# ---- the handler ----

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "service-standin"

    def log_message(self, fmt, *args):  # quiet
        pass

    def setup(self):
        super().setup()
        if STATE["at_once"]:
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                data += self.rfile.read(size)
                self.rfile.readline()
            return bytes(data)
        return self.rfile.read(length) if length else b""

    def _dispatch(self, method):
        body = self._read_body()
        path = self.path.split("?", 1)[0]
        if path.startswith("/_standin/"):
            return self._control(method, path, body)
        with STATE["lock"]:
            STATE["log"].append({
                "method": method,
                "path": self.path,
                "peer": "%s:%d" % self.client_address[:2],
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode(),
            })
        key, handler = find_route(method, path)
        if handler is None:
            return self.send_json(404, {"error": {"message": f"no route for {method} {path}", "type": "not_found"}})
        answer = next_answer(key)
        if answer is not None and answer.get("hold_until_file"):
            held_until = time.monotonic() + 60
            while not os.path.exists(answer["hold_until_file"]) and time.monotonic() < held_until:
                time.sleep(0.02)
        if answer is not None and answer.get("hold_until_next"):
            with ANSWERED["changed"]:
                before = ANSWERED["count"].get(key, 0)
                ANSWERED["changed"].wait_for(lambda: ANSWERED["count"].get(key, 0) > before, timeout=60)
        try:
            if answer is not None and self._scripted(answer):
                return
            handler(self, body, answer or {})
        finally:
            with ANSWERED["changed"]:
                ANSWERED["count"][key] = ANSWERED["count"].get(key, 0) + 1
                ANSWERED["changed"].notify_all()

    def do_GET(self):
        self._dispatch("GET")

    def do_POST(self):
        self._dispatch("POST")

    def do_PUT(self):
        self._dispatch("PUT")

    # Faults shared by every route; True when the answer was given here.
    def _scripted(self, answer):
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000)
        if answer.get("hang"):
            time.sleep(answer.get("hang_ms", 60000) / 1000)
            self.close_connection = True
            return True
        status = answer.get("status", 200)
        if "json" in answer:
            self.send_json(status, answer["json"])
            return True
        if "body" in answer:
            self.send_bytes(status, answer["body"].encode(), answer.get("content_type", "text/plain"))
            return True
        if "pieces" in answer:
            self.send_pieces(status, [bytes(p) for p in answer["pieces"]], answer)
            return True
        if status != 200:
            self.send_json(status, {"error": {"message": f"scripted status {status}"}})
            return True
        return False

    def send_bytes(self, status, data, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value).encode(), "application/json")

    def start_chunked(self, status, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()

    def send_pieces(self, status, pieces, answer, content_type="application/octet-stream", started=False):
        if not started:
            self.start_chunked(status, content_type)
        pause = answer.get("piece_delay_ms", 30) / 1000
        for i, piece in enumerate(pieces):
            if answer.get("break_after") is not None and i >= answer["break_after"]:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if answer.get("stall_after") is not None and i >= answer["stall_after"]:
                time.sleep(answer.get("hang_ms", 60000) / 1000)
                self.close_connection = True
                return
            if piece:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            if i + 1 < len(pieces):
                time.sleep(pause)
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def _control(self, method, path, body):
        if method == "POST" and path == "/_standin/script":
            order = json.loads(body or b"{}")
            with STATE["lock"]:
                STATE["scripts"].setdefault(order["route"], []).extend(order.get("answers", []))
            return self.send_json(200, {"ok": True})
        if method == "POST" and path == "/_standin/reset":
            with STATE["lock"]:
                STATE["scripts"].clear()
                STATE["log"].clear()
            return self.send_json(200, {"ok": True})
        if method == "GET" and path == "/_standin/requests":
            with STATE["lock"]:
                log = list(STATE["log"])
            return self.send_json(200, log)
        if method == "POST" and path == "/_standin/espeak":
            found = espeak_samples(body.decode("utf-8", "replace"))
            if not found:
                return self.send_json(503, {"error": {"message": "libespeak-ng is not installed"}})
            rate, raw = found
            return self.send_bytes(200, struct.pack("<I", rate) + raw, "application/octet-stream")
        return self.send_json(404, {"error": {"message": "unknown control route"}})


# ---- OpenAI speech services ----

def current_call():
    try:
        with open(STATE["call_file"], encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def local_path(path):
    """A file named by a Windows program under Wine (Z:\\... is this machine's root) as this machine names it."""
    if len(path) > 2 and path[0] in "Zz" and path[1] == ":" and path[2] in "\\/":
        return "/" + path[3:].replace("\\", "/")
    return path


def heard_call(handler, body):
    """The call file's text when the upload is its recording as spoken, else ""."""
    import heard_audio
    call = current_call()
    verdict = {"step": call.get("step") if call else None}
    if call is None:
        verdict.update(ok=False, reason="no call was being made")
    else:
        audio, kind = heard_audio.multipart_file(handler.headers.get("Content-Type", ""), body)
        if audio is None:
            verdict.update(ok=False, reason="the request has no file part")
        elif kind != "audio/wav":
            verdict.update(ok=False, reason="the file part is %s, not audio/wav" % kind)
        else:
            ok, said = heard_audio.check_upload(audio, local_path(call["wav"]))
            verdict.update(ok=ok, **({"facts": said} if ok else {"reason": said}))
    with STATE["lock"]:
        with open(STATE["call_file"] + ".heard", "a", encoding="utf-8") as f:
            f.write(json.dumps(verdict, separators=(",", ":")) + "\n")
    if not verdict["ok"]:
        sys.stderr.write("stand-in: heard noise at %s: %s\n" % (verdict["step"], verdict["reason"]))
        return ""
    return call.get("text", "")


@route("POST", "/v1/audio/transcriptions")
def transcription(handler, body, answer):
    if STATE.get("call_file") and "text" not in answer:
        return handler.send_json(200, {"text": heard_call(handler, body)})
    text = answer.get("text", STATE["transcript"])
    reply = {"text": text}
    if "usage" in answer:
        reply["usage"] = answer["usage"]
    handler.send_json(200, reply)


@route("POST", "/v1/audio/speech")
def speech(handler, body, answer):
    if answer.get("no_audio"):
        return handler.send_bytes(200, b"", "audio/pcm")
    try:
        request = json.loads(body)
    except ValueError:
        return handler.send_json(400, {"error": {"message": "the body is not JSON"}})
    # The head goes out at once, as the real service does; the audio follows.
    handler.start_chunked(200, "audio/pcm")
    at_once = answer.get("at_once", STATE["at_once"])
    if answer.get("pcm_ms"):
        pcm = tone_pcm(answer["pcm_ms"])
    else:
        pcm = render_speech_kept(str(request.get("input", "")), "es" if answer.get("spanish") else "en")
    step = (len(pcm) or 1) if at_once else 4800  # the whole audio, or 100 ms a piece
    pieces = [pcm[i:i + step] for i in range(0, len(pcm), step)] or [b""]
    handler.send_pieces(200, pieces, dict(answer, piece_delay_ms=answer.get("piece_delay_ms", 5)), started=True)


@route("GET", "/v1/models", prefix=True)
def models(handler, body, answer):
    path = handler.path.split("?", 1)[0]
    if path in ("/v1/models", "/v1/models/"):
        return handler.send_json(200, {"object": "list", "data": [{"id": "gpt-4o-mini-tts", "object": "model"}]})
    model = path[len("/v1/models/"):]
    handler.send_json(200, {"id": model, "object": "model"})


# ---- language models: chat completions, messages, Ollama ----
#
# Answer fields of these routes (besides the shared faults): content (the
# model's text), finish_reason / stop_reason, usage (replaces the counts),
# service_tier, models (the Ollama model names of GET /api/tags).

DEFAULT_INTENT = '{"kind":"radio_check","confidence":0.9}'


def _request_json(body):
    try:
        return json.loads(body or b"{}")
    except ValueError:
        return None


@route("POST", "/v1/chat/completions")
@route("POST", "/api/v1/chat/completions")
def chat_completions(handler, body, answer):
    request = _request_json(body)
    if not isinstance(request, dict) or not isinstance(request.get("messages"), list):
        return handler.send_json(400, {"error": {"message": "the body is not a chat request", "type": "invalid_request_error"}})
    content = answer.get("content")
    if content is None and STATE.get("call_file"):
        call = current_call()
        if call and call.get("llm") is not None:
            content = call["llm"] if isinstance(call["llm"], str) else json.dumps(call["llm"])
    reply = {
        "id": "chatcmpl-standin",
        "object": "chat.completion",
        "created": int(time.time()),
        "model": request.get("model", ""),
        "choices": [{
            "index": 0,
            "message": {"role": "assistant", "content": content if content is not None else DEFAULT_INTENT},
            "finish_reason": answer.get("finish_reason", "stop"),
        }],
        "usage": answer.get("usage", {"prompt_tokens": 100, "completion_tokens": 10, "total_tokens": 110,
                                      "prompt_tokens_details": {"cached_tokens": 0}}),
        "service_tier": answer.get("service_tier", request.get("service_tier", "default")),
    }
    handler.send_json(200, reply)


@route("POST", "/v1/messages")
def messages(handler, body, answer):
    request = _request_json(body)
    if not isinstance(request, dict) or not isinstance(request.get("messages"), list):
        return handler.send_json(400, {"type": "error", "error": {"type": "invalid_request_error",
                                                                   "message": "the body is not a messages request"}})
    handler.send_json(200, {
        "id": "msg_standin",
        "type": "message",
        "role": "assistant",
        "model": request.get("model", ""),
        "content": [{"type": "text", "text": answer.get("content", DEFAULT_INTENT)}],
        "stop_reason": answer.get("stop_reason", "end_turn"),
        "usage": answer.get("usage", {"input_tokens": 20, "output_tokens": 10, "cache_read_input_tokens": 0,
                                      "cache_creation_input_tokens": 0}),
    })


@route("GET", "/api/v1/key")
def openrouter_key(handler, body, answer):
    handler.send_json(200, {"data": {"label": "stand-in", "usage": 0}})


@route("POST", "/api/chat")
def ollama_chat(handler, body, answer):
    request = _request_json(body)
    if not isinstance(request, dict):
        return handler.send_json(400, {"error": "invalid request body"})
    reply = {
        "model": request.get("model", ""),
        "created_at": "2026-01-01T00:00:00Z",
        "message": {"role": "assistant", "content": answer.get("content", DEFAULT_INTENT)},
        "done": True,
        "prompt_eval_count": 100,
        "eval_count": 10,
    }
    reply.update(answer.get("usage", {}))
    handler.send_json(200, reply)


@route("GET", "/api/tags")
def ollama_tags(handler, body, answer):
    names = answer.get("models", ["llama3.1:latest"])
    handler.send_json(200, {"models": [{"name": n, "model": n} for n in names]})


# Each outside service's routes live in a module of their own beside this file,
# named <service>_routes.py, with a register(route) function.
def _register_route_modules():
    import importlib
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    for name in sorted(os.listdir(here)):
        if name.endswith("_routes.py"):
            importlib.import_module(name[:-3]).register(route)


_register_route_modules()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--transcript", default="radio check")
    parser.add_argument("--at-once", action="store_true",
                        help="answer at once: no Nagle wait, speech whole in one part, each text rendered once")
    parser.add_argument("--call-file", help="the flight demo's current call (see above)")
    parser.add_argument("--weather-dir", help="serve the METARs and TAFs of this folder (see weather_routes.py)")
    args = parser.parse_args()
    if args.weather_dir:
        import weather_routes
        weather_routes.use_folder(args.weather_dir)
    exit_with_parent()
    STATE["call_file"] = args.call_file
    STATE["transcript"] = args.transcript
    STATE["at_once"] = args.at_once
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
