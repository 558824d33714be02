#!/usr/bin/env python3
"""make_nav.py: a box-world tool. From one description it writes a map (through the map
writer, tools/make_map.py) and the matching navigation file, for the sample game, the tests,
the fuzz seeds and the benchmarks; it can also damage the navigation file on the way out.

    make_nav.py OUT.bsp OUT.aas DESC [OPTION]... [DAMAGE]...
    make_nav.py OUT.bsp OUT.aas --rooms NX NY [OPTION]... [DAMAGE]...

DESC is a description file, or - for stdin. --rooms writes a generated world instead: a
grid of NX x NY rooms joined by doorways, with floors at three heights so that the
doorways are steps (for benchmarks and fuzz seeds; the map has no draw surfaces).

Description: every statement of the map writer (run make_map.py alone for them: brush,
portal, region, see, entity, ...), passed to it unchanged, and these of its own, one a line
(# starts a comment). Boxes are X1 Y1 Z1 X2 Y2 Z2. Each mover and trigger takes the next
inline model number after those the map statements use, in statement order; the entities
of these statements follow the map statements' entities (a worldspawn is put first when
there is none).
    liquid BOX [water|slime|lava]       a liquid brush (default water)
    ladder BOX [top]                    a solid brush whose sides carry the ladder surface
                                        (with top: its top too, a floor a ladder reaches)
    plat BOX [KEY VALUE]...             a func_plat mover (an inline model and its entity)
    bobbing BOX [KEY VALUE]...          a func_bobbing mover
    teleporter BOX TARGET [KEY VALUE]...
                                        a trigger_teleport box that sends to TARGET (- for
                                        none); a classname key gives another class (such
                                        as trigger_multiple aiming at a target_teleporter)
    jumppad BOX TARGET [KEY VALUE]...   a trigger_push box that aims at TARGET (- for none)
    destination NAME X Y Z [ANGLE]      a misc_teleporter_dest with targetname NAME
    target NAME X Y Z                   a target_position with targetname NAME
    item CLASSNAME X Y Z [KEY VALUE]... an item entity
    reach A B TYPE TIME [SX SY SZ EX EY EZ] [face=F] [edge=E]
                                        a reachability from area A to area B; an area is its
                                        number or a point X,Y,Z in it; TYPE a number (0x hex,
                                        bits 24 and 25: not for team 1, 2) or walk, crouch,
                                        barrierjump, jump, ladder, walkoffledge, swim,
                                        waterjump, teleport, elevator, rocketjump, bfgjump,
                                        grapple, jumppad, bobbing; TIME in hundredths of a
                                        second; start and end default to the areas' centres
                                        (or the points given for them)
    noclusters                          write no clusters even with reach lines

The navigation space is where a standing or crouching player's origin can be: outside the
world's solid brushes (contents solid or player clip, model 0) grown by the standing box
(-15 -15 -24 .. 15 15 32) and the crouching box (.. 15 15 8). An axis-split tree cuts it on
the grown brushes' coordinates, and on those of the liquids, of the trigger boxes (grown by
the standing box) and of the area-portal brushes, into box cells; the tree is the node lump
(node 1 the root, split planes facing +x, +y or +z, a point on a plane going back). A cell
inside a crouch-grown brush is solid; the empty cells that connect, face to face, to the
origin of a spawn point (info_player_*) or an item (item_*, weapon_*, ammo_*, holdable_*,
or an item statement) become the areas, numbered in tree order from 1; the others count
as solid. An area's presence type is 6 (standing and crouching), or 4 where only a
crouching box fits; its contents get water, slime or lava inside a liquid, teleporter or
jump pad inside a trigger box, and view portal inside an area-portal brush; its flags get
grounded when it has a ground face, ladder when it has a ladder face, liquid in a liquid.
Spawn points and items must lie in free space.

Faces are the rectangles where two areas, or an area and solid, meet. A face's plane
normal points into its front area (the area itself when the other side is solid), its
edges run clockwise seen from that side, and an area lists a face with + when it is the
face's front area and - otherwise. Solid faces have the solid flag; those under an area
the ground flag, the sides of ladder brushes (and the tops of those marked top) the ladder
flag. Vertexes and edges are
shared; planes come in pairs (2k facing +axis, 2k + 1 the other way, type = the axis).
Record 0 of the edges, faces, areas, settings, reachabilities, nodes, portals and
clusters is a placeholder. The bounding box lump holds the standing and crouching boxes.

Reachabilities and clusters are left empty unless reach lines give them. With reach lines
the areas are also clustered: the view-portal areas are the portals, and each cluster is
flooded from its first area with reachabilities through reachabilities in both directions,
without passing a portal; a portal must end between exactly two clusters. Cluster areas
are numbered: the cluster's areas with reachabilities, its portals with reachabilities,
its areas without, its portals without.

The header's map checksum is the one the server computes for the map written (the
folded MD4 of its bytes, as sv_mapChecksum shows it).

Options:
    --v5                write version 5 with the scrambled header (default: version 4)
    --list              print every area: number, box, presence type, contents, flags
    --info              print the counts of areas, faces, nodes and reachabilities
    --reverse-lumps     store the lumps in reverse order behind the header

Damage, applied in order to the navigation file after writing (the header unscrambled; a
version-5 header is scrambled after them):
    --lump-ofs LUMP VALUE     set a lump's offset      --lump-len LUMP VALUE   its length
    --int LUMP RECORD WORD VALUE
                              set the int32 WORD (0-based, 4-byte words) of record
                              RECORD of LUMP
    --float LUMP RECORD WORD VALUE                      the same with a float
    --header WORD VALUE       set header word WORD (0 ident, 1 version, 2 checksum)
    --truncate N              keep the first N bytes
    --then OUT2               also write the undamaged navigation file to OUT2, with the
                              damage options that follow
Lumps: 0 bounding boxes, 1 vertexes, 2 planes, 3 edges, 4 edge index, 5 faces, 6 face
index, 7 areas, 8 area settings, 9 reachabilities, 10 nodes, 11 portals, 12 portal index,
13 clusters.

The output depends only on the description and the options.
"""
import os
import shlex
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_map  # noqa: E402  (the map writer beside this tool)

