#!/usr/bin/python3
"""A scriptable stand-in for the X-Plane plug-in, speaking the link with
Debian's python3-msgpack (a MessagePack implementation independent of ours).

It finds the core's port in avrel.port (--dir), connects to 127.0.0.1, runs
the steps given on the command line in order and prints every message it
sends ("->") and receives ("<-") as one JSON line. It exits 0 when every
expectation held, 1 when one failed, 2 on a usage error.

Steps:
  hello[:PROTOCOL]        Hello with the token (protocol 24 unless given)
  hello-token:TEXT        Hello with another token
  expect:TYPE[:SECONDS]   wait for a message of that type (default 5 s)
  expect-error:CODE       wait for Error with that code, then for the close
  expect-close[:SECONDS]  wait until the core closes the connection
  ping:NONCE              Ping, and wait for the Pong with the same nonce
  send-ping:NONCE         Ping without waiting for anything
  state:COUNT             COUNT snapshots at 5 Hz (ticks go on from the last)
  states-on / states-off  snapshots at 5 Hz in the background
  at:LAT,LON              the snapshots' position from now on
  tune:RADIO=MHZ          a radio of the snapshots (com1, com2, com1_standby, com2_standby)
  audio-com2:on|off       whether COM2 is listened to
  qnh:HPA                 the snapshots' QNH from now on
  skip:SECONDS            move the snapshots' simulator clock on by that much at
                          once (the next snapshot is that much later)
  clock-rate:K            the simulator's clock runs K times as fast from now on (each
                          5 Hz snapshot moves zulu and local time on by K x 0.2 s)
  state-set:KEY=VALUE     a field of the snapshots from now on: KEY is SECTION.FIELD
                          (position.agl_m) or a top-level field (paused), VALUE is JSON
  expect-atis[:SECONDS]   wait for a whole ATIS recording (AtisStart, every AtisChunk
                          in sequence, AtisEnd) and check it; with --atis-wav it is kept
  expect-atis-stop[:S]    wait for AtisStop
  no-atis:SECONDS         fail when any ATIS message arrives within that time
  ptt:CHANNEL:MS          PttDown, MS milliseconds, PttUp
  set:KEY=VALUE           SetSetting
  show                    ShowSettings
  instructor:COMMAND      InstructorCommand
  drill:ID[:SECONDS]      InstructorCommand "start:ID", asked again a snapshot later
                          while the CoreStatus answering it shows no drill in progress
                          (the instructor starts a drill only once the core's sample
                          worker has handed it an airborne snapshot); default 60 s
  plan:ENTRIES            NavigatorPlan with that many entries
  plan:IDENT,IDENT,...    NavigatorPlan of those aerodromes in order, at 3000 ft
  shutdown                Shutdown
  sleep:SECONDS           send nothing for that long (silence)
  wait-file:PATH=TEXT     wait (at most 180 s) until the file holds TEXT, such as
                          a line of the core's log the test needs before it goes on;
                          TEXT||OTHER waits for either
  touch:PATH              create the file (a stand-in's answer held until it exists
                          goes out only after the steps before)
  sync                    wait until the snapshots carry everything set so far and
                          the core has read one (a Ping sent after it answered)
  heard[:QUIET]           listen as a pilot would: wait for a transmission when none
                          came since the last `heard`, then until every one received
                          has played out at its own sample rate, one after another,
                          and QUIET seconds (default 0.5) passed with no new one
  raw:HEX                 bytes as given
  oversize                a length prefix over the 4 MiB limit
  garbage                 a frame whose payload is not a message
  close                   close the connection
  reconnect               a new connection (port file read again)
"""

import argparse
import json
import wave
import os
import socket
import struct
import sys
import threading
import time

try:
    import msgpack
except ImportError:
    sys.stderr.write("python3-msgpack is missing for %s; run scripts/install-deps\n" % sys.executable)
    sys.exit(3)

MAX_FRAME = 4 * 1024 * 1024


