#!/usr/bin/env python3
"""make_map.py: writes small map files (versions 46 and 47) for the tests, fuzz seeds and
benchmarks, from a short text description; it can also damage a good map on the way out.

    make_map.py OUT.bsp DESC [DAMAGE]...        DESC: a description file, or - for stdin

Description, one statement a line (# starts a comment; numbers may be 0x hex):
    version 46|47                       the file's version (default 47)
    brush X1 Y1 Z1 X2 Y2 Z2 [KEY=VALUE]...
                                        an axis-aligned box brush; keys: contents (default
                                        1, solid), surface (surface flags, default 0),
                                        shader (name), model (0 the world, default; N an
                                        inline model, numbered from 1 without gaps in use),
                                        detail=1 (does not cut the tree; the leaves it
                                        touches list it and its six faces)
    patch W H X1 Y1 X2 Y2 Z [KEY=VALUE]...
                                        a flat W x H control-point patch over X1..X2,
                                        Y1..Y2 at height Z (same keys as brush)
    grid W H X Y Z ... [KEY=VALUE]...   a W x H patch from its W * H control points, row
                                        after row (same keys as brush); any sizes and
                                        points are written as given
                                        Drawn things (brush, patch, grid, soup) also take
                                        lightmap=solid:R:G:B|gradient|checker (a lightmap
                                        of their own; faces map it over 0..1), fog=K, and
                                        patches lod=NAME (patches of one name share the
                                        level-of-detail sphere of their joint bounds)
    soup X Y Z X Y Z X Y Z ... [shader= lightmap= fog=]
                                        a triangle soup, three points a triangle
    face X Y Z X Y Z X Y Z [X Y Z]... [shader= lightmap= fog=]
                                        a planar face of its own (no brush): a convex
                                        polygon whose points run clockwise seen from its
                                        front; soups and faces are listed in the leaves
                                        their boxes touch
    flare X Y Z R G B [shader=]         a flare at a point with a colour (0..1), its normal
                                        up, listed by the leaves around the point
    fog X1 Y1 Z1 X2 Y2 Z2 shader=NAME [side=N]
                                        a fog volume: a box brush outside the tree and its
                                        fog record (visible side N of the brush, default 5,
                                        the top; -1 none); surfaces join it with fog=K (K
                                        counts the fog statements from 0)
    ad CELL X1 Y1 Z1 X2 Y2 Z2 X3 Y3 Z3 X4 Y4 Z4 MODEL
                                        an advertisement record (version 47)
    region X1 Y1 Z1 X2 Y2 Z2 cluster=C area=A
                                        the empty leaves inside the box get cluster C and
                                        area A; with no region at all every empty leaf gets
                                        cluster 0 and area 0; leaves inside solid brushes
                                        and outside every region get -1 and -1
    portal X1 Y1 Z1 X2 Y2 Z2            an area-portal brush (contents 0x8000); a door
                                        entity over it opens it at run time; it is not
                                        seen, so it has no draw surfaces (its brush sides
                                        keep its shader record)
    nofaces                             write no draw surfaces for the brushes (big maps);
                                        patches are still written
    vis                                 write a visibility lump: each cluster sees itself
    see C1 C2 [C3]...                   these clusters all see each other (implies vis)
    entity KEY VALUE [KEY VALUE]...     one entity (shell quoting); none: a worldspawn
    rawentities TEXT                    the entity lump's text as given (\\n: line end)

A worldspawn "gridsize" key writes a light grid over model 0's bounds (ambient 40,
directed 160,150,140, straight down).

The tree is built from the brushes' and regions' faces: every leaf is a box cell that
lies wholly inside or wholly outside each brush and region. Lumps the collision model
does not read get simple valid records (a planar face for each brush side) or stay empty.

Damage, applied in order after writing:
    --lump-ofs LUMP VALUE     set a lump's offset      --lump-len LUMP VALUE   its length
    --int LUMP RECORD WORD VALUE
                              set the int32 WORD (0-based, 4-byte words) of record
                              RECORD of LUMP (the visibility lump: RECORD 0, bytes)
    --float LUMP RECORD WORD VALUE                      the same with a float
    --version V               set the header's version
    --truncate N              keep the first N bytes
    --then OUT2               also write the undamaged map to OUT2, with the damage options
                              that follow (one run of the writer for many damaged copies)
"""
import math
import shlex
import struct
import sys

LUMP_NAMES = ["entities", "shaders", "planes", "nodes", "leafs", "leafsurfaces", "leafbrushes", "models",
              "brushes", "brushsides", "drawverts", "drawindexes", "fogs", "surfaces", "lightmaps",
              "lightgrid", "visibility", "advertisements"]