AAS_IDENT = b"EAAS"
# The version-5 header scramble: header byte 8 + i is combined with (i * this) & 0xff. The
# bot library's reader holds the same value (AAS_SCRAMBLE_MULTIPLIER).
SCRAMBLE_MULTIPLIER = 119
HEADER_SIZE = 124
RECORD_SIZE = [32, 12, 20, 8, 4, 24, 4, 48, 28, 44, 12, 20, 4, 16]

# Map contents and surface flags.
CONTENTS_SOLID, CONTENTS_LAVA, CONTENTS_SLIME, CONTENTS_WATER = 0x1, 0x8, 0x10, 0x20
CONTENTS_PLAYERCLIP, CONTENTS_AREAPORTAL, CONTENTS_TRIGGER = 0x10000, 0x8000, 0x40000000
SURF_LADDER = 0x8
LIQUIDS = {"water": CONTENTS_WATER, "slime": CONTENTS_SLIME, "lava": CONTENTS_LAVA}

# Navigation bits.
AREACONTENTS = {CONTENTS_WATER: 0x1, CONTENTS_LAVA: 0x2, CONTENTS_SLIME: 0x4}
AREACONTENTS_CLUSTERPORTAL, AREACONTENTS_TELEPORTER, AREACONTENTS_JUMPPAD = 0x8, 0x40, 0x80
AREACONTENTS_VIEWPORTAL = 0x200
AREA_GROUNDED, AREA_LADDER, AREA_LIQUID = 0x1, 0x2, 0x4
FACE_SOLID, FACE_LADDER, FACE_GROUND = 0x1, 0x2, 0x4
PRESENCE_NORMAL, PRESENCE_CROUCH = 2, 4
NORMAL_BOX = ((-15.0, -15.0, -24.0), (15.0, 15.0, 32.0))
CROUCH_BOX = ((-15.0, -15.0, -24.0), (15.0, 15.0, 8.0))
TRAVEL_TYPES = {"walk": 2, "crouch": 3, "barrierjump": 4, "jump": 5, "ladder": 6, "walkoffledge": 7, "swim": 8,
                "waterjump": 9, "teleport": 10, "elevator": 11, "rocketjump": 12, "bfgjump": 13, "grapple": 14,
                "jumppad": 18, "bobbing": 19}
SEED_PREFIXES = ("info_player_", "item_", "weapon_", "ammo_", "holdable_")
NAV_STATEMENTS = ("liquid", "ladder", "plat", "bobbing", "teleporter", "jumppad", "destination", "target", "item",
                  "reach", "noclusters")


def fail(text):
    raise SystemExit("make_nav.py: " + text)


# ---- The map's checksum: MD4 folded to 32 bits ---------------------------------------------

