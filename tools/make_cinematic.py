#!/usr/bin/env python3
"""make_cinematic.py: writes small RoQ videos for the cinematic player's tests and fuzz
seeds, the frames they decode to, and damaged copies.

    make_cinematic.py OUT.roq [DESCRIPTION...] [--expect FRAMES] [--damage KIND]

Description (defaults in brackets):
    --width W, --height H   the video size [64 x 32]; multiples of 8 are decoded whole
    --frames N              picture frames [4]
    --sound S               none, mono or stereo [mono]: a sine tone with every frame's
                            picture, 735 sample frames (one 30th of a second at 22050 Hz)
    --tone HZ               the tone's frequency [630]
    --packet                frame 1's codebook, sound and picture travel in one packet
                            chunk (0x1030, argument 3)
    --seed N                the codebook's colours [1]

Every frame after the first (cells only, as an encoder starts a video) uses every code:
codebook cells of 8x8 and 4x4, four 2x2 cells, skips and motion copies whose vectors (with the frame's mean motion, up to -128 and 127) reach past
every edge of the frame, which the player clamps to the frame. The frames the player must
show go to FRAMES: each frame's RGBA bytes, in order, the same rules applied here.

Damage (one):
    wide      the quad info says 1024 x 32 (past the frame buffers)
    huge      the quad info says 4096 x 4096 (block lists past 32768 entries)
    oversize  frame 1's picture chunk says 70000 bytes (the largest is 65536)
    codebook  the codebook's argument asks for 256 + 256 cells (its body holds fewer)
    codes     frame 1's picture chunk is cut to a third: its codes ask past its end
    short     the file ends halfway through frame 1's picture chunk
    unknown   a chunk of id 0x1077 after frame 0
    noid      the file does not start with 0x1084
    packet    a packet chunk counts more chunks than it holds
    nested    a packet chunk holds a packet chunk
"""
import argparse
import math
import random
import struct
import sys

ROQ_ID, QUAD_INFO, CODEBOOK, QUAD_VQ = 0x1084, 0x1001, 0x1002, 0x1011
SOUND_MONO, SOUND_STEREO, PACKET = 0x1020, 0x1021, 0x1030
RATE, FPS = 22050, 30


def tables():
    yy, ub, vr, ug, vg = [], [], [], [], []
    for i in range(256):
        x = 2.0 * i - 255.0
        ub.append(int(x * 57.204 + 32))
        vr.append(int(x * 45.364 + 32))
        ug.append(int(x * -11.51248))
        vg.append(int(x * -23.35248 + 32))
        yy.append((i << 6) | (i >> 2))
    return yy, ub, vr, ug, vg


YY, UB, VR, UG, VG = tables()
DPCM = [i * i for i in range(128)] + [-(i * i) for i in range(128)]


def clamp(s):
    if s < 0:
        return 0
    return min(s >> 6, 255)


def pixel(y, u, v):
    t = YY[y]
    return bytes((clamp(t + VR[v]), clamp(t + UG[u] + VG[v]), clamp(t + UB[u]), 255))


def chunk(cid, arg, body):
    return struct.pack('<HIH', cid, len(body), arg) + body


