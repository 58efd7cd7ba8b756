"""How faithfully the game shows Blender's skinning: the written .vgf (and
.vak) read back and skinned as the game skins them, y = sum w M p, against
Blender's evaluated mesh at every written frame (the rest pose for a model).

Each file vertex is matched to the Blender vertex it came from: one whose
kept influences are the same bones and one of whose corners has the file
vertex's texture coordinates, nearest to where the game draws the file
vertex at rest (which is not where Blender has it when a blend cannot be
inverted). Deviations are shares of the character's height (the
height of its meshes at rest).
"""

import math
import struct

from mathutils import Matrix, Vector
from mathutils.kdtree import KDTree

from . import scene as scene_module

NO_BONE = 255
WARN_ABOVE = 0.01  # motion-error above 1 % of the character's height
EXACT_WITHIN = 1e-4  # below this the game shows Blender's pose but for float rounding
KEPT_WEIGHT = 0.001  # the exporter ignores weights at or below this


# --- the files, read back ---------------------------------------------------

class _Reader:
    def __init__(self, data, path):
        self.data, self.pos, self.path = data, 0, path

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("%s ends early" % self.path)
        out = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return out


def _placement(t, q):
    """The host-axes matrix of a file placement: the rotation of the
    normalised quaternion q and the translation t, in file axes, whose y
    and z are the host's z and y."""
    x, y, z, w = q
    n = math.sqrt(x * x + y * y + z * z + w * w) or 1.0
    x, y, z, w = x / n, y / n, z / n, w / n
    r = ((1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)),
         (2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)),
         (2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)))
    p = (0, 2, 1)
    return Matrix([[r[p[i]][p[j]] for j in range(3)] + [t[p[i]]] for i in range(3)] +
                  [[0.0, 0.0, 0.0, 1.0]])


def read_model(path):
    """(vertices, bones): each vertex as (host position, bone indices,
    weights); each bone's rest placement as a host matrix."""
    with open(path, "rb") as f:
        r = _Reader(f.read(), path)
    magic, version, _ = r.take("<4sII")
    if magic != b"VNGF" or version != 2:
        raise ValueError("%s is not a version 2 .vgf file" % path)
    vertices = []
    for _ in range(r.take("<I")[0]):
        v = r.take("<3f3f2f4B4f")
        vertices.append((Vector((v[0], v[2], v[1])), v[8:12], v[12:16], (v[6], v[7])))
    r.take("<%dx" % (6 * r.take("<I")[0]))  # faces
    bones = []
    for _ in range(r.take("<I")[0]):
        b = r.take("<3f4f")
        bones.append(_placement(b[0:3], b[3:7]))
    return vertices, bones


def read_anim(path):
    """Every frame of a .vak as the list of its bones' host matrices."""
    with open(path, "rb") as f:
        r = _Reader(f.read(), path)
    magic, version, _ = r.take("<4sII")
    if magic != b"VNAK" or version != 1:
        raise ValueError("%s is not a version 1 .vak file" % path)
    r.take("<%dx" % r.take("<I")[0])  # name
    _, bone_count, frame_count = r.take("<fII")
    frames = []
    for _ in range(frame_count):
        keys = []
        for _ in range(bone_count):
            b = r.take("<3f4f")
            keys.append(_placement(b[0:3], b[3:7]))
        frames.append(keys)
    return frames


# --- Blender's side ---------------------------------------------------------

def _float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def _rows_matrix(rows):
    return Matrix(((rows[0][0], rows[1][0], rows[2][0], rows[3][0]),
                   (rows[0][1], rows[1][1], rows[2][1], rows[3][1]),
                   (rows[0][2], rows[1][2], rows[2][2], rows[3][2]),
                   (0.0, 0.0, 0.0, 1.0)))