def md4_checksum(data):
    """The folded MD4 of data (the four digest words xor-ed) as a signed 32-bit number."""
    mask = 0xffffffff

    def rotl(x, s):
        return ((x << s) | (x >> (32 - s))) & mask

    msg = bytearray(data) + b"\x80"
    msg += b"\0" * ((56 - len(msg) % 64) % 64)
    msg += struct.pack("<Q", (len(data) * 8) & 0xffffffffffffffff)
    h = [0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476]
    r2 = (0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
    r3 = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
    for off in range(0, len(msg), 64):
        x = struct.unpack_from("<16I", msg, off)
        a, b, c, d = h
        for i in range(16):
            a = rotl((a + ((b & c) | (~b & d)) + x[i]) & mask, (3, 7, 11, 19)[i % 4])
            a, b, c, d = d, a, b, c
        for i in range(16):
            a = rotl((a + ((b & c) | (b & d) | (c & d)) + x[r2[i]] + 0x5A827999) & mask, (3, 5, 9, 13)[i % 4])
            a, b, c, d = d, a, b, c
        for i in range(16):
            a = rotl((a + (b ^ c ^ d) + x[r3[i]] + 0x6ED9EBA1) & mask, (3, 9, 11, 15)[i % 4])
            a, b, c, d = d, a, b, c
        h = [(v + w) & mask for v, w in zip(h, (a, b, c, d))]
    folded = h[0] ^ h[1] ^ h[2] ^ h[3]
    return folded - (1 << 32) if folded & 0x80000000 else folded


# ---- The description -----------------------------------------------------------------------------

class Nav:
    """What the navigation file needs beyond the map: the nav statements, in order."""

    def __init__(self):
        self.liquids = []      # (lo, hi, map contents)
        self.triggers = []     # (lo, hi, area contents)
        self.reaches = []      # (line, words)
        self.seeds = []        # origins
        self.ladder_tops = []  # ladder boxes whose top carries the surface too
        self.clusters = True


def point(words, line):
    try:
        return [float(make_map.num(w)) for w in words]
    except ValueError:
        fail("line %d: bad number in %r" % (line, " ".join(words)))


def key_values(words, line):
    if len(words) % 2:
        fail("line %d: expected KEY VALUE pairs" % line)
    return list(zip(words[0::2], words[1::2]))


def parse(text):
    """The map (make_map's Map with this tool's brushes and entities added) and the rest."""
    lines = text.splitlines()
    map_lines, nav_lines = [], []
    for n, raw in enumerate(lines, 1):
        word = raw.split("#", 1)[0].strip().split(" ", 1)[0]
        if word in NAV_STATEMENTS:
            nav_lines.append((n, raw.split("#", 1)[0].strip()))
            map_lines.append("")  # keeps the map writer's line numbers
        else:
            map_lines.append(raw)
    m = make_map.parse("\n".join(map_lines))
    nav = Nav()
    model = max([t.model for t in m.brushes + m.patches] + [0])
    entities = []

    def mover(lo, hi, contents, keys):
        nonlocal model
        model += 1
        m.brushes.append(make_map.Thing(lo, hi, contents, 0, None, model))
        entities.append(keys + [("model", "*%d" % model)])

    for n, line in nav_lines:
        word, _, rest = line.partition(" ")
        try:
            words = shlex.split(rest)
        except ValueError as e:
            fail("line %d: %s" % (n, e))
        if word in ("liquid", "ladder", "plat", "bobbing", "teleporter", "jumppad"):
            lo, hi = make_map.parse_box(words, n)
            extra = words[6:]
        if word == "liquid":
            kind = extra[0] if extra else "water"
            if kind not in LIQUIDS or len(extra) > 1:
                fail("line %d: liquid takes water, slime or lava" % n)
            m.brushes.append(make_map.Thing(lo, hi, LIQUIDS[kind], 0, None, 0))
            nav.liquids.append((lo, hi, LIQUIDS[kind]))
        elif word == "ladder":
            if extra not in ([], ["top"]):
                fail("line %d: ladder takes a box and optionally top" % n)
            m.brushes.append(make_map.Thing(lo, hi, CONTENTS_SOLID, SURF_LADDER, None, 0))
            if extra:
                nav.ladder_tops.append((lo, hi))
        elif word in ("plat", "bobbing"):
            mover(lo, hi, CONTENTS_SOLID, [("classname", "func_plat" if word == "plat" else "func_bobbing")] +
                  key_values(extra, n))
        elif word in ("teleporter", "jumppad"):
            if len(extra) < 1 or len(extra) % 2 != 1:
                fail("line %d: %s takes a box, a target and KEY VALUE pairs" % (n, word))
            keys = key_values(extra[1:], n)
            if not any(k == "classname" for k, _ in keys):
                keys.insert(0, ("classname", "trigger_teleport" if word == "teleporter" else "trigger_push"))
            if extra[0] != "-":
                keys.append(("target", extra[0]))
            mover(lo, hi, CONTENTS_TRIGGER, keys)
            grown = ([lo[i] - NORMAL_BOX[1][i] for i in range(3)], [hi[i] - NORMAL_BOX[0][i] for i in range(3)])
            nav.triggers.append((grown[0], grown[1],
                                 AREACONTENTS_TELEPORTER if word == "teleporter" else AREACONTENTS_JUMPPAD))
        elif word in ("destination", "target"):
            if len(words) < 4 or len(words) > (5 if word == "destination" else 4):
                fail("line %d: %s takes NAME X Y Z%s" % (n, word, " [ANGLE]" if word == "destination" else ""))
            point(words[1:4], n)
            keys = [("classname", "misc_teleporter_dest" if word == "destination" else "target_position"),
                    ("targetname", words[0]), ("origin", " ".join(words[1:4]))]
            if len(words) == 5:
                keys.append(("angle", words[4]))
            entities.append(keys)
        elif word == "item":
            if len(words) < 4:
                fail("line %d: item takes CLASSNAME X Y Z" % n)
            nav.seeds.append(point(words[1:4], n))
            entities.append([("classname", words[0]), ("origin", " ".join(words[1:4]))] + key_values(words[4:], n))
        elif word == "reach":
            nav.reaches.append((n, words))
        elif word == "noclusters":
            nav.clusters = False
    if entities:
        if m.raw_entities is not None:
            fail("rawentities does not mix with statements that add entities")
        if not m.entities:
            m.entities.append([("classname", "worldspawn")])
        m.entities.extend(entities)
    nav.seeds = map_seeds(m) + nav.seeds
    return m, nav


def map_seeds(m):
    """The origins of the spawn points and items among the map statements' entities."""
    ents = m.entities
    if m.raw_entities is not None:
        ents = []
        try:
            tokens = shlex.split(m.raw_entities.replace("{", " { ").replace("}", " } "))
        except ValueError:
            tokens = []
        current = None
        for t in tokens:
            if t == "{":
                current = []
            elif t == "}":
                if current is not None:
                    ents.append(list(zip(current[0::2], current[1::2])))
                current = None
            elif current is not None:
                current.append(t)
    seeds = []
    for e in ents:
        keys = dict(e)
        if keys.get("classname", "").startswith(SEED_PREFIXES) and "origin" in keys:
            try:
                o = [float(v) for v in keys["origin"].split()]
            except ValueError:
                continue
            if len(o) == 3:
                seeds.append(o)
    return seeds


def rooms_description(nx, ny):
    """A grid of nx x ny rooms 256 units wide, walls 16 thick, ceiling at 160, floors at 0,
    8 or 16, each wall between two rooms with a 64-wide doorway up to 112."""
    if nx < 1 or ny < 1:
        fail("--rooms needs at least one room each way")
    pitch, wall, top = 272, 16, 160
    out = ["# %d x %d rooms, generated by make_nav.py --rooms" % (nx, ny), "nofaces"]
    height = [[8 * ((i + 2 * j) % 3) for j in range(ny)] for i in range(nx)]
    for i in range(nx):
        for j in range(ny):
            out.append("brush %d %d -16 %d %d %d" % (i * pitch, j * pitch, (i + 1) * pitch + wall,
                                                      (j + 1) * pitch + wall, height[i][j]))
    out.append("brush 0 0 %d %d %d %d" % (top, nx * pitch + wall, ny * pitch + wall, top + 16))
    for axis, count, other in ((0, nx, ny), (1, ny, nx)):
        for i in range(count + 1):
            for j in range(other):
                a0, a1 = i * pitch, i * pitch + wall
                b0, b1 = j * pitch, (j + 1) * pitch + wall
                door = 0 < i < count
                pieces = [(b0, b0 + wall + 96, -16, top), (b0 + wall + 160, b1, -16, top)] if door else \
                    [(b0, b1, -16, top)]
                if door:
                    pieces.append((b0 + wall + 96, b0 + wall + 160, 112, top))
                for p0, p1, z0, z1 in pieces:
                    if axis == 0:
                        out.append("brush %d %d %d %d %d %d" % (a0, p0, z0, a1, p1, z1))
                    else:
                        out.append("brush %d %d %d %d %d %d" % (p0, a0, z0, p1, a1, z1))
    out.append("entity classname worldspawn message \"%d x %d rooms\"" % (nx, ny))
    out.append("entity classname info_player_start origin \"%d %d %d\"" % (wall + 128, wall + 128, height[0][0] + 40))
    for i in range(nx):
        for j in range(ny):
            out.append("item item_health %d %d %d" % (i * pitch + wall + 128, j * pitch + wall + 128,
                                                      height[i][j] + 40))
    return "\n".join(out) + "\n"


# ---- The navigation space ----------------------------------------------------------------------------

class Box:
    """A box the tree cuts on: a grown solid brush, a liquid, a trigger or a portal."""
    __slots__ = ("lo", "hi", "kind", "value")

    def __init__(self, lo, hi, kind, value=0):
        self.lo, self.hi, self.kind, self.value = lo, hi, kind, value


class Leaf:
    __slots__ = ("lo", "hi", "solid", "ladder", "presence", "contents", "liquid", "area")

    def __init__(self, lo, hi):
        self.lo, self.hi = lo, hi
        self.solid, self.ladder, self.presence, self.contents, self.liquid = False, 0, 0, 0, False
        self.area = 0  # its area number once kept


class Space:
    def __init__(self, m, nav):
        self.boxes = []
        for t in m.brushes:
            if t.model or not t.contents & (CONTENTS_SOLID | CONTENTS_PLAYERCLIP):
                continue
            # 1: a ladder's sides, 2: its top as well.
            ladder = (2 if (t.lo, t.hi) in nav.ladder_tops else 1) if t.surface & SURF_LADDER else 0
            for kind, box in (("normal", NORMAL_BOX), ("crouch", CROUCH_BOX)):
                self.boxes.append(Box([t.lo[i] - box[1][i] for i in range(3)], [t.hi[i] - box[0][i] for i in range(3)],
                                      kind, ladder))
        solids = list(self.boxes)
        for lo, hi, contents in nav.liquids:
            self.boxes.append(Box(lo, hi, "liquid", contents))
        for lo, hi, contents in nav.triggers:
            self.boxes.append(Box(lo, hi, "trigger", contents))
        for t in m.brushes:
            if not t.model and t.contents & CONTENTS_AREAPORTAL:
                self.boxes.append(Box(t.lo, t.hi, "portal"))
        self.nodes = []   # [axis, coordinate, front child, back child]; a child -1 - leaf is a leaf
        self.leaves = []
        if not solids:
            self.lo = self.hi = None
            return
        self.lo = [min(b.lo[i] for b in solids) for i in range(3)]
        self.hi = [max(b.hi[i] for b in solids) for i in range(3)]
        sys.setrecursionlimit(100000)
        self.root = self.split(list(range(len(self.boxes))), list(self.lo), list(self.hi))

    @staticmethod
    def overlaps(b, lo, hi):
        return all(b.lo[i] < hi[i] and b.hi[i] > lo[i] for i in range(3))

    @staticmethod
    def contains(b, lo, hi):
        return all(b.lo[i] <= lo[i] and b.hi[i] >= hi[i] for i in range(3))

    def split(self, boxes, lo, hi):
        boxes = [k for k in boxes if self.overlaps(self.boxes[k], lo, hi)]
        if any(self.boxes[k].kind == "crouch" and self.contains(self.boxes[k], lo, hi) for k in boxes):
            return -1 - self.leaf(boxes, lo, hi)
        bounds = [(self.boxes[k].lo, self.boxes[k].hi) for k in boxes]
        best = make_map.best_split(bounds, bounds, lo, hi)
        if best is None:
            return -1 - self.leaf(boxes, lo, hi)
        _, axis, c = best
        index = len(self.nodes)
        self.nodes.append([axis, c, 0, 0])
        flo, bhi = list(lo), list(hi)
        flo[axis] = c
        bhi[axis] = c
        self.nodes[index][2] = self.split(boxes, flo, hi)
        self.nodes[index][3] = self.split(boxes, lo, bhi)
        return index

    def leaf(self, boxes, lo, hi):
        leaf = Leaf(lo, hi)
        for k in boxes:  # every box here contains the cell
            b = self.boxes[k]
            if b.kind == "crouch":
                leaf.solid = True
                leaf.ladder = max(leaf.ladder, b.value)
            elif b.kind == "normal":
                leaf.presence = PRESENCE_CROUCH
            elif b.kind == "liquid":
                leaf.contents |= AREACONTENTS[b.value]
                leaf.liquid = True
            elif b.kind == "trigger":
                leaf.contents |= b.value
            else:
                leaf.contents |= AREACONTENTS_VIEWPORTAL
        if not leaf.solid and not leaf.presence:
            leaf.presence = PRESENCE_NORMAL | PRESENCE_CROUCH
        self.leaves.append(leaf)
        return len(self.leaves) - 1

    def leaf_at(self, p):
        if self.lo is None or any(p[i] < self.lo[i] or p[i] > self.hi[i] for i in range(3)):
            return None
        child = self.root
        while child >= 0:
            axis, c, front, back = self.nodes[child]
            child = front if p[axis] > c else back
        return -1 - child

    def pairs(self):
        """Every meeting of an empty leaf with another leaf, or with the world's boundary,
        as (axis, coordinate, rectangle, low-side leaf, high-side leaf); None is outside."""
        out = []
        if self.lo is None:
            return out
        for axis in range(3):
            u, v = [i for i in range(3) if i != axis]
            planes = {}
            for n, leaf in enumerate(self.leaves):
                planes.setdefault(leaf.hi[axis], ([], []))[0].append(n)
                planes.setdefault(leaf.lo[axis], ([], []))[1].append(n)
            for c in sorted(planes):
                low, high = planes[c]
                if c == self.lo[axis] or c == self.hi[axis]:
                    for n in (high if c == self.lo[axis] else low):
                        leaf = self.leaves[n]
                        if not leaf.solid:
                            rect = (leaf.lo[u], leaf.hi[u], leaf.lo[v], leaf.hi[v])
                            out.append((axis, c, rect, None, n) if c == self.lo[axis] else (axis, c, rect, n, None))
                    continue
                out.extend((axis, c, rect, a, b) for rect, a, b in self.sweep(low, high, u, v))
        return out

    def sweep(self, low, high, u, v):
        """The overlapping rectangles of the leaves below and above one plane, found along u
        with the rectangles that span the current u kept active (ties: ends before starts)."""
        events = []
        for side, leaves in ((0, low), (1, high)):
            for n in leaves:
                leaf = self.leaves[n]
                events.append((leaf.hi[u], 0, side, n))
                events.append((leaf.lo[u], 1, side, n))
        events.sort()
        active = ([], [])  # per side: the leaves whose u range spans the sweep
        found = []
        for _, start, side, n in events:
            if not start:
                active[side].remove(n)
                continue
            leaf = self.leaves[n]
            for m in active[1 - side]:
                other = self.leaves[m]
                if leaf.solid and other.solid:
                    continue
                v0, v1 = max(leaf.lo[v], other.lo[v]), min(leaf.hi[v], other.hi[v])
                if v1 <= v0:
                    continue
                u0, u1 = max(leaf.lo[u], other.lo[u]), min(leaf.hi[u], other.hi[u])
                found.append(((u0, u1, v0, v1), m if side else n, n if side else m))
            active[side].append(n)
        return found


# ---- The navigation file -----------------------------------------------------------------------------

class NavWriter:
    def __init__(self, m, nav, checksum):
        self.m, self.nav, self.checksum = m, nav, checksum
        self.space = Space(m, nav)
        self.planes = []
        self.plane_index = {}
        self.vertexes = []
        self.vertex_index = {}
        self.edges = [(0, 0)]
        self.edge_index = {}
        self.edgeindex = []
        self.faces = [(0, 0, 0, 0, 0, 0)]
        self.areas = [None]
        self.reaches = []
        self.portals, self.portalindex, self.clusters = [], [], []
        self.build()

    def plane(self, axis, c, negative=False):
        if (axis, c) not in self.plane_index:
            self.plane_index[(axis, c)] = len(self.planes)
            n = [0.0, 0.0, 0.0]
            n[axis] = 1.0
            self.planes.append((tuple(n), c, axis))
            n[axis] = -1.0
            self.planes.append((tuple(n), -c, axis))
        return self.plane_index[(axis, c)] + (1 if negative else 0)

    def vertex(self, p):
        p = tuple(p)
        if p not in self.vertex_index:
            self.vertex_index[p] = len(self.vertexes)
            self.vertexes.append(p)
        return self.vertex_index[p]

    def edge(self, a, b):
        key = (min(a, b), max(a, b))
        if key not in self.edge_index:
            self.edge_index[key] = len(self.edges)
            self.edges.append((a, b))
        e = self.edge_index[key]
        return e if self.edges[e][0] == a else -e

    def build(self):
        space = self.space
        pairs = space.pairs()
        # Keep the empty leaves that connect to a seed, face to face.
        neighbours = {}
        for _, _, _, a, b in pairs:
            if a is not None and b is not None and not space.leaves[a].solid and not space.leaves[b].solid:
                neighbours.setdefault(a, []).append(b)
                neighbours.setdefault(b, []).append(a)
        kept = set()
        for seed in self.nav.seeds:
            n = space.leaf_at(seed)
            if n is None:
                fail("spawn point or item at %s lies outside the world" % " ".join("%g" % x for x in seed))
            if space.leaves[n].solid:
                fail("spawn point or item at %s lies in solid" % " ".join("%g" % x for x in seed))
            stack = [n]
            while stack:
                n = stack.pop()
                if n in kept:
                    continue
                kept.add(n)
                stack.extend(neighbours.get(n, ()))
        self.area_leaves = [n for n in range(len(space.leaves)) if n in kept]
        for number, n in enumerate(self.area_leaves, 1):
            space.leaves[n].area = number

        area_faces = {n: [] for n in self.area_leaves}
        flags = {n: 0 for n in self.area_leaves}
        for axis, c, (u0, u1, v0, v1), low, high in pairs:
            lowleaf = space.leaves[low] if low is not None else None
            highleaf = space.leaves[high] if high is not None else None
            low_area = lowleaf.area if lowleaf is not None and not lowleaf.solid else 0
            high_area = highleaf.area if highleaf is not None and not highleaf.solid else 0
            if not low_area and not high_area:
                continue
            if low_area and high_area:
                front, back, planenum, faceflags = high_area, low_area, self.plane(axis, c), 0
            elif high_area:  # solid below: the normal looks up into the area
                front, back, planenum = high_area, 0, self.plane(axis, c)
                faceflags = FACE_SOLID | (FACE_GROUND if axis == 2 else 0)
                if lowleaf is not None and lowleaf.ladder > (1 if axis == 2 else 0):
                    faceflags |= FACE_LADDER
            else:
                front, back, planenum = low_area, 0, self.plane(axis, c, True)
                faceflags = FACE_SOLID
                if axis != 2 and highleaf is not None and highleaf.ladder:
                    faceflags |= FACE_LADDER
            normal = self.planes[planenum][0]
            u, v = [i for i in range(3) if i != axis]
            corners = []
            for cu, cv in ((u0, v0), (u1, v0), (u1, v1), (u0, v1)):
                p = [0.0, 0.0, 0.0]
                p[axis], p[u], p[v] = c, cu, cv
                corners.append(p)
            # Clockwise seen from the side the normal points to.
            e1 = [corners[1][i] - corners[0][i] for i in range(3)]
            e2 = [corners[2][i] - corners[1][i] for i in range(3)]
            cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
            if sum(cross[i] * normal[i] for i in range(3)) > 0:
                corners.reverse()
            verts = [self.vertex(p) for p in corners]
            first = len(self.edgeindex)
            for k in range(4):
                self.edgeindex.append(self.edge(verts[k], verts[(k + 1) % 4]))
            facenum = len(self.faces)
            self.faces.append((planenum, faceflags, 4, first, front, back))
            for area, sign in ((front, 1), (back, -1)):
                if area:
                    n = self.area_leaves[area - 1]
                    area_faces[n].append(sign * facenum)
                    if faceflags & FACE_GROUND:
                        flags[n] |= AREA_GROUNDED
                    if faceflags & FACE_LADDER:
                        flags[n] |= AREA_LADDER
        self.faceindex = []
        for n in self.area_leaves:
            leaf = space.leaves[n]
            first = len(self.faceindex)
            self.faceindex.extend(area_faces[n])
            settings = [leaf.contents, flags[n] | (AREA_LIQUID if leaf.liquid else 0), leaf.presence, 0, 0, 0, 0]
            self.areas.append([leaf.area, len(area_faces[n]), first, leaf.lo, leaf.hi, settings])
        self.build_reaches()
        if self.reaches and self.nav.clusters:
            self.build_clusters()
        self.build_nodes()

    # ---- Reachabilities and clusters ----
    def area_of(self, word, line):
        if "," in word:
            p = point(word.split(","), line)
            if len(p) != 3:
                fail("line %d: a point is X,Y,Z" % line)
            n = self.space.leaf_at(p)
            area = self.space.leaves[n].area if n is not None and not self.space.leaves[n].solid else 0
            if not area:
                fail("line %d: no area at %s" % (line, word))
            return area, p
        try:
            area = int(word)
        except ValueError:
            fail("line %d: bad area %r" % (line, word))
        if not 1 <= area < len(self.areas):
            fail("line %d: there is no area %d (the world has %d)" % (line, area, len(self.areas) - 1))
        lo, hi = self.areas[area][3], self.areas[area][4]
        return area, [(lo[i] + hi[i]) / 2 for i in range(3)]

    def build_reaches(self):
        by_area = {}
        for line, words in self.nav.reaches:
            keys = {}
            while words and "=" in words[-1]:
                k, v = words.pop().split("=", 1)
                if k not in ("face", "edge"):
                    fail("line %d: unknown key %r" % (line, k))
                keys[k] = int(make_map.num(v))
            if len(words) not in (4, 10):
                fail("line %d: reach takes A B TYPE TIME [SX SY SZ EX EY EZ] [face=F] [edge=E]" % line)
            a, start = self.area_of(words[0], line)
            b, end = self.area_of(words[1], line)
            kind = words[2]
            travel = TRAVEL_TYPES.get(kind)
            if travel is None:
                try:
                    travel = int(make_map.num(kind))
                except ValueError:
                    fail("line %d: unknown travel type %r" % (line, kind))
            time = int(make_map.num(words[3]))
            if not 0 <= time <= 0xffff:
                fail("line %d: a travel time is 0 to 65535" % line)
            if len(words) == 10:
                start, end = point(words[4:7], line), point(words[7:10], line)
            by_area.setdefault(a, []).append((b, keys.get("face", 0), keys.get("edge", 0), start, end, travel, time))
        if not by_area:
            return
        self.reaches = [(0, 0, 0, (0, 0, 0), (0, 0, 0), 0, 0)]
        for area in range(1, len(self.areas)):
            settings = self.areas[area][5]
            settings[6] = len(self.reaches)
            settings[5] = len(by_area.get(area, []))
            self.reaches.extend(by_area.get(area, []))

    def build_clusters(self):
        areas = len(self.areas)
        settings = [a[5] if a else None for a in self.areas]
        has_reach = [a > 0 and settings[a][5] > 0 for a in range(areas)]
        portal_of = {}
        self.portals = [[0, 0, 0, 0, 0]]
        for a in range(1, areas):
            if settings[a][0] & AREACONTENTS_VIEWPORTAL:
                settings[a][0] |= AREACONTENTS_CLUSTERPORTAL
                portal_of[a] = len(self.portals)
                self.portals.append([a, 0, 0, 0, 0])
        cluster_of = [0] * areas
        dests = [[] for _ in range(areas)]
        for a in range(1, areas):
            first, num = settings[a][6], settings[a][5]
            dests[a] = [r[0] for r in self.reaches[first:first + num] if r[0]]
        members = {}      # cluster -> its own areas in order of joining
        portal_runs = {}  # cluster -> its portals in order of touching

        def touch_portal(a, cluster):
            p = self.portals[portal_of[a]]
            if cluster in (p[1], p[2]):
                return
            if not p[1]:
                p[1] = cluster
            elif not p[2]:
                p[2] = cluster
            else:
                fail("portal area %d separates more than two clusters" % a)
            portal_runs[cluster].append(portal_of[a])

        def flood(start, cluster):
            stack = [start]
            while stack:
                a = stack.pop()
                if a in portal_of:
                    touch_portal(a, cluster)
                    continue
                if cluster_of[a]:
                    if cluster_of[a] != cluster:
                        fail("cluster %d touched cluster %d at area %d" % (cluster, cluster_of[a], a))
                    continue
                cluster_of[a] = cluster
                members[cluster].append(a)
                stack.extend(reversed(dests[a]))

        cluster = 0
        for a in range(1, areas):
            if cluster_of[a] or not has_reach[a] or a in portal_of:
                continue
            cluster += 1
            members[cluster], portal_runs[cluster] = [], []
            flood(a, cluster)
            # Areas that reach into the cluster join it too, until none is left.
            grown = True
            while grown:
                grown = False
                for b in range(1, areas):
                    if cluster_of[b] or b in portal_of:
                        continue
                    if any(cluster_of[d] == cluster and d not in portal_of for d in dests[b]):
                        flood(b, cluster)
                        grown = True
        for p in range(1, len(self.portals)):
            if not self.portals[p][2]:
                fail("portal area %d does not end between two clusters" % self.portals[p][0])
        self.clusters = [(0, 0, 0, 0)]
        for c in range(1, cluster + 1):
            own = sorted(members[c])
            run = portal_runs[c]
            order = [("a", a) for a in own if has_reach[a]] + [("p", p) for p in run if has_reach[self.portals[p][0]]]
            reach_count = len(order)
            order += [("a", a) for a in own if not has_reach[a]] + [("p", p) for p in run
                                                                   if not has_reach[self.portals[p][0]]]
            for number, (kind, x) in enumerate(order):
                if kind == "a":
                    settings[x][3], settings[x][4] = c, number
                else:
                    self.portals[x][3 if self.portals[x][1] == c else 4] = number
            self.clusters.append((len(order), reach_count, len(run), len(self.portalindex)))
            self.portalindex.extend(run)
        for p in range(1, len(self.portals)):
            settings[self.portals[p][0]][3] = -p

    # ---- The tree ----
    def build_nodes(self):
        space = self.space
        self.nodes = [(0, 0, 0)]
        if space.lo is None:
            self.plane(0, 0.0)
            self.nodes.append((0, 0, 0))
            return
        empty = {}

        def solid(child):
            if child < 0:
                leaf = space.leaves[-1 - child]
                return leaf.solid or not leaf.area
            if child not in empty:
                empty[child] = solid(space.nodes[child][2]) and solid(space.nodes[child][3])
            return empty[child]

        def emit(child, root=False):
            if child < 0:
                leaf = space.leaves[-1 - child]
                return 0 if leaf.solid else -leaf.area
            if solid(child) and not root:
                return 0
            axis, c, front, back = space.nodes[child]
            index = len(self.nodes)
            self.nodes.append(None)
            self.nodes[index] = (self.plane(axis, c), emit(front), emit(back))
            return index

        if space.root < 0:  # a single cell: a root that sends everything there
            leaf = space.leaves[-1 - space.root]
            code = 0 if leaf.solid else -leaf.area
            self.nodes.append((self.plane(0, space.lo[0]), code, code))
        else:
            emit(space.root, True)

    # ---- Output ----
    def lumps(self):
        f = struct.pack
        boxes = [(PRESENCE_NORMAL, 0) + NORMAL_BOX[0] + NORMAL_BOX[1], (PRESENCE_CROUCH, 0) + CROUCH_BOX[0] + CROUCH_BOX[1]]
        vertexes = self.vertexes or [(0.0, 0.0, 0.0)]
        out = [b"".join(f("<2i6f", *b) for b in boxes),
               b"".join(f("<3f", *p) for p in vertexes),
               b"".join(f("<4fi", *n, d, t) for n, d, t in self.planes),
               b"".join(f("<2i", *e) for e in self.edges),
               f("<%di" % len(self.edgeindex), *self.edgeindex),
               b"".join(f("<6i", *face) for face in self.faces),
               f("<%di" % len(self.faceindex), *self.faceindex)]
        areas, settings = [f("<3i9f", *([0] * 12))], [f("<7i", *([0] * 7))]
        for number, count, first, lo, hi, s in self.areas[1:]:
            centre = [(lo[i] + hi[i]) / 2 for i in range(3)]
            areas.append(f("<3i9f", number, count, first, *lo, *hi, *centre))
            settings.append(f("<7i", *s))
        out += [b"".join(areas), b"".join(settings),
                b"".join(f("<3i6fiHH", a, fc, e, *s, *t, ty, tm, 0) for a, fc, e, s, t, ty, tm in self.reaches),
                b"".join(f("<3i", *n) for n in self.nodes),
                b"".join(f("<5i", *p) for p in self.portals),
                f("<%di" % len(self.portalindex), *self.portalindex),
                b"".join(f("<4i", *c) for c in self.clusters)]
        return out

    def write(self, reverse=False):
        lumps = self.lumps()
        out = bytearray(HEADER_SIZE)
        struct.pack_into("<4sii", out, 0, AAS_IDENT, 4, self.checksum)
        for n in (reversed(range(14)) if reverse else range(14)):
            struct.pack_into("<2i", out, 12 + 8 * n, len(out), len(lumps[n]))
            out += lumps[n]
        return out

    def listing(self):
        lines = []
        for number, count, first, lo, hi, s in self.areas[1:]:
            lines.append("area %d: %s .. %s presence %d contents 0x%x flags 0x%x faces %d" % (
                number, " ".join("%g" % x for x in lo), " ".join("%g" % x for x in hi), s[2], s[0], s[1], count))
        return "\n".join(lines)


def scramble(data):
    for i in range(min(len(data), HEADER_SIZE) - 8):
        data[8 + i] ^= (i * SCRAMBLE_MULTIPLIER) & 0xff


def damage(data, args):
    i = 0
    while i < len(args):
        opt = args[i]
        try:
            if opt in ("--lump-ofs", "--lump-len"):
                lump, value = int(args[i + 1]), int(make_map.num(args[i + 2]))
                struct.pack_into("<i", data, 12 + 8 * lump + (0 if opt == "--lump-ofs" else 4), value)
                i += 3
            elif opt in ("--int", "--float"):
                lump, record, word, value = int(args[i + 1]), int(args[i + 2]), int(args[i + 3]), make_map.num(args[i + 4])
                ofs = struct.unpack_from("<i", data, 12 + 8 * lump)[0]
                pos = ofs + record * RECORD_SIZE[lump] + 4 * word
                struct.pack_into("<i" if opt == "--int" else "<f", data, pos, int(value) if opt == "--int" else value)
                i += 5
            elif opt == "--header":
                struct.pack_into("<i", data, 4 * int(args[i + 1]), int(make_map.num(args[i + 2])))
                i += 3
            elif opt == "--truncate":
                del data[int(args[i + 1]):]
                i += 2
            else:
                fail("unknown damage option %r" % opt)
        except (IndexError, ValueError, struct.error) as e:
            fail("damage option %s: %s" % (opt, e))
    return data


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    out_bsp, out_aas = argv[1], argv[2]
    rest = argv[3:]
    if rest[0] == "--rooms":
        if len(rest) < 3:
            fail("--rooms takes NX NY")
        text = rooms_description(int(rest[1]), int(rest[2]))
        rest = rest[3:]
    else:
        desc = rest[0]
        text = sys.stdin.read() if desc == "-" else open(desc).read()
        rest = rest[1:]
    flags = {"--v5": False, "--list": False, "--info": False, "--reverse-lumps": False}
    while rest and rest[0] in flags:
        flags[rest.pop(0)] = True
    m, nav = parse(text)
    map_bytes = bytes(make_map.Writer(m).write())
    with open(out_bsp, "wb") as f:
        f.write(map_bytes)
    writer = NavWriter(m, nav, md4_checksum(map_bytes))
    good = bytes(writer.write(flags["--reverse-lumps"]))
    if flags["--list"]:
        print(writer.listing())
    if flags["--info"]:
        print("%d areas, %d faces, %d nodes, %d reachabilities, %d clusters" % (
            len(writer.areas) - 1, len(writer.faces) - 1, len(writer.nodes) - 1, max(len(writer.reaches) - 1, 0),
            max(len(writer.clusters) - 1, 0)))
    outputs = [[out_aas, []]]
    i = 0
    while i < len(rest):
        if rest[i] == "--then" and i + 1 < len(rest):
            outputs.append([rest[i + 1], []])
            i += 2
            continue
        outputs[-1][1].append(rest[i])
        i += 1
    for path, options in outputs:
        data = bytearray(good)
        if flags["--v5"]:
            struct.pack_into("<i", data, 4, 5)
        data = damage(data, options)
        if flags["--v5"]:
            scramble(data)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
