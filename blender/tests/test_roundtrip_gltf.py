"""Tests of the two ways a game file reaches Blender and comes back, run
inside Blender (headless) by scripts/blender-tests.sh:

    blender -b --python-exit-code 1 --python blender/tests/test_roundtrip_gltf.py \
        -- --vgfexp build/ci/vgfexp --out DIR [--testdata DIR]

- EditableGltfTest: `vgfexp to-gltf` (the editable form, the default)
  imported with Blender's own glTF importer. At rest every bone head and
  axes, every vertex (x = B·p) and every prop empty are where the file puts
  them; posed at a few frames, Blender's mesh is the game's skinning for
  files with shared bone frames (CesiumMan and c_props as `vgfexp model`
  writes them by default) and, for the sample walker (source bone frames),
  linear blend skinning of the glTF, off the game's by what `to-gltf`
  printed on its "motion:" line.
- SharedRoundTripTest: a Blender character exported through the add-on with
  its default (shared bone frames), imported with the add-on's .vgf import
  and exported again: compared field by field with the independent reader
  (vgfread.py), and still shared frames.

Lengths are shares of the model's height (the extent along the file's y).
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import unittest

# Blender 3.4's glTF importer uses numpy.bool, which NumPy 1.24 removed.
import numpy

if "bool" not in vars(numpy):
    numpy.bool = bool

import addon_utils  # noqa: E402
import bpy  # noqa: E402
from mathutils import Matrix, Vector  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import characters  # noqa: E402
import vgfread  # noqa: E402

ARGS = None
TABLE = {}  # case -> {measure: value}, printed at the end

SKIN_TOLERANCE = 1e-5  # Blender's pose against the skinning it must reproduce
PLACEMENT_TOLERANCE = 2e-6  # float32 placements
# Blender keeps a bone as head, tail and roll: the axes it rebuilds from
# them are float32 (up to 1.9e-5 on the walker), and an empty on the bone
# follows those axes.
BONE_AXES_TOLERANCE = 5e-5
# Blender's glTF importer (bone_heuristic BLENDER) lays each bone's y axis
# along the joint's glTF +y: in Blender's axes the bone's matrix is the
# joint's placement times this turn of 90 degrees about x.
GLTF_BONE_TURN = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))


def measure(case, what, value):
    TABLE.setdefault(case, {})
    previous = TABLE[case].get(what)
    if isinstance(value, float) and isinstance(previous, float):
        value = max(previous, value)
    TABLE[case][what] = value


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
    return proc.stdout + proc.stderr


def testdata(*parts):
    base = ARGS.testdata or os.environ.get("VGFEXP_TESTDATA_DIR", "")
    path = os.path.join(base, *parts) if base else ""
    return path if path and os.path.exists(path) else None


def game_position(vertex, placements):
    """Σ wᵢ · Mᵢ · p in Blender's axes (the host's): where the game draws
    the vertex with these bone placements."""
    p = Vector(vgfread.host_point(vertex["position"]))
    total, bound = Vector((0, 0, 0)), False
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b != 255 and w > 0:
            total += w * (Matrix(placements[b]) @ p)
            bound = True
    return total if bound else p


def lbs_position(vertex, rest_x, rest, keys):
    """Linear blend skinning of the glTF: Σ wᵢ · Kᵢ · Mᵢ⁻¹ · x."""
    total, bound = Vector((0, 0, 0)), False
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b != 255 and w > 0:
            total += w * (Matrix(keys[b]) @ rest[b] @ rest_x)
            bound = True
    return total if bound else rest_x


def height_of(points):
    zs = [p.z for p in points]  # the file's y is Blender's z
    return (max(zs) - min(zs)) or 1.0


def transform_error(a, b, size):
    points = [Vector((0, 0, 0)), Vector((size, 0, 0)), Vector((0, size, 0)), Vector((0, 0, size))]
    return max((a @ p - b @ p).length for p in points) / size


class EditableGltfTest(unittest.TestCase):
    """The editable form in Blender's glTF importer: rest and pose where the
    file says."""

    def case(self, label, source, *options):
        """The game's files of a source and their editable glTF: (vgf, vak,
        glb, the worst motion to-gltf printed or None, its frame)."""
        vgf, vak, glb = out(label + ".vgf"), out(label + ".vak"), out(label + ".glb")
        run("model", source, *options, "-o", vgf)
        run("anim", source, *options, "-o", vak)
        said = run("to-gltf", vgf, "--anim", vak, "-o", glb)
        self.assertIn("editable form", said)
        found = re.search(r"motion: glTF's skinning draws every vertex within ([0-9.e+-]+) of the "
                          r"model's height of where the game draws it, over \d+ frames \(worst: "
                          r"vertex (\d+) at frame (\d+) of ", said)
        self.assertIsNotNone(found, said)
        return vgf, vak, glb, float(found.group(1)), int(found.group(2)), int(found.group(3))

    def test_walker(self):
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        made = self.case("walker", os.path.join(root, "samples", "walker.json"))
        self.check("walker (source frames)", *made, shared=False)

    def test_shared_assets(self):
        for label, parts in (("CesiumMan", ("gltf", "CesiumMan.glb")),
                             ("c_props", ("blender", "c_props.glb"))):
            with self.subTest(character=label):
                source = testdata(*parts)
                if source is None:
                    self.skipTest("the shared test data is absent (VGFEXP_TESTDATA_DIR)")
                made = self.case(label, source)
                self.check(label + " (shared frames)", *made, shared=True)

    def check(self, label, vgf, vak, glb, said, said_vertex, said_frame, shared):
        characters.empty_scene()
        scene = bpy.context.scene
        # The importer places a key at time t on frame t · fps (fps_base
        # aside): at 4800 fps every stored frame f lands on frame 33 · f.
        scene.render.fps, scene.render.fps_base = 4800, 33
        result = bpy.ops.import_scene.gltf(filepath=glb, bone_heuristic="BLENDER")
        self.assertEqual(result, {"FINISHED"})
        model, anim = vgfread.read_vgf(vgf), vgfread.read_vak(vak)
        self.assertEqual(anim["frameLength"], 33.0)
        rest = [Matrix(m) for m in model["bones"]]
        inverse = [m.inverted() for m in rest]
        rest_x = [game_position(v, model["bones"]) for v in model["vertices"]]
        height = height_of(rest_x)
        arm = next(o for o in scene.objects if o.type == "ARMATURE")
        mesh = next(o for o in scene.objects if o.type == "MESH")

        # Bones at rest: head and axes at the file's rest placement.
        self.assertEqual(len(arm.data.bones), len(rest))
        worst_head = worst_axes = 0.0
        for b, m in enumerate(rest):
            bone = arm.data.bones["bone_%d" % b]
            placed = arm.matrix_world @ bone.matrix_local
            worst_head = max(worst_head, (placed.translation - m.translation).length / height)
            worst_axes = max(worst_axes, max(abs(x - y) for r, s in zip(
                placed.to_3x3() @ GLTF_BONE_TURN.to_3x3().transposed(), m.to_3x3())
                for x, y in zip(r, s)))
        measure(label, "bone heads at rest", worst_head)
        measure(label, "bone axes at rest", worst_axes)
        self.assertLess(worst_head, PLACEMENT_TOLERANCE)
        self.assertLess(worst_axes, BONE_AXES_TOLERANCE)

        # The mesh at rest: the file's vertices, in order, at x = B·p.
        def blender_points():
            bpy.context.view_layer.update()
            ev = mesh.evaluated_get(bpy.context.evaluated_depsgraph_get())
            got = [mesh.matrix_world @ v.co for v in ev.data.vertices]
            return got

        arm.data.pose_position = "REST"
        points = blender_points()
        self.assertEqual(len(points), len(rest_x))
        worst = max((p - x).length for p, x in zip(points, rest_x)) / height
        measure(label, "rest mesh vs x = B p", worst)
        self.assertLess(worst, PLACEMENT_TOLERANCE)
        arm.data.pose_position = "POSE"

        # Props: empties on their bones, placed and turned as the file says.
        empties = {o.name: o for o in scene.objects if o.type == "EMPTY"}
        self.assertEqual(sorted(empties), sorted(p["name"] for p in model["props"]))

        def prop_error(placements):
            worst = 0.0
            for p in model["props"]:
                want = Matrix(p["local"])
                if p["bone"] != 255:
                    want = Matrix(placements[p["bone"]]) @ want
                worst = max(worst, transform_error(want, empties[p["name"]].matrix_world,
                                                   height))
            return worst

        scene.frame_set(0)
        arm.data.pose_position = "REST"
        bpy.context.view_layer.update()
        worst = prop_error(model["bones"])
        measure(label, "props at rest", worst)
        self.assertLess(worst, BONE_AXES_TOLERANCE)
        arm.data.pose_position = "POSE"

        # Posed at a few stored frames (and the worst one to-gltf named).
        n = len(anim["frames"])
        frames = sorted({0, n // 3, (2 * n) // 3, n - 1, min(said_frame, n - 1)})
        worst_game = worst_lbs = 0.0
        for f in frames:
            keys = anim["frames"][f]
            scene.frame_set(33 * f)
            points = blender_points()
            game = [game_position(v, keys) for v in model["vertices"]]
            to_game = [(p - g).length / height for p, g in zip(points, game)]
            worst_game = max(worst_game, max(to_game))
            if shared:
                self.assertLess(max(to_game), SKIN_TOLERANCE, f)
            else:
                lbs = [lbs_position(v, x, inverse, keys)
                       for v, x in zip(model["vertices"], rest_x)]
                worst = max((p - q).length for p, q in zip(points, lbs)) / height
                worst_lbs = max(worst_lbs, worst)
                self.assertLess(worst, SKIN_TOLERANCE, f)
                # Never farther from the game than to-gltf said (3 digits).
                self.assertLess(max(to_game), said * 1.005 + 1e-6, f)
                if f == said_frame:
                    measure(label, "vs the game at the frame to-gltf named",
                            "%.4g at vertex %d (said %.4g at vertex %d)" % (
                                max(to_game), to_game.index(max(to_game)), said, said_vertex))
                    self.assertAlmostEqual(max(to_game), said, delta=0.005 * said + 1e-6)
                    self.assertAlmostEqual(to_game[said_vertex], said,
                                           delta=0.005 * said + 1e-6)
            self.assertLess(prop_error(keys), BONE_AXES_TOLERANCE, f)
            measure(label, "props in motion", prop_error(keys))
        measure(label, "frames posed", "%d of %d: %s" % (len(frames), n, frames))
        measure(label, "posed mesh vs the game's skinning", worst_game)
        if shared:
            self.assertLess(said, SKIN_TOLERANCE)
        else:
            measure(label, "posed mesh vs linear blend skinning", worst_lbs)
        measure(label, "to-gltf's motion line", said)
        scene.frame_set(0)


def export(kind, path, **options):
    module = addon()
    op = bpy.ops.export_scene.vgf if kind == "model" else bpy.ops.export_anim.vak
    try:
        result = op(filepath=path, program=ARGS.vgfexp, **options)
    except RuntimeError:  # an ERROR report makes bpy.ops raise
        result = {"CANCELLED"}
    return result, list(module.last_reports)


def import_model(vgf, vaks):
    module = addon()
    names = [{"name": os.path.basename(p)} for p in [vgf] + list(vaks)]
    try:
        result = bpy.ops.import_scene.vgf(filepath=vgf, files=names,
                                          directory=os.path.dirname(vgf))
    except RuntimeError:
        result = {"CANCELLED"}
    return result, list(module.import_vgf.last_reports)


def bone_records(path):
    """The raw 28-byte bone records of a .vgf."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    count = struct.unpack_from("<I", data, pos)[0]
    pos += 4 + 52 * count
    count = struct.unpack_from("<I", data, pos)[0]
    pos += 4 + 6 * count
    count = struct.unpack_from("<I", data, pos)[0]
    return [data[pos + 4 + 28 * i:pos + 4 + 28 * (i + 1)] for i in range(count)]


