#!/usr/bin/env python3
"""yvmasm.py: the YVM assembler. Writes bytecode images (version 2 with the jump-target
segment, or version 1 with an optional ".jts" jump-target file) and ".map" symbol files
from a short assembly text, so that tests, benchmarks and sample modules need no compiler.

Usage:
  yvmasm.py --batch FILE            one run per line of FILE, each line the arguments below
  yvmasm.py SOURCE -o OUT.yvm [--version 1|2] [--jts OUT.jts] [--map OUT.map]
            [--header FIELD=VALUE]... [--poke OFFSET=BYTE]... [--truncate N] [--append HEX]

Source, one statement a line; ';' or '//' start a comment:
  .code | .data | .lit | .bss      choose the section (code first by default)
  NAME:                            a label: an instruction index in code, an address elsewhere
  proc NAME FRAME                  OP_ENTER FRAME, labelled NAME (a symbol in the .map file)
  endproc                          OP_PUSH, OP_LEAVE FRAME (the procedure's end)
  ret                              OP_LEAVE FRAME (returns the value on top)
  call NAME | syscall N            OP_CONST NAME (or -1-N), OP_CALL
  goto NAME                        OP_CONST NAME, OP_JUMP
  OPCODE [OPERAND]                 any opcode by name, with or without "OP_" (ENTER, CONST, ARG,
                                   EQ, LOAD4, ...); the operand is an integer (decimal, 0x hex,
                                   'c'), a float with an f suffix (1.5f, -0.0f, nanf, inff),
                                   or a label, optionally +/- an integer
  .target LABEL...                 jump-target list entries (the targets of computed jumps)
  .rawinsn BYTE...                 raw code bytes that count as one instruction
  .raw BYTE...                     raw code bytes that count as none
  .word V,...  .half V,...  .byte V,...  .float F,...  .string "TEXT"  (data and lit)
  .space N  .align N               zero bytes (the only statements allowed in .bss)

Data addresses start at 0 with .data, then .lit, then .bss. The engine reads a pointer of
0 in a system call as the null pointer, so a module that passes its objects to system
calls keeps address 0 free (start .data with ".word 0"). An image without data or
literals gets one zero word of data: the loader wants the data segment to start inside
the file.

Damage for tests is applied last, in this order: --header FIELD=VALUE sets a header field
(magic, instructionCount, codeOffset, codeLength, dataOffset, dataLength, litLength,
bssLength, jtrgLength); --poke OFFSET=BYTE sets a file byte (OFFSET may be "code+N");
--truncate N cuts the file to N bytes; --append HEX adds bytes. The ".jts" file holds
the CRC-32 of the final image.
"""

import argparse
import re
import struct
import sys
import zlib

OPCODES = [
    ("UNDEF", 0), ("IGNORE", 0), ("BREAK", 0), ("ENTER", 4), ("LEAVE", 4), ("CALL", 0), ("PUSH", 0),
    ("POP", 0), ("CONST", 4), ("LOCAL", 4), ("JUMP", 0), ("EQ", 4), ("NE", 4), ("LTI", 4), ("LEI", 4),
    ("GTI", 4), ("GEI", 4), ("LTU", 4), ("LEU", 4), ("GTU", 4), ("GEU", 4), ("EQF", 4), ("NEF", 4),
    ("LTF", 4), ("LEF", 4), ("GTF", 4), ("GEF", 4), ("LOAD1", 0), ("LOAD2", 0), ("LOAD4", 0),
    ("STORE1", 0), ("STORE2", 0), ("STORE4", 0), ("ARG", 1), ("BLOCK_COPY", 4), ("SEX8", 0),
    ("SEX16", 0), ("NEGI", 0), ("ADD", 0), ("SUB", 0), ("DIVI", 0), ("DIVU", 0), ("MODI", 0),
    ("MODU", 0), ("MULI", 0), ("MULU", 0), ("BAND", 0), ("BOR", 0), ("BXOR", 0), ("BCOM", 0),
    ("LSH", 0), ("RSHI", 0), ("RSHU", 0), ("NEGF", 0), ("ADDF", 0), ("SUBF", 0), ("DIVF", 0),
    ("MULF", 0), ("CVIF", 0), ("CVFI", 0),
]
OPS = {name: (num, size) for num, (name, size) in enumerate(OPCODES)}
HEADER_FIELDS = ["magic", "instructionCount", "codeOffset", "codeLength", "dataOffset", "dataLength",
                 "litLength", "bssLength", "jtrgLength"]
