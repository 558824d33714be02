#!/usr/bin/env python3
"""make_wav.py: writes small PCM WAV files for the sample game and the sound tests, and
damaged ones.

    make_wav.py OUT.wav [DESCRIPTION...] [DAMAGE...]

Description (defaults in brackets):
    --tone T        sine, square, noise, silence, or ramp [sine]; ramp makes every frame
                    tell its own number: value = frame (16 bit: frame mod 32768; 8 bit:
                    frame mod 256 as the unsigned byte), the right channel its negation
                    (8 bit: 255 - the left byte), so resampling can be checked frame by frame
    --freq HZ       tone frequency [440]
    --level L       peak level, 0 to 1 [0.5]
    --rate HZ       frames per second [22050]
    --channels N    1 or 2 [1]; any other N is written into the header as it stands (the
                    data is then mono)
    --bits N        8 or 16 [16]; any other N is written into the header as it stands (the
                    data is then 8-bit)
    --seconds S     length [0.25], or
    --frames N      length in frames
    --fade MS       fade in and out over MS milliseconds [0]

Damage:
    --fmt-len N     the "fmt " chunk declares (and holds) N bytes: more than 16 adds zero
                    bytes (18 is the extension-size form), fewer cuts the fields short
    --tag N         format tag [1, plain PCM]
    --truncate N    cut the finished file to its first N bytes
    --odd-chunk     an odd-length "LIST" chunk with its pad byte before "data"
    --data-len N    the "data" chunk declares N bytes (the data written stays as it is)
"""
import argparse
import math
import os
import random
import struct
import sys


def frames_of(args):
    if args.frames is not None:
        return args.frames
    return int(round(args.seconds * args.rate))


def sample(args, frame, rng):
    t = frame / float(max(args.rate, 1))  # a rate of 0 is a damage: the header says it
    if args.tone == "sine":
        v = math.sin(2 * math.pi * args.freq * t)
    elif args.tone == "square":
        v = 1.0 if math.sin(2 * math.pi * args.freq * t) >= 0 else -1.0
    elif args.tone == "noise":
        v = rng.uniform(-1.0, 1.0)
    else:
        v = 0.0
    v *= args.level
    if args.fade > 0:
        n = frames_of(args)
        edge = max(1.0, args.fade * args.rate / 1000.0)
        v *= min(1.0, frame / edge, (n - 1 - frame) / edge)
    return v


def pcm_data(args, channels, bits):
    n = frames_of(args)
    rng = random.Random(1)
    out = bytearray()
    for i in range(n):
        if args.tone == "ramp":
            if bits == 16:
                left = i % 32768
                values = [left, -left][:channels]
            else:
                left = i % 256
                values = [left, 255 - left][:channels]
        else:
            v = sample(args, i, rng)
            if bits == 16:
                values = [max(-32768, min(32767, int(round(v * 32767))))] * channels
            else:
                values = [max(0, min(255, 128 + int(round(v * 127))))] * channels
        for x in values:
            out += struct.pack("<h", x) if bits == 16 else struct.pack("<B", x)
    return bytes(out)


def chunk(name, body, declared=None):
    length = len(body) if declared is None else declared
    pad = b"\0" if len(body) % 2 else b""
    return name + struct.pack("<I", length & 0xFFFFFFFF) + body + pad


def main(argv):
    p = argparse.ArgumentParser(description="Writes PCM WAV files, and damaged ones.")
    p.add_argument("out")
    p.add_argument("--tone", choices=["sine", "square", "noise", "silence", "ramp"], default="sine")
    p.add_argument("--freq", type=float, default=440.0)
    p.add_argument("--level", type=float, default=0.5)
    p.add_argument("--rate", type=int, default=22050)
    p.add_argument("--channels", type=int, default=1)
    p.add_argument("--bits", type=int, default=16)
    p.add_argument("--seconds", type=float, default=0.25)
    p.add_argument("--frames", type=int)
    p.add_argument("--fade", type=float, default=0.0)
    p.add_argument("--fmt-len", type=int)
    p.add_argument("--tag", type=int, default=1)
    p.add_argument("--truncate", type=int)
    p.add_argument("--odd-chunk", action="store_true")
    p.add_argument("--data-len", type=int)
    args = p.parse_args(argv)

    channels = args.channels if args.channels in (1, 2) else 1
    bits = args.bits if args.bits in (8, 16) else 8
    data = pcm_data(args, channels, bits)

    block = args.channels * args.bits // 8
    fmt = struct.pack("<HhIIHh", args.tag & 0xFFFF, args.channels, args.rate & 0xFFFFFFFF,
                      (args.rate * block) & 0xFFFFFFFF, block & 0xFFFF, args.bits)
    if args.fmt_len is not None:
        fmt = (fmt + b"\0" * max(0, args.fmt_len - len(fmt)))[: args.fmt_len]

    body = b"WAVE" + chunk(b"fmt ", fmt)
    if args.odd_chunk:
        body += chunk(b"LIST", b"INFOodd")
    body += chunk(b"data", data, args.data_len)
    wav = b"RIFF" + struct.pack("<I", len(body)) + body
    if args.truncate is not None:
        wav = wav[: args.truncate]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "wb") as f:
        f.write(wav)


if __name__ == "__main__":
    main(sys.argv[1:])