RECORD_SIZE = {1: 72, 2: 16, 3: 36, 4: 48, 5: 4, 6: 4, 7: 40, 8: 12, 9: 8, 10: 44, 11: 4, 12: 72, 13: 104,
               14: 1, 15: 1, 16: 1, 17: 128}
CONTENTS_SOLID = 0x1
CONTENTS_FOG = 0x40
PATCH_KEYS = ("contents", "surface", "shader", "model", "lightmap", "fog", "lod")
LIGHTMAP_SIZE = 128
CONTENTS_AREAPORTAL = 0x8000
INF = math.inf


def num(text):
    text = text.strip()
    if text.lower().startswith(("0x", "-0x")):
        return int(text, 16)
    value = float(text)
    return int(value) if value.is_integer() and "." not in text and "e" not in text.lower() else value


class Thing:
    """A brush or patch: its box, shader and model."""

    def __init__(self, lo, hi, contents, surface, shader, model, patch=None, points=None, keys=None):
        self.lo, self.hi = lo, hi
        self.contents, self.surface, self.shader, self.model = contents, surface, shader, model
        self.patch = patch  # (width, height) for a patch
        self.points = points  # a patch's control points, row after row; None: flat over lo..hi
        keys = keys or {}
        self.lightmap = keys.get("lightmap")  # the pattern of its own lightmap, or None
        self.fog = int(keys.get("fog", "-1"))
        self.lod = keys.get("lod")
        self.detail = keys.get("detail", "0") != "0"


class Map:
    def __init__(self):
        self.version = 47
        self.brushes = []
        self.patches = []
        self.regions = []  # (lo, hi, cluster, area)
        self.vis = False
        self.faces = True
        self.see = []
        self.entities = []
        self.raw_entities = None
        self.soups = []     # Things with points: three a triangle
        self.polys = []     # Things with points: one planar face each
        self.flares = []    # (origin, colour, shader)
        self.fogs = []      # (lo, hi, shader, visible side)
        self.ads = []       # (cell, four corners, model)


def parse_keys(words, allowed, line):
    keys = {}
    for w in words:
        if "=" not in w:
            raise SystemExit("line %d: expected KEY=VALUE, got %r" % (line, w))
        k, v = w.split("=", 1)
        if k not in allowed:
            raise SystemExit("line %d: unknown key %r" % (line, k))
        keys[k] = v
    return keys


def parse_box(words, line):
    if len(words) < 6:
        raise SystemExit("line %d: a box needs 6 numbers" % line)
    v = [float(num(w)) for w in words[:6]]
    lo, hi = v[:3], v[3:]
    if any(lo[i] >= hi[i] for i in range(3)):
        raise SystemExit("line %d: a box needs mins below maxs" % line)
    return lo, hi