class Source:
    """The skinned meshes of a model scene as Blender has them: each vertex's
    rest position (world, the export's scale) and influences, as given to
    the exporter."""

    def __init__(self, host_scene, info):
        self.names = info["names"]
        index = {name: i for i, name in enumerate(self.names)}
        self.meshes = []  # (object name, vertex count)
        self.rest = []  # (mesh, vertex, position)
        self.influences = {}  # (mesh, vertex) -> [(bone name, weight)], as Blender holds them
        self.keys = {}  # (mesh, vertex) -> frozenset of the bone indices the exporter keeps
        self.uvs = {}  # (mesh, vertex) -> the texture coordinates of its corners
        everything = []  # every vertex of every mesh: the character's height
        for node in host_scene["nodes"]:
            obj = node.get("object") or {}
            if "mesh" not in obj:
                continue
            world = _rows_matrix(node["transform"]["matrix"])
            everything += [world @ Vector(co) for co in obj["mesh"]["vertices"]]
            mods = [m for m in obj.get("modifiers", []) if m.get("type") == "physique"]
            if not mods:
                continue
            m = len(self.meshes)
            mesh = obj["mesh"]
            if "texVertices" in mesh:
                for face, tex in zip(mesh["faces"], mesh["texFaces"]):
                    for v, t in zip(face, tex):
                        u = mesh["texVertices"][t]
                        self.uvs.setdefault((m, v), set()).add((_float32(u[0]), _float32(u[1])))
            self.meshes.append((node["name"], len(obj["mesh"]["vertices"])))
            for v, (co, entry) in enumerate(zip(obj["mesh"]["vertices"], mods[0]["vertices"])):
                if entry is None:
                    continue
                if "rigid" in entry:
                    influences = [(entry["rigid"][2:], 1.0)]
                else:
                    influences = [(b[2:], w) for b, w in entry["blended"]]
                kept = sorted((w, b) for b, w in influences if w > KEPT_WEIGHT)
                kept = [b for _, b in kept[::-1][:4]] or [b for b, _ in influences][-4:]
                self.rest.append((m, v, world @ Vector(co)))
                self.influences[(m, v)] = influences
                self.keys[(m, v)] = frozenset(index[b] for b in kept if b in index)
        box = [max(p[i] for p in everything) - min(p[i] for p in everything)
               for i in range(3)] if everything else [0.0] * 3
        self.height = box[2]
        if self.height <= 1e-9 * max(box + [1.0]):
            self.height = math.sqrt(sum(x * x for x in box))


class Poses:
    """Blender's evaluated meshes (world positions, the export's scale) and
    how far each bone's deformation P R^-1 is from rigid, at each sample."""

    def __init__(self, context, source, arm, info, scale):
        self.context, self.source, self.arm, self.info, self.scale = \
            context, source, arm, info, scale
        self.frames = []  # Blender frame of each sample
        self.positions = []  # per sample: per mesh, list of positions or None
        self.stretch = []  # per sample: bone name -> largest |scale - 1|
        self.unmeasured = {}  # mesh name -> why it cannot be compared

    def take(self, time, frame):
        depsgraph = self.context.evaluated_depsgraph_get()
        per_mesh = []
        for name, count in self.source.meshes:
            obj = self.context.view_layer.objects.get(name)
            if obj is None:
                per_mesh.append(None)
                self.unmeasured[name] = "it is not in the view layer"
                continue
            ev = obj.evaluated_get(depsgraph)
            mesh = ev.to_mesh()
            try:
                world = ev.matrix_world
                if len(mesh.vertices) != count:
                    per_mesh.append(None)
                    self.unmeasured[name] = (
                        "Blender's deformed mesh has %d vertices where the exported one has %d "
                        "(a modifier after the armature changes it)" % (len(mesh.vertices), count))
                else:
                    s = self.scale
                    per_mesh.append([(world @ v.co) * s for v in mesh.vertices])
            finally:
                ev.to_mesh_clear()
        self.frames.append(frame)
        self.positions.append(per_mesh)
        stretch = {}
        arm_world = self.arm.matrix_world
        for bone in self.info["bones"]:
            rest_inverse = self.info["restInverse"][bone.name]
            if rest_inverse is None:
                continue
            pb = self.arm.pose.bones[bone.name]
            d = scene_module.scaled(arm_world @ pb.matrix, self.scale) @ rest_inverse
            stretch[bone.name] = max(abs(x - 1.0) for x in d.to_scale())
        self.stretch.append(stretch)


# --- the comparison ---------------------------------------------------------

