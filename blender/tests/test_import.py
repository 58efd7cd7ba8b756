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


def from_source(label, source):
    """The game's files of a source (a scene file or a foreign file), as
    vgfexp writes them: (model path, [animation paths])."""
    vgf, vak = out(label + ".vgf"), out(label + ".vak")
    run("model", source, "-o", vgf)
    run("anim", source, "-o", vak)
    return vgf, [vak]


def walker():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return from_source("walker", os.path.join(root, "samples", "walker.json"))


def blender_chain():
    """The add-on's own test character, exported by the add-on."""
    characters.chain()
    vgf = out("chain.vgf")
    result, reports = export("model", vgf)
    assert result == {"FINISHED"}, reports
    result, reports = export("anim", out("chain.vak"), action="ALL")
    assert result == {"FINISHED"}, reports
    vaks = sorted(os.path.join(ARGS.out, f) for f in os.listdir(ARGS.out)
                  if f.startswith("chain-") and f.endswith(".vak"))
    return vgf, vaks


def shared_asset(label, *parts):
    path = testdata(*parts)
    if path is None:
        return None
    return from_source(label, path)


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