def differing_bytes(a, b):
    with open(a, "rb") as f:
        x = f.read()
    with open(b, "rb") as f:
        y = f.read()
    if len(x) != len(y):
        return None
    return sum(1 for i in range(len(x)) if x[i] != y[i])


class SharedRoundTripTest(unittest.TestCase):
    """A Blender character exported with shared frames (the add-on's
    default), imported by the add-on and exported again with nothing
    edited: the same records within float rounding, shared frames kept."""

    def test_characters(self):
        for name in ("chain", "foot"):
            with self.subTest(character=name):
                self.check(name)

    def export_both(self, label, action=None):
        vgf = out(label + ".vgf")
        result, reports = export("model", vgf)
        self.assertEqual(result, {"FINISHED"}, reports)
        options = {"action": action} if action else {"action": "ALL"}
        result, reports = export("anim", out(label + ".vak"), **options)
        self.assertEqual(result, {"FINISHED"}, reports)
        return vgf

    def check(self, name):
        characters.CHARACTERS[name]()
        label = name + " (shared)"
        first = self.export_both(name + "-first")
        vaks = sorted(out(f) for f in os.listdir(ARGS.out)
                      if f.startswith(name + "-first-") and f.endswith(".vak"))
        self.assertTrue(vaks)
        self.assertEqual(len(set(bone_records(first))), 1, "the first export is not shared")

        characters.empty_scene()
        result, reports = import_model(first, vaks)
        self.assertEqual(result, {"FINISHED"}, reports)
        arm = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        self.assertEqual(arm.get("vgfexp_bone_frames"), "shared")
        bpy.context.view_layer.objects.active = arm
        again = out(name + "-again.vgf")
        result, reports = export("model", again)
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertEqual(len(set(bone_records(again))), 1, "the second export is not shared")

        a, b = vgfread.read_vgf(first), vgfread.read_vgf(again)
        height = height_of([game_position(v, a["bones"]) for v in a["vertices"]])
        self.assertEqual(len(a["vertices"]), len(b["vertices"]))
        self.assertEqual(a["faces"], b["faces"])
        self.assertEqual(len(a["bones"]), len(b["bones"]))
        self.assertEqual([(p["name"], p["bone"]) for p in a["props"]],
                         [(p["name"], p["bone"]) for p in b["props"]])
        position = normal = weight = uv = 0.0
        for x, y in zip(a["vertices"], b["vertices"]):
            self.assertEqual(x["bones"], y["bones"])
            position = max(position, (Vector(x["position"]) - Vector(y["position"])).length)
            normal = max(normal, (Vector(x["normal"]) - Vector(y["normal"])).length)
            weight = max(weight, max(abs(p - q) for p, q in zip(x["weights"], y["weights"])))
            uv = max(uv, max(abs(p - q) for p, q in zip(x["uv"], y["uv"])))
        bones = max(transform_error(Matrix(p), Matrix(q), height)
                    for p, q in zip(a["bones"], b["bones"]))
        props = max((transform_error(Matrix(p["local"]), Matrix(q["local"]), height)
                     for p, q in zip(a["props"], b["props"])), default=0.0)
        measure(label, "vertices, faces, bones, props",
                "%d, %d, %d, %d: same counts, order, faces, bone slots, names" % (
                    len(a["vertices"]), len(a["faces"]), len(a["bones"]), len(a["props"])))
        measure(label, "worst stored position", position / height)
        measure(label, "worst normal", normal)
        measure(label, "worst weight", weight)
        measure(label, "worst uv", uv)
        measure(label, "worst bone", bones)
        measure(label, "worst prop", props)
        measure(label, "vgf bytes differing", "%s of %d" % (differing_bytes(first, again),
                                                             os.path.getsize(first)))
        self.assertLess(position / height, 4 * PLACEMENT_TOLERANCE)
        self.assertLess(normal, 1e-5)
        self.assertLess(weight, 1e-6)
        self.assertEqual(uv, 0.0)
        self.assertLess(bones, PLACEMENT_TOLERANCE)
        self.assertLess(props, PLACEMENT_TOLERANCE)

        for path in vaks:
            action = os.path.splitext(os.path.basename(path))[0]
            again_vak = out("%s-again-%s.vak" % (name, action))
            result, reports = export("anim", again_vak, action="A:" + action)
            self.assertEqual(result, {"FINISHED"}, reports)
            x, y = vgfread.read_vak(path), vgfread.read_vak(again_vak)
            self.assertEqual((x["frameLength"], x["boneCount"], len(x["frames"])),
                             (y["frameLength"], y["boneCount"], len(y["frames"])))
            worst = max(transform_error(Matrix(k), Matrix(l), height)
                        for fx, fy in zip(x["frames"], y["frames"]) for k, l in zip(fx, fy))
            measure(label, "worst key", worst)
            measure(label, "vak bytes differing, " + action.split("-")[-1], "%s of %d" % (
                differing_bytes(path, again_vak), os.path.getsize(path)))
            self.assertLess(worst, PLACEMENT_TOLERANCE, action)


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
    program = unittest.main(argv=["test_roundtrip_gltf"] + rest, exit=False, verbosity=2)
    for case, values in TABLE.items():
        for what, value in values.items():
            print("measured: %-24s %-40s %s" % (case, what,
                                                 "%.3g" % value if isinstance(value, float)
                                                 else value))
    if ARGS.measured:
        with open(ARGS.measured, "w") as f:
            json.dump(TABLE, f, indent=2)
    if not program.result.wasSuccessful():
        sys.exit(1)


main()