VM_MAGIC, VM_MAGIC_VER2 = 0x12721444, 0x12721445


class AsmError(Exception):
    pass


def strip_comment(line):
    out, quote = [], False
    i = 0
    while i < len(line):
        c = line[i]
        if c == '"':
            quote = not quote
        elif not quote and (c == ';' or line.startswith('//', i)):
            break
        elif quote and c == '\\':
            out.append(line[i:i + 2])
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out).strip()


def float_bits(value):
    return struct.unpack('<i', struct.pack('<f', value))[0]


def parse_float(text):
    t = text.lower()
    if t.endswith('f') and not t.startswith('0x'):
        t = t[:-1]
    if t in ('nan', '+nan'):
        return float('nan')
    if t in ('inf', '+inf'):
        return float('inf')
    if t == '-inf':
        return float('-inf')
    return float(t)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class Assembler:
    def __init__(self):
        self.labels = {}        # name -> (section, offset)
        self.procs = []         # (instruction index, name)
        self.sizes = {'data': 0, 'lit': 0, 'bss': 0}

    def value(self, text, line):
        text = text.strip()
        low = text.lower()
        if re.fullmatch(r'[-+]?(0x[0-9a-f]+|\d+)', low):
            return int(text, 0)
        if re.fullmatch(r'[-+]?((\d+\.\d*|\.\d+|\d+)(e[-+]?\d+)?|nan|inf)f', low):
            return float_bits(parse_float(text))
        if re.fullmatch(r"'(\\.|[^'])'", text):
            return ord(text[1:-1].encode().decode('unicode_escape'))
        m = re.fullmatch(r'([A-Za-z_.$][\w.$]*)\s*(?:([-+])\s*(0x[0-9a-fA-F]+|\d+))?', text)
        if not m:
            raise AsmError(f'line {line}: bad value {text!r}')
        if m.group(1) not in self.labels:
            raise AsmError(f'line {line}: unknown label {m.group(1)}')
        base = self.address(m.group(1))
        if m.group(2):
            off = int(m.group(3), 0)
            base = base + off if m.group(2) == '+' else base - off
        return base

    def address(self, name):
        section, off = self.labels[name]
        if section == 'code':
            return off
        if section == 'data':
            return off
        if section == 'lit':
            return self.sizes['data'] + off
        return self.sizes['data'] + self.sizes['lit'] + off

    def statements(self, source):
        for number, raw in enumerate(source.splitlines(), 1):
            line = strip_comment(raw)
            while line:
                m = re.match(r'([A-Za-z_.$][\w.$]*):\s*', line)
                if m and not line.startswith('.'):
                    yield number, 'label', m.group(1), ''
                    line = line[m.end():]
                    continue
                parts = line.split(None, 1)
                yield number, 'stmt', parts[0], parts[1] if len(parts) > 1 else ''
                break

    def assemble(self, source):
        # Pass 1: label positions; pass 2: bytes. Every statement has a fixed size.
        for pass_no in (1, 2):
            section = 'code'
            count = 0
            code = bytearray()
            segs = {'data': bytearray(), 'lit': bytearray()}
            bss = 0
            frame = None
            targets = []

            def emit(op, operand=None, line=0):
                nonlocal count
                num, size = OPS[op]
                code.append(num)
                if size == 4:
                    code.extend(struct.pack('<i', wrap32(operand if pass_no == 2 else 0)))
                elif size == 1:
                    v = operand if pass_no == 2 else 0
                    if not 0 <= v <= 255:
                        raise AsmError(f'line {line}: operand {v} does not fit a byte')
                    code.append(v)
                count += 1

            def seg_offset():
                return bss if section == 'bss' else len(segs[section])

            for line, kind, word, rest in self.statements(source):
                if kind == 'label':
                    where = count if section == 'code' else seg_offset()
                    if pass_no == 1:
                        if word in self.labels:
                            raise AsmError(f'line {line}: label {word} defined twice')
                        self.labels[word] = (section, where)
                    continue
                w = word.lower()
                args = [a.strip() for a in rest.split(',')] if rest.strip() else []
                val = (lambda t: self.value(t, line)) if pass_no == 2 else (lambda t: 0)
                if w in ('.code', '.data', '.lit', '.bss'):
                    section = w[1:]
                    continue
                if section != 'code' and not w.startswith('.'):
                    raise AsmError(f'line {line}: instruction {word} outside .code')
                if w == 'proc':
                    name, size = rest.split()
                    frame = int(size, 0)
                    if pass_no == 1:
                        if name in self.labels:
                            raise AsmError(f'line {line}: label {name} defined twice')
                        self.labels[name] = ('code', count)
                        self.procs.append((count, name))
                    emit('ENTER', frame, line)
                elif w == 'endproc':
                    if frame is None:
                        raise AsmError(f'line {line}: endproc outside a procedure')
                    emit('PUSH', line=line)
                    emit('LEAVE', frame, line)
                    frame = None
                elif w == 'ret':
                    if frame is None:
                        raise AsmError(f'line {line}: ret outside a procedure')
                    emit('LEAVE', frame, line)
                elif w == 'call' and rest:
                    emit('CONST', val(rest), line)
                    emit('CALL', line=line)
                elif w == 'syscall':
                    emit('CONST', -1 - int(rest, 0), line)
                    emit('CALL', line=line)
                elif w == 'goto':
                    emit('CONST', val(rest), line)
                    emit('JUMP', line=line)
                elif w == '.target':
                    for a in rest.replace(',', ' ').split():
                        targets.append(val(a))
                elif w == '.rawinsn':
                    code.extend(int(b, 0) & 0xFF for b in rest.replace(',', ' ').split())
                    count += 1
                elif w == '.raw':
                    code.extend(int(b, 0) & 0xFF for b in rest.replace(',', ' ').split())
                elif w in ('.space', '.align'):
                    n = int(rest, 0)
                    pad = n if w == '.space' else (-seg_offset()) % n
                    if section == 'bss':
                        bss += pad
                    elif section == 'code':
                        raise AsmError(f'line {line}: {word} in .code')
                    else:
                        segs[section].extend(bytes(pad))
                elif w in ('.word', '.half', '.byte', '.float', '.string'):
                    if section not in segs:
                        raise AsmError(f'line {line}: {word} needs .data or .lit')
                    out = segs[section]
                    if w == '.string':
                        m = re.fullmatch(r'"((?:\\.|[^"])*)"', rest.strip())
                        if not m:
                            raise AsmError(f'line {line}: bad string')
                        out.extend(m.group(1).encode('latin-1').decode('unicode_escape').encode('latin-1') + b'\0')
                    else:
                        for a in args:
                            if w == '.float':
                                out.extend(struct.pack('<f', parse_float(a)))
                            elif w == '.word':
                                out.extend(struct.pack('<i', wrap32(val(a))))
                            elif w == '.half':
                                out.extend(struct.pack('<H', val(a) & 0xFFFF))
                            else:
                                out.extend(struct.pack('<B', val(a) & 0xFF))
                else:
                    name = word.upper()
                    if name.startswith('OP_'):
                        name = name[3:]
                    if name not in OPS:
                        raise AsmError(f'line {line}: unknown statement {word}')
                    _, size = OPS[name]
                    if size and not rest:
                        raise AsmError(f'line {line}: {word} needs an operand')
                    if not size and rest:
                        raise AsmError(f'line {line}: {word} takes no operand')
                    emit(name, val(rest) if size else None, line)
            self.sizes = {'data': len(segs['data']), 'lit': len(segs['lit']), 'bss': bss}
        self.count, self.code, self.segs, self.bss, self.targets = count, code, segs, bss, targets


