#!/usr/bin/env python3
"""Speaks a text into a WAV file with libespeak-ng (through ctypes; Debian has
the library without its command-line program): 16-bit mono at 16 kHz, the
rate the core's microphone works at, with half a second of silence on each
side so that a looped file leaves a pause between two calls.

  say_wav.py OUT.wav "San Fernando Ground, LV-ABC, radio check" [--voice en] [--rate 150]

Exits 2 when libespeak-ng is not installed.
"""

import argparse
import ctypes
import ctypes.util
import struct
import sys
import wave

OUT_RATE = 16000
PAD_S = 0.5


def synthesise(text, voice, words_per_minute):
    name = ctypes.util.find_library("espeak-ng")
    if not name:
        return None, 0
    lib = ctypes.CDLL(name)
    rate = lib.espeak_Initialize(2, 0, None, 0)  # AUDIO_OUTPUT_SYNCHRONOUS
    if rate <= 0:
        return None, 0
    collected = []
    callback_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int, ctypes.c_void_p)

    def on_samples(wav, count, _events):
        if count > 0:
            collected.append(ctypes.string_at(wav, count * 2))
        return 0

    callback = callback_type(on_samples)
    lib.espeak_SetSynthCallback(callback)
    lib.espeak_SetVoiceByName(voice.encode())
    lib.espeak_SetParameter(1, words_per_minute, 0)  # espeakRATE, absolute
    data = text.encode("utf-8") + b"\0"
    lib.espeak_Synth(data, len(data), 0, 1, 0, 1, None, None)  # POS_CHARACTER, espeakCHARS_UTF8
    lib.espeak_Synchronize()
    raw = b"".join(collected)
    return struct.unpack(f"<{len(raw) // 2}h", raw[: len(raw) // 2 * 2]), rate


def resample(samples, rate_in, rate_out):
    if not samples:
        return []
    n_out = int(len(samples) * rate_out / rate_in)
    out = []
    last = len(samples) - 1
    for i in range(n_out):
        p = i * rate_in / rate_out
        k = min(int(p), last)
        k1 = min(k + 1, last)
        out.append(int(samples[k] + (samples[k1] - samples[k]) * (p - k)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("text")
    parser.add_argument("--voice", default="en")
    parser.add_argument("--rate", type=int, default=150, help="words per minute")
    args = parser.parse_args()
    samples, rate = synthesise(args.text, args.voice, args.rate)
    if samples is None:
        print("say_wav: libespeak-ng is not installed (apt-get install libespeak-ng1)", file=sys.stderr)
        return 2
    if not samples:
        print("say_wav: espeak-ng produced no audio for the text", file=sys.stderr)
        return 1
    pad = [0] * int(OUT_RATE * PAD_S)
    pcm = pad + resample(samples, rate, OUT_RATE) + pad
    with wave.open(args.out, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(OUT_RATE)
        out.writeframes(struct.pack(f"<{len(pcm)}h", *pcm))
    print(f"{args.out}: {len(pcm) / OUT_RATE:.2f} s at {OUT_RATE} Hz")
    return 0


if __name__ == "__main__":
    sys.exit(main())