class Video:
    def __init__(self, w, h, seed):
        self.w, self.h = w, h
        self.frames = [bytearray(w * h * 4), bytearray(w * h * 4)]
        self.count = 0
        self.blocks = []
        for my in range(0, h, 16):
            for mx in range(0, w, 16):
                for q in range(4):
                    x, y = mx + (q & 1) * 8, my + (q >> 1) * 8
                    if x + 8 <= w and y + 8 <= h:
                        self.blocks.append((x, y))
        rnd = random.Random(seed)
        self.n2, self.n4 = 16, 8
        self.cb2 = [[rnd.randrange(256) for _ in range(6)] for _ in range(self.n2)]
        self.cb4 = [[rnd.randrange(self.n2) for _ in range(4)] for _ in range(self.n4)]
        self.vq2 = [[pixel(c[k], c[4], c[5]) for k in range(4)] for c in self.cb2]  # TL TR BL BR
        self.vq4 = []
        for c in self.cb4:
            cell = [None] * 16
            for q in range(4):
                qx, qy = (q & 1) * 2, (q >> 1) * 2
                for k in range(4):
                    cell[(qy + (k >> 1)) * 4 + qx + (k & 1)] = self.vq2[c[q]][k]
            self.vq4.append(cell)

    def codebook(self):
        body = b''.join(bytes(c) for c in self.cb2) + b''.join(bytes(c) for c in self.cb4)
        return chunk(CODEBOOK, (self.n2 << 8) | self.n4, body)

    def put(self, dst, x, y, side, px):
        for r in range(side):
            for c in range(side):
                o = ((y + r) * self.w + x + c) * 4
                dst[o:o + 4] = px(r, c)

    def motion(self, dst, prev, x, y, side, m, mx, my):
        scale = 2 if self.w == self.h * 4 else 1
        dx, dy = ((m >> 4) + mx - 8) * scale, ((m & 15) + my - 8) * scale
        sx = min(max(x - dx, 0), self.w - side)
        sy = min(max(y - dy, 0), self.h - side)
        rows = [bytes(prev[((sy + r) * self.w + sx) * 4:((sy + r) * self.w + sx + side) * 4]) for r in range(side)]
        for r in range(side):
            o = ((y + r) * self.w + x) * 4
            dst[o:o + side * 4] = rows[r]

    def picture(self, mx, my):
        """Encodes the next frame (every code type by block position) and applies it."""
        target = self.count & 1
        dst, prev = self.frames[target], self.frames[target ^ 1]
        out = bytearray()
        state = {'at': -1, 'left': 0}

        def code(c):
            if state['left'] == 0:
                state['at'] = len(out)
                out.extend(b'\0\0')
                state['left'] = 8
            state['left'] -= 1
            word = out[state['at']] | (out[state['at'] + 1] << 8)
            word |= c << (state['left'] * 2)
            out[state['at']], out[state['at'] + 1] = word & 0xff, word >> 8

        k = self.count
        for b, (x, y) in enumerate(self.blocks):
            kind = (b + k) % 5
            if k == 0:
                kind = 2 + b % 2  # the first frame is cells only, so that a replay is the same
            m = (b * 37 + k * 11) & 0xff
            if kind == 0:
                code(0)
            elif kind == 1:
                code(1); out.append(m)
                self.motion(dst, prev, x, y, 8, m, mx, my)
            elif kind == 2:
                c = (b + k) % self.n4
                code(2); out.append(c)
                cell = self.vq4[c]
                self.put(dst, x, y, 8, lambda r, cc: cell[(r >> 1) * 4 + (cc >> 1)])
            else:
                code(3)
                for q in range(4):
                    qx, qy = x + (q & 1) * 4, y + (q >> 1) * 4
                    sub = (q + b + kind) % 4
                    if k == 0:
                        sub = 2 + (q + b) % 2
                    if sub == 0:
                        code(0)
                    elif sub == 1:
                        mm = (m + q * 53) & 0xff
                        code(1); out.append(mm)
                        self.motion(dst, prev, qx, qy, 4, mm, mx, my)
                    elif sub == 2:
                        c = (b + q) % self.n4
                        code(2); out.append(c)
                        cell = self.vq4[c]
                        self.put(dst, qx, qy, 4, lambda r, cc: cell[r * 4 + cc])
                    else:
                        code(3)
                        cells = [(b + q * 3 + j) % self.n2 for j in range(4)]
                        out.extend(cells)
                        for j in range(4):
                            cell = self.vq2[cells[j]]
                            self.put(dst, qx + (j & 1) * 2, qy + (j >> 1) * 2, 2, lambda r, cc: cell[r * 2 + cc])
        if self.count == 0:
            self.frames[1][:] = self.frames[0]
        self.count += 1
        arg = ((mx & 0xff) << 8) | (my & 0xff)
        return chunk(QUAD_VQ, arg, bytes(out)), bytes(dst)


def dpcm_encode(targets, start):
    prev, out = start, bytearray()
    for t in targets:
        d = t - prev
        i = min(int(round(math.sqrt(abs(d)))), 127)
        b = i if d >= 0 else (128 + i if i else 0)
        out.append(b)
        prev = ((prev + DPCM[b] + 32768) & 0xffff) - 32768
    return out, prev