def full_state(tick, overrides=None):
    """A snapshot with every field the core's reader knows, parked at an aerodrome."""
    state = {
        "type": "State",
        "tick": tick,
        "zulu_time_sec": 43200.0 + tick * 0.2,
        "local_time_sec": 39600.0 + tick * 0.2,
        "paused": False,
        "phase": "parked",
        "position": {
            "latitude_deg": -34.5592, "longitude_deg": -58.4156, "elevation_m": 5.5, "agl_m": 0.0,
            "heading_true_deg": 130.0, "heading_mag_deg": 138.5, "magnetic_variation_deg": -8.5,
            "groundspeed_ms": 0.0, "indicated_airspeed_kt": 0.0, "vertical_speed_fpm": 0.0,
            "pitch_deg": 1.5, "roll_deg": 0.0, "track_true_deg": None, "attitude_known": True,
            "slip_deg": 0.0, "load_factor_g": 1.0, "flight_time_sec": 0.0,
        },
        "aircraft": {
            "icao_type": "C172", "tail_number": "LV-ABC", "on_ground": True, "parking_brake": 1.0,
            "flap_deploy_ratio": 0.0, "speedbrake_ratio": 0.0, "gear_deployed": True, "engines_running": 1,
            "total_mass_kg": 1000.0, "fuel_kg": 120.0, "max_takeoff_mass_kg": 1111.0, "engine_count": 1,
            "engine_type": 0, "metadata_flags": 4, "rudder_ratio": 0.0,
        },
        "radios": {
            "com1_hz": 118850000, "com2_hz": 121900000, "com1_standby_hz": 127700000,
            "com2_standby_hz": 119100000, "transponder_code": 7000, "transponder_mode": 1,
            "transponder_ident": False, "transponder_vfr_default": 7000, "audio_com1": True,
            "audio_com2": False, "com1_facility": 4, "com2_facility": 3,
        },
        "weather": {
            "visibility_sm": 10.0, "qnh_pa": 101325.0, "wind_speed_kt": 8.0, "wind_direction_deg": 130.0,
            "temperature_c": 18.0, "dewpoint_c": 9.0, "precipitation_ratio": 0.0, "runway_friction": 0.0,
            "wind_gust_kt": 0.0, "ceiling_msl_m": -1.0,
            "winds_aloft": [{"altitude_msl_m": 1000.0, "from_deg_true": 140.0, "speed_kt": 15.0}],
            "clouds": [{"base_msl_m": 1200.0, "tops_msl_m": 1800.0, "coverage": 0.25, "cloud_type": 1.0}],
            "change_mode": 0,
        },
        "avionics": {
            "nav1_hz": 110300000, "nav2_hz": 113500000, "nav1_obs_deg_mag": 130.0, "nav2_obs_deg_mag": 0.0,
            "nav1_ident": "", "nav2_ident": "", "nav1_dme_nm": -1.0, "gps_ident": "", "gps_distance_nm": 0.0,
            "gps_bearing_deg_mag": 0.0, "gps_ete_min": 0.0, "hsi_source": 0, "autopilot_on": False,
            "flight_director_mode": 0, "heading_bug_deg_mag": 130.0, "altitude_bug_ft": 3000.0,
            "vs_bug_fpm": 0.0, "altimeter_setting_inhg": 29.92, "stall_warning": False,
            "fuel_flow_kg_s": 0.008, "engine1_rpm": 800.0, "vne_kt": 163.0, "vno_kt": 129.0, "vfe_kt": 85.0,
            "vso_kt": 40.0, "gear_retractable": False, "sim_speed": 1.0, "hsi_hdef_dots": None,
            "hsi_vdef_dots": None, "heading_indicator_deg_mag": 138.5, "compass_heading_deg_mag": 138.0,
            "suction_inhg": 5.0,
            "autopilot_status": {"flight_director": 0, "heading": 0, "nav": 0, "approach": 0, "glideslope": 0,
                                 "altitude": 0, "vvi": 0, "speed": 0},
            "nav1_to_from": 0, "nav1_bearing_deg_mag": None, "nav1_hdef_dots": None, "nav1_vdef_dots": None,
            "adf1_khz": 350, "adf1_ident": "", "adf1_relative_bearing_deg": None,
            "gps_desired_track_deg_mag": None, "gps_hdef_dots": None,
        },
        "systems": {
            "elevator_trim_ratio": 0.0, "takeoff_trim_ratio": 0.0, "mixture_ratio": [1.0],
            "engine_running": [True], "prop_rpm": [800.0], "throttle_ratio": [0.0], "prop_lever_ratio": [1.0],
            "manifold_pressure_inhg": [15.0], "gear_deploy_ratio": [1.0, 1.0, 1.0], "gear_handle_down": True,
            "cabin_altitude_ft": 18.0, "cabin_vertical_speed_fpm": 0.0, "cabin_differential_psi": 0.0,
            "pitot_heat_on": False, "structural_ice_ratio": 0.0, "pitot_ice_ratio": 0.0,
            "ambient_temperature_c": 18.0, "dewpoint_levels_c": [9.0], "atmosphere_levels_m": [0.0],
            "pressure_altitude_ft": 18.0, "engine_types": [0], "n1_pct": [], "n2_pct": [], "itt_deg": [],
            "itt_is_celsius": None, "torque_nm": [], "apu_running": None, "apu_n1_pct": None,
            "engine_fire": [False], "hydraulic_pressure_1": None, "hydraulic_pressure_2": None,
            "fuel_tanks": [{"quantity_kg": 60.0, "lateral_arm": -2.0}, {"quantity_kg": 60.0, "lateral_arm": 2.0}],
        },
        "traffic": [{"latitude_deg": -34.55, "longitude_deg": -58.40, "elevation_m": 300.0,
                     "vertical_speed_fpm": -500.0}],
        "frame_ms": 0.4,
    }
    for section, values in (overrides or {}).items():
        state[section].update(values)
    return state


