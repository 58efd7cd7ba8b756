"""Tests of the add-on's bone frames, run inside Blender (headless) by
scripts/blender-tests.sh:

    blender -b --python-exit-code 1 --python blender/tests/test_bone_frames.py \
        -- --vgfexp build/ci/vgfexp --out DIR

With shared frames (the default) every bone rests at the skeleton root's
placement, so the game's skinning (sum w M p, p the stored position) is
Blender's linear blend skinning: each character is exported through the
add-on's operators, read back with the independent reader (vgfread.py),
skinned as the game skins it at every written frame and compared with
Blender's evaluated mesh there. Source frames give the bytes the add-on
wrote before shared frames existed (source-hashes.txt, written by the
add-on of that time with --record-source). Errors are shares of the
character's height.
"""

import argparse
import hashlib
import json
import math
import os
import re
import sys
import unittest

import addon_utils
import bpy
from mathutils import Matrix, Vector
from mathutils.kdtree import KDTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import characters  # noqa: E402
import vgfread  # noqa: E402

ARGS = None
MEASURED = {}  # case -> {measure: worst}
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_HASHES = os.path.join(HERE, "source-hashes.txt")

# Worst errors allowed, shares of the character's height.
SKIN_TOLERANCE = 1e-4  # the goal: the game's skinning against Blender's pose
PROP_TOLERANCE = 2e-6  # float32 placements
MOTION_ERROR = 0.01  # the add-on warns above 1 %

# (label, character, the export's scale): every character of characters.py.
CHARACTERS = [("chain", "chain", 1.0), ("branch", "branch", 1.0), ("chain x100", "chain", 100.0),
              ("foot", "foot", 1.0)]


def addon():
    addon_utils.enable("vgfexp_addon", default_set=True)
    import vgfexp_addon
    return vgfexp_addon


def export(kind, path, **options):
    """Runs the add-on's operator; returns (result, the reports it showed)."""
    module = addon()
    op = bpy.ops.export_scene.vgf if kind == "model" else bpy.ops.export_anim.vak
    try:
        result = op(filepath=path, program=ARGS.vgfexp, **options)
    except RuntimeError:  # an ERROR report makes bpy.ops raise
        result = {"CANCELLED"}
    return result, list(module.last_reports)


def out(name):
    return os.path.join(ARGS.out, name.replace(" ", "-"))


def measure(case, what, value):
    MEASURED.setdefault(case, {})
    MEASURED[case][what] = max(MEASURED[case].get(what, 0.0), value)


def unscaled(m):
    loc, rot, _ = m.decompose()
    return Matrix.Translation(loc) @ rot.to_matrix().to_4x4()


OBJECT_AXES = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))


def root_placement(arm):
    """The skeleton root's rest placement, Blender's units: the one root
    bone's, or the armature object's when it has several root bones."""
    roots = [b for b in arm.data.bones if b.parent is None]
    if len(roots) > 1:
        return unscaled(arm.matrix_world) @ OBJECT_AXES
    return unscaled(arm.matrix_world @ roots[0].matrix_local)


def transform_error(a, b, size):
    points = [Vector((0, 0, 0)), Vector((size, 0, 0)), Vector((0, size, 0)), Vector((0, 0, size))]
    return max((a @ p - b @ p).length for p in points) / size


def skinned_objects():
    return [o for o in bpy.context.view_layer.objects
            if o.type == "MESH" and any(m.type == "ARMATURE" for m in o.modifiers)]


def blender_vertices(rest):
    """Blender's evaluated world positions of every skinned vertex, with the
    bones it follows: {(object, index): (position, bone names)}; at rest
    with the armature modifiers off, else as Blender deforms them now."""
    found = {}
    for obj in skinned_objects():
        mods = [m for m in obj.modifiers if m.type == "ARMATURE"]
        if rest:
            for m in mods:
                m.show_viewport = False
        bpy.context.view_layer.update()
        ev = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
        mesh = ev.to_mesh()
        names = {g.index: g.name for g in obj.vertex_groups}
        for v in mesh.vertices:
            # The bones the exporter keeps: the four largest weights above 0.001.
            weights = sorted(((g.weight, names[g.group]) for g in obj.data.vertices[v.index].groups
                              if g.weight > 0.001), reverse=True)
            bones = frozenset(name for _, name in weights[:4])
            found[(obj.name, v.index)] = (ev.matrix_world @ v.co, bones)
        ev.to_mesh_clear()
        for m in mods:
            m.show_viewport = True
    bpy.context.view_layer.update()
    return found


