"""What the recogniser stand-in checks in an upload before it answers with the
call's words: that the audio is the pilot's call as spoken. The flight demo
names the call it is making (its recording and its words) in a call file;
an upload that is not that call, whole and at its own speed, is answered as
a recogniser answers noise.

The checks, each against the pilot's own recording:
  - the part is a 16-bit PCM mono WAV at the recording's rate (the
    recogniser's request sends audio/wav; its header must say what the
    samples are);
  - the upload is not silent (its loudest 10 ms at least a tenth of the
    recording's);
  - its speech (first to last voiced 10 ms) lasts within 10 % of the
    recording's speech;
  - the recording's last 300 ms of speech are in it (lined up on the
    envelopes, at least half their energy), so a capture cut short fails.
"""

import math
import struct
import wave

FRAME_S = 0.01
TAIL_S = 0.3


def parse_wav(data):
    """(rate, channels, bits, format, samples) of a RIFF/WAVE image, or a reason text."""
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, "the upload is not a RIFF/WAVE file"
    at = 12
    fmt = None
    while at + 8 <= len(data):
        cid = data[at:at + 4]
        (size,) = struct.unpack("<I", data[at + 4:at + 8])
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt " and len(body) >= 16:
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            if fmt is None:
                return None, "the upload's data comes before its format"
            tag, channels, rate, byte_rate, align, bits = fmt
            if tag != 1 or bits != 16:
                return None, "the upload is not 16-bit PCM (format %d, %d bits)" % (tag, bits)
            if channels != 1:
                return None, "the upload has %d channels, not one" % channels
            if byte_rate != rate * 2 or align != 2:
                return None, "the upload's header disagrees with itself (%d bytes a second at %d Hz)" % (byte_rate, rate)
            n = len(body) // 2
            return (rate, struct.unpack("<%dh" % n, body[:n * 2])), None
        at += 8 + size + (size & 1)
    return None, "the upload has no data chunk"


def read_recording(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise ValueError("the pilot's recording %s is not 16-bit mono" % path)
        raw = w.readframes(w.getnframes())
        return w.getframerate(), struct.unpack("<%dh" % (len(raw) // 2), raw)


def envelope(samples, rate):
    """RMS of every 10 ms."""
    step = max(1, int(rate * FRAME_S))
    out = []
    for i in range(0, len(samples) - step + 1, step):
        block = samples[i:i + step]
        out.append(math.sqrt(sum(s * s for s in block) / step))
    return out


def speech_span(env):
    """First and last voiced frame (a tenth of the loudest), or None."""
    if not env:
        return None
    floor = max(100.0, 0.1 * max(env))
    voiced = [i for i, v in enumerate(env) if v >= floor]
    return (voiced[0], voiced[-1]) if voiced else None


def best_lag(pilot, upload, around, reach):
    """The shift of the upload's envelope against the pilot's that lines them up best."""
    best, best_score = around, -1.0
    for lag in range(around - reach, around + reach + 1):
        score = 0.0
        for i, v in enumerate(pilot):
            j = i + lag
            if 0 <= j < len(upload):
                score += v * upload[j]
        if score > best_score:
            best, best_score = lag, score
    return best


def check_upload(upload_bytes, recording_path):
    """(True, facts) when the upload is the recorded call as spoken, else (False, reason)."""
    parsed, reason = parse_wav(upload_bytes)
    if parsed is None:
        return False, reason
    rate, samples = parsed
    pilot_rate, pilot = read_recording(recording_path)
    if rate != pilot_rate:
        return False, "the upload says %d Hz where the call was recorded at %d Hz" % (rate, pilot_rate)
    pe, ue = envelope(pilot, rate), envelope(samples, rate)
    ps, us = speech_span(pe), speech_span(ue)
    if ps is None:
        raise ValueError("the pilot's recording %s holds no speech" % recording_path)
    if us is None or max(ue) < 0.1 * max(pe):
        return False, "the upload is silent (loudest %.0f against the call's %.0f)" % (max(ue or [0]), max(pe))
    pilot_s = (ps[1] - ps[0] + 1) * FRAME_S
    heard_s = (us[1] - us[0] + 1) * FRAME_S
    facts = "speech %.2f s of the call's %.2f s, %d Hz" % (heard_s, pilot_s, rate)
    if abs(heard_s - pilot_s) > 0.1 * pilot_s:
        return False, "the upload's speech lasts %.2f s, the call's %.2f s" % (heard_s, pilot_s)
    lag = best_lag(pe[ps[0]:ps[1] + 1], ue, us[0], 30)
    tail = int(round(TAIL_S / FRAME_S))
    pilot_tail = pe[ps[1] + 1 - tail:ps[1] + 1]
    upload_tail = [ue[lag + i] if 0 <= lag + i < len(ue) else 0.0
                   for i in range(ps[1] - ps[0] + 1 - tail, ps[1] - ps[0] + 1)]
    wanted = sum(v * v for v in pilot_tail)
    got = sum(v * v for v in upload_tail)
    if got < 0.5 * wanted:
        return False, "the call's last %d ms are missing from the upload (%.0f %% of their energy)" % (
            int(TAIL_S * 1000), 100.0 * got / wanted if wanted else 0.0)
    return True, facts


def multipart_file(content_type, body):
    """(bytes, part content type) of the part named "file" of a multipart/form-data body."""
    marker = "boundary="
    at = content_type.find(marker)
    if at < 0:
        return None, None
    boundary = content_type[at + len(marker):].split(";")[0].strip().strip('"').encode()
    for part in body.split(b"--" + boundary):
        head, sep, rest = part.partition(b"\r\n\r\n")
        if not sep or b'name="file"' not in head:
            continue
        kind = None
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-type:"):
                kind = line.split(b":", 1)[1].strip().decode(errors="replace")
        return (rest[:-2] if rest.endswith(b"\r\n") else rest), kind
    return None, None
