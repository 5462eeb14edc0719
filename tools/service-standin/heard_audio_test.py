#!/usr/bin/env python3
"""The recogniser stand-in's check of an upload against the pilot's recording,
on a real espeak-ng call: the call as the core uploads it (its silence
trimmed) passes; a cut tail, the wrong speed, silence, a header at another
rate and a stereo file are each refused with their own reason.

  heard_audio_test.py SAY_WAV_PY
"""

import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import heard_audio  # noqa: E402


def wav(samples, rate=16000, channels=1):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    return b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + fmt + b"data" + struct.pack("<I", len(data)) + data


def main():
    with tempfile.TemporaryDirectory() as folder:
        recording = os.path.join(folder, "call.wav")
        subprocess.run([sys.executable, sys.argv[1], recording, "San Fernando Tower, LV-ABC, downwind runway 23"],
                       check=True, stdout=subprocess.DEVNULL)
        rate, pcm = heard_audio.read_recording(recording)
        first, last = heard_audio.speech_span(heard_audio.envelope(pcm, rate))
        step = int(rate * heard_audio.FRAME_S)
        # As the core uploads it: 320 ms before the first loud block, 350 ms after the last.
        start, end = max(0, first * step - 5120), min(len(pcm), (last + 1) * step + 5600)
        uploaded = list(pcm[start:end])
        cut = list(pcm)
        for i in range((last + 1) * step - int(0.3 * rate), len(cut)):
            cut[i] = 0
        fast = [pcm[int(i * 22050 / 16000)] for i in range(int(len(pcm) * 16000 / 22050))]
        cases = [
            ("the call as uploaded", wav(uploaded), None),
            ("the whole recording", wav(list(pcm)), None),
            ("its last 300 ms cut", wav(cut[start:end]), "last 300 ms are missing"),
            ("read at 22,050 Hz", wav(fast), "speech lasts"),
            ("silence", wav([0] * len(uploaded)), "is silent"),
            ("a header at another rate", wav(uploaded, rate=22050), "says 22050 Hz"),
            ("two channels", wav(uploaded + uploaded, channels=2), "2 channels"),
            ("not a WAV file", b"OggS" + bytes(100), "not a RIFF/WAVE file"),
        ]
        failed = 0
        for name, upload, refused in cases:
            ok, said = heard_audio.check_upload(upload, recording)
            good = ok if refused is None else (not ok and refused in said)
            print("%-4s %-26s %s" % ("ok" if good else "FAIL", name, said))
            failed += 0 if good else 1
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