def height_of(rest):
    zs = [p.z for p, _ in rest.values()]
    return max(zs) - min(zs)


def game_position(vertex, placements):
    """sum w M p, host axes: what the game draws."""
    p = Vector(vgfread.host_point(vertex["position"]))
    total = Vector((0, 0, 0))
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b != 255 and w > 0:
            total += w * (Matrix(placements[b]) @ p)
    return total


def bone_names(arm):
    order = []

    def walk(bone):
        order.append(bone.name)
        for child in bone.children:
            walk(child)

    roots = [b for b in arm.data.bones if b.parent is None]
    for root in roots:
        walk(root)
    return ([arm.name] if len(roots) > 1 else []) + order


def match(model, rest, names):
    """Each file vertex that follows bones, paired with the Blender vertex
    of the same bones nearest to where the game draws it at rest:
    [(file vertex, Blender key, distance at rest)]."""
    by_bones = {}
    for key, (p, bones) in rest.items():
        by_bones.setdefault(bones, []).append((key, p))
    trees = {}
    for bones, items in by_bones.items():
        tree = KDTree(len(items))
        for i, (_, p) in enumerate(items):
            tree.insert(p, i)
        tree.balance()
        trees[bones] = (tree, items)
    pairs = []
    for v in model["vertices"]:
        bones = frozenset(names[b] for b in v["bones"] if b != 255)
        if not bones:
            continue
        tree, items = trees[bones]
        p = game_position(v, model["bones"])
        _, i, distance = tree.find(p)
        pairs.append((v, items[i][0], distance))
    return pairs


def frame_of_sample(action, f, fps=30.0):
    return action.frame_range[0] + f * 33 * fps / 4800.0


def goto(frame):
    whole = math.floor(frame)
    bpy.context.scene.frame_set(int(whole), subframe=frame - whole)


def reported_share(reports):
    """The worst share the add-on reported, and the report."""
    for level, text in reports:
        found = re.match(r"skinning: the game draws every vertex within ([0-9.e+-]+) ", text)
        if found:
            return float(found.group(1)), text
        found = re.match(r"motion-error: the game draws .*? ([0-9.e+-]+) of the character's "
                         r"height", text)
        if found:
            return float(found.group(1)), text
    return None, None


