"""Reading .vgf models and .vak animations for the importer.

Pure Python, no bpy: the tests run it outside Blender too. Every check a
careful loader makes is made here (docs/vgf-format.md, docs/vak-format.md);
a file that fails one raises FileFault naming the file and the byte offset.

Also here, since the importer needs them before it touches Blender's data:
the bone parents the files do not store (`infer_parents`, the rule the
preview and the glTF writer use), and whether the bones share one rest
placement (`bone_frames`).
"""

import math
import os
import struct

NO_BONE = 255
VGF_MAGIC = b"VNGF"
VAK_MAGIC = b"VNAK"
TICKS_PER_SECOND = 4800.0


class FileFault(ValueError):
    def __init__(self, path, offset, message):
        ValueError.__init__(self, "%s @%d: %s" % (path, offset, message))
        self.path, self.offset = path, offset


class _Reader:
    def __init__(self, path, data):
        self.path, self.data, self.pos = path, data, 0

    def fault(self, message, at=None):
        raise FileFault(self.path, self.pos if at is None else at, message)

    def need(self, n, what):
        if n > len(self.data) - self.pos:
            self.fault("%s runs past the end of the file (%d bytes needed, %d left)"
                       % (what, n, len(self.data) - self.pos))

    def take(self, fmt, what):
        size = struct.calcsize(fmt)
        self.need(size, what)
        out = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return out

    def count(self, record_size, what):
        at = self.pos
        n = self.take("<I", what + " count")[0]
        if n * record_size > len(self.data) - self.pos:
            self.fault("%d %s need %d bytes, %d are left" % (n, what, n * record_size,
                                                            len(self.data) - self.pos), at)
        return n

    def floats(self, values, at, what):
        for x in values:
            if not math.isfinite(x):
                self.fault("%s holds a value that is not finite" % what, at)


def _header(r, magic, version, kind):
    r.need(12, "the header")
    got, ver, body = struct.unpack_from("<4sII", r.data, 0)
    if got != magic:
        r.fault("not a %s file (magic %r, not %r)" % (kind, got, magic), 0)
    if ver != version:
        r.fault("unsupported %s version %d (only %d is read)" % (kind, ver, version), 4)
    if body != len(r.data) - 12:
        r.fault("body size %d does not match the %d bytes that follow the header"
                % (body, len(r.data) - 12), 8)
    r.pos = 12


def _read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_model(path, data=None):
    """The model as plain lists: vertices (dicts of position, normal, uv,
    bones, weights, all in file axes), faces, bones ((translation,
    rotation) pairs), props (dicts of name, position, rotation, bone)."""
    r = _Reader(path, _read_bytes(path) if data is None else data)
    _header(r, VGF_MAGIC, 2, ".vgf")
    vertices = []
    n = r.count(52, "vertices")
    for i in range(n):
        at = r.pos
        vals = r.take("<3f3f2f4B4f", "vertex %d" % i)
        r.floats(vals[0:8] + vals[12:16], at, "vertex %d" % i)
        vertices.append({"position": vals[0:3], "normal": vals[3:6], "uv": vals[6:8],
                         "bones": vals[8:12], "weights": vals[12:16]})
    faces = []
    n = r.count(6, "faces")
    for i in range(n):
        at = r.pos
        face = r.take("<3H", "face %d" % i)
        if max(face) >= len(vertices):
            r.fault("face %d names vertex %d of %d" % (i, max(face), len(vertices)), at)
        faces.append(face)
    bones = []
    n = r.count(28, "bones")
    for i in range(n):
        at = r.pos
        vals = r.take("<3f4f", "bone %d" % i)
        r.floats(vals, at, "bone %d" % i)
        bones.append((vals[0:3], vals[3:7]))
    props = []
    n = r.count(33, "prop points")
    for i in range(n):
        at = r.pos
        length = r.take("<I", "prop point %d" % i)[0]
        r.need(length + 29, "prop point %d" % i)
        name = r.take("<%ds" % length, "prop point %d" % i)[0].decode("latin-1")
        vals = r.take("<3f4fB", "prop point %d" % i)
        r.floats(vals[0:7], at, "prop point %d" % i)
        if vals[7] != NO_BONE and vals[7] >= len(bones):
            r.fault("prop point %d is on bone %d of %d" % (i, vals[7], len(bones)), r.pos - 1)
        props.append({"name": name, "position": vals[0:3], "rotation": vals[3:7],
                      "bone": vals[7]})
    if r.pos != len(r.data):
        r.fault("%d bytes follow the last prop point" % (len(r.data) - r.pos))
    for i, v in enumerate(vertices):
        for b in v["bones"]:
            if b != NO_BONE and b >= len(bones):
                r.fault("vertex %d is on bone %d of %d" % (i, b, len(bones)), 16 + 52 * i + 32)
    return {"vertices": vertices, "faces": faces, "bones": bones, "props": props}