def _game_position(position, bones, weights, placements):
    total = Vector((0.0, 0.0, 0.0))
    for b, w in zip(bones, weights):
        if b != NO_BONE and w > 0.0 and b < len(placements):
            total += w * (placements[b] @ position)
    return total


def match(source, vertices, rest_bones):
    """(file vertex, mesh, vertex) for every file vertex that follows a
    bone: the Blender vertex with the same kept bones and a corner of the
    same texture coordinates (else the same bones) nearest to where the
    game draws it at rest."""
    by_key = {}
    for (m, v, p) in source.rest:
        bones = source.keys[(m, v)]
        by_key.setdefault(bones, []).append((m, v, p))
        for uv in source.uvs.get((m, v), ()):
            by_key.setdefault((bones, uv), []).append((m, v, p))
    trees = {}
    for key, items in by_key.items():
        tree = KDTree(len(items))
        for i, (_, _, p) in enumerate(items):
            tree.insert(p, i)
        tree.balance()
        trees[key] = (tree, items)
    everything = None
    pairs = []
    for j, (position, bones, weights, uv) in enumerate(vertices):
        key = frozenset(b for b in bones if b != NO_BONE)
        if not key:
            continue
        at_rest = _game_position(position, bones, weights, rest_bones)
        found = trees.get((key, uv)) or trees.get(key)
        if found is None:  # ties among equal weights kept otherwise: any vertex
            if everything is None:
                everything = trees[None] = _all_tree(source)
            found = everything
        tree, items = found
        _, i, _ = tree.find(at_rest)
        pairs.append((j, items[i][0], items[i][1]))
    return pairs


def _all_tree(source):
    tree = KDTree(len(source.rest))
    for i, (_, _, p) in enumerate(source.rest):
        tree.insert(p, i)
    tree.balance()
    return tree, source.rest


class Worst:
    def __init__(self):
        self.distance = -1.0
        self.where = None  # (file vertex, mesh, vertex, sample)
        self.over = set()  # Blender vertices off by more than the warning's limit
        self.frames = 0


def compare(source, vertices, pairs, frames_keys, blender_positions, limit):
    """The worst distance between the game's and Blender's positions over
    every frame; frames_keys[k] are the bones' placements at sample k,
    blender_positions[k][mesh][vertex] Blender's position there."""
    worst = Worst()
    worst.frames = len(frames_keys)
    rigid, blended = [], []
    for j, m, v in pairs:
        position, bones, weights, _ = vertices[j]
        slots = [(b, w) for b, w in zip(bones, weights) if b != NO_BONE and w > 0.0]
        if len(slots) == 1 and slots[0][1] == 1.0:
            rigid.append((j, m, v, position, slots[0][0]))
        else:
            blended.append((j, m, v, position, slots))
    for k, keys in enumerate(frames_keys):
        if any(b >= len(keys) for _, _, _, _, b in rigid) or \
                any(b >= len(keys) for _, _, _, _, slots in blended for b, _ in slots):
            raise ValueError("the animation has fewer bones than the model")
        positions = blender_positions[k]
        found = []
        for j, m, v, p, b in rigid:
            at = positions[m]
            if at is not None:
                found.append(((keys[b] @ p - at[v]).length, j, m, v))
        for j, m, v, p, slots in blended:
            at = positions[m]
            if at is not None:
                y = Vector((0.0, 0.0, 0.0))
                for b, w in slots:
                    y += w * (keys[b] @ p)
                found.append(((y - at[v]).length, j, m, v))
        for d, j, m, v in found:
            if d > limit:
                worst.over.add((m, v))
        if found:
            d, j, m, v = max(found)
            if d > worst.distance:
                worst.distance, worst.where = d, (j, m, v, k)
    return worst