class SharedFramesTest(unittest.TestCase):
    """The default: the game skins every vertex as Blender does, at rest and
    at every written frame of every action; prop points exact."""

    def test_characters(self):
        for label, character, scale in CHARACTERS:
            with self.subTest(character=label):
                self.check(label, character, scale)

    def check(self, label, character, scale):
        built = characters.CHARACTERS[character]()
        arm = built["armature"]
        names = bone_names(arm)
        path = out(label + ".vgf")
        result, reports = export("model", path, global_scale=scale)
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertFalse([r for r in reports if r[0] != "INFO"], reports)
        model = vgfread.read_vgf(path, scale)

        # Every bone rests at the root's placement, in the file's bytes too.
        root = root_placement(arm)
        arm.data.pose_position = "REST"
        rest = blender_vertices(rest=True)
        height = height_of(rest)
        worst = max(transform_error(Matrix(m), root, height) for m in model["bones"])
        measure(label, "bones at the root's placement", worst)
        self.assertLess(worst, PROP_TOLERANCE)
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(len(set(vgfread_bone_bytes(data))), 1)

        # At rest: every file vertex where Blender has its vertex.
        pairs = match(model, rest, names)
        self.assertGreaterEqual(len({key for _, key, _ in pairs}), len(rest))
        worst = max(d for _, _, d in pairs) / height
        measure(label, "skinning at rest", worst)
        self.assertLess(worst, SKIN_TOLERANCE)
        share, text = reported_share(reports)
        self.assertIsNotNone(share, reports)
        self.assertLess(share, SKIN_TOLERANCE, text)

        props = {p["name"]: p for p in model["props"]}
        self.assertEqual(sorted(props), sorted(built["props"]))

        def prop_error(placements):
            worst = 0.0
            for name, p in props.items():
                obj = bpy.data.objects[name]
                if p["bone"] == 255:
                    placed, shown = arm.matrix_world @ Matrix(p["local"]), obj.matrix_world
                else:
                    placed = Matrix(placements[p["bone"]]) @ Matrix(p["local"])
                    shown = unscaled(obj.matrix_world)
                worst = max(worst, transform_error(placed, shown, height))
            return worst

        worst = prop_error(model["bones"])
        measure(label, "prop points at rest", worst)
        self.assertLess(worst, PROP_TOLERANCE)
        arm.data.pose_position = "POSE"

        # Every written frame of every action.
        result, reports = export("anim", out(label + ".vak"), action="ALL", global_scale=scale)
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertFalse([r for r in reports if r[0] != "INFO"], reports)
        shares = [reported_share([r])[0] for r in reports if r[1].startswith("skinning: ")]
        self.assertEqual(len(shares), len(bpy.data.actions), reports)
        for share in shares:
            measure(label, "skinning in motion, as reported", share)
            self.assertLess(share, SKIN_TOLERANCE, reports)
        for action in sorted(bpy.data.actions, key=lambda a: a.name):
            anim = vgfread.read_vak(out("%s-%s.vak" % (label, action.name)), scale)
            arm.animation_data.action = action
            characters.rest_all(arm)
            for f, keys in enumerate(anim["frames"]):
                goto(frame_of_sample(action, f))
                posed = blender_vertices(rest=False)
                worst = max((game_position(v, keys) - posed[key][0]).length
                            for v, key, _ in pairs) / height
                measure(label, "skinning in motion", worst)
                self.assertLess(worst, SKIN_TOLERANCE, (action.name, f))
                worst = prop_error(keys)
                measure(label, "prop points in motion", worst)
                self.assertLess(worst, PROP_TOLERANCE, (action.name, f))
        bpy.context.scene.frame_set(1)


def vgfread_bone_bytes(data):
    """The raw records of a .vgf's bones (28 bytes each)."""
    import struct
    pos = 12
    count = struct.unpack_from("<I", data, pos)[0]
    pos += 4 + count * 52
    count = struct.unpack_from("<I", data, pos)[0]
    pos += 4 + count * 6
    count = struct.unpack_from("<I", data, pos)[0]
    pos += 4
    return [data[pos + 28 * i:pos + 28 * (i + 1)] for i in range(count)]


def export_all(label, character, scale, **options):
    """The character's model and every action, through the operators:
    {file name: SHA-256}."""
    characters.CHARACTERS[character]()
    hashes = {}
    path = out("%s.vgf" % label)
    result, reports = export("model", path, global_scale=scale, **options)
    assert result == {"FINISHED"}, reports
    files = [path]
    result, reports = export("anim", out("%s.vak" % label), action="ALL", global_scale=scale,
                             **options)
    assert result == {"FINISHED"}, reports
    files += [out("%s-%s.vak" % (label, a.name)) for a in bpy.data.actions]
    for f in files:
        with open(f, "rb") as data:
            hashes[os.path.basename(f)] = hashlib.sha256(data.read()).hexdigest()
    return hashes


def read_source_hashes():
    listing = {}
    with open(SOURCE_HASHES) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                digest, name = line.split()
                listing[name] = digest
    return listing