def read_animation(path, data=None):
    """The animation: name, frame length (host units), bone count and the
    keys as frames of (translation, rotation) pairs, in file axes."""
    r = _Reader(path, _read_bytes(path) if data is None else data)
    _header(r, VAK_MAGIC, 1, ".vak")
    n = r.take("<I", "the name length")[0]
    r.need(n, "the name")
    name = r.take("<%ds" % n, "the name")[0].decode("latin-1")
    at = r.pos
    frame_length, bone_count, frame_count = r.take("<fII", "the frame counts")
    r.floats([frame_length], at, "the frame length")
    if bone_count * frame_count > (len(r.data) - r.pos) // 28 or \
            (len(r.data) - r.pos) != 28 * bone_count * frame_count:
        r.fault("%d frames of %d bones do not fill the %d bytes left"
                % (frame_count, bone_count, len(r.data) - r.pos))
    frames = []
    for f in range(frame_count):
        keys = []
        for b in range(bone_count):
            at = r.pos
            vals = r.take("<3f4f", "key %d of frame %d" % (b, f))
            r.floats(vals, at, "key %d of frame %d" % (b, f))
            keys.append((vals[0:3], vals[3:7]))
        frames.append(keys)
    return {"name": name, "frameLength": frame_length, "boneCount": bone_count,
            "frames": frames}


# --- placements -------------------------------------------------------------

def quat_rows(q):
    """The rotation matrix (rows) of a quaternion x, y, z, w, normalised
    first; an all-zero one is no rotation."""
    x, y, z, w = (float(c) for c in q)
    n = math.sqrt(x * x + y * y + z * z + w * w)
    if n > 0.0:
        x, y, z, w = x / n, y / n, z / n, w / n
    else:
        x, y, z, w = 0.0, 0.0, 0.0, 1.0
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
            [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
            [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]


def placement(translation, rotation):
    """[R(q) | t] as a 3x4 list of rows, in the axes of the file."""
    r = quat_rows(rotation)
    return [r[i] + [float(translation[i])] for i in range(3)]


_SWAP = (0, 2, 1)


def to_host(m):
    """A file-axes 3x4 placement as a host-axes 4x4 (y and z exchanged on
    both sides: P M P); Blender's axes are the host's."""
    rows = [[m[_SWAP[i]][_SWAP[j]] for j in range(3)] + [m[_SWAP[i]][3]] for i in range(3)]
    return rows + [[0.0, 0.0, 0.0, 1.0]]


def host_point(p):
    return (float(p[0]), float(p[2]), float(p[1]))


def apply(m, p):
    return [m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3] for i in range(3)]


def rotate(m, v):
    return [m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] for i in range(3)]


