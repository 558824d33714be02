#!/usr/bin/env python3
"""make_model.py: writes triangle models ("TVP3", version 15) for the renderer's tests, fuzz
seeds and the sample game, and damaged copies for the loader's checks.

    make_model.py OUT [options]
    make_model.py --batch FILE        one "OUT [options]" per line (# starts a comment)

The default is the sample player model: a few boxes in two surfaces, "body" (legs and
torso) and "head", each with one shader record, two frames (the second raised by 4 units
and turned), and the tag "tag_head" on top of the torso (turned a quarter about z in the
second frame). Positions are stored in 1/64 units with packed normals (latitude in the
high byte, longitude in the low one, 1/256 of a turn each).

    --lod N            a level-of-detail file: surfaces named "body_N", "head_N", the legs
                       and torso one box
    --frames N         frames (default 2): frame f is raised by 4*f units and turned
    --shader S=NAME    the shader record of surface S (default models/player/S)
    --limits           a third surface with exactly 999 vertexes and 1999 triangles
Damage:
    --damage ident     the ident "XVP3"
    --damage version   version 14
    --damage frames    no frames
    --damage verts     the head has 1000 vertexes
    --damage tris      the head has 2000 triangles
    --damage end       the header's size runs past the file
    --damage tags      the tags lie past the end of the data
    --damage arrays    the last surface's texture coordinates lie past the end of the data
    --damage index     a triangle index equal to the surface's vertex count
    --damage positions the last surface holds positions for one frame less
    --damage align     the frames at an offset that is not a multiple of 4

Bone models ("RDM5", version 2), with --format mdr: two bones, two frames, one level of
detail with the surfaces "legs" (a box on bone 0) and "head" (a box on bone 1, its top
corners weighted a quarter to bone 0 and three quarters to bone 1), normals pointing out
of each box's centre, and the tag "tag_head" on bone 1. Bone 0 stays put; bone 1 is the
identity in frame 0 and in frame 1 a quarter turn about z raised by 8 units.

    --compressed       frames stored compressed (twelve 16-bit values per bone)
    --limits           a third surface with exactly 999 vertexes and 1999 triangles
Damage (bone models):
    --damage ident|version|frames|verts|tris   as for triangle models
    --damage end       the declared size one byte more than the file
    --damage bones     129 bones declared
    --damage negbones  -1 bones declared
    --damage weight    a weight on bone 2 (past the bones)
    --damage tag       the tag on bone 2
    --damage index     a triangle index equal to the surface's vertex count
    --damage surface   the level's surfaces past the end of the data
    --damage tags      the tags past the end of the data

IQM models (version 2), with --format iqm: three joints in a chain ("root", "mid" 8 units
above it, "tip" 4 above that), two frames of poses (frame 0 the bind pose; in frame 1
"mid" turns a quarter about z and "tip" sits 6 units above it), the meshes "base" (a box
on "root") and "top" (a box beside the z axis, from y 2 to 6, whose bottom corners ride
on "mid" and top corners three quarters on "tip" and a quarter on "mid"), float blend weights, and frame bounds. The
16-byte magic is read from renderer/common/tr_model_iqm.h.

Damage (IQM models):
    --damage magic|version   a foreign magic, version 1
    --damage size      the header's file size past the file
    --damage joints    129 joints declared
    --damage noblend   no blend arrays
    --damage noposition no position array
    --damage poses     2 poses for 3 joints
    --damage parent    "mid" names "tip" as its parent
    --damage blendindex a blend index of 3 (past the joints)
    --damage meshtri   a triangle of "top" uses a vertex of "base"
    --damage channels  fewer frame channels than the masks ask for
    --damage text      the text block past the end of the file
    --damage noframes  poses but no frames (and no bounds): loads, drawn in the bind pose
    --damage nojoints  no joints, poses or frames: loads, drawn as stored
"""
import math
import shlex
import struct
import sys

HEADER = 108
FRAME = 56
TAG = 112
SURFACE = 108
SHADER = 68