class SourceFramesTest(unittest.TestCase):
    """Source frames keep the add-on's former bytes; the armature's custom
    property chooses the default."""

    def test_former_bytes(self):
        if bpy.app.version[:2] != (3, 4):
            self.skipTest("the former bytes were recorded with Blender 3.4")
        listing = read_source_hashes()
        for label, character, scale in CHARACTERS:
            with self.subTest(character=label):
                got = export_all(label, character, scale, bone_frames="SOURCE")
                for name, digest in got.items():
                    self.assertEqual(digest, listing.get(name), name)

    def test_custom_property(self):
        # (the armature's vgfexp_bone_frames, the option, bones at one placement,
        #  a warning expected)
        cases = [(None, None, True, None), ("source", None, False, None),
                 ("Shared", None, True, None), ("source", "SHARED", True, None),
                 ("shared", "SOURCE", False, None), ("other", None, True, "bone-frames")]
        for value, option, shared, warning in cases:
            with self.subTest(property=value, option=option):
                built = characters.chain()
                if value is not None:
                    built["armature"]["vgfexp_bone_frames"] = value
                options = {"bone_frames": option} if option else {}
                for kind, ext in (("model", ".vgf"), ("anim", ".vak")):
                    path = out("property-%s-%s%s" % (value, option, ext))
                    result, reports = export(kind, path, **options)
                    self.assertEqual(result, {"FINISHED"}, reports)
                    codes = [r[1].split(":")[0] for r in reports if r[0] == "WARNING"]
                    if warning:
                        self.assertIn(warning, codes, reports)
                    if kind == "model":
                        with open(path, "rb") as f:
                            one = len(set(vgfread_bone_bytes(f.read()))) == 1
                    else:  # the first frame is the rest pose: every key at one placement
                        keys = [Matrix(m) for m in vgfread.read_vak(path)["frames"][0]]
                        one = max(transform_error(k, keys[0], 3.0) for k in keys) < 1e-6
                    self.assertEqual(one, shared, (kind, reports))
                    if not shared:  # source frames: the chain's bends are off in motion
                        self.assertEqual(kind == "anim", "motion-error" in codes, reports)


def six_influences_moving():
    """A vertex of six influences whose two smallest bones turn."""
    arm, tube = characters.ladder(6)
    for i, w in enumerate((0.3, 0.2, 0.2, 0.1, 0.1, 0.1)):
        tube.vertex_groups["B%d" % i].add([0], w, "REPLACE")
    characters.action(arm, "Turn", [1, 10], lambda f: {
        "B4": ((0, 0, 0) if f == 1 else (90, 0, 0), (0, 0, 0)),
        "B5": ((0, 0, 0) if f == 1 else (90, 0, 0), (0, 0, 0))})
    characters.rest_all(arm)


def scale_in_action():
    arm, _ = characters.ladder(3)
    characters.action(arm, "Squash", [1, 10], lambda f: {"B1": ((0, 0, 0), (0, 0, 0))})
    pb = arm.pose.bones["B1"]
    pb.scale = (1, 0.5, 1)
    pb.keyframe_insert("scale", frame=10)
    pb.scale = (1, 1, 1)
    pb.keyframe_insert("scale", frame=1)