def normalised(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return [c / n for c in v] if n > 0.0 else [0.0, 0.0, 0.0]


def rest_vertex(vertex, rest):
    """Where the game draws a vertex at rest, and its normal, in file axes:
    Σ wᵢ · Mᵢ · p and normalise(Σ wᵢ · Rᵢ · n) over the filled slots; a
    vertex on no bone stays as stored."""
    p, n = vertex["position"], vertex["normal"]
    pos, nor, bound = [0.0, 0.0, 0.0], [0.0, 0.0, 0.0], False
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b == NO_BONE or b >= len(rest):
            continue
        a, r = apply(rest[b], p), rotate(rest[b], n)
        for k in range(3):
            pos[k] += w * a[k]
            nor[k] += w * r[k]
        bound = True
    if not bound:
        return [float(c) for c in p], normalised(n)
    return pos, normalised(nor)


def _inverse_transpose(m):
    """The inverse of the transpose of a 3x3 (rows), or None when singular."""
    a = m
    c = [[a[1][1] * a[2][2] - a[1][2] * a[2][1], a[1][2] * a[2][0] - a[1][0] * a[2][2],
          a[1][0] * a[2][1] - a[1][1] * a[2][0]],
         [a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
          a[0][1] * a[2][0] - a[0][0] * a[2][1]],
         [a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
          a[0][0] * a[1][1] - a[0][1] * a[1][0]]]
    det = a[0][0] * c[0][0] + a[0][1] * c[0][1] + a[0][2] * c[0][2]
    longest = max(math.sqrt(sum(a[i][j] ** 2 for i in range(3))) for j in range(3))
    if not abs(det) > 1e-6 * longest ** 3:
        return None
    # The cofactor matrix over the determinant is the inverse's transpose.
    return [[c[i][j] / det for j in range(3)] for i in range(3)]


def modelled_normal(vertex, rest):
    """The normal the vertex was modelled with, in file axes. The exporter
    stores n = normalise(Bᵀ · m) for the modelled normal m, B = Σ wᵢ · Rᵢ the
    blend of the vertex's rest rotations (the normal of the bind-space
    surface), so m = normalise(B⁻ᵀ · n). For a vertex on one bone this is
    Rᵢ · n, what the game draws; on a blend of bones turned apart the game
    draws normalise(B · n), which differs. A blend that cannot be inverted
    gives the game's normal."""
    n = vertex["normal"]
    blend = [[0.0] * 3 for _ in range(3)]
    bound = False
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b == NO_BONE or b >= len(rest):
            continue
        for i in range(3):
            for j in range(3):
                blend[i][j] += w * rest[b][i][j]
        bound = True
    if not bound:
        return normalised(n)
    inverse_t = _inverse_transpose(blend)
    if inverse_t is None:
        return rest_vertex(vertex, rest)[1]
    return normalised(rotate(inverse_t, n))


def bone_frames(model, tolerance=1e-6):
    """"shared" when every bone rests at one placement (the game's skinning
    is then linear blend skinning), else "source"; a model of one bone or
    none is "shared". Translations are compared relative to the model's
    size, rotations as matrices."""
    bones = model["bones"]
    if len(bones) < 2:
        return "shared"
    size = model_size(model)
    first = placement(*bones[0])
    for t, q in bones[1:]:
        m = placement(t, q)
        for i in range(3):
            if abs(m[i][3] - first[i][3]) > tolerance * size:
                return "source"
            for j in range(3):
                if abs(m[i][j] - first[i][j]) > tolerance:
                    return "source"
    return "shared"


def model_size(model):
    """The diagonal of the box of the rest positions (1 for an empty model)."""
    rest = [placement(*b) for b in model["bones"]]
    lo, hi = [math.inf] * 3, [-math.inf] * 3
    for v in model["vertices"]:
        p, _ = rest_vertex(v, rest)
        for k in range(3):
            lo[k], hi[k] = min(lo[k], p[k]), max(hi[k], p[k])
    if not model["vertices"]:
        return 1.0
    size = math.sqrt(sum((hi[k] - lo[k]) ** 2 for k in range(3)))
    return size if size > 0.0 else 1.0


def infer_parents(model):
    """The parent of each bone (-1 for bone 0), as the preview and the glTF
    writer infer it: the files keep only the pre-order, so the parent of
    bone i is bone i - 1 or one of its ancestors; of those, the one that
    shares the most blended vertices with bone i (deepest first on a tie),
    and when none shares any, the deepest whose joint lies within 1.5 times
    the distance of the nearest candidate's joint at rest."""
    bones = model["bones"]
    n = len(bones)
    joints = [placement(t, q) for t, q in bones]
    joints = [(m[0][3], m[1][3], m[2][3]) for m in joints]
    shared = [dict() for _ in range(n)]
    for v in model["vertices"]:
        ids, ws = v["bones"], v["weights"]
        for s in range(4):
            for t in range(s + 1, 4):
                a, b = ids[s], ids[t]
                if a >= n or b >= n or a == b or not ws[s] > 0.0 or not ws[t] > 0.0:
                    continue
                hi, lo = max(a, b), min(a, b)
                shared[hi][lo] = shared[hi].get(lo, 0) + 1
    parents = [-1] * n
    for i in range(1, n):
        candidates = []
        c = i - 1
        while c >= 0:
            candidates.append(c)
            c = parents[c]
        best, best_shared = -1, 0
        for c in candidates:
            if shared[i].get(c, 0) > best_shared:
                best, best_shared = c, shared[i][c]
        if best < 0:
            distance = [math.sqrt(sum((joints[c][k] - joints[i][k]) ** 2 for k in range(3)))
                        for c in candidates]
            nearest = min(distance)
            for k, c in enumerate(candidates):
                if distance[k] <= 1.5 * nearest:
                    best = c
                    break
        parents[i] = best
    return parents


def action_name(path):
    """An action is named after its file: the file name without .vak."""
    stem, ext = os.path.splitext(os.path.basename(path))
    return stem if ext.lower() == ".vak" else os.path.basename(path)