def parse(text):
    m = Map()
    for n, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip() if not raw.strip().startswith("rawentities") else raw.strip()
        if not line:
            continue
        word, _, rest = line.partition(" ")
        if word == "rawentities":
            m.raw_entities = rest.replace("\\n", "\n")
            continue
        words = shlex.split(rest)
        if word == "version":
            m.version = int(words[0])
        elif word in ("brush", "portal"):
            lo, hi = parse_box(words, n)
            keys = parse_keys(words[6:], ("contents", "surface", "shader", "model", "lightmap", "fog", "detail"), n)
            contents = CONTENTS_AREAPORTAL if word == "portal" else num(keys.get("contents", "1"))
            m.brushes.append(Thing(lo, hi, contents, num(keys.get("surface", "0")), keys.get("shader"),
                                   int(keys.get("model", "0")), keys=keys))
        elif word == "patch":
            w, h = int(words[0]), int(words[1])
            x1, y1, x2, y2, z = (float(num(v)) for v in words[2:7])
            keys = parse_keys(words[7:], PATCH_KEYS, n)
            m.patches.append(Thing([x1, y1, z], [x2, y2, z], num(keys.get("contents", "1")),
                                   num(keys.get("surface", "0")), keys.get("shader"), int(keys.get("model", "0")),
                                   patch=(w, h), keys=keys))
        elif word == "grid":
            if len(words) < 2:
                raise SystemExit("line %d: grid needs W H and the points" % n)
            w, h = int(words[0]), int(words[1])
            count = 3 * w * h
            if w < 1 or h < 1 or len(words) < 2 + count:
                raise SystemExit("line %d: a %d x %d grid needs %d numbers" % (n, w, h, count))
            v = [float(num(x)) for x in words[2:2 + count]]
            points = [v[i:i + 3] for i in range(0, count, 3)]
            keys = parse_keys(words[2 + count:], PATCH_KEYS, n)
            lo = [min(p[i] for p in points) for i in range(3)]
            hi = [max(p[i] for p in points) for i in range(3)]
            m.patches.append(Thing(lo, hi, num(keys.get("contents", "1")), num(keys.get("surface", "0")),
                                   keys.get("shader"), int(keys.get("model", "0")), patch=(w, h), points=points,
                                   keys=keys))
        elif word in ("soup", "face"):
            values = [w for w in words if "=" not in w]
            keys = parse_keys([w for w in words if "=" in w], ("shader", "lightmap", "fog"), n)
            if word == "soup" and (not values or len(values) % 9):
                raise SystemExit("line %d: a soup needs three points a triangle" % n)
            if word == "face" and (len(values) < 9 or len(values) % 3):
                raise SystemExit("line %d: a face needs three points or more" % n)
            v = [float(num(x)) for x in values]
            points = [v[i:i + 3] for i in range(0, len(v), 3)]
            lo = [min(p[i] for p in points) for i in range(3)]
            hi = [max(p[i] for p in points) for i in range(3)]
            (m.soups if word == "soup" else m.polys).append(Thing(lo, hi, 0, 0, keys.get("shader"), 0, points=points,
                                                                  keys=keys))
        elif word == "flare":
            keys = parse_keys(words[6:], ("shader",), n)
            v = [float(num(x)) for x in words[:6]]
            m.flares.append((v[:3], v[3:6], keys.get("shader", "flareShader")))
        elif word == "fog":
            lo, hi = parse_box(words, n)
            keys = parse_keys(words[6:], ("shader", "side"), n)
            m.fogs.append((lo, hi, keys.get("shader", "textures/lf/fog"), int(keys.get("side", "5"))))
        elif word == "ad":
            if len(words) != 14:
                raise SystemExit("line %d: ad needs a cell, four corners and a model" % n)
            v = [float(num(x)) for x in words[1:13]]
            m.ads.append((int(words[0]), [v[i:i + 3] for i in range(0, 12, 3)], words[13]))
        elif word == "region":
            lo, hi = parse_box(words, n)
            keys = parse_keys(words[6:], ("cluster", "area"), n)
            m.regions.append((lo, hi, int(keys.get("cluster", "0")), int(keys.get("area", "0"))))
        elif word == "nofaces":
            m.faces = False
        elif word == "vis":
            m.vis = True
        elif word == "see":
            m.vis = True
            m.see.append([int(w) for w in words])
        elif word == "entity":
            if len(words) % 2:
                raise SystemExit("line %d: entity needs KEY VALUE pairs" % n)
            m.entities.append(list(zip(words[0::2], words[1::2])))
        else:
            raise SystemExit("line %d: unknown statement %r" % (n, word))
    return m


