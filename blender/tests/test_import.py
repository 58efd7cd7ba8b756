"""Tests of the add-on's import (File > Import > Vorlan Model (.vgf)), run
inside Blender (headless) by scripts/blender-tests.sh:

    blender -b --python-exit-code 1 --python blender/tests/test_import.py \
        -- --vgfexp build/ci/vgfexp --out DIR [--testdata DIR]

The characters: the sample walker (source bone frames, prop points),
CesiumMan and Blender's c_props (vgfexp models of the shared assets, when
the test data is there) and the add-on's own "chain" character. Each is
written by vgfexp, imported, and compared with the game's skinning of the
files (bones, rigid vertices and prop points, at rest and at frames of every
action); then exported again through the add-on with nothing edited and
compared field by field with an independent reader (vgfread.py); then a
table of single edits, each of which must change exactly what it edits.
"""

import argparse
import json
import math
import os
import struct
import subprocess
import sys
import unittest

import addon_utils
import bpy
from mathutils import Matrix, Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import characters  # noqa: E402
import vgfread  # noqa: E402

ARGS = None
TABLE = {}  # character -> {measure: value}, printed at the end

# Relative to the model's size: float32 placements and positions.
PLACEMENT_TOLERANCE = 2e-6
# Where the blend of a vertex's bones is near singular, the stored (bind
# space) position is the drawn one times the blend's inverse: its rounding
# is magnified. Such vertices are compared where the game draws them.
MAGNIFIED = 10.0


def addon():
    addon_utils.enable("vgfexp_addon", default_set=True)
    import vgfexp_addon
    return vgfexp_addon


def out(name):
    return os.path.join(ARGS.out, name)