class MotionErrorTest(unittest.TestCase):
    """What the file cannot hold is measured and named: the worst vertex,
    its bones, the frame and the cause."""

    # (label, build, kind, options, bones named, cause named, at least)
    CASES = [
        ("Toe and Foot, source frames, at rest", characters.foot, "model",
         {"bone_frames": "SOURCE"}, '(bones "Toe", "Foot")', "source bone frames", 0.05),
        ("Toe and Foot, source frames, in motion", characters.foot, "anim",
         {"bone_frames": "SOURCE"}, '(bones "', "source bone frames", 0.05),
        ("six influences", six_influences_moving, "anim", {}, 'vertex 0 of "LadderMesh"',
         "more than four influences (Blender blends 6; the file keeps four)", 0.05),
        ("animated scale", scale_in_action, "anim", {}, '(bones "B', "animated scale on", 0.05),
    ]

    def test_named(self):
        for label, build, kind, options, bones, cause, least in self.CASES:
            with self.subTest(case=label):
                build()
                path = out("motion-" + label + (".vgf" if kind == "model" else ".vak"))
                result, reports = export(kind, path, **options)
                self.assertEqual(result, {"FINISHED"}, reports)
                found = [t for level, t in reports if t.startswith("motion-error: ")]
                self.assertEqual(len(found), 1, reports)
                self.assertIn(bones, found[0])
                self.assertIn(cause, found[0].split("; cause: ")[1])
                share, _ = reported_share(reports)
                measure(label, "reported worst", share)
                self.assertGreater(share, least, found[0])
                self.assertIn(("WARNING", found[0]), reports)

    def test_unmeasured_mesh(self):
        """A modifier after the armature that changes the vertex count from
        frame to frame (Build): the mesh is named as not measured."""
        arm, tube = characters.ladder(3)
        characters.action(arm, "Bend", [1, 10], lambda f: {
            "B1": ((0, 0, 0) if f == 1 else (30, 0, 0), (0, 0, 0))})
        characters.rest_all(arm)
        build = tube.modifiers.new("Build", "BUILD")
        build.frame_start, build.frame_duration = -100, 150
        bpy.context.scene.frame_set(1)
        result, reports = export("anim", out("unmeasured.vak"))
        self.assertEqual(result, {"FINISHED"}, reports)
        wanted = 'skinning: mesh "LadderMesh" is not measured: Blender\'s deformed mesh has '
        self.assertTrue([r for r in reports if r[0] == "INFO" and r[1].startswith(wanted)],
                        reports)

    def test_model_not_written(self):
        """An animation whose model the exporter refuses (over 65,536
        vertices): written, and said not to be measured, with the reason."""
        arm, _ = characters.ladder(2)
        characters.action(arm, "Bend", [1, 5], lambda f: {"B1": ((0, 0, 10 * f), (0, 0, 0))})
        verts, faces = [], []
        for i in range(22000):
            x, y = i % 200, i // 200
            verts += [(x, y, 0), (x + 0.5, y, 0), (x, y + 0.5, 0)]
            faces.append((3 * i, 3 * i + 1, 3 * i + 2))
        mesh = bpy.data.meshes.new("Many")
        mesh.from_pydata(verts, [], faces)
        many = bpy.data.objects.new("Many", mesh)
        bpy.context.scene.collection.objects.link(many)
        many.parent, many.parent_type, many.parent_bone = arm, "BONE", "B1"
        bpy.context.view_layer.objects.active = arm
        result, reports = export("anim", out("not-measured.vak"))
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertIn(("INFO", "skinning: not measured: the model the animation skins could "
                       "not be written (Error: Model has more than 65536 vertices)"), reports)

    def test_zero_scale(self):
        """Shared frames need each bone's rest matrix inverted: a zero
        scale is refused with the bone's name."""
        arm, _ = characters.ladder(2)
        arm.scale = (1, 0, 1)
        result, reports = export("model", out("zero-scale.vgf"))
        self.assertEqual(result, {"CANCELLED"}, reports)
        self.assertIn(("ERROR", 'the rest matrix of bone "B0" cannot be inverted (a zero '
                       'scale?)'), reports)

    def test_foot_default(self):
        """The blend of Toe and Foot, which source frames cannot invert, is
        exact with shared frames: no blend warning, within the goal."""
        characters.foot()
        result, reports = export("model", out("foot-default.vgf"))
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertFalse([r for r in reports if r[0] != "INFO"], reports)
        characters.foot()
        result, reports = export("model", out("foot-source.vgf"), bone_frames="SOURCE")
        self.assertTrue([r for r in reports if r[1].startswith("blend-not-invertible: ")],
                        reports)
        share, text = reported_share(reports)
        measure("foot, source frames", "worst at rest", share)
        print("foot, source frames:", text)


def testdata(name):
    folder = os.environ.get("VGFEXP_TESTDATA_DIR", "")
    path = os.path.join(folder, name)
    return path if folder and os.path.exists(path) else None


