#!/usr/bin/env python3
"""Writes an IPv4 country table ("ip4db.dat") for tests and small servers.

Usage: make_ip4db.py OUT ENTRY...

Each ENTRY is RANGE=CC, where RANGE is FIRST-LAST (dotted IPv4 addresses, both inside
the range) or ADDRESS/BITS, and CC the two-letter country code. The entries are written
in the order given: the server wants them ascending and without overlap, and refuses a
table that is not (which is how a test makes a bad one).

The file is N ranges of two big-endian addresses (first, last), then N codes of two
letters: exactly 10 * N bytes.
"""
import ipaddress
import struct
import sys


def parse_range(text):
    if "/" in text:
        net = ipaddress.IPv4Network(text, strict=False)
        return int(net.network_address), int(net.broadcast_address)
    first, sep, last = text.partition("-")
    if not sep:
        raise ValueError("expected FIRST-LAST or ADDRESS/BITS: %r" % text)
    return int(ipaddress.IPv4Address(first)), int(ipaddress.IPv4Address(last))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    ranges, codes = [], []
    for entry in argv[2:]:
        rng, sep, code = entry.rpartition("=")
        if not sep or len(code) != 2:
            sys.stderr.write("make_ip4db: bad entry %r (want RANGE=CC)\n" % entry)
            return 2
        try:
            ranges.append(parse_range(rng))
        except ValueError as e:
            sys.stderr.write("make_ip4db: %s\n" % e)
            return 2
        codes.append(code.encode("ascii"))
    with open(argv[1], "wb") as f:
        for first, last in ranges:
            f.write(struct.pack(">II", first, last))
        for code in codes:
            f.write(code)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