class AtisAssembly:
    """The plug-in's side of one ATIS recording: AtisStart, the chunks in
    sequence from 0, AtisEnd with their count; anything else is a fault."""

    def __init__(self):
        self.start = None
        self.pcm = bytearray()
        self.next_sequence = 0
        self.fault = None
        self.done = []  # (start, end, pcm, fault) of each completed recording
        self.count = 0  # ATIS messages seen

    def take(self, message):
        kind = message.get("type")
        if str(kind).startswith("Atis"):
            self.count += 1
        if kind == "AtisStart":
            self.start, self.pcm, self.next_sequence, self.fault = message, bytearray(), 0, None
        elif kind == "AtisChunk":
            if self.start is None:
                self.fault = self.fault or "a chunk without AtisStart"
                return
            if message.get("sequence") != self.next_sequence:
                self.fault = self.fault or "chunk %r where %d was due" % (message.get("sequence"), self.next_sequence)
            pcm = message.get("pcm")
            if not isinstance(pcm, (bytes, bytearray)):
                self.fault = self.fault or "a chunk whose pcm is not a bin value"
            else:
                self.pcm += pcm
            self.next_sequence += 1
        elif kind == "AtisEnd":
            fault = self.fault
            if self.start is None:
                fault = fault or "AtisEnd without AtisStart"
            elif message.get("chunks") != self.next_sequence:
                fault = fault or "AtisEnd says %r chunks, %d came" % (message.get("chunks"), self.next_sequence)
            elif self.start.get("expected_samples") != len(self.pcm) // 2:
                fault = fault or "expected_samples %r, %d came" % (self.start.get("expected_samples"), len(self.pcm) // 2)
            self.done.append((self.start, message, bytes(self.pcm), fault))
            self.start, self.pcm, self.next_sequence, self.fault = None, bytearray(), 0, None
        elif kind == "AtisStop":
            self.start, self.pcm, self.next_sequence, self.fault = None, bytearray(), 0, None


def frame(message):
    payload = msgpack.packb(message, use_bin_type=True)
    return struct.pack("<I", len(payload)) + payload


def shown(message):
    """A message as printed: State reduced to its tick, byte strings to their length."""
    if message.get("type") == "State":
        return {"type": "State", "tick": message["tick"]}
    out = {}
    for key, value in message.items():
        if isinstance(value, (bytes, bytearray)):
            value = {"bytes": len(value)}
        elif key == "token" and isinstance(value, str):
            value = "(%d characters)" % len(value)  # the connection's secret stays off the screen
        out[key] = value
    return out


class Peer:
    def __init__(self, args):
        self.args = args
        self.token = args.token
        if self.token is None and args.token_file:
            with open(args.token_file, encoding="utf-8") as f:
                self.token = f.read().strip()
        self.sock = None
        self.received = []  # every message, in order
        self.statuses = []  # every CoreStatus, in order, never taken by a wait
        self.cond = threading.Condition()
        self.closed = False
        self.tick = 0
        self.syncs = 0
        self.states = None
        self.send_lock = threading.Lock()
        self.failed = False
        self.overrides = {"position": {}, "radios": {}, "weather": {}}
        self.top_overrides = {}
        self.atis = AtisAssembly()
        # When the radio and interphone audio received so far ends, played in
        # order as it came, and how many transmissions a `heard` has taken.
        self.heard_until = 0.0
        self.transmissions = 0
        self.transmissions_heard = 0
        self.atis_kept = 0
        self.clock_rate = 1.0
        self.clock_ahead = 0.0  # seconds the simulator's clock has gained on the ticks

    def log(self, direction, message):
        sys.stdout.write("%s %s\n" % (direction, json.dumps(shown(message), ensure_ascii=False)))
        sys.stdout.flush()

    def port(self):
        path = os.path.join(self.args.dir, "avrel.port")
        deadline = time.monotonic() + self.args.wait_port
        while True:
            try:
                with open(path, "rb") as f:
                    text = f.read()
                if text.endswith(b"\n") and text[:-1].isdigit():
                    return int(text[:-1])
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise SystemExit("no port file at %s" % path)
            time.sleep(0.05)

    def connect(self):
        self.stop_states()
        if self.sock is not None:
            self.sock.close()
        port = self.port()
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(None)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.cond:
            self.received = []
            self.closed = False
        threading.Thread(target=self.reader, args=(self.sock,), daemon=True).start()
        sys.stdout.write("connected to 127.0.0.1:%d\n" % port)
        sys.stdout.flush()

    def reader(self, sock):
        unpacker = msgpack.Unpacker(raw=False)
        buf = b""
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    break
                buf += data
                while len(buf) >= 4:
                    (n,) = struct.unpack("<I", buf[:4])
                    if len(buf) < 4 + n:
                        break
                    message = msgpack.unpackb(buf[4:4 + n], raw=False)
                    buf = buf[4 + n:]
                    if not self.args.quiet_audio or message.get("type") not in ("AudioChunk", "AtisChunk"):
                        self.log("<-", message)
                    with self.cond:
                        self.atis.take(message)
                        if message.get("type") == "TransmissionStart":
                            self.transmission_started(message)
                        self.received.append(message)
                        if message.get("type") == "CoreStatus":
                            self.statuses.append(message)
                        self.cond.notify_all()
        except OSError:
            pass
        with self.cond:
            if sock is self.sock:
                self.closed = True
            self.cond.notify_all()
        del unpacker

    def send(self, message, show=True):
        with self.send_lock:
            if show:
                self.log("->", message)
            self.sock.sendall(frame(message))

    def send_raw(self, data, label):
        sys.stdout.write("-> raw %s (%d bytes)\n" % (label, len(data)))
        sys.stdout.flush()
        with self.send_lock:
            self.sock.sendall(data)

    def wait_for(self, test, seconds, what):
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for m in self.received:
                    if test(m):
                        self.received.remove(m)
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    break
                self.cond.wait(left)
        self.fail("expected %s" % what)
        return None

    def wait_close(self, seconds):
        deadline = time.monotonic() + seconds
        with self.cond:
            while not self.closed:
                left = deadline - time.monotonic()
                if left <= 0:
                    self.fail("expected the core to close the connection")
                    return
                self.cond.wait(left)
        sys.stdout.write("closed by the core\n")
        sys.stdout.flush()

    def fail(self, text):
        sys.stdout.write("FAILED: %s\n" % text)
        sys.stdout.flush()
        self.failed = True

    def next_state(self):
        with self.cond:
            self.tick += 1
            overrides = {k: dict(v) for k, v in self.overrides.items()}
            self.clock_ahead += 0.2 * (self.clock_rate - 1.0)
            ahead = self.clock_ahead
        state = full_state(self.tick, overrides)
        state["zulu_time_sec"] = (state["zulu_time_sec"] + ahead) % 86400.0
        state["local_time_sec"] = (state["local_time_sec"] + ahead) % 86400.0
        with self.cond:
            state.update(self.top_overrides)
        if self.args.position:
            lat, _, lon = self.args.position.partition(",")
            state["position"]["latitude_deg"] = float(lat)
            state["position"]["longitude_deg"] = float(lon)
        return state

    def expect_atis(self, seconds):
        deadline = time.monotonic() + seconds
        with self.cond:
            while not self.atis.done:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    self.fail("expected a whole ATIS recording")
                    return
                self.cond.wait(left)
            start, end, pcm, fault = self.atis.done.pop(0)
        if fault:
            self.fail("the ATIS recording is faulty: %s" % fault)
            return
        samples = len(pcm) // 2
        rate = start.get("sample_rate_hz", 24000)
        sys.stdout.write("atis: %d samples (%.1f s) at %d Hz on %s in %d chunks, sequences 0..%d in order\n"
                         % (samples, samples / rate, rate, end.get("channel"), end.get("chunks"), end.get("chunks") - 1))
        sys.stdout.flush()
        if self.args.atis_wav:
            path = self.args.atis_wav if self.atis_kept == 0 else "%s.%d.wav" % (self.args.atis_wav[:-4], self.atis_kept)
            with wave.open(path, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(rate)
                w.writeframes(pcm)
            self.atis_kept += 1
            sys.stdout.write("atis: kept as %s\n" % path)
            sys.stdout.flush()

    def no_atis(self, seconds):
        deadline = time.monotonic() + seconds
        with self.cond:
            seen = self.atis.count
            while not self.closed and self.atis.count == seen:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(left)
            if self.atis.count != seen:
                self.fail("an ATIS message arrived")

    def states_loop(self, stop):
        while not stop.wait(0.2):
            try:
                self.send(self.next_state(), show=self.args.show_states)
            except OSError:
                return

    def sync(self):
        """Waits for a snapshot made after this step (sent by the background
        loop, or sent here without it), then for the Pong of a Ping sent after
        that snapshot: the core has read everything set so far."""
        with self.cond:
            after = self.tick + 1
        if self.states is None:
            self.send(self.next_state(), show=self.args.show_states)
            after = 0
        deadline = time.monotonic() + 60
        with self.cond:
            # The snapshot after the next one is made only once that one is sent.
            while after and self.tick <= after and not self.closed:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(min(left, 0.05))
        self.ping_pong(60, "sync")

    def ping_pong(self, seconds, what):
        """A Ping, then its Pong: the core has read everything sent before."""
        self.syncs += 1
        nonce = 60000 + self.syncs % 5000
        self.send({"type": "Ping", "nonce": nonce})
        return self.wait_for(lambda m: m.get("type") == "Pong" and m.get("nonce") == nonce, seconds,
                             "Pong %d (%s)" % (nonce, what))

    def start_drill(self, drill, seconds):
        """The session answers an InstructorCommand with a CoreStatus before it
        reads the Ping sent after it: the statuses up to that Pong say whether
        the drill runs."""
        deadline = time.monotonic() + seconds
        while True:
            with self.cond:
                seen = len(self.statuses)
            self.send({"type": "InstructorCommand", "command": "start:" + drill})
            if self.ping_pong(max(deadline - time.monotonic(), 1.0), "drill") is None:
                return
            with self.cond:
                answers = self.statuses[seen:]
            if any(m.get("instructor") == "drill in progress" for m in answers):
                return
            if time.monotonic() >= deadline:
                self.fail("expected the drill %s to start" % drill)
                return
            sys.stdout.write("no drill in progress yet; asking again after the next snapshot\n")
            self.sync()
            if self.failed:
                return

    def transmission_started(self, message):
        """Holds the cond: the new transmission plays once the ones before it have."""
        rate = message.get("sample_rate_hz") or 24000
        samples = message.get("expected_samples") or 0
        self.heard_until = max(self.heard_until, time.monotonic()) + samples / float(rate)
        self.transmissions += 1

    def heard(self, quiet):
        deadline = time.monotonic() + 180
        with self.cond:
            while self.transmissions == self.transmissions_heard and not self.closed:
                left = deadline - time.monotonic()
                if left <= 0:
                    self.fail("expected a transmission to listen to")
                    return
                self.cond.wait(left)
            while not self.closed:
                now = time.monotonic()
                left = self.heard_until + quiet - now
                if left <= 0:
                    break
                if now >= deadline:
                    self.fail("the transmissions never ended")
                    return
                self.cond.wait(min(left, deadline - now))
            self.transmissions_heard = self.transmissions

    def stop_states(self):
        if self.states is not None:
            self.states[0].set()
            self.states[1].join()
            self.states = None

    def hello(self, protocol=24, token=None):
        self.send({"type": "Hello", "protocol_version": protocol, "xplane_version": 12100,
                   "sdk_version": 411, "platform": "lin", "token": self.token if token is None else token})

    def step(self, text):
        name, _, arg = text.partition(":")
        if name == "hello":
            self.hello(int(arg) if arg else 24)
        elif name == "hello-token":
            self.hello(token=arg)
        elif name == "expect":
            kind, _, secs = arg.partition(":")
            self.wait_for(lambda m: m.get("type") == kind, float(secs or 5), kind)
        elif name == "expect-error":
            self.wait_for(lambda m: m.get("type") == "Error" and m.get("code") == arg, 5, "Error " + arg)
            self.wait_close(5)
        elif name == "expect-close":
            self.wait_close(float(arg or 5))
        elif name == "ping":
            nonce = int(arg)
            start = time.monotonic()
            self.send({"type": "Ping", "nonce": nonce})
            if self.wait_for(lambda m: m.get("type") == "Pong" and m.get("nonce") == nonce, 5, "Pong %d" % nonce):
                sys.stdout.write("round trip %.3f ms\n" % ((time.monotonic() - start) * 1000))
                sys.stdout.flush()
        elif name == "send-ping":
            self.send({"type": "Ping", "nonce": int(arg)})
        elif name == "state":
            for i in range(int(arg)):
                if i:
                    time.sleep(0.2)
                self.send(self.next_state())
        elif name == "states-on":
            stop = threading.Event()
            t = threading.Thread(target=self.states_loop, args=(stop,), daemon=True)
            t.start()
            self.states = (stop, t)
        elif name == "states-off":
            self.stop_states()
        elif name == "at":
            lat, _, lon = arg.partition(",")
            with self.cond:
                self.overrides["position"].update({"latitude_deg": float(lat), "longitude_deg": float(lon)})
        elif name == "tune":
            radio, _, mhz = arg.partition("=")
            if radio not in ("com1", "com2", "com1_standby", "com2_standby"):
                raise SystemExit("unknown radio %r" % radio)
            with self.cond:
                self.overrides["radios"][radio + "_hz"] = int(round(float(mhz) * 1000)) * 1000
        elif name == "skip":
            with self.cond:
                self.tick += int(round(float(arg) / 0.2))
        elif name == "qnh":
            with self.cond:
                self.overrides["weather"]["qnh_pa"] = float(arg) * 100.0
        elif name == "clock-rate":
            with self.cond:
                self.clock_rate = float(arg)
        elif name == "state-set":
            key, _, value = arg.partition("=")
            section, _, field = key.partition(".")
            parsed = json.loads(value)
            with self.cond:
                if field:
                    self.overrides.setdefault(section, {})[field] = parsed
                else:
                    self.top_overrides[section] = parsed
        elif name == "audio-com2":
            with self.cond:
                self.overrides["radios"]["audio_com2"] = arg == "on"
        elif name == "expect-atis":
            self.expect_atis(float(arg or 60))
        elif name == "expect-atis-stop":
            self.wait_for(lambda m: m.get("type") == "AtisStop", float(arg or 5), "AtisStop")
        elif name == "no-atis":
            self.no_atis(float(arg))
        elif name == "ptt":
            channel, _, ms = arg.partition(":")
            held = int(ms or 500)
            self.send({"type": "PttDown", "channel": channel})
            time.sleep(held / 1000.0)
            self.send({"type": "PttUp", "channel": channel, "held_ms": held})
        elif name == "set":
            key, _, value = arg.partition("=")
            self.send({"type": "SetSetting", "key": key, "value": value})
        elif name == "show":
            self.send({"type": "ShowSettings"})
        elif name == "instructor":
            self.send({"type": "InstructorCommand", "command": arg})
        elif name == "drill":
            drill, _, seconds = arg.partition(":")
            self.start_drill(drill, float(seconds or 60))
        elif name == "plan":
            if arg.isdigit():
                entries = [{"nav_type": 1, "ident": "SABE" if i == 0 else "WP%d" % i, "altitude_ft": 3000,
                            "latitude_deg": -34.5 - i * 0.01, "longitude_deg": -58.4} for i in range(int(arg))]
            else:
                # A route of aerodromes by ident, at 3000 ft.
                entries = [{"nav_type": 1, "ident": ident, "altitude_ft": 3000, "latitude_deg": -34.5 - i * 0.01,
                            "longitude_deg": -58.4} for i, ident in enumerate(arg.split(","))]
            self.send({"type": "NavigatorPlan", "entries": entries, "active_index": 0}, show=False)
            sys.stdout.write("-> %s\n" % json.dumps({"type": "NavigatorPlan", "entries": len(entries)}))
        elif name == "shutdown":
            self.send({"type": "Shutdown"})
        elif name == "sleep":
            time.sleep(float(arg))
        elif name == "wait-file":
            path, _, wanted = arg.partition("=")
            alternatives = wanted.split("||")
            deadline = time.monotonic() + 180
            while True:
                try:
                    with open(path, encoding="utf-8", errors="replace") as f:
                        text = f.read()
                        if any(a in text for a in alternatives):
                            break
                except OSError:
                    pass
                if time.monotonic() >= deadline:
                    self.fail("expected %r in %s" % (wanted, path))
                    break
                time.sleep(0.1)
        elif name == "touch":
            with open(arg, "a", encoding="utf-8"):
                pass
        elif name == "sync":
            self.sync()
        elif name == "heard":
            self.heard(float(arg or 0.5))
        elif name == "raw":
            self.send_raw(bytes.fromhex(arg), "bytes")
        elif name == "oversize":
            self.send_raw(struct.pack("<I", MAX_FRAME + 1) + b"\x80", "oversized frame prefix")
        elif name == "garbage":
            payload = msgpack.packb({"type": "NoSuchMessage", "x": 1}, use_bin_type=True)
            self.send_raw(struct.pack("<I", len(payload)) + payload, "frame of an unknown message")
        elif name == "close":
            self.stop_states()
            self.sock.shutdown(socket.SHUT_RDWR)
            self.sock.close()
            sys.stdout.write("closed by the plug-in\n")
        elif name == "reconnect":
            self.connect()
        else:
            raise SystemExit("unknown step %r" % text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", required=True, help="folder holding avrel.port")
    parser.add_argument("--token-file")
    parser.add_argument("--token")
    parser.add_argument("--wait-port", type=float, default=10.0, help="seconds to wait for the port file")
    parser.add_argument("--show-states", action="store_true", help="print background snapshots too")
    parser.add_argument("--position", help="LAT,LON for every snapshot (Aeroparque when not given)")
    parser.add_argument("--quiet-audio", action="store_true", help="do not print AudioChunk and AtisChunk messages")
    parser.add_argument("--atis-wav", help="keep the first whole ATIS recording here (later ones beside it)")
    parser.add_argument("steps", nargs="+")
    args = parser.parse_args()
    if args.token is None and args.token_file is None:
        parser.error("--token or --token-file is needed")
    peer = Peer(args)
    peer.connect()
    try:
        for s in args.steps:
            peer.step(s)
            if peer.failed:
                break
    except (BrokenPipeError, ConnectionResetError) as e:
        peer.fail("the connection broke: %s" % e)
    peer.stop_states()
    sys.stdout.write("fake plug-in: %s\n" % ("FAILED" if peer.failed else "ok"))
    return 1 if peer.failed else 0


if __name__ == "__main__":
    sys.exit(main())