class BlenderFileTest(unittest.TestCase):
    """The shared Blender characters (21 bones, automatic weights, two
    actions, bone-parented props, six influences), brought into Blender by
    its own FBX importer (centimetres: a scaled armature) and exported with
    the default: every vertex of four influences or fewer within the goal
    at every written frame, the others reported, the props exact."""

    # (file, prop points)
    CASES = [("blender/a_basic.fbx", []), ("blender/c_props.fbx", ["prop_sword", "attach_hat"]),
             ("blender/d_weights.fbx", [])]

    def test_files(self):
        for name, props in self.CASES:
            with self.subTest(file=name):
                path = testdata(name)
                if path is None:
                    self.skipTest("the shared test data is absent (VGFEXP_TESTDATA_DIR)")
                self.check(name, path, props)

    def check(self, name, path, props):
        characters.empty_scene()
        bpy.ops.import_scene.fbx(filepath=path)
        arm = [o for o in bpy.context.view_layer.objects if o.type == "ARMATURE"][0]
        bpy.context.view_layer.objects.active = arm
        label = os.path.splitext(os.path.basename(name))[0]
        names = bone_names(arm)
        vgf = out(label + ".vgf")
        result, reports = export("model", vgf)
        self.assertEqual(result, {"FINISHED"}, reports)
        model = vgfread.read_vgf(vgf)
        arm.data.pose_position = "REST"
        rest = blender_vertices(rest=True)
        height = height_of(rest)
        pairs = match(model, rest, names)
        many = set()  # Blender vertices of more than four influences
        for obj in skinned_objects():
            for v in obj.data.vertices:
                if len([g for g in v.groups if g.weight > 0]) > 4:
                    many.add((obj.name, v.index))
        worst = max(d for _, _, d in pairs) / height
        measure(label, "skinning at rest", worst)
        self.assertLess(worst, SKIN_TOLERANCE)
        rest_props = {p["name"]: p for p in model["props"]}
        self.assertEqual(sorted(rest_props), sorted(props))
        arm.data.pose_position = "POSE"
        # Blender's FBX importer makes each action twice ("Walk" and
        # "Armature|Walk", the same curves): one of each is enough.
        actions = [a for a in bpy.data.actions
                   if a.name.startswith(arm.name + "|") and a.name.count("|") == 1]
        self.assertEqual(len(actions), 2, [a.name for a in bpy.data.actions])
        for action in actions:
            vak = out("%s-%s.vak" % (label, action.name.replace("|", "_")))
            result, reports = export("anim", vak, action="A:" + action.name)
            self.assertEqual(result, {"FINISHED"}, reports)
            reported, text = reported_share(reports)
            anim = vgfread.read_vak(vak)
            arm.animation_data.action = action
            arm.animation_data.use_nla = False  # the action alone, as the add-on plays it
            for pb in arm.pose.bones:  # what the action does not key stays at rest
                pb.location, pb.scale = (0, 0, 0), (1, 1, 1)
                pb.rotation_quaternion, pb.rotation_euler = (1, 0, 0, 0), (0, 0, 0)
            worst_four = worst_many = 0.0
            for f, keys in enumerate(anim["frames"]):
                goto(frame_of_sample(action, f, bpy.context.scene.render.fps))
                posed = blender_vertices(rest=False)
                for v, key, _ in pairs:
                    d = (game_position(v, keys) - posed[key][0]).length / height
                    if key in many:
                        worst_many = max(worst_many, d)
                    else:
                        worst_four = max(worst_four, d)
                for pname, p in rest_props.items():
                    placed = Matrix(keys[p["bone"]]) @ Matrix(p["local"])
                    error = transform_error(placed, unscaled(bpy.data.objects[pname].matrix_world),
                                            height)
                    measure(label, "prop points in motion", error)
                    self.assertLess(error, PROP_TOLERANCE, (action.name, f, pname))
            measure(label, "skinning in motion, four influences or fewer", worst_four)
            measure(label, "skinning in motion, more than four", worst_many)
            measure(label, "skinning in motion, as reported", reported)
            self.assertLess(worst_four, SKIN_TOLERANCE, action.name)
            # The report names the worst vertex of all, within float error.
            self.assertAlmostEqual(reported, max(worst_four, worst_many),
                                   delta=1e-6 + 0.01 * reported, msg=text)
            if reported > SKIN_TOLERANCE:  # only vertices of more than four influences are off
                self.assertIn("; cause: more than four influences", text)
        bpy.context.scene.frame_set(1)


def record(path):
    """Writes the listing of the add-on's bytes for every character, with
    the options it had before bone frames (run with that add-on)."""
    lines = ["# SHA-256 of the add-on's outputs for blender/tests/characters.py, written "
             "before shared bone frames; source frames must keep them"]
    for label, character, scale in CHARACTERS:
        for name, digest in sorted(export_all(label, character, scale).items()):
            lines.append("%s  %s" % (digest, name))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    global ARGS
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--vgfexp", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--measured", help="write the measured errors here as JSON")
    parser.add_argument("--record-source", help="write the listing of former bytes here")
    ARGS, rest = parser.parse_known_args(argv)
    ARGS.vgfexp = os.path.abspath(ARGS.vgfexp)
    os.makedirs(ARGS.out, exist_ok=True)
    if ARGS.record_source:
        record(ARGS.record_source)
        return
    program = unittest.main(argv=["test_bone_frames"] + rest, exit=False, verbosity=2)
    for case, values in MEASURED.items():
        for what, value in values.items():
            print("measured: %-40s %-34s %.3g" % (case, what, value))
    if ARGS.measured:
        with open(ARGS.measured, "w") as f:
            json.dump(MEASURED, f, indent=2)
    if not program.result.wasSuccessful():
        sys.exit(1)


main()