def build_image(asm, version):
    header_size = 36 if version == 2 else 32
    jtrg = b''.join(struct.pack('<i', wrap32(t)) for t in asm.targets) if version == 2 else b''
    code_offset = header_size
    data_offset = code_offset + len(asm.code)
    fields = {
        'magic': VM_MAGIC_VER2 if version == 2 else VM_MAGIC,
        'instructionCount': asm.count, 'codeOffset': code_offset, 'codeLength': len(asm.code),
        'dataOffset': data_offset, 'dataLength': len(asm.segs['data']), 'litLength': len(asm.segs['lit']),
        'bssLength': asm.bss, 'jtrgLength': len(jtrg),
    }
    # The loader wants the data to start inside the file: an image without any data or
    # literals gets one zero word of data.
    if not asm.segs['data'] and not asm.segs['lit']:
        asm.segs['data'] = bytearray(4)
        fields['dataLength'] = 4
    body = bytes(asm.code) + bytes(asm.segs['data']) + bytes(asm.segs['lit']) + jtrg
    return fields, header_size, body


def pack_header(fields, header_size):
    names = HEADER_FIELDS[:header_size // 4]
    return b''.join(struct.pack('<I', fields[n] & 0xFFFFFFFF) for n in names)


def main(argv):
    ap = argparse.ArgumentParser(description='YVM assembler')
    ap.add_argument('source')
    ap.add_argument('-o', '--output', required=True)
    ap.add_argument('--version', type=int, choices=(1, 2), default=2)
    ap.add_argument('--jts')
    ap.add_argument('--map')
    ap.add_argument('--header', action='append', default=[])
    ap.add_argument('--poke', action='append', default=[])
    ap.add_argument('--truncate', type=int)
    ap.add_argument('--append')
    opts = ap.parse_args(argv)

    with open(opts.source, encoding='utf-8') as f:
        source = f.read()
    asm = Assembler()
    try:
        asm.assemble(source)
    except AsmError as e:
        print(f'{opts.source}: {e}', file=sys.stderr)
        return 1

    fields, header_size, body = build_image(asm, opts.version)
    for h in opts.header:
        name, _, v = h.partition('=')
        if name not in HEADER_FIELDS:
            print(f'unknown header field {name}', file=sys.stderr)
            return 1
        fields[name] = int(v, 0)
        if name == 'jtrgLength' and header_size == 32:
            header_size = 36
    image = bytearray(pack_header(fields, header_size) + body)
    code_start = 36 if opts.version == 2 else 32
    for p in opts.poke:
        where, _, v = p.partition('=')
        off = code_start + int(where[5:], 0) if where.startswith('code+') else int(where, 0)
        if off >= len(image):
            image.extend(bytes(off + 1 - len(image)))
        image[off] = int(v, 0) & 0xFF
    if opts.truncate is not None:
        del image[opts.truncate:]
    if opts.append:
        image.extend(bytes.fromhex(opts.append))

    with open(opts.output, 'wb') as f:
        f.write(image)
    if opts.jts:
        payload = b''.join(struct.pack('<i', wrap32(t)) for t in asm.targets)
        with open(opts.jts, 'wb') as f:
            f.write(struct.pack('<Ii', zlib.crc32(bytes(image)), len(payload)) + payload)
    if opts.map:
        with open(opts.map, 'w', encoding='utf-8') as f:
            for index, name in sorted(asm.procs):
                f.write(f'0 {index:08x} {name}\n')
            seg_no = {'data': 1, 'lit': 2, 'bss': 3}
            for name, (section, _) in sorted(asm.labels.items(), key=lambda kv: asm.address(kv[0])):
                if section != 'code':
                    f.write(f'{seg_no[section]} {asm.address(name) & 0xFFFFFFFF:08x} {name}\n')
    return 0


def batch(path):
    # Many images in one process: starting Python is the larger part of a small job.
    import shlex
    status = 0
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.strip():
                status = main(shlex.split(line)) or status
    return status


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == '--batch':
        sys.exit(batch(sys.argv[2]))
    sys.exit(main(sys.argv[1:]))