def best_split(cutters, weighed, lo, hi):
    """The split of the cell lo..hi that the tree writers take (this tool's and the box-world
    tool's): the planes at the middle, first and last coordinate, on each axis, of the
    cutters' boxes inside the cell, each costed over the weighed boxes as the larger side
    plus twice the boxes it cuts. (cost, axis, coordinate), or None when no box has a
    coordinate inside the cell. Boxes are (lo, hi) pairs."""
    best = None
    for axis in range(3):
        coords = set()
        for blo, bhi in cutters:
            for c in (blo[axis], bhi[axis]):
                if lo[axis] < c < hi[axis]:
                    coords.add(c)
        if not coords:
            continue
        coords = sorted(coords)
        for c in {coords[len(coords) // 2], coords[0], coords[-1]}:
            front = back = both = 0
            for blo, bhi in weighed:
                if blo[axis] >= c:
                    front += 1
                elif bhi[axis] <= c:
                    back += 1
                else:
                    both += 1
            cost = max(front, back) + 2 * both
            if best is None or cost < best[0]:
                best = (cost, axis, c)
    return best


class Writer:
    def __init__(self, m):
        self.m = m
        self.shaders = []   # (name, surface, contents)
        self.shader_index = {}
        self.planes = []    # (normal, dist)
        self.plane_index = {}
        self.nodes = []     # [plane, child0, child1, mins, maxs]
        self.leafs = []     # (cluster, area, mins, maxs, firstsurf, numsurf, firstbrush, numbrush)
        self.leafsurfaces = []
        self.leafbrushes = []
        self.flare_surfaces = []  # (origin, surface number): listed by the leaves around them

    def shader(self, t):
        name = t.shader or "textures/lf/c%x_s%x" % (t.contents & 0xffffffff, t.surface & 0xffffffff)
        key = (name, t.surface, t.contents)
        if key not in self.shader_index:
            self.shader_index[key] = len(self.shaders)
            self.shaders.append(key)
        return self.shader_index[key]

    def shader_named(self, name, surface=0, contents=0):
        key = (name, surface, contents)
        if key not in self.shader_index:
            self.shader_index[key] = len(self.shaders)
            self.shaders.append(key)
        return self.shader_index[key]

    def lightmap(self, t):
        """The lightmap number of a thing (its own, made on first use), or -1."""
        if not t.lightmap:
            return -1
        if not hasattr(t, "lightmap_number"):
            kind, _, arg = t.lightmap.partition(":")
            out = bytearray()
            for y in range(LIGHTMAP_SIZE):
                for x in range(LIGHTMAP_SIZE):
                    if kind == "solid":
                        rgb = [int(c) for c in arg.split(":")]
                    elif kind == "gradient":
                        rgb = [x * 2, y * 2, 128]
                    elif kind == "checker":
                        rgb = [255, 255, 255] if (x // 16 + y // 16) % 2 else [64, 64, 64]
                    else:
                        raise SystemExit("unknown lightmap %r" % t.lightmap)
                    out += bytes(rgb)
            t.lightmap_number = len(self.lightmaps)
            self.lightmaps.append(bytes(out))
        return t.lightmap_number

    def plane(self, axis, dist, negative):
        """Planes come in pairs: 2k the positive normal, 2k + 1 the same plane negated."""
        key = (axis, dist)
        if key not in self.plane_index:
            self.plane_index[key] = len(self.planes)
            n = [0.0, 0.0, 0.0]
            n[axis] = 1.0
            self.planes.append((n, dist))
            n2 = [0.0, 0.0, 0.0]
            n2[axis] = -1.0
            self.planes.append((n2, -dist))
        return self.plane_index[key] + (1 if negative else 0)

    # ---- The tree ------------------------------------------------------------------------
    def build(self):
        m = self.m
        # Detail brushes do not cut the tree: every leaf they touch lists them and their faces.
        self.world = [b for b in m.brushes if b.model == 0 and not b.detail]
        self.detail = [b for b in m.brushes if b.model == 0 and b.detail]
        self.world_patches = [p for p in m.patches if p.model == 0]
        los = [t.lo for t in self.world + self.world_patches] + [r[0] for r in m.regions]
        his = [t.hi for t in self.world + self.world_patches] + [r[1] for r in m.regions]
        if los:
            self.wlo = [min(v[i] for v in los) for i in range(3)]
            self.whi = [max(v[i] for v in his) for i in range(3)]
        else:
            self.wlo, self.whi = [0.0] * 3, [0.0] * 3
        sys.setrecursionlimit(100000)
        root = self.node(list(range(len(self.world))), list(range(len(m.regions))),
                         list(range(len(self.world_patches))), [-INF] * 3, [INF] * 3, True)
        assert root == 0

    def pick_split(self, brushes, regions, lo, hi):
        boxes = [(self.world[b].lo, self.world[b].hi) for b in brushes]
        return best_split(boxes + [self.m.regions[r][:2] for r in regions], boxes, lo, hi)

    def clip_bounds(self, lo, hi):
        return ([int(math.floor(max(lo[i], self.wlo[i] - 1))) for i in range(3)],
                [int(math.ceil(min(hi[i], self.whi[i] + 1))) for i in range(3)])

    def node(self, brushes, regions, patches, lo, hi, root=False):
        """Returns the child code of the subtree for this cell: a node number or -1 - leaf."""
        # Splitting goes on while a brush or region lies partly in the cell; a cell that is
        # empty, or wholly inside a solid brush, is a leaf already.
        inside = [b for b in brushes if self.overlaps(self.world[b].lo, self.world[b].hi, lo, hi)]
        if any(self.world[b].contents & CONTENTS_SOLID and self.contains(self.world[b], lo, hi) for b in inside):
            inside = []
        cutting = [r for r in regions if self.overlaps(self.m.regions[r][0], self.m.regions[r][1], lo, hi)]
        split = self.pick_split(inside, cutting, lo, hi)
        if split is None and root:
            split = (0, 0, 0.0)  # the file needs one node at least
        if split is None:
            return -1 - self.leaf(brushes, regions, patches, lo, hi)
        _, axis, c = split
        index = len(self.nodes)
        nlo, nhi = self.clip_bounds(lo, hi)
        record = [self.plane(axis, c, False), 0, 0, nlo, nhi]
        self.nodes.append(record)
        flo, fhi = list(lo), list(hi)
        flo[axis] = c
        blo, bhi = list(lo), list(hi)
        bhi[axis] = c
        # Lists keep what touches the closed cell: leaves list faces on their boundary.
        fb = [b for b in brushes if self.world[b].hi[axis] >= c]
        bb = [b for b in brushes if self.world[b].lo[axis] <= c]
        fr = [r for r in regions if self.m.regions[r][1][axis] >= c]
        br = [r for r in regions if self.m.regions[r][0][axis] <= c]
        fp = [p for p in patches if self.world_patches[p].hi[axis] >= c]
        bp = [p for p in patches if self.world_patches[p].lo[axis] <= c]
        record[1] = self.node(fb, fr, fp, flo, fhi)
        record[2] = self.node(bb, br, bp, blo, bhi)
        return index

    @staticmethod
    def contains(t, lo, hi):
        return all(t.lo[i] <= lo[i] and t.hi[i] >= hi[i] for i in range(3))

    @staticmethod
    def undrawn(t):
        """An area-portal brush: it splits areas for visibility and sound but is not seen."""
        return t.patch is None and bool(t.contents & CONTENTS_AREAPORTAL)

    @staticmethod
    def overlaps(tlo, thi, lo, hi):
        return all(tlo[i] < hi[i] and thi[i] > lo[i] for i in range(3))

    def leaf(self, brushes, regions, patches, lo, hi):
        inside = [b for b in brushes if self.overlaps(self.world[b].lo, self.world[b].hi, lo, hi)]
        solid = any(self.world[b].contents & CONTENTS_SOLID and self.contains(self.world[b], lo, hi) for b in inside)
        cluster = area = -1
        if not solid:
            if not self.m.regions:
                cluster = area = 0
            for r in regions:
                rlo, rhi, rc, ra = self.m.regions[r]
                if all(rlo[i] <= lo[i] and rhi[i] >= hi[i] for i in range(3)):
                    cluster, area = rc, ra
                    break
        first_brush = len(self.leafbrushes)
        self.leafbrushes.extend(self.brush_number[id(self.world[b])] for b in inside)
        touched = [t for t in self.detail if all(t.lo[i] <= hi[i] and t.hi[i] >= lo[i] for i in range(3))]
        self.leafbrushes.extend(self.brush_number[id(t)] for t in touched)
        first_surface = len(self.leafsurfaces)
        if not solid and self.m.faces:
            for t in touched:
                if not self.undrawn(t):
                    self.leafsurfaces.extend(self.face_number[id(t)] + k for k in range(6))
            # The faces on the cell's boundary that look into it.
            for b in brushes:
                t = self.world[b]
                if self.undrawn(t):
                    continue
                for axis in range(3):
                    for side, coord, cell in ((1, t.hi[axis], lo[axis]), (0, t.lo[axis], hi[axis])):
                        if coord != cell:
                            continue
                        others = [i for i in range(3) if i != axis]
                        if all(t.lo[i] < hi[i] and t.hi[i] > lo[i] for i in others):
                            self.leafsurfaces.append(self.face_number[id(t)] + 2 * axis + side)
        if not solid:
            for origin, number in self.flare_surfaces:
                if all(lo[i] <= origin[i] <= hi[i] for i in range(3)):
                    self.leafsurfaces.append(number)
            # Patches, soups and faces of their own are listed with or without the brushes' faces.
            for p in patches:
                t = self.world_patches[p]
                if all(t.lo[i] <= hi[i] and t.hi[i] >= lo[i] for i in range(3)):
                    self.leafsurfaces.append(self.face_number[id(t)])
            for t in self.m.soups + self.m.polys:
                if all(t.lo[i] <= hi[i] and t.hi[i] >= lo[i] for i in range(3)):
                    self.leafsurfaces.append(self.face_number[id(t)])
        index = len(self.leafs)
        llo, lhi = self.clip_bounds(lo, hi)
        self.leafs.append((cluster, area, llo, lhi, first_surface, len(self.leafsurfaces) - first_surface,
                           first_brush, len(inside)))
        return index

    # ---- The file ------------------------------------------------------------------------
    def write(self):
        m = self.m
        models = max([t.model for t in m.brushes + m.patches] + [0]) + 1
        ordered = sorted(m.brushes, key=lambda t: t.model)
        ordered_patches = sorted(m.patches, key=lambda t: t.model)
        self.brush_number = {id(t): i for i, t in enumerate(ordered)}

        # Surfaces: six planar faces per brush in side order, then the patches, by model;
        # model 0 then has the triangle soups and the flares.
        surfaces, verts, indexes = [], [], []
        self.lightmaps = []
        self.face_number = {}
        self.lod_bounds = {}
        for t in m.patches:
            if t.lod is not None:
                glo, ghi = self.lod_bounds.get(t.lod, (t.lo, t.hi))
                self.lod_bounds[t.lod] = ([min(glo[i], t.lo[i]) for i in range(3)],
                                          [max(ghi[i], t.hi[i]) for i in range(3)])
        model_surfaces = [[] for _ in range(models)]
        for t in sorted(ordered + ordered_patches, key=lambda t: (t.model, t.patch is not None)):
            if self.undrawn(t):
                self.shader(t)  # its record where its faces would have put it
                continue
            self.face_number[id(t)] = len(surfaces)
            if t.patch:
                model_surfaces[t.model].append(len(surfaces))
                surfaces.append(self.patch_surface(t, verts))
                continue
            if not self.m.faces:
                continue
            for axis in range(3):
                for side in (0, 1):  # surface 2 * axis + side of the brush
                    model_surfaces[t.model].append(len(surfaces))
                    surfaces.append(self.face_surface(t, axis, side, verts, indexes))
        # Model 0's range must stay whole: its soups and flares go before model 1's surfaces.
        extra, extra_things = [], []
        for t in m.soups:
            extra_things.append(t)
            extra.append(self.soup_surface(t, verts, indexes))
        for t in m.polys:
            extra_things.append(t)
            extra.append(self.poly_surface(t, verts, indexes))
        for origin, color, shader in m.flares:
            extra.append(struct.pack("<12i3f9f2i", self.shader_named(shader), -1, 4, 0, 0, 0, 0, -1, 0, 0, 0, 0,
                                     *origin, *color, 0, 0, 0, 0, 0, 1, 0, 0))
        if extra:
            at = model_surfaces[0][-1] + 1 if model_surfaces[0] else 0
            shift = len(extra)
            surfaces[at:at] = extra
            for k in range(1, models):
                model_surfaces[k] = [i + shift for i in model_surfaces[k]]
            for key in self.face_number:
                if self.face_number[key] >= at:
                    self.face_number[key] += shift
            model_surfaces[0].extend(range(at, at + shift))
            for k, t in enumerate(extra_things):
                self.face_number[id(t)] = at + k
            first_flare = at + len(extra_things)
            self.flare_surfaces = [(f[0], first_flare + k) for k, f in enumerate(m.flares)]
        self.build()

        brushes, sides = [], []
        for t in ordered:
            first = len(sides)
            for axis in range(3):
                sides.append((self.plane(axis, t.lo[axis], True), self.shader(t)))
                sides.append((self.plane(axis, t.hi[axis], False), self.shader(t)))
            brushes.append((first, 6, self.shader(t)))
        for t in ordered_patches:
            self.shader(t)
        # Fog volumes: brushes after the others, left out of the tree.
        fogs = []
        for lo, hi, shader, side in m.fogs:
            first = len(sides)
            number = self.shader_named(shader, 0, CONTENTS_FOG)
            for axis in range(3):
                sides.append((self.plane(axis, lo[axis], True), number))
                sides.append((self.plane(axis, hi[axis], False), number))
            fogs.append(struct.pack("<64sii", shader.encode()[:63], len(brushes), side))
            brushes.append((first, 6, number))

        model_records = []
        for k in range(models):
            bs = [i for i, t in enumerate(ordered) if t.model == k]
            things = [t for t in ordered + ordered_patches if t.model == k]
            if things:
                mlo = [min(t.lo[i] for t in things) for i in range(3)]
                mhi = [max(t.hi[i] for t in things) for i in range(3)]
            else:
                mlo, mhi = [0.0] * 3, [0.0] * 3
            ss = model_surfaces[k]
            model_records.append((mlo, mhi, ss[0] if ss else 0, len(ss), bs[0] if bs else 0, len(bs)))

        if not self.shaders:  # the loader wants one at least
            self.shaders.append(("textures/lf/none", 0, 0))
        lumps = [b""] * 18
        lumps[0] = self.entity_text().encode() + b"\0"
        lumps[1] = b"".join(struct.pack("<64sii", n.encode()[:63], s, c) for n, s, c in self.shaders)
        lumps[2] = b"".join(struct.pack("<4f", n[0], n[1], n[2], d) for n, d in self.planes)
        lumps[3] = b"".join(struct.pack("<3i3i3i", p, c0, c1, *lo, *hi) for p, c0, c1, lo, hi in self.nodes)
        lumps[4] = b"".join(struct.pack("<2i3i3i4i", c, a, *lo, *hi, fs, ns, fb, nb)
                            for c, a, lo, hi, fs, ns, fb, nb in self.leafs)
        lumps[5] = struct.pack("<%di" % len(self.leafsurfaces), *self.leafsurfaces)
        lumps[6] = struct.pack("<%di" % len(self.leafbrushes), *self.leafbrushes)
        lumps[7] = b"".join(struct.pack("<3f3f4i", *lo, *hi, fs, ns, fb, nb) for lo, hi, fs, ns, fb, nb in model_records)
        lumps[8] = b"".join(struct.pack("<3i", *b) for b in brushes)
        lumps[9] = b"".join(struct.pack("<2i", *s) for s in sides)
        lumps[10] = b"".join(verts)
        lumps[11] = struct.pack("<%di" % len(indexes), *indexes)
        lumps[12] = b"".join(fogs)
        lumps[13] = b"".join(surfaces)
        lumps[14] = b"".join(self.lightmaps)
        lumps[15] = self.light_grid(model_records[0])
        lumps[16] = self.visibility()
        lumps[17] = b"".join(struct.pack("<i3f12f64s", cell, 0.0, 0.0, 1.0, *[c for p in rect for c in p],
                                         model.encode()[:63]) for cell, rect, model in m.ads)
        count = 17 if m.version == 46 else 18
        header_size = 8 + 8 * count
        out = bytearray(header_size)
        struct.pack_into("<4si", out, 0, b"TBSP", m.version)
        for i in range(count):
            while len(out) % 4:
                out.append(0)
            struct.pack_into("<2i", out, 8 + 8 * i, len(out), len(lumps[i]))
            out += lumps[i]
        return out

    def face_surface(self, t, axis, side, verts, indexes):
        """A planar quad on one side of the brush, its normal looking out."""
        first = len(verts)
        normal = [0.0, 0.0, 0.0]
        normal[axis] = 1.0 if side else -1.0
        coord = t.hi[axis] if side else t.lo[axis]
        u, v = [i for i in range(3) if i != axis]
        corners = []
        for cu, cv in ((t.lo[u], t.lo[v]), (t.hi[u], t.lo[v]), (t.hi[u], t.hi[v]), (t.lo[u], t.hi[v])):
            p = [0.0, 0.0, 0.0]
            p[axis], p[u], p[v] = coord, cu, cv
            corners.append(p)
        lm_corners = ((0, 0), (1, 0), (1, 1), (0, 1))
        for p, (ls, lt) in zip(corners, lm_corners):
            verts.append(struct.pack("<3f2f2f3f4B", *p, p[u] / 64, p[v] / 64, ls, lt, *normal, 255, 255, 255, 255))
        first_index = len(indexes)
        # Clockwise as seen from the side the normal faces (the renderer's front faces): the
        # corners run counter-clockwise about +axis when (u, v, axis) is a cyclic order.
        counter_clockwise = (axis != 1) == bool(side)
        order = (0, 2, 1, 0, 3, 2) if counter_clockwise else (0, 1, 2, 0, 2, 3)
        indexes.extend(order)
        lmvecs = [0.0] * 6 + normal
        return struct.pack("<12i3f9f2i", self.shader(t), t.fog, 1, first, 4, first_index, 6, self.lightmap(t), 0, 0,
                           0, 0, *corners[0], *lmvecs, 0, 0)

    def soup_surface(self, t, verts, indexes):
        first, first_index = len(verts), len(indexes)
        for k, p in enumerate(t.points):
            verts.append(struct.pack("<3f2f2f3f4B", *p, p[0] / 64, p[1] / 64, (k % 3) / 2, (k % 3 == 2) * 1.0,
                                     0, 0, 1, 255, 255, 255, 255))
        indexes.extend(range(len(t.points)))
        return struct.pack("<12i3f9f2i", self.shader(t), t.fog, 3, first, len(t.points), first_index, len(t.points),
                           self.lightmap(t), 0, 0, 0, 0, *t.lo, *t.lo, *t.hi, 0, 0, 1, 0, 0)

    def poly_surface(self, t, verts, indexes):
        """A planar face of its own: a fan over its points, the normal from the first three."""
        p0, p1, p2 = t.points[0], t.points[1], t.points[2]
        a = [p2[i] - p0[i] for i in range(3)]
        b = [p1[i] - p0[i] for i in range(3)]
        normal = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
        length = math.sqrt(sum(c * c for c in normal))
        if length == 0:
            raise SystemExit("a face's first three points lie on one line")
        normal = [c / length for c in normal]
        axis = max(range(3), key=lambda i: abs(normal[i]))
        u, v = [i for i in range(3) if i != axis]
        first, first_index = len(verts), len(indexes)
        for p in t.points:
            ls = (p[u] - t.lo[u]) / (t.hi[u] - t.lo[u]) if t.hi[u] > t.lo[u] else 0
            lt = (p[v] - t.lo[v]) / (t.hi[v] - t.lo[v]) if t.hi[v] > t.lo[v] else 0
            verts.append(struct.pack("<3f2f2f3f4B", *p, p[u] / 64, p[v] / 64, ls, lt, *normal, 255, 255, 255, 255))
        for k in range(1, len(t.points) - 1):
            indexes.extend((0, k, k + 1))
        lmvecs = [0.0] * 6 + normal
        return struct.pack("<12i3f9f2i", self.shader(t), t.fog, 1, first, len(t.points), first_index,
                           3 * (len(t.points) - 2), self.lightmap(t), 0, 0, 0, 0, *t.points[0], *lmvecs, 0, 0)

    def light_grid(self, model):
        size = None
        for e in ([] if self.m.raw_entities is not None else self.m.entities[:1]):
            for k, v in e:
                if k.lower() == "gridsize":
                    size = [float(x) for x in v.split()]
        if not size or len(size) != 3 or min(size) <= 0:
            return b""
        mlo, mhi = model[0], model[1]
        bounds = []
        for i in range(3):
            origin = size[i] * math.ceil(mlo[i] / size[i])
            top = size[i] * math.floor(mhi[i] / size[i])
            bounds.append(int((top - origin) / size[i] + 1))
        return struct.pack("<8B", 40, 40, 40, 160, 150, 140, 0, 0) * (bounds[0] * bounds[1] * bounds[2])

    def patch_surface(self, t, verts):
        w, h = t.patch
        first = len(verts)
        for j in range(h):
            for i in range(w):
                if t.points:
                    x, y, z = t.points[j * w + i]
                else:
                    x = t.lo[0] + (t.hi[0] - t.lo[0]) * (i / (w - 1) if w > 1 else 0)
                    y = t.lo[1] + (t.hi[1] - t.lo[1]) * (j / (h - 1) if h > 1 else 0)
                    z = t.lo[2]
                ls = i / (w - 1) if w > 1 else 0
                lt = j / (h - 1) if h > 1 else 0
                verts.append(struct.pack("<3f2f2f3f4B", x, y, z, i, j, ls, lt, 0, 0, 1, 255, 255, 255, 255))
        glo, ghi = self.lod_bounds.get(t.lod, (t.lo, t.hi))
        lmvecs = list(glo) + list(ghi) + [0.0, 0.0, 1.0]
        return struct.pack("<12i3f9f2i", self.shader(t), t.fog, 2, first, w * h, 0, 0, self.lightmap(t), 0, 0, 0, 0,
                           *t.lo, *lmvecs, w, h)

    def entity_text(self):
        m = self.m
        if m.raw_entities is not None:
            return m.raw_entities
        ents = m.entities or [[("classname", "worldspawn")]]
        return "".join("{\n" + "".join('"%s" "%s"\n' % kv for kv in e) + "}\n" for e in ents)

    def visibility(self):
        m = self.m
        if not m.vis:
            return b""
        clusters = max([r[2] for r in m.regions] + [c for s in m.see for c in s] + [0]) + 1
        row_bytes = (clusters + 7) // 8
        rows = [bytearray(row_bytes) for _ in range(clusters)]
        for c in range(clusters):
            rows[c][c >> 3] |= 1 << (c & 7)
        for group in m.see:
            for a in group:
                for b in group:
                    rows[a][b >> 3] |= 1 << (b & 7)
        return struct.pack("<2i", clusters, row_bytes) + b"".join(rows)


def damage(data, args):
    i = 0
    while i < len(args):
        opt = args[i]

        def lump_entry(n):
            return 8 + 8 * int(n)

        if opt in ("--lump-ofs", "--lump-len"):
            n, value = args[i + 1], int(num(args[i + 2]))
            struct.pack_into("<i", data, lump_entry(n) + (0 if opt == "--lump-ofs" else 4), value)
            i += 3
        elif opt in ("--int", "--float"):
            lump, record, word, value = int(args[i + 1]), int(args[i + 2]), int(args[i + 3]), num(args[i + 4])
            ofs = struct.unpack_from("<i", data, lump_entry(lump))[0]
            pos = ofs + record * RECORD_SIZE.get(lump, 1) + 4 * word
            struct.pack_into("<i" if opt == "--int" else "<f", data, pos, int(value) if opt == "--int" else value)
            i += 5
        elif opt == "--version":
            struct.pack_into("<i", data, 4, int(args[i + 1]))
            i += 2
        elif opt == "--truncate":
            del data[int(args[i + 1]):]
            i += 2
        else:
            raise SystemExit("unknown damage option %r" % opt)
    return data


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    out, desc = argv[1], argv[2]
    text = sys.stdin.read() if desc == "-" else open(desc).read()
    good = bytes(Writer(parse(text)).write())
    outputs, rest = [[out, []]], argv[3:]
    for i, arg in enumerate(rest):
        if arg == "--then" and i + 1 < len(rest):
            outputs.append([rest[i + 1], None])
        elif outputs[-1][1] is None:
            outputs[-1][1] = []
        else:
            outputs[-1][1].append(arg)
    for path, options in outputs:
        with open(path, "wb") as f:
            f.write(damage(bytearray(good), options or []))


if __name__ == "__main__":
    main(sys.argv)
