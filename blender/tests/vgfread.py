"""A small reader of .vgf and .vak files, written from docs/vgf-format.md
and docs/vak-format.md, for the add-on's tests. Bone and key placements
come back as host-axes 4x4 matrices (nested lists, column vectors)."""

import struct


def _quat_matrix(x, y, z, w):
    n = (x * x + y * y + z * z + w * w) ** 0.5 or 1.0
    x, y, z, w = x / n, y / n, z / n, w / n
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
            [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
            [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]


def placement(t, q, unit=1.0):
    """The host-axes matrix of a file placement: M = [R(q) | t] in file axes,
    whose y and z are the host's z and y (P M P with P the exchange); lengths
    divided by unit."""
    r = _quat_matrix(*q)
    t = [x / unit for x in t]
    p = [0, 2, 1]
    m = [[r[p[i]][p[j]] for j in range(3)] + [t[p[i]]] for i in range(3)]
    return m + [[0.0, 0.0, 0.0, 1.0]]


def host_point(v):
    return (v[0], v[2], v[1])


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("file too short")
        out = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return out


def read_vgf(path, unit=1.0):
    """The model; every length divided by unit (the export's scale)."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    magic, version, body = r.take("<4sII")
    if magic != b"VNGF" or version != 2 or body != len(r.data) - 12:
        raise ValueError("%s is not a version 2 .vgf file" % path)
    vertices = []
    for _ in range(r.take("<I")[0]):
        vals = r.take("<3f3f2f4B4f")
        vertices.append({"position": [x / unit for x in vals[0:3]], "normal": vals[3:6], "uv": vals[6:8],
                         "bones": vals[8:12], "weights": vals[12:16]})
    faces = [r.take("<3H") for _ in range(r.take("<I")[0])]
    bones = []
    for _ in range(r.take("<I")[0]):
        vals = r.take("<3f4f")
        bones.append(placement(vals[0:3], vals[3:7], unit))
    props = []
    for _ in range(r.take("<I")[0]):
        n = r.take("<I")[0]
        name = r.take("<%ds" % n)[0].decode("latin-1")
        vals = r.take("<3f4fB")
        props.append({"name": name, "local": placement(vals[0:3], vals[3:7], unit), "bone": vals[7]})
    if r.pos != len(r.data):
        raise ValueError("trailing bytes in %s" % path)
    return {"vertices": vertices, "faces": faces, "bones": bones, "props": props}


def read_vak(path, unit=1.0):
    """The animation; every length divided by unit (the export's scale)."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    magic, version, body = r.take("<4sII")
    if magic != b"VNAK" or version != 1 or body != len(r.data) - 12:
        raise ValueError("%s is not a version 1 .vak file" % path)
    n = r.take("<I")[0]
    r.take("<%ds" % n)
    frame_length, bone_count, frame_count = r.take("<fII")
    frames = []
    for _ in range(frame_count):
        keys = []
        for _ in range(bone_count):
            vals = r.take("<3f4f")
            keys.append(placement(vals[0:3], vals[3:7], unit))
        frames.append(keys)
    if r.pos != len(r.data):
        raise ValueError("trailing bytes in %s" % path)
    return {"frameLength": frame_length, "boneCount": bone_count, "frames": frames}