def box(mins, maxs):
    """The 8 corners and 12 triangles of a box."""
    verts = [(x, y, z) for z in (mins[2], maxs[2]) for y in (mins[1], maxs[1]) for x in (mins[0], maxs[0])]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    tris = []
    # The quads run counter-clockwise seen from outside; the renderer's front faces are
    # clockwise.
    for a, b, c, d in quads:
        tris += [(a, c, b), (a, d, c)]
    return verts, tris


def merge(boxes):
    verts, tris = [], []
    for v, t in boxes:
        base = len(verts)
        verts += v
        tris += [(a + base, b + base, c + base) for a, b, c in t]
    return verts, tris


def pack_normal(n):
    x, y, z = n
    length = math.sqrt(x * x + y * y + z * z) or 1.0
    x, y, z = x / length, y / length, z / length
    lat = int(round(math.acos(max(-1.0, min(1.0, z))) * 256 / (2 * math.pi))) & 255
    lng = int(round(math.atan2(y, x) * 256 / (2 * math.pi))) & 255
    return (lat << 8) | lng


def turn(p, angle):
    c, s = math.cos(angle), math.sin(angle)
    return (p[0] * c - p[1] * s, p[0] * s + p[1] * c, p[2])


def frame_point(p, f):
    q = turn(p, f * math.pi / 8)
    return (q[0], q[1], q[2] + 4 * f)


def fixed(name, size):
    data = name.encode()[:size]
    return data + b"\0" * (size - len(data))


def surface(name, shader, verts, tris, frames, damage, last):
    n = len(verts)
    shaders = fixed(shader, 64) + struct.pack("<i", 0)
    tri_data = b"".join(struct.pack("<3i", *t) for t in tris)
    st = b"".join(struct.pack("<2f", (v[0] % 16) / 16.0, (v[2] % 16) / 16.0) for v in verts)
    position_frames = frames - 1 if damage == "positions" and last else frames
    xyz = b""
    for f in range(position_frames):
        for v in verts:
            p = frame_point(v, f)
            xyz += struct.pack("<3hH", *(int(round(c * 64)) for c in p), pack_normal(turn(v, f * math.pi / 8)))
    ofs_shaders = SURFACE
    ofs_tris = ofs_shaders + len(shaders)
    ofs_st = ofs_tris + len(tri_data)
    ofs_xyz = ofs_st + len(st)
    ofs_end = ofs_xyz + len(xyz)
    if damage == "arrays" and last:
        ofs_st = ofs_end + 64
    if damage == "index" and last:
        tri_data = struct.pack("<3i", tris[0][0], tris[0][1], n) + tri_data[12:]
    head = b"TVP3" + fixed(name, 64) + struct.pack(
        "<10i", 0, frames, 1, n, len(tris), ofs_tris, ofs_shaders, ofs_st, ofs_xyz, ofs_end)
    return head + shaders + tri_data + st + xyz