class Tone:
    def __init__(self, hz, stereo):
        self.hz, self.stereo, self.n = hz, stereo, 0
        self.left = self.right = 0


def sound_chunk(tone):
    count = RATE // FPS
    wave = [int(8000 * math.sin(2 * math.pi * tone.hz * (tone.n + i) / RATE)) for i in range(count)]
    tone.n += count
    if not tone.stereo:
        arg = tone.left & 0xffff
        body, tone.left = dpcm_encode(wave, tone.left)
        return chunk(SOUND_MONO, arg, bytes(body))
    # Stereo starts each channel at a multiple of 256 (the argument's bytes).
    left0, right0 = tone.left & ~0xff, tone.right & ~0xff
    arg = ((left0 >> 8) & 0xff) << 8 | ((right0 >> 8) & 0xff)
    lb, tone.left = dpcm_encode(wave, left0)
    rb, tone.right = dpcm_encode([-v for v in wave], right0)
    return chunk(SOUND_STEREO, arg, bytes(b for pair in zip(lb, rb) for b in pair))


MEANS = [(0, 0), (5, -3), (-7, 7), (127, -128), (-128, 127)]


def build(args):
    v = Video(args.width, args.height, args.seed)
    tone = Tone(args.tone, args.sound == 'stereo')
    head = struct.pack('<HIH', ROQ_ID if args.damage != 'noid' else ROQ_ID + 1, 0xffffffff, FPS)
    qw, qh = {'wide': (1024, 32), 'huge': (4096, 4096)}.get(args.damage, (args.width, args.height))
    chunks = [chunk(QUAD_INFO, 0, struct.pack('<HHHH', qw, qh, 8, 4))]
    cb = v.codebook()
    if args.damage == 'codebook':
        cb = struct.pack('<HIH', CODEBOOK, len(cb) - 8, 0) + cb[8:]
    chunks.append(cb)
    frames, pic1 = [], b''
    for k in range(args.frames):
        snd = sound_chunk(tone) if args.sound != 'none' else None
        pic, frame = v.picture(*MEANS[k % len(MEANS)])
        frames.append(frame)
        if k == 1:
            pic1 = pic
        if k == 1 and args.damage == 'oversize':
            pic = struct.pack('<HIH', QUAD_VQ, 70000, 0) + pic[8:]
        if k == 1 and args.damage == 'codes':
            body = pic[8:8 + (len(pic) - 8) // 3]
            pic = pic[:2] + struct.pack('<I', len(body)) + pic[6:8] + body
        group = ([v.codebook()] if k == 1 and args.packet else []) + ([snd] if snd else []) + [pic]
        if k == 1 and args.packet:
            chunks.append(chunk(PACKET, len(group), b''.join(group)))
        else:
            chunks.extend(group)
        if k == 0 and args.damage == 'unknown':
            chunks.append(chunk(0x1077, 0, b'\1\2\3\4'))
        if k == 0 and args.damage == 'packet':
            chunks.append(chunk(PACKET, 3, chunk(0x1012, 0, b'')))
        if k == 0 and args.damage == 'nested':
            chunks.append(chunk(PACKET, 1, chunk(PACKET, 1, chunk(0x1012, 0, b''))))
    data = head + b''.join(chunks)
    if args.damage == 'short':
        at = data.find(pic1)
        data = data[:at + 8 + (len(pic1) - 8) // 2]
    return data, frames


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('out')
    p.add_argument('--width', type=int, default=64)
    p.add_argument('--height', type=int, default=32)
    p.add_argument('--frames', type=int, default=4)
    p.add_argument('--sound', choices=['none', 'mono', 'stereo'], default='mono')
    p.add_argument('--tone', type=float, default=630)
    p.add_argument('--packet', action='store_true')
    p.add_argument('--seed', type=int, default=1)
    p.add_argument('--expect')
    p.add_argument('--damage', choices=['wide', 'huge', 'oversize', 'codebook', 'codes', 'short', 'unknown', 'noid',
                                        'packet', 'nested'])
    args = p.parse_args()
    data, frames = build(args)
    with open(args.out, 'wb') as f:
        f.write(data)
    if args.expect:
        with open(args.expect, 'wb') as f:
            f.write(b''.join(frames))
    return 0


if __name__ == '__main__':
    sys.exit(main())
