#!/usr/bin/env python3
"""demo_edit.py: lists a demo file's records and writes damaged copies (test scaffolding).

A demo is a run of records, each a little-endian 32-bit message sequence, a 32-bit length
and that many message bytes; a record of sequence -1 and length -1 ends it.

  demo_edit.py list DEMO
      one line per record: "INDEX seq SEQUENCE len LENGTH", then "end" for the end
      record, "no end record" when the file stops after a whole record, or
      "truncated in record INDEX" when it stops inside one.

  demo_edit.py damage DEMO OUT [options]
      writes a copy of DEMO to OUT, damaged as asked (options combine):
        --oversize I       record I claims 16385 bytes (above a message's 16384)
        --length I VALUE   record I claims VALUE bytes (for example -2)
        --cut I            the file ends in the middle of record I's bytes
        --no-end           the end record is left out
        --protocol P       OUT's extension becomes ".dm_P" (an unsupported protocol
                           when P is not 66, 67, 68 or 71)
"""
import argparse
import os
import struct
import sys

MAX_MSGLEN = 16384


def read_records(data):
    """(records, ending): records as [sequence, length, bytes]; ending is "end",
    "no end record" or ("truncated", index)."""
    records = []
    at = 0
    while True:
        if at == len(data):
            return records, "no end record"
        if at + 8 > len(data):
            return records, ("truncated", len(records))
        seq, length = struct.unpack_from("<ii", data, at)
        at += 8
        if length == -1:
            return records, "end"
        if length < 0 or at + length > len(data):
            return records + [[seq, length, data[at:]]], ("truncated", len(records))
        records.append([seq, length, data[at:at + length]])
        at += length


def cmd_list(args):
    with open(args.demo, "rb") as f:
        records, ending = read_records(f.read())
    for i, (seq, length, _) in enumerate(records):
        print(f"{i} seq {seq} len {length}")
    if isinstance(ending, tuple):
        print(f"truncated in record {ending[1]}")
    else:
        print(ending)


def cmd_damage(args):
    with open(args.demo, "rb") as f:
        records, ending = read_records(f.read())
    if isinstance(ending, tuple):
        sys.exit(f"demo_edit.py: {args.demo} is truncated already")

    def check(i):
        if not 0 <= i < len(records):
            sys.exit(f"demo_edit.py: no record {i} (the demo has {len(records)})")
        return i

    claimed = {}
    if args.oversize is not None:
        claimed[check(args.oversize)] = MAX_MSGLEN + 1
    if args.length is not None:
        claimed[check(args.length[0])] = args.length[1]
    cut = check(args.cut) if args.cut is not None else None

    out = bytearray()
    for i, (seq, length, body) in enumerate(records):
        out += struct.pack("<ii", seq, claimed.get(i, length))
        if i == cut:
            out += body[:len(body) // 2]
            break
        out += body
    else:
        if not args.no_end:
            out += struct.pack("<ii", -1, -1)

    path = args.out
    if args.protocol is not None:
        path = os.path.splitext(path)[0] + f".dm_{args.protocol}"
    with open(path, "wb") as f:
        f.write(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("list")
    p.add_argument("demo")
    p.set_defaults(run=cmd_list)
    p = sub.add_parser("damage")
    p.add_argument("demo")
    p.add_argument("out")
    p.add_argument("--oversize", type=int, metavar="I")
    p.add_argument("--length", type=int, nargs=2, metavar=("I", "VALUE"))
    p.add_argument("--cut", type=int, metavar="I")
    p.add_argument("--no-end", action="store_true")
    p.add_argument("--protocol", type=int, metavar="P")
    p.set_defaults(run=cmd_damage)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
