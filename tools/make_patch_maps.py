#!/usr/bin/env python3
"""make_patch_maps.py: writes maps with hostile patch surfaces through make_map.py, as
seeds for the map loader's fuzz target.

    make_patch_maps.py OUTDIR

The maps: a strongly curved grid, coincident control points, collinear ones, points near
the map bounds, a mix of odd sizes in the world and an inline model, and a grid of
random points that the builder refuses. The same seed gives the same files.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_map  # noqa: E402


def grid(w, h, point, keys=""):
    pts = " ".join("%.6g %.6g %.6g" % point(i, j) for j in range(h) for i in range(w))
    return "grid %d %d %s %s\n" % (w, h, pts, keys)


def descriptions(rng):
    room = "brush -16 -16 -16 272 272 0\nregion 0 0 0 256 256 128 cluster=0 area=0\n"
    maps = {
        "curved": grid(5, 7, lambda i, j: (32 * i, 32 * j, rng.uniform(-400, 400))),
        "coincident": grid(3, 3, lambda i, j: (64, 64, 64)) + grid(3, 5, lambda i, j: (10 * (i // 2), 10 * j, 0)),
        "collinear": grid(5, 3, lambda i, j: (16 * i, 16 * i, 16 * i)) + grid(3, 3, lambda i, j: (8 * i, 8 * j, 0)),
        "bounds": grid(3, 3, lambda i, j: (65000 + 250 * i, -65500 + 10 * j, 65530 * (i % 2))),
        "mixed": "".join(grid(w, h, lambda i, j: (rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 128)),
                              "model=%d" % (k % 2))
                         for k, (w, h) in enumerate([(3, 3), (9, 3), (3, 11)])),
        # Refused: more planes than a patch may have.
        "chaos": grid(7, 7, lambda i, j: (rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 128))),
    }
    return {name: room + text for name, text in maps.items()}


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    for name, text in descriptions(random.Random(16)).items():
        with open(os.path.join(argv[1], name + ".bsp"), "wb") as f:
            f.write(bytes(make_map.Writer(make_map.parse(text)).write()))


if __name__ == "__main__":
    main(sys.argv)