def _causes(source, vertices, worst, rest_bones, bone_frames, stretch, names):
    j, m, v, k = worst.where
    influences = source.influences[(m, v)]
    bones = [b for b in vertices[j][1] if b != NO_BONE]
    causes = []
    if len(influences) > 4:
        causes.append("more than four influences (Blender blends %d; the file keeps four)"
                      % len(influences))
    if any(w <= KEPT_WEIGHT for _, w in influences):
        causes.append("influences of weight 0.001 or less, which the exporter drops")
    if stretch is not None:
        scaled = [names[b] for b in bones if b < len(names) and stretch[k].get(names[b], 0.0)
                  > 1e-4]
        if scaled:
            causes.append("animated scale on %s (the files carry none)"
                          % ", ".join(scene_module.quote(n) for n in scaled))
    if bone_frames == scene_module.SOURCE and len(bones) > 1:
        first = rest_bones[bones[0]]
        if any(max(abs(first[r][c] - rest_bones[b][r][c]) for r in range(3) for c in range(4))
               > 1e-6 for b in bones[1:]):
            causes.append("source bone frames (its bones rest at different placements, so the "
                          "game blends them otherwise than Blender does)")
    if not causes:
        causes.append("Blender deforms it otherwise than by linear blend skinning of its "
                      "vertex groups (B-Bones, envelopes, Preserve Volume, shape keys or a "
                      "modifier after the armature)")
    return causes


def report(source, vertices, rest_bones, worst, bone_frames, names, frame_names,
           stretch=None):
    """(level, text) lines for Blender's report area."""
    if worst.where is None:
        return []
    j, m, v, k = worst.where
    share = worst.distance / source.height if source.height > 0 else 0.0
    mesh_name = source.meshes[m][0]
    bones = [names[b] if b < len(names) else str(b) for b in vertices[j][1] if b != NO_BONE]
    vertex = "vertex %d of %s (bones %s)" % (v, scene_module.quote(mesh_name),
                                            ", ".join(scene_module.quote(b) for b in bones))
    if share > WARN_ABOVE:
        causes = _causes(source, vertices, worst, rest_bones, bone_frames, stretch, names)
        return [("WARNING", "motion-error: the game draws %s %.3g of the character's height "
                 "from where Blender shows it, %s; %d vertices are off by more than 1 %%; "
                 "cause: %s" % (vertex, share, frame_names[k], len(worst.over),
                                "; ".join(causes)))]
    what = "at rest" if worst.frames == 1 else "at %d frames" % worst.frames
    why = ""
    if share > EXACT_WITHIN:  # not a warning, but more than float rounding: say why
        why = "; cause: " + "; ".join(
            _causes(source, vertices, worst, rest_bones, bone_frames, stretch, names))
    return [("INFO", "skinning: the game draws every vertex within %.3g of the character's "
             "height of Blender's pose %s; worst: %s, %s%s"
             % (share, what, vertex, frame_names[k], why))]


def measure_model(host_scene, info, path):
    """The written model at rest against Blender's rest mesh."""
    source = Source(host_scene, info)
    if not source.rest:
        return []
    vertices, bones = read_model(path)
    pairs = match(source, vertices, bones)
    at_rest = [[None] * count for _, count in source.meshes]
    for m, v, p in source.rest:
        at_rest[m][v] = p
    worst = compare(source, vertices, pairs, [bones], [at_rest], WARN_ABOVE * source.height)
    return report(source, vertices, bones, worst, info["boneFrames"], info["names"],
                  ["at rest"])


def measure_anim(source, model_path, anim_path, poses, bone_frames, names, action_name):
    """The written animation, skinning the written model, against Blender's
    evaluated meshes at every written frame."""
    if not source.rest:
        return []
    vertices, bones = read_model(model_path)
    frames = read_anim(anim_path)
    count = min(len(frames), len(poses.positions))
    pairs = match(source, vertices, bones)
    worst = compare(source, vertices, pairs, frames[:count], poses.positions[:count],
                    WARN_ABOVE * source.height)
    frame_names = ["at frame %s of %s (written frame %d of %d)" % (
        ("%.3f" % f).rstrip("0").rstrip("."), scene_module.quote(action_name), k, len(frames))
        for k, f in enumerate(poses.frames)]
    lines = report(source, vertices, bones, worst, bone_frames, names, frame_names,
                   poses.stretch)
    for name, why in sorted(poses.unmeasured.items()):
        lines.append(("INFO", "skinning: mesh %s is not measured: %s"
                      % (scene_module.quote(name), why)))
    return lines