def run(*args):
    proc = subprocess.run([ARGS.vgfexp] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        raise AssertionError("vgfexp %s: %s" % (" ".join(args), proc.stderr))
    return proc


def import_model(vgf, vaks=()):
    module = addon()
    names = [{"name": os.path.basename(p)} for p in [vgf] + list(vaks)]
    try:
        result = bpy.ops.import_scene.vgf(filepath=vgf, files=names,
                                          directory=os.path.dirname(vgf))
    except RuntimeError:
        result = {"CANCELLED"}
    return result, list(module.import_vgf.last_reports)


def export(kind, path, **options):
    module = addon()
    op = bpy.ops.export_scene.vgf if kind == "model" else bpy.ops.export_anim.vak
    try:
        result = op(filepath=path, program=ARGS.vgfexp, **options)
    except RuntimeError:
        result = {"CANCELLED"}
    return result, list(module.last_reports)


# --- the game's side, from the independent reader ---------------------------

def mat(rows):
    return Matrix(rows)


def _blend_rows(vertex, bones):
    """Σ wᵢ · Mᵢ as 3x4 rows in double precision (host axes), or None for a
    vertex on no bone."""
    total, any_bone = [[0.0] * 4 for _ in range(3)], False
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b != 255 and w > 0:
            for i in range(3):
                for j in range(4):
                    total[i][j] += w * bones[b][i][j]
            any_bone = True
    return total if any_bone else None


def drawn(vertex, bones):
    """Where the game draws the vertex: Σ wᵢ · Mᵢ · p, host axes, computed
    in double precision (a near-singular blend's stored position is large)."""
    p = vgfread.host_point(vertex["position"])
    blend = _blend_rows(vertex, bones)
    if blend is None:
        return Vector(p)
    return Vector([blend[i][0] * p[0] + blend[i][1] * p[1] + blend[i][2] * p[2] + blend[i][3]
                   for i in range(3)])


def magnification(vertex, bones):
    """How much the inverse of the vertex's rest blend magnifies (infinite
    when it cannot be inverted; 1 for a vertex on one bone or none)."""
    blend = _blend_rows(vertex, bones)
    if blend is None:
        return 1.0
    m3 = Matrix([row[:3] for row in blend])
    longest = max(m3.col[i].length for i in range(3))
    if abs(m3.determinant()) <= 1e-6 * longest ** 3:
        return math.inf
    inv = m3.inverted()
    return max(inv.col[i].length for i in range(3)) * longest


def model_size(model):
    points = [drawn(v, model["bones"]) for v in model["vertices"]]
    lo = Vector([min(p[i] for p in points) for i in range(3)])
    hi = Vector([max(p[i] for p in points) for i in range(3)])
    return (hi - lo).length or 1.0


def transform_error(a, b, size):
    points = [Vector((0, 0, 0)), Vector((size, 0, 0)), Vector((0, size, 0)), Vector((0, 0, size))]
    return max((a @ p - b @ p).length for p in points) / size


def unscaled(m):
    loc, rot, _ = m.decompose()
    return Matrix.Translation(loc) @ rot.to_matrix().to_4x4()


# --- the characters ----------------------------------------------------------

def testdata(*parts):
    base = ARGS.testdata or os.environ.get("VGFEXP_TESTDATA_DIR", "")
    path = os.path.join(base, *parts) if base else ""
    return path if path and os.path.exists(path) else None


def from_source(label, source, *options):
    """The game's files of a source (a scene file or a foreign file), as
    vgfexp writes them: (model path, [animation paths])."""
    vgf, vak = out(label + ".vgf"), out(label + ".vak")
    run("model", source, *options, "-o", vgf)
    run("anim", source, *options, "-o", vak)
    return vgf, [vak]


def walker():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return from_source("walker", os.path.join(root, "samples", "walker.json"))


def blender_chain():
    """The add-on's own test character, exported by the add-on with the
    bones' own frames (the round trip of shared frames has a test of its
    own)."""
    characters.chain()
    vgf = out("chain.vgf")
    result, reports = export("model", vgf, bone_frames="SOURCE")
    assert result == {"FINISHED"}, reports
    result, reports = export("anim", out("chain.vak"), action="ALL", bone_frames="SOURCE")
    assert result == {"FINISHED"}, reports
    vaks = sorted(os.path.join(ARGS.out, f) for f in os.listdir(ARGS.out)
                  if f.startswith("chain-") and f.endswith(".vak"))
    return vgf, vaks


def shared_asset(label, *parts):
    """A shared asset's game files, imported with the bones' own frames: these
    characters test the import of files whose bones rest apart."""
    path = testdata(*parts)
    if path is None:
        return None
    return from_source(label, path, "--bone-frames", "source")


# (label, maker, worst normal change allowed away from near-singular blends,
#  share of vertices whose normal may change by more than 1e-5)
CHARACTERS = [
    ("walker", walker, 1e-5, 0.0),
    ("chain", blender_chain, 1e-5, 0.0),
    ("CesiumMan", lambda: shared_asset("CesiumMan", "gltf", "CesiumMan.glb"), 5e-4, 0.02),
    ("c_props", lambda: shared_asset("c_props", "blender", "c_props.glb"), 5e-4, 0.02),
]


def differing_bytes(a, b):
    """Byte offsets where two files differ (same length)."""
    with open(a, "rb") as f:
        x = f.read()
    with open(b, "rb") as f:
        y = f.read()
    if len(x) != len(y):
        return None
    return [i for i in range(len(x)) if x[i] != y[i]]


def vgf_regions(path):
    """Names of the byte ranges of a .vgf: (start, end, name)."""
    with open(path, "rb") as f:
        data = f.read()
    v = struct.unpack_from("<I", data, 12)[0]
    out_ = [(0, 16, "header")]
    base = 16
    for name, start, end in (("position", 0, 12), ("normal", 12, 24), ("uv", 24, 32),
                             ("bone slots", 32, 36), ("weights", 36, 52)):
        out_.append((base, base + 52 * v, "vertex " + name, start, end))
    f_at = base + 52 * v
    f = struct.unpack_from("<I", data, f_at)[0]
    b_at = f_at + 4 + 6 * f
    b = struct.unpack_from("<I", data, b_at)[0]
    p_at = b_at + 4 + 28 * b
    return v, [(0, 16, "header"), (16, f_at, "vertices"), (f_at, b_at, "faces"),
               (b_at, p_at, "bones"), (p_at, len(data), "prop points")]


def classify_vgf(path, offsets):
    v, regions = vgf_regions(path)
    fields = (("position", 0, 12), ("normal", 12, 24), ("uv", 24, 32),
              ("bone slots", 32, 36), ("weights", 36, 52))
    counts = {}
    for o in offsets:
        name = next(n for s, e, n in regions if s <= o < e)
        if name == "vertices":
            k = (o - 16) % 52
            name = "vertex " + next(n for n, s, e in fields if s <= k < e)
        counts[name] = counts.get(name, 0) + 1
    return counts


class ImportTest(unittest.TestCase):
    """Each character imported: Blender shows what the game shows."""

    def measure(self, character, what, value):
        TABLE.setdefault(character, {})
        previous = TABLE[character].get(what)
        if isinstance(value, float) and isinstance(previous, float):
            value = max(previous, value)
        TABLE[character][what] = value

    def test_characters(self):
        for label, maker, normal_worst, normal_share in CHARACTERS:
            with self.subTest(character=label):
                made = maker()
                if made is None:
                    self.skipTest("the test data has no %s" % label)
                vgf, vaks = made
                self.check_import(label, vgf, vaks)
                self.check_round_trip(label, vgf, vaks, normal_worst, normal_share)

    def check_import(self, label, vgf, vaks):
        characters.empty_scene()
        result, reports = import_model(vgf, vaks)
        self.assertEqual(result, {"FINISHED"}, reports)
        model = vgfread.read_vgf(vgf)
        size = model_size(model)
        arm = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        mesh = next(o for o in bpy.context.scene.objects if o.type == "MESH")
        self.assertEqual(arm.get("vgfexp_bone_frames"), "source")
        bones = sorted(arm.data.bones, key=lambda b: b.name)
        self.assertEqual(len(bones), len(model["bones"]))
        # Bones at rest exactly where the file rests them.
        worst = max(transform_error(mat(m), arm.matrix_world @ b.matrix_local, size)
                    for m, b in zip(model["bones"], bones))
        self.measure(label, "import: bones at rest", worst)
        self.assertLess(worst, PLACEMENT_TOLERANCE)
        # Faces in the file's order, each corner where the game draws it, with
        # the file's texture coordinates and normal.
        me = mesh.data
        self.assertEqual(len(me.polygons), len(model["faces"]))
        me.calc_normals_split()
        uv = me.uv_layers.active.data
        worst_p = worst_uv = 0.0
        for f, face in enumerate(model["faces"]):
            poly = me.polygons[f]
            for k, i in enumerate(face):
                loop = poly.loop_indices[k]
                v = model["vertices"][i]
                p = drawn(v, model["bones"])
                worst_p = max(worst_p, (me.vertices[me.loops[loop].vertex_index].co - p).length
                              / size)
                worst_uv = max(worst_uv, max(abs(a - b) for a, b in zip(uv[loop].uv, v["uv"])))
        self.measure(label, "import: corners at rest", worst_p)
        self.assertLess(worst_p, PLACEMENT_TOLERANCE)
        self.assertLess(worst_uv, 1e-7)
        # Props: empties on their bones, placed exactly.
        props = {o.name: o for o in bpy.context.scene.objects if o.type == "EMPTY"}
        self.assertEqual(sorted(props), sorted(p["name"] for p in model["props"]))
        worst = 0.0
        for p in model["props"]:
            obj = props[p["name"]]
            self.assertTrue(obj.get("vgf_prop"))
            if p["bone"] != 255:
                self.assertEqual(obj.parent_bone, bones[p["bone"]].name)
                want = mat(model["bones"][p["bone"]]) @ mat(p["local"])
            else:
                want = mat(p["local"])
            worst = max(worst, transform_error(want, obj.matrix_world, size))
        self.measure(label, "import: props at rest", worst)
        self.assertLess(worst, PLACEMENT_TOLERANCE)
        # Every action at stored frames: bones, rigid vertices and props in
        # motion as the game places them.
        self.assertEqual(sorted(a.name for a in bpy.data.actions),
                         sorted(os.path.splitext(os.path.basename(p))[0] for p in vaks))
        rigid = [i for i, v in enumerate(model["vertices"])
                 if v["bones"][0] != 255 and v["weights"][0] == 1.0]
        corner_of = {}
        for f, face in enumerate(model["faces"]):
            for k, i in enumerate(face):
                corner_of.setdefault(i, me.loops[me.polygons[f].loop_indices[k]].vertex_index)
        fps = bpy.context.scene.render.fps / bpy.context.scene.render.fps_base
        for path in vaks:
            anim = vgfread.read_vak(path)
            action = bpy.data.actions[os.path.splitext(os.path.basename(path))[0]]
            # fps_base is single precision.
            self.assertLess(abs(fps * anim["frameLength"] / 4800.0 - 1.0), 1e-7)
            self.assertEqual(action.frame_range[0], 1.0)
            arm.animation_data.action = action
            frames = len(anim["frames"])
            if frames > 1:
                self.assertEqual(action.frame_range[1], float(frames))
            for f in sorted(set(list(range(0, frames, max(1, frames // 7))) + [frames - 1])):
                bpy.context.scene.frame_set(1 + f)
                keys = anim["frames"][f]
                worst = max(transform_error(mat(k), arm.matrix_world @ arm.pose.bones[b.name].matrix,
                                            size) for k, b in zip(keys, bones))
                self.measure(label, "import: bones in motion", worst)
                self.assertLess(worst, PLACEMENT_TOLERANCE, (action.name, f))
                ev = mesh.evaluated_get(bpy.context.evaluated_depsgraph_get())
                posed = ev.to_mesh()
                worst = max(((drawn(model["vertices"][i], keys) -
                              posed.vertices[corner_of[i]].co).length / size
                             for i in rigid if i in corner_of), default=0.0)
                ev.to_mesh_clear()
                self.measure(label, "import: rigid vertices in motion", worst)
                self.assertLess(worst, 4 * PLACEMENT_TOLERANCE, (action.name, f))
                worst = 0.0
                for p in model["props"]:
                    if p["bone"] != 255:
                        worst = max(worst, transform_error(
                            mat(keys[p["bone"]]) @ mat(p["local"]),
                            props[p["name"]].matrix_world, size))
                self.measure(label, "import: props in motion", worst)
                self.assertLess(worst, PLACEMENT_TOLERANCE, (action.name, f))
        bpy.context.scene.frame_set(1)

    def check_round_trip(self, label, vgf, vaks, normal_worst, normal_share):
        """Export again with nothing edited: the same records, within float
        rounding."""
        again = out(label + "-again.vgf")
        result, reports = export("model", again)
        self.assertEqual(result, {"FINISHED"}, reports)
        a, b = vgfread.read_vgf(vgf), vgfread.read_vgf(again)
        compare = compare_models(a, b)
        for what, value in compare.items():
            self.measure(label, what, value)
        self.assertEqual(compare["vertices"], "%d = %d" % (len(a["vertices"]),
                                                          len(a["vertices"])))
        self.assertEqual(a["faces"], b["faces"])
        self.assertEqual(compare["bone slots changed"], 0)
        self.assertLess(compare["worst weight"], 1e-6)
        self.assertEqual(compare["worst uv"], 0.0)
        self.assertLess(compare["worst bone"], PLACEMENT_TOLERANCE)
        self.assertLess(compare["worst prop"], PLACEMENT_TOLERANCE)
        self.assertEqual([p["name"] for p in a["props"]], [p["name"] for p in b["props"]])
        self.assertEqual([p["bone"] for p in a["props"]], [p["bone"] for p in b["props"]])
        self.assertLess(compare["worst stored position"], 4 * PLACEMENT_TOLERANCE)
        self.assertLess(compare["worst normal"], normal_worst)
        self.assertLessEqual(compare["normals changed > 1e-5"], normal_share * len(a["vertices"]))
        offsets = differing_bytes(vgf, again)
        self.assertIsNotNone(offsets, "the files differ in length")
        self.measure(label, "vgf bytes differing", "%d of %d: %s" % (
            len(offsets), os.path.getsize(vgf), json.dumps(classify_vgf(vgf, offsets))))
        for path in vaks:
            action = os.path.splitext(os.path.basename(path))[0]
            again_vak = out("%s-again-%s.vak" % (label, action))
            result, reports = export("anim", again_vak, action="A:" + action)
            self.assertEqual(result, {"FINISHED"}, reports)
            x, y = vgfread.read_vak(path), vgfread.read_vak(again_vak)
            self.assertEqual(x["frameLength"], y["frameLength"])
            self.assertEqual(x["boneCount"], y["boneCount"])
            self.assertEqual(len(x["frames"]), len(y["frames"]))
            size = model_size(a)
            worst = max(transform_error(mat(k), mat(l), size)
                        for fx, fy in zip(x["frames"], y["frames"]) for k, l in zip(fx, fy))
            self.measure(label, "worst key", worst)
            self.assertLess(worst, PLACEMENT_TOLERANCE)
            offsets = differing_bytes(path, again_vak)
            self.assertIsNotNone(offsets)
            self.measure(label, "vak bytes differing", "%d of %d (all in keys: %s)" % (
                len(offsets), os.path.getsize(path), all(o >= 37 for o in offsets)))


def compare_models(a, b):
    """Field by field, relative to the model's size where a length."""
    size = model_size(a)
    out_ = {"vertices": "%d = %d" % (len(a["vertices"]), len(b["vertices"])),
            "faces equal": a["faces"] == b["faces"]}
    n = min(len(a["vertices"]), len(b["vertices"]))
    stored = drawn_worst = normal = weight = uv = 0.0
    slots = near_singular = normals_changed = 0
    # A vertex the game draws elsewhere after the trip (a blend that cannot
    # be inverted: main's exporter stores the modelled position there, the
    # game draws it moved by the blend) turns the faces around it: the
    # normals of its face neighbours are compared apart.
    moved = set(i for i in range(n)
                if (drawn(a["vertices"][i], a["bones"]) -
                    drawn(b["vertices"][i], b["bones"])).length > 1e-5 * size)
    beside = set()
    for face in a["faces"]:
        if moved.intersection(face):
            beside.update(face)
    for i in range(n):
        x, y = a["vertices"][i], b["vertices"][i]
        if x["bones"] != y["bones"]:
            slots += 1
        weight = max(weight, max(abs(p - q) for p, q in zip(x["weights"], y["weights"])))
        uv = max(uv, max(abs(p - q) for p, q in zip(x["uv"], y["uv"])))
        d = (drawn(x, a["bones"]) - drawn(y, b["bones"])).length / size
        drawn_worst = max(drawn_worst, d)
        if magnification(x, a["bones"]) >= MAGNIFIED or i in beside:
            near_singular += 1
            continue
        stored = max(stored, (Vector(x["position"]) - Vector(y["position"])).length / size)
        dn = (Vector(x["normal"]) - Vector(y["normal"])).length
        normals_changed += dn > 1e-5
        normal = max(normal, dn)
    out_.update({"worst stored position": stored, "worst drawn position": drawn_worst,
                 "near-singular blends and their neighbours (compared where drawn)": near_singular,
                 "vertices drawn elsewhere (blend not invertible)": len(moved),
                 "worst normal": normal, "normals changed > 1e-5": normals_changed,
                 "worst weight": weight, "worst uv": uv, "bone slots changed": slots,
                 "bones": "%d = %d" % (len(a["bones"]), len(b["bones"])),
                 "worst bone": max((transform_error(mat(p), mat(q), size)
                                    for p, q in zip(a["bones"], b["bones"])), default=0.0),
                 "props": "%d = %d" % (len(a["props"]), len(b["props"])),
                 "worst prop": max((transform_error(mat(p["local"]), mat(q["local"]), size)
                                    for p, q in zip(a["props"], b["props"])), default=0.0)})
    return out_


def vertex_records(path):
    """The raw 52-byte records of a .vgf's vertices, and the rest of the
    file split at its records: (vertices, faces, bones, props) as bytes."""
    with open(path, "rb") as f:
        data = f.read()
    v = struct.unpack_from("<I", data, 12)[0]
    records = [data[16 + 52 * i:16 + 52 * (i + 1)] for i in range(v)]
    f_at = 16 + 52 * v
    f = struct.unpack_from("<I", data, f_at)[0]
    b_at = f_at + 4 + 6 * f
    b = struct.unpack_from("<I", data, b_at)[0]
    p_at = b_at + 4 + 28 * b
    return records, data[f_at:b_at], data[b_at:p_at], data[p_at:]


def changed_fields(a, b):
    """Per vertex index, the fields of two records that differ."""
    fields = (("position", 0, 12), ("normal", 12, 24), ("uv", 24, 32), ("bone slots", 32, 36),
              ("weights", 36, 52))
    out_ = {}
    for i, (x, y) in enumerate(zip(a, b)):
        names = {n for n, s, e in fields if x[s:e] != y[s:e]}
        if names:
            out_[i] = names
    return out_


class EditTest(unittest.TestCase):
    """One edit after the import changes only what it edits: the export is
    compared byte for byte with the export of the unedited import."""

    def fresh(self):
        characters.empty_scene()
        vgf, vaks = self.files
        result, reports = import_model(vgf, vaks)
        self.assertEqual(result, {"FINISHED"}, reports)
        arm = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        mesh = next(o for o in bpy.context.scene.objects if o.type == "MESH")
        return arm, mesh

    def corners_of(self, mesh, model, blender_vertex):
        """The file vertices that Blender vertex stands for."""
        me = mesh.data
        found = set()
        for f, face in enumerate(model["faces"]):
            for k, i in enumerate(face):
                if me.loops[me.polygons[f].loop_indices[k]].vertex_index == blender_vertex:
                    found.add(i)
        return found

    def export_both(self, name):
        vgf, vak = out("edit-%s.vgf" % name), out("edit-%s.vak" % name)
        result, reports = export("model", vgf)
        self.assertEqual(result, {"FINISHED"}, reports)
        result, reports = export("anim", vak, action="A:walker")
        self.assertEqual(result, {"FINISHED"}, reports)
        return vgf, vak

    def test_single_edits(self):
        self.files = walker()
        model = vgfread.read_vgf(self.files[0])
        size = model_size(model)
        self.fresh()
        base_vgf, base_vak = self.export_both("none")
        base = vertex_records(base_vgf)
        base_keys = vgfread.read_vak(base_vak)
        parents = addon().vgffile.infer_parents(addon().vgffile.read_model(self.files[0]))

        def descendants(b):
            out_ = {b}
            for c in range(len(parents)):
                if parents[c] in out_:
                    out_.add(c)
            return out_

        def neighbours(vertices):
            out_ = set(vertices)
            for face in model["faces"]:
                if set(face) & set(vertices):
                    out_.update(face)
            return out_

        def move_vertex(arm, mesh):
            # A rigid vertex: its position moves, the faces around it turn.
            target = next(i for i, v in enumerate(model["vertices"]) if v["weights"][0] == 1.0)
            bv = mesh.data.loops[mesh.data.polygons[
                next(f for f, face in enumerate(model["faces"]) if target in face)]
                .loop_indices[0]].vertex_index
            mesh.data.vertices[bv].co.z += 0.01 * size
            moved = self.corners_of(mesh, model, bv)
            return {"positions": moved, "normals": neighbours(moved)}

        def change_weight(arm, mesh):
            target = next(i for i, v in enumerate(model["vertices"])
                          if v["bones"][1] != 255 and v["weights"][0] > 0.6)
            bv = next(mesh.data.loops[mesh.data.polygons[f].loop_indices[k]].vertex_index
                      for f, face in enumerate(model["faces"]) for k, i in enumerate(face)
                      if i == target)
            g = mesh.data.vertices[bv].groups[0]
            g.weight *= 0.8
            # Its weights change, and so does its bind-space position and normal.
            changed = self.corners_of(mesh, model, bv)
            return {"weights": changed, "positions": changed, "normals": changed}

        def move_prop(arm, mesh):
            obj = bpy.data.objects[model["props"][0]["name"]]
            obj.matrix_basis = Matrix.Translation((0.0, 0.0, 0.02 * size)) @ obj.matrix_basis
            return {"props": {0}}

        def add_keyframe(arm, mesh):
            bone = 4
            name = sorted(b.name for b in arm.data.bones)[bone]
            pb = arm.pose.bones[name]
            bpy.context.scene.frame_set(11)
            pb.rotation_quaternion = (pb.rotation_quaternion @
                                      Matrix.Rotation(0.3, 4, "X").to_quaternion())
            pb.keyframe_insert("rotation_quaternion", frame=11)
            return {"keys": {(10, b) for b in descendants(bone)}}

        for label, edit in (("move a vertex", move_vertex), ("change a weight", change_weight),
                            ("move a prop", move_prop), ("add a keyframe", add_keyframe)):
            with self.subTest(edit=label):
                arm, mesh = self.fresh()
                want = edit(arm, mesh)
                vgf, vak = self.export_both(label.replace(" ", "-"))
                got = vertex_records(vgf)
                self.assertEqual(len(got[0]), len(base[0]))
                changes = changed_fields(base[0], got[0])
                for field, key in (("position", "positions"), ("normal", "normals"),
                                   ("weights", "weights")):
                    where = {i for i, names in changes.items() if field in names}
                    allowed = want.get(key, set())
                    self.assertLessEqual(where, allowed, (field, sorted(where - allowed)))
                    if key == "positions" or key == "weights":
                        self.assertEqual(where, allowed, field)
                self.assertFalse([i for i, names in changes.items()
                                  if names & {"uv", "bone slots"}])
                self.assertEqual(got[1], base[1], "faces")
                self.assertEqual(got[2], base[2], "bones")
                if "props" in want:
                    self.assertNotEqual(got[3], base[3])
                    a, b = vgfread.read_vgf(base_vgf)["props"], vgfread.read_vgf(vgf)["props"]
                    self.assertEqual([x for x in range(len(a)) if a[x] != b[x]], [0])
                else:
                    self.assertEqual(got[3], base[3], "props")
                keys = vgfread.read_vak(vak)
                changed_keys = {(f, b) for f, (x, y) in enumerate(zip(base_keys["frames"],
                                                                      keys["frames"]))
                                for b, (k, l) in enumerate(zip(x, y)) if k != l}
                self.assertEqual(changed_keys, want.get("keys", set()))
                TABLE.setdefault("edits", {})[label] = (
                    "vertices changed: %d (fields %s), keys changed: %d" % (
                        len(changes), sorted(set().union(*changes.values())) if changes else [],
                        len(changed_keys)))


def write_vgf(path, vertices, faces, bones, props):
    """A .vgf from file-axes records (for files no exporter here writes)."""
    body = struct.pack("<I", len(vertices))
    for p, n, uv, b, w in vertices:
        body += struct.pack("<3f3f2f4B4f", *(list(p) + list(n) + list(uv) + list(b) + list(w)))
    body += struct.pack("<I", len(faces)) + b"".join(struct.pack("<3H", *f) for f in faces)
    body += struct.pack("<I", len(bones)) + b"".join(struct.pack("<3f4f", *(list(t) + list(q)))
                                                     for t, q in bones)
    body += struct.pack("<I", len(props))
    for name, t, q, bone in props:
        raw = name.encode("latin-1")
        body += struct.pack("<I", len(raw)) + raw + struct.pack("<3f4fB", *(list(t) + list(q) +
                                                                         [bone]))
    with open(path, "wb") as f:
        f.write(b"VNGF" + struct.pack("<II", 2, len(body)) + body)


def write_vak(path, frames):
    keys = b"".join(struct.pack("<3f4f", *(list(t) + list(q))) for frame in frames
                    for t, q in frame)
    body = struct.pack("<I", 9) + b"God Knows" + struct.pack("<fII", 33.0, len(frames[0]),
                                                             len(frames)) + keys
    with open(path, "wb") as f:
        f.write(b"VNAK" + struct.pack("<II", 1, len(body)) + body)


class SharedFramesTest(unittest.TestCase):
    """A file whose bones all rest at one placement G (the game's skinning is
    then linear blend skinning): the bones are placed where their joints
    seem to be, the armature says "shared", and Blender's pose draws every
    vertex (blended ones too) and prop where the game does."""

    def test_shared(self):
        g = ((0.5, 1.0, -0.25), (0.0, math.sin(0.2), 0.0, math.cos(0.2)))
        # A bar along file y (host z) from 0 to 2, three bones, blended at
        # the joints; positions stored in G's space (p = G⁻¹ x, here x itself
        # turned back, which is fine for the test: any p is a model).
        vertices, faces = [], []
        for ring in range(5):
            y = 0.5 * ring
            slots = {0: ((0, 255, 255, 255), (1, 0, 0, 0)),
                     1: ((0, 1, 255, 255), (0.5, 0.5, 0, 0)),
                     2: ((1, 255, 255, 255), (1, 0, 0, 0)),
                     3: ((1, 2, 255, 255), (0.5, 0.5, 0, 0)),
                     4: ((2, 255, 255, 255), (1, 0, 0, 0))}[ring]
            for side in range(4):
                a = side * math.pi / 2
                vertices.append(((0.2 * math.cos(a), y, 0.2 * math.sin(a)),
                                 (math.cos(a), 0.0, math.sin(a)), (side / 4.0, ring / 4.0),
                                 slots[0], slots[1]))
        for ring in range(4):
            for side in range(4):
                a, b = ring * 4 + side, ring * 4 + (side + 1) % 4
                faces += [(a, b, b + 4), (a, b + 4, a + 4)]
        bones = [g, g, g]
        props = [("tip", (0.0, 2.2, 0.0), (0.0, 0.0, 0.0, 1.0), 2)]
        vgf, vak = out("shared.vgf"), out("shared.vak")
        write_vgf(vgf, vertices, faces, bones, props)
        frames = []
        for f in range(5):
            angle = 0.1 * f
            bend = (0.0, 0.0, math.sin(angle / 2), math.cos(angle / 2))
            frames.append([((0.5 + 0.1 * f, 1.0, -0.25), g[1]), ((0.5, 1.0, -0.25), bend),
                           ((0.5, 1.0 + 0.05 * f, -0.25), bend)])
        write_vak(vak, frames)
        characters.empty_scene()
        result, reports = import_model(vgf, [vak])
        self.assertEqual(result, {"FINISHED"}, reports)
        arm = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        mesh = next(o for o in bpy.context.scene.objects if o.type == "MESH")
        self.assertEqual(arm.get("vgfexp_bone_frames"), "shared")
        heads = [b.head_local for b in sorted(arm.data.bones, key=lambda b: b.name)]
        self.assertGreater(min((heads[i] - heads[j]).length for i in range(3)
                               for j in range(i)), 0.3)
        model = vgfread.read_vgf(vgf)
        anim = vgfread.read_vak(vak)
        size = model_size(model)
        worst = 0.0
        for f, keys in enumerate(anim["frames"]):
            bpy.context.scene.frame_set(1 + f)
            ev = mesh.evaluated_get(bpy.context.evaluated_depsgraph_get())
            posed = ev.to_mesh()
            me = mesh.data
            for fi, face in enumerate(model["faces"]):
                for k, i in enumerate(face):
                    bv = me.loops[me.polygons[fi].loop_indices[k]].vertex_index
                    worst = max(worst, (drawn(model["vertices"][i], keys) -
                                        posed.vertices[bv].co).length / size)
            ev.to_mesh_clear()
            tip = bpy.data.objects["tip"].matrix_world
            want = mat(keys[2]) @ mat(model["props"][0]["local"])
            self.assertLess(transform_error(want, tip, size), PLACEMENT_TOLERANCE)
        TABLE.setdefault("shared", {})["every vertex in motion"] = worst
        self.assertLess(worst, 4 * PLACEMENT_TOLERANCE)


class InferParentsTest(unittest.TestCase):
    """The importer's copy of the parent rule gives the tree `to-gltf` (the
    C++ rule of the preview) writes, on every character."""

    def test_same_parents_as_to_gltf(self):
        from vgfexp_addon import vgffile
        files = [walker()[0]]
        for label, parts in (("CesiumMan", ("gltf", "CesiumMan.glb")),
                             ("RiggedFigure", ("gltf", "RiggedFigure.glb")),
                             ("Fox", ("gltf", "Fox.glb")),
                             ("mannequiny", ("gltf", "mannequiny.glb")),
                             ("c_props", ("blender", "c_props.glb")),
                             ("a_basic", ("blender", "a_basic.glb")),
                             ("d_weights", ("blender", "d_weights.fbx"))):
            source = testdata(*parts)
            if source is not None:
                path = out(label + "-parents.vgf")
                run("model", source, "-o", path)
                files.append(path)
        for path in files:
            with self.subTest(model=os.path.basename(path)):
                glb = path[:-4] + ".glb"
                run("to-gltf", path, "-o", glb)
                with open(glb, "rb") as f:
                    data = f.read()
                length = struct.unpack_from("<I", data, 12)[0]
                doc = json.loads(data[20:20 + length].decode("utf-8"))
                index = {n.get("name"): i for i, n in enumerate(doc["nodes"])}
                model = vgffile.read_model(path)
                count = len(model["bones"])
                parent_of = {}
                for i, node in enumerate(doc["nodes"]):
                    for c in node.get("children", ()):
                        parent_of[c] = i
                want = []
                for b in range(count):
                    p = parent_of.get(index["bone_%d" % b])
                    name = doc["nodes"][p].get("name", "") if p is not None else ""
                    want.append(int(name[5:]) if name.startswith("bone_") else -1)
                self.assertEqual(vgffile.infer_parents(model), want)


class OperatorTest(unittest.TestCase):
    def test_menu_entry(self):
        module = addon()
        seen = []

        class Layout:
            def operator(self, idname, text=""):
                seen.append((idname, text))

        class Menu:
            layout = Layout()

        module.import_vgf.menu_import(Menu(), bpy.context)
        self.assertEqual(seen, [("import_scene.vgf", "Vorlan Model (.vgf)")])

    def test_faults(self):
        vgf, vaks = walker()
        with open(vgf, "rb") as f:
            data = f.read()
        cut = out("cut.vgf")
        with open(cut, "wb") as f:
            f.write(data[:-5])
        cases = [
            ("no model", [vaks[0]], "choose one .vgf model"),
            ("truncated", [cut], "cut.vgf @8: body size"),
            ("animation of another size", [vgf, blender_chain()[1][0]], "bones, the model"),
        ]
        for label, files, text in cases:
            with self.subTest(case=label):
                characters.empty_scene()
                module = addon()
                try:
                    bpy.ops.import_scene.vgf(filepath=files[0],
                                             files=[{"name": os.path.basename(p)} for p in files],
                                             directory=os.path.dirname(files[0]))
                except RuntimeError:
                    pass
                reports = list(module.import_vgf.last_reports)
                self.assertTrue([r for r in reports if text in r[1]], reports)


def main():
    global ARGS
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--vgfexp", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--testdata", default="")
    parser.add_argument("--measured", help="write the measured table here as JSON")
    ARGS, rest = parser.parse_known_args(argv)
    ARGS.vgfexp = os.path.abspath(ARGS.vgfexp)
    os.makedirs(ARGS.out, exist_ok=True)
    program = unittest.main(argv=["test_import"] + rest, exit=False, verbosity=2)
    for character, values in TABLE.items():
        for what, value in values.items():
            print("measured: %-10s %-44s %s" % (character, what,
                                                 "%.3g" % value if isinstance(value, float)
                                                 else value))
    if ARGS.measured:
        with open(ARGS.measured, "w") as f:
            json.dump(TABLE, f, indent=2)
    if not program.result.wasSuccessful():
        sys.exit(1)


main()