def limit_surface(verts_count, tris_count):
    """A strip of vertexes along x with tris_count triangles over them."""
    verts = [(i % 32, (i // 32) % 32, i // 1024) for i in range(verts_count)]
    tris = [(i % verts_count, (i + 1) % verts_count, (i + 2) % verts_count) for i in range(tris_count)]
    return verts, tris


def model(opts):
    lod = opts["lod"]
    frames = opts["frames"]
    damage = opts["damage"]
    suffix = "_%d" % lod if lod else ""
    if lod:
        body = merge([box((-8, -8, -24), (8, 8, 16))])
    else:
        body = merge([box((-6, -6, -24), (6, 6, -4)), box((-8, -8, -4), (8, 8, 16))])
    head = merge([box((-4, -4, 16), (4, 4, 24))])
    if damage == "verts":
        head = limit_surface(1000, 12)
    elif damage == "tris":
        head = limit_surface(8, 2000)
    surfaces = [("body", body), ("head", head)]
    if opts["limits"]:
        surfaces.append(("limits", limit_surface(999, 1999)))
    if damage == "frames":
        frames = 0

    frame_data = b""
    all_points = [v for _, (vs, _) in surfaces for v in vs]
    for f in range(frames):
        pts = [frame_point(v, f) for v in all_points]
        mins = [min(p[i] for p in pts) for i in range(3)]
        maxs = [max(p[i] for p in pts) for i in range(3)]
        radius = max(math.sqrt(sum(c * c for c in p)) for p in pts)
        frame_data += struct.pack("<3f3f3ff", *mins, *maxs, 0, 0, 0, radius) + fixed("frame%d" % f, 16)
    tag_data = b""
    for f in range(frames):
        angle = (math.pi / 2) * (f % 2)
        c, s = math.cos(angle), math.sin(angle)
        axis = (c, s, 0, -s, c, 0, 0, 0, 1)
        tag_data += fixed("tag_head", 64) + struct.pack("<3f9f", 0, 0, 16 + 4 * f, *axis)
    surf_data = b""
    for i, (name, (vs, ts)) in enumerate(surfaces):
        shader = opts["shaders"].get(name, "models/player/" + name)
        surf_data += surface(name + suffix, shader, vs, ts, frames, damage, i == len(surfaces) - 1)

    pad = 2 if damage == "align" else 0
    ofs_frames = HEADER + pad
    ofs_tags = ofs_frames + len(frame_data)
    ofs_surfaces = ofs_tags + len(tag_data)
    ofs_end = ofs_surfaces + len(surf_data)
    if damage == "tags":
        ofs_tags = ofs_end
    claimed_end = ofs_end + 64 if damage == "end" else ofs_end
    ident = b"XVP3" if damage == "ident" else b"TVP3"
    version = 14 if damage == "version" else 15
    header = ident + struct.pack("<i", version) + fixed("player" + suffix, 64) + struct.pack(
        "<9i", 0, frames, 1, len(surfaces), 0, ofs_frames, ofs_tags, ofs_surfaces, claimed_end)
    return header + b"\0" * pad + frame_data + tag_data + surf_data


MDR_HEADER = 104
MDR_SURFACE = 168


def mdr_bones(f):
    """The two bones' 3x4 matrices (rows) in frame f."""
    ident = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]
    if f % 2 == 0:
        return [ident, ident]
    return [ident, [[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 8]]]


def mdr_apply(m, p, w=1.0):
    return [m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + w * m[r][3] for r in range(3)]


def mdr_box(mins, maxs, weights_for):
    """A box as bone-model vertexes: (normal, st, [(bone, weight, offset)]) and triangles."""
    corners, tris = box(mins, maxs)
    centre = [(mins[i] + maxs[i]) / 2.0 for i in range(3)]
    verts = []
    for c in corners:
        d = [c[i] - centre[i] for i in range(3)]
        length = math.sqrt(sum(x * x for x in d)) or 1.0
        normal = [x / length for x in d]
        st = (c[0] / 8.0 + 0.5, c[2] / 16.0)
        verts.append((normal, st, [(b, w, c) for b, w in weights_for(c)], c))
    return verts, tris


def mdr_surface(name, shader, verts, tris, damage, first):
    vert_data = b""
    for normal, st, weights, _ in verts:
        vert_data += struct.pack("<3f2fi", *normal, *st, len(weights))
        for b, w, off in weights:
            vert_data += struct.pack("<if3f", b, w, *off)
    if damage == "index" and first:
        tris = [(tris[0][0], tris[0][1], len(verts))] + tris[1:]
    tri_data = b"".join(struct.pack("<3i", *t) for t in tris)
    ofs_verts = MDR_SURFACE
    ofs_tris = ofs_verts + len(vert_data)
    ofs_end = ofs_tris + len(tri_data)
    head = struct.pack("<i", 0) + fixed(name, 64) + fixed(shader, 64) + struct.pack(
        "<9i", 0, 0, len(verts), ofs_verts, len(tris), ofs_tris, 0, 0, ofs_end)
    return head + vert_data + tri_data


def mdr_model(opts):
    damage = opts["damage"]
    frames = 0 if damage == "frames" else opts["frames"]
    legs = mdr_box((-4, -4, 0), (4, 4, 8), lambda c: [(0, 1.0)])
    head = mdr_box((-2, -2, 8), (2, 2, 12), lambda c: [(1, 1.0)] if c[2] < 12 else [(0, 0.25), (1, 0.75)])
    if damage == "weight":
        v = head[0][0]
        head[0][0] = (v[0], v[1], [(2, 1.0, v[3])], v[3])
    surfaces = [("legs", legs), ("head", head)]

    def strip(nv, nt):
        vs, ts = limit_surface(nv, nt)
        return [((0, 0, 1), (0, 0), [(0, 1.0, v)], v) for v in vs], ts

    if damage == "verts":
        surfaces[1] = ("head", strip(1000, 12))
    elif damage == "tris":
        surfaces[1] = ("head", strip(8, 2000))
    if opts["limits"]:
        surfaces.append(("limits", strip(999, 1999)))

    bones = 2
    frame_data = b""
    all_verts = [v for _, (vs, _) in surfaces for v in vs]
    for f in range(frames):
        mats = mdr_bones(f)
        pts = []
        for _, _, ws, _ in all_verts:
            p = [0.0, 0.0, 0.0]
            for b, wt, off in ws:
                q = mdr_apply(mats[min(b, 1)], off)
                p = [p[i] + wt * q[i] for i in range(3)]
            pts.append(p)
        mins = [min(p[i] for p in pts) for i in range(3)]
        maxs = [max(p[i] for p in pts) for i in range(3)]
        radius = max(math.sqrt(sum(c * c for c in p)) for p in pts)
        frame_data += struct.pack("<3f3f3ff", *mins, *maxs, 0, 0, 0, radius)
        if opts["compressed"]:
            for m in mats:
                vals = [int(round(m[r][3] * 64)) + 32768 for r in range(3)]
                vals += [int(round(m[r][c] * 32766)) + 32768 for r in range(3) for c in range(3)]
                frame_data += struct.pack("<12H", *vals)
        else:
            frame_data += fixed("frame%d" % f, 16)
            for m in mats:
                frame_data += struct.pack("<12f", *[x for row in m for x in row])

    surf_data = b""
    for i, (name, (vs, ts)) in enumerate(surfaces):
        shader = opts["shaders"].get(name, "models/bones/" + name)
        surf_data += mdr_surface(name, shader, vs, ts, damage, i == 0)
    lod_data = struct.pack("<3i", len(surfaces), 12, 12 + len(surf_data)) + surf_data
    tag_data = struct.pack("<i", 2 if damage == "tag" else 1) + fixed("tag_head", 32)

    ofs_frames = MDR_HEADER
    ofs_lods = ofs_frames + len(frame_data)
    ofs_tags = ofs_lods + len(lod_data)
    ofs_end = ofs_tags + len(tag_data)
    if damage == "surface":
        lod_data = struct.pack("<3i", len(surfaces), ofs_end, 12 + len(surf_data)) + surf_data
    if damage == "tags":
        ofs_tags = ofs_end - 8
    claimed_end = ofs_end + 1 if damage == "end" else ofs_end
    num_bones = {"bones": 129, "negbones": -1}.get(damage, bones)
    ident = b"XDM5" if damage == "ident" else b"RDM5"
    version = 3 if damage == "version" else 2
    header = ident + struct.pack("<i", version) + fixed("bones", 64) + struct.pack(
        "<8i", frames, num_bones, -ofs_frames if opts["compressed"] else ofs_frames, 1, ofs_lods, 1, ofs_tags,
        claimed_end)
    return header + frame_data + lod_data + tag_data


def iqm_magic():
    import os
    import re
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "renderer", "common", "tr_model_iqm.h")
    with open(header) as f:
        m = re.search(r'#define IQM_MAGIC "([^"]*)"', f.read())
    return m.group(1).encode() + b"\0"


def iqm_pose_mats(f):
    """The three joints' motion in frame f from the bind pose, as functions of a point (for
    the frame bounds)."""
    t = 1.0 if f == 1 else 0.0
    a = t * math.pi / 2
    c, s_ = math.cos(a), math.sin(a)
    rot = [[c, -s_, 0], [s_, c, 0], [0, 0, 1]]
    lift = 2.0 * t  # "tip" above its bind place

    def mid(p):
        return [rot[r][0] * p[0] + rot[r][1] * p[1] + rot[r][2] * p[2] for r in range(3)]

    def tip(p):
        q = mid(p)
        return [q[0], q[1], q[2] + lift]
    return [lambda p: list(p), mid, tip]


def iqm_model(opts):
    damage = opts["damage"]
    joints_on = damage != "nojoints"
    frames = 0 if damage in ("noframes", "nojoints") else 2
    base_v, base_t = mdr_box((-4, -4, 0), (4, 4, 8), lambda c: [(0, 1.0)])
    top_v, top_t = mdr_box((-2, 2, 8), (2, 6, 12), lambda c: [(1, 1.0)] if c[2] < 12 else [(2, 0.75), (1, 0.25)])
    verts = base_v + top_v
    nb = len(base_v)
    tris = list(base_t) + [(a + nb, b + nb, c + nb) for a, b, c in top_t]
    if damage == "meshtri":
        tris[len(base_t)] = (0, tris[len(base_t)][1], tris[len(base_t)][2])

    text = b"\0"
    names = {}
    materials = [opts["shaders"].get(m, "models/iqm/" + m) for m in ("base", "top")]
    for n in ["base", "top"] + materials + ["root", "mid", "tip"]:
        names[n] = len(text)
        text += n.encode() + b"\0"
    while len(text) % 4:
        text += b"\0"

    positions = b"".join(struct.pack("<3f", *v[3]) for v in verts)
    normals = b"".join(struct.pack("<3f", *v[0]) for v in verts)
    sts = b"".join(struct.pack("<2f", *v[1]) for v in verts)
    indexes = b""
    weights = b""
    for v in verts:
        ws = v[2] + [(0, 0.0)] * (4 - len(v[2]))
        ix = [3 if damage == "blendindex" and v is verts[0] else b for b, _, _ in v[2]] + [0] * (4 - len(v[2]))
        indexes += struct.pack("<4B", *ix)
        weights += struct.pack("<4f", *[w for _, w, *_ in ws])
    arrays = [(0, 7, 3, positions), (1, 7, 2, sts), (2, 7, 3, normals), (4, 1, 4, indexes), (5, 7, 4, weights)]
    if damage == "noblend":
        arrays = arrays[:3]
    if damage == "noposition":
        arrays = arrays[1:]

    HEADER_SIZE = 124
    ofs = HEADER_SIZE
    ofs_text = ofs
    ofs += len(text)
    meshes = struct.pack("<6I", names["base"], names[materials[0]], 0, nb, 0, len(base_t)) + struct.pack(
        "<6I", names["top"], names[materials[1]], nb, len(top_v), len(base_t), len(top_t))
    ofs_meshes = ofs
    ofs += len(meshes)
    ofs_va = ofs
    ofs += 20 * len(arrays)
    va = b""
    data = b""
    for typ, fmt, size, blob in arrays:
        va += struct.pack("<5I", typ, 0, fmt, size, ofs + len(data))
        data += blob
        while len(data) % 4:
            data += b"\0"
    ofs += len(data)
    ofs_tris = ofs
    tri_data = b"".join(struct.pack("<3I", *t) for t in tris)
    ofs += len(tri_data)

    # Joints: bind rest places; rotations identity.
    joint_defs = [("root", -1, (0, 0, 0)), ("mid", 0, (0, 0, 8)), ("tip", 1, (0, 0, 4))]
    if damage == "parent":
        joint_defs[1] = ("mid", 2, (0, 0, 8))
    joint_data = b"".join(struct.pack("<Ii3f4f3f", names[n], p, *t, 0, 0, 0, 1, 1, 1, 1) for n, p, t in joint_defs)
    ofs_joints = ofs
    ofs += len(joint_data)
    # Poses: "mid" rotate z and w, "tip" translate z vary (masks 0x60 and 0x4).
    h = math.sqrt(0.5)
    pose_defs = [(-1, 0, [0, 0, 0, 0, 0, 0, 1, 1, 1, 1], [0] * 10),
                 (0, 0x60, [0, 0, 8, 0, 0, 0, h, 1, 1, 1], [0, 0, 0, 0, 0, h / 65535, (1 - h) / 65535, 0, 0, 0]),
                 (1, 0x4, [0, 0, 4, 0, 0, 0, 1, 1, 1, 1], [0, 0, 2.0 / 65535, 0, 0, 0, 0, 0, 0, 0])]
    if damage == "poses":
        pose_defs = pose_defs[:2]
    pose_data = b"".join(struct.pack("<iI10f10f", p, m, *o, *sc) for p, m, o, sc in pose_defs)
    ofs_poses = ofs
    ofs += len(pose_data)
    channels = 3
    frame_values = {0: [0, 65535, 0], 1: [65535, 0, 65535]}
    frame_data = b""
    for f in range(frames):
        frame_data += struct.pack("<3H", *frame_values[f])
    if damage == "channels":
        channels = 2
        frame_data = b"".join(struct.pack("<2H", *frame_values[f][:2]) for f in range(frames))
    while len(frame_data) % 4:
        frame_data += b"\0"
    ofs_frames = ofs
    ofs += len(frame_data)
    bounds = b""
    for f in range(frames):
        mats = iqm_pose_mats(f)
        pts = []
        for v in verts:
            p = [0.0, 0.0, 0.0]
            for j, w, off in v[2]:
                q = mats[j](off)
                p = [p[i] + w * q[i] for i in range(3)]
            pts.append(p)
        mins = [min(p[i] for p in pts) for i in range(3)]
        maxs = [max(p[i] for p in pts) for i in range(3)]
        radius = max(math.sqrt(sum(c * c for c in p)) for p in pts)
        xy = max(math.sqrt(p[0] * p[0] + p[1] * p[1]) for p in pts)
        bounds += struct.pack("<3f3f2f", *mins, *maxs, xy, radius)
    ofs_bounds = ofs if frames else 0
    ofs += len(bounds)

    num_joints = {"joints": 129}.get(damage, 3) if joints_on else 0
    num_poses = len(pose_defs) if joints_on else 0
    if not joints_on:
        ofs_joints = ofs_poses = 0
    filesize = ofs + 1 if damage == "size" else ofs
    num_text = len(text) + (ofs if damage == "text" else 0)
    magic = b"NOTAQUAKEMODEL\0\0" if damage == "magic" else iqm_magic()
    version = 1 if damage == "version" else 2
    header = magic + struct.pack(
        "<27I", version, filesize, 0, num_text, ofs_text, 2, ofs_meshes, len(arrays), len(verts), ofs_va,
        len(tris), ofs_tris, 0, num_joints, ofs_joints, num_poses, ofs_poses, 0, 0, frames if joints_on else 0,
        channels, ofs_frames, ofs_bounds, 0, 0, 0, 0)
    return header + text + meshes + va + data + tri_data + joint_data + pose_data + frame_data + bounds


def parse(args):
    opts = {"out": None, "lod": 0, "frames": 2, "damage": None, "limits": False, "shaders": {}, "format": "md3",
            "compressed": False}
    i = 0
    while i < len(args):
        a = args[i]
        if a == "--lod":
            opts["lod"] = int(args[i + 1])
            i += 1
        elif a == "--frames":
            opts["frames"] = int(args[i + 1])
            i += 1
        elif a == "--damage":
            opts["damage"] = args[i + 1]
            i += 1
        elif a == "--shader":
            surf, name = args[i + 1].split("=", 1)
            opts["shaders"][surf] = name
            i += 1
        elif a == "--limits":
            opts["limits"] = True
        elif a == "--format":
            opts["format"] = args[i + 1]
            i += 1
        elif a == "--compressed":
            opts["compressed"] = True
        elif a.startswith("--"):
            sys.exit("make_model.py: unknown option " + a)
        else:
            opts["out"] = a
        i += 1
    if not opts["out"]:
        sys.exit("make_model.py: no output file")
    return opts


def run(args):
    opts = parse(args)
    with open(opts["out"], "wb") as f:
        writers = {"mdr": mdr_model, "iqm": iqm_model}
        f.write(writers.get(opts["format"], model)(opts))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--batch":
        with open(sys.argv[2]) as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    run(shlex.split(line))
    else:
        run(sys.argv[1:])


if __name__ == "__main__":
    main()
