#!/usr/bin/env python3
"""make_pk3.py: writes small .pk3 (zip) archives for the file-system tests and benchmarks.

One archive:
    make_pk3.py OUT.pk3 [ENTRY | METHOD]...
      ENTRY   NAME=TEXT     an entry holding TEXT (\\n in TEXT becomes a line end)
              NAME@PATH     an entry holding the bytes of the file PATH
              NAME#SIZE     an entry of SIZE bytes of a repeating pattern
      METHOD  --store, --deflate (the default), --bzip2 (a method the engine does not read):
              applies to the entries that follow it.

Many archives (the start-up benchmark):
    make_pk3.py --bulk DIR COUNT ENTRIES
      writes DIR/pak000.pk3 ... each with ENTRIES small deflated entries under its own folder.
"""
import os
import sys
import zipfile

METHODS = {"--store": zipfile.ZIP_STORED, "--deflate": zipfile.ZIP_DEFLATED, "--bzip2": zipfile.ZIP_BZIP2}


def entry_bytes(arg):
    for sep in ("=", "@", "#"):
        if sep in arg:
            name, value = arg.split(sep, 1)
            if sep == "=":
                return name, value.replace("\\n", "\n").encode()
            if sep == "@":
                with open(value, "rb") as f:
                    return name, f.read()
            size = int(value)
            pattern = bytes(range(256))
            return name, (pattern * (size // 256 + 1))[:size]
    raise SystemExit("bad entry: " + arg)


def write_one(out, args):
    method = zipfile.ZIP_DEFLATED
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with zipfile.ZipFile(out, "w") as z:
        for arg in args:
            if arg in METHODS:
                method = METHODS[arg]
                continue
            name, data = entry_bytes(arg)
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)


def write_bulk(folder, count, entries):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with zipfile.ZipFile(os.path.join(folder, "pak%03d.pk3" % i), "w", zipfile.ZIP_DEFLATED) as z:
            for j in range(entries):
                z.writestr("data%03d/file%03d.txt" % (i, j), "archive %d entry %d\n" % (i, j))


def main(argv):
    if len(argv) >= 2 and argv[1] == "--bulk" and len(argv) == 5:
        write_bulk(argv[2], int(argv[3]), int(argv[4]))
    elif len(argv) >= 2 and not argv[1].startswith("--"):
        write_one(argv[1], argv[2:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
