"""Tests of the Blender add-on, run inside Blender (headless) by
scripts/blender-tests.sh:

    blender -b --factory-startup --python-exit-code 1 --python blender/tests/test_addon.py \
        -- --vgfexp build/ci/vgfexp --out DIR

Each character is built by script, exported through the installed add-on's
operators, read back with an independent reader (vgfread.py) and compared
with Blender's own evaluated data: bone rest and pose world matrices at
sampled frames, skinned positions of rigid vertices, where the empties are.
Errors are relative to the model's size (the diagonal of its rest box). The
same character exported by Blender's glTF exporter and `vgfexp model` must
give the same skeleton and prop points.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import unittest

import addon_utils
import bpy
from mathutils import Matrix, Vector
from mathutils.kdtree import KDTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import characters  # noqa: E402
from vgfexp_addon import smoothing  # noqa: E402
import vgfread  # noqa: E402

ARGS = None
MEASURED = {}  # character -> {measure: worst relative error}

# Worst errors allowed, relative to the model's size. The files hold float32
# placements; vertices are stored in bind space and skinned back.
REST_TOLERANCE = 2e-6
MOTION_TOLERANCE = 2e-6
VERTEX_TOLERANCE = 4e-6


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
    return os.path.join(ARGS.out, name)


def as_matrix(rows):
    return Matrix(rows)


# The armature object's own axes in the host when it is the skeleton's root,
# as on the glTF route: its local y is its Blender z, its local z its -y.
OBJECT_AXES = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))


def unscaled(m):
    loc, rot, _ = m.decompose()
    return Matrix.Translation(loc) @ rot.to_matrix().to_4x4()


def transform_error(a, b, size):
    """The largest distance between the images under a and b of the origin
    and of the three axes' points at the model's size, over that size."""
    points = [Vector((0, 0, 0)), Vector((size, 0, 0)), Vector((0, size, 0)), Vector((0, 0, size))]
    return max((a @ p - b @ p).length for p in points) / size


def skeleton(arm):
    """What the skeleton must be: the armature object first when it has
    several root bones, then the bones in Blender's hierarchy order."""
    order = []

    def walk(bone):
        order.append(bone)
        for child in bone.children:
            walk(child)

    roots = [b for b in arm.data.bones if b.parent is None]
    for root in roots:
        walk(root)
    return (["armature"] if len(roots) > 1 else []) + order


def world_of(arm, entry, posed):
    """Blender's world matrix of a skeleton entry, its scale removed."""
    if entry == "armature":
        return unscaled(arm.matrix_world) @ OBJECT_AXES
    m = arm.pose.bones[entry.name].matrix if posed else entry.matrix_local
    return unscaled(arm.matrix_world @ m)


def set_rest(arm, rest):
    arm.data.pose_position = "REST" if rest else "POSE"
    bpy.context.view_layer.update()


def skinned_meshes():
    return [o for o in bpy.context.view_layer.objects if o.type == "MESH"]


def world_vertices(rest):
    """World positions of every mesh vertex, evaluated (armature modifier
    included when posed): [(object name, index, position)]."""
    depsgraph = bpy.context.evaluated_depsgraph_get()
    found = []
    for obj in skinned_meshes():
        mods = [m for m in obj.modifiers if m.type == "ARMATURE"]
        if rest:
            for m in mods:
                m.show_viewport = False
        bpy.context.view_layer.update()
        depsgraph = bpy.context.evaluated_depsgraph_get()
        ev = obj.evaluated_get(depsgraph)
        mesh = ev.to_mesh()
        for v in mesh.vertices:
            found.append((obj.name, v.index, ev.matrix_world @ v.co))
        ev.to_mesh_clear()
        for m in mods:
            m.show_viewport = True
    bpy.context.view_layer.update()
    return found


def model_size(rest_vertices):
    lo = Vector([min(p[i] for _, _, p in rest_vertices) for i in range(3)])
    hi = Vector([max(p[i] for _, _, p in rest_vertices) for i in range(3)])
    return (hi - lo).length


def file_position(vertex, bones):
    """Σ wᵢ · Mᵢ · p in host axes, from a vertex of a skinned model."""
    p = Vector(vgfread.host_point(vertex["position"]))
    total = Vector((0, 0, 0))
    for b, w in zip(vertex["bones"], vertex["weights"]):
        if b != 255 and w > 0:
            total += w * (as_matrix(bones[b]) @ p)
    return total


def rigid(vertex):
    return vertex["bones"][0] != 255 and vertex["weights"][0] == 1.0 and \
        all(b == 255 for b in vertex["bones"][1:])


def frame_of_sample(action, f, fps=30.0):
    start = action.frame_range[0]
    return start + f * 33 * fps / 4800.0


def goto(frame):
    whole = math.floor(frame)
    bpy.context.scene.frame_set(int(whole), subframe=frame - whole)


class CharacterTest(unittest.TestCase):
    """Each character against Blender's own pose, through the add-on."""

    def measure(self, character, what, value):
        MEASURED.setdefault(character, {})
        MEASURED[character][what] = max(MEASURED[character].get(what, 0.0), value)

    # (label, character, the export's scale)
    CASES = [("chain", "chain", 1.0), ("branch", "branch", 1.0), ("chain x100", "chain", 100.0)]

    def test_characters(self):
        for label, name, scale in self.CASES:
            with self.subTest(character=label):
                self.check_character(label, name, scale)

    def check_character(self, label, character, scale):
        """Everything is compared in Blender's units: the files' lengths are
        divided by the export's scale when read. Source bone frames: the
        bones are compared with Blender's own (test_bone_frames.py holds
        the default, shared frames, to Blender's skinning)."""
        name = label.replace(" ", "-")
        built = characters.CHARACTERS[character]()
        arm = built["armature"]
        vgf_path = out(name + ".vgf")
        result, reports = export("model", vgf_path, global_scale=scale, bone_frames="SOURCE")
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertIn(("INFO", "Info: Export Complete"), reports)
        self.assertFalse([r for r in reports if r[0] != "INFO"], reports)
        model = vgfread.read_vgf(vgf_path, scale)
        entries = skeleton(arm)
        self.assertEqual(len(model["bones"]), len(entries))

        set_rest(arm, True)
        rest_vertices = world_vertices(rest=True)
        size = model_size(rest_vertices)
        # Bones at rest, in Blender's hierarchy order.
        worst = max(transform_error(as_matrix(m), world_of(arm, e, posed=False), size)
                    for m, e in zip(model["bones"], entries))
        self.measure(label, "bones at rest", worst)
        self.assertLess(worst, REST_TOLERANCE)

        # Rigid vertices at rest, matched to Blender's vertices by position.
        tree = KDTree(len(rest_vertices))
        for i, (_, _, p) in enumerate(rest_vertices):
            tree.insert(p, i)
        tree.balance()
        rigid_vertices = [v for v in model["vertices"] if rigid(v)]
        self.assertGreaterEqual(len(rigid_vertices), 8)
        matched = []
        worst = 0.0
        for v in rigid_vertices:
            p = file_position(v, model["bones"])
            _, index, distance = tree.find(p)
            worst = max(worst, distance / size)
            matched.append((v, index))
        self.measure(label, "rigid vertices at rest", worst)
        self.assertLess(worst, VERTEX_TOLERANCE)

        self.check_shading(label, model, rest_vertices, size)

        # Prop points where Blender shows the empties, at rest.
        props = {p["name"]: p for p in model["props"]}
        self.assertEqual(sorted(props), sorted(built["props"]))

        def prop_world(p, placements):
            if p["bone"] == 255:  # relative to the armature object, scale included
                base = arm.matrix_world
            else:
                base = as_matrix(placements[p["bone"]])
            return base @ as_matrix(p["local"])

        worst = 0.0
        for pname, p in props.items():
            obj = bpy.data.objects[pname]
            if obj.parent_type == "BONE":
                self.assertEqual(entries[p["bone"]].name, obj.parent_bone)
            else:
                self.assertEqual(p["bone"], 255)
            shown = obj.matrix_world if p["bone"] == 255 else unscaled(obj.matrix_world)
            error = transform_error(prop_world(p, model["bones"]), shown, size)
            self.assertLess(error, REST_TOLERANCE, pname)
            worst = max(worst, error)
        self.measure(label, "prop points at rest", worst)
        self.assertLess(worst, REST_TOLERANCE)
        set_rest(arm, False)

        # Every action: bones, rigid vertices and bone-parented props in motion.
        result, reports = export("anim", out(name + ".vak"), action="ALL", global_scale=scale,
                                 bone_frames="SOURCE")
        self.assertEqual(result, {"FINISHED"}, reports)
        actions = sorted(a.name for a in bpy.data.actions)
        written = [r for r in reports if r[1].startswith("wrote ")]
        self.assertEqual(len(written), len(actions), reports)
        for action_name in actions:
            action = bpy.data.actions[action_name]
            anim = vgfread.read_vak(out("%s-%s.vak" % (name, action_name)), scale)
            self.assertEqual(anim["boneCount"], len(entries))
            self.assertEqual(anim["frameLength"], 33.0)
            span = (action.frame_range[1] - action.frame_range[0]) * 4800 / 30.0
            self.assertEqual(len(anim["frames"]), int(round(span)) // 33 + 1)
            arm.animation_data.action = action
            characters.rest_all(arm)  # what the action does not key stays at rest
            step = max(1, len(anim["frames"]) // 9)
            for f in list(range(0, len(anim["frames"]), step)) + [len(anim["frames"]) - 1]:
                goto(frame_of_sample(action, f))
                keys = anim["frames"][f]
                worst = max(transform_error(as_matrix(m), world_of(arm, e, posed=True), size)
                            for m, e in zip(keys, entries))
                self.measure(label, "bones in motion", worst)
                self.assertLess(worst, MOTION_TOLERANCE, (action_name, f))
                posed = world_vertices(rest=False)
                worst = max((file_position(v, keys) - posed[i][2]).length / size
                            for v, i in matched)
                self.measure(label, "rigid vertices in motion", worst)
                self.assertLess(worst, VERTEX_TOLERANCE, (action_name, f))
                worst = 0.0
                for pname, p in props.items():
                    if p["bone"] != 255:
                        worst = max(worst, transform_error(
                            prop_world(p, keys), unscaled(bpy.data.objects[pname].matrix_world),
                            size))
                self.measure(label, "prop points in motion", worst)
                self.assertLess(worst, MOTION_TOLERANCE, (action_name, f))
        bpy.context.scene.frame_set(1)

        self.check_gltf_route(label, character, model, size, scale)

    def check_shading(self, label, model, rest_vertices, size):
        """Smooth where Blender is smooth, hard where its normals split: at
        each Blender vertex the file has one vertex per distinct corner
        normal (the test meshes have no UV seams), with a normal near it
        and the UV of that corner."""
        depsgraph = bpy.context.evaluated_depsgraph_get()
        corners = {}  # (object, vertex) -> [(normal, uv)]
        for obj in skinned_meshes():
            mods = [m for m in obj.modifiers if m.type == "ARMATURE"]
            for m in mods:
                m.show_viewport = False
            bpy.context.view_layer.update()
            ev = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
            mesh = ev.to_mesh()
            mesh.calc_normals_split()
            turn = ev.matrix_world.to_3x3().inverted().transposed()
            uvs = mesh.uv_layers.active.data
            for loop in mesh.loops:
                corners.setdefault((obj.name, loop.vertex_index), []).append(
                    ((turn @ loop.normal).normalized(), tuple(uvs[loop.index].uv)))
            ev.to_mesh_clear()
            for m in mods:
                m.show_viewport = True
        bpy.context.view_layer.update()
        del depsgraph
        tree = KDTree(len(rest_vertices))
        for i, (_, _, p) in enumerate(rest_vertices):
            tree.insert(p, i)
        tree.balance()
        at_vertex = {}
        worst_angle = worst_blended = 0.0
        for v in model["vertices"]:
            p = file_position(v, model["bones"])
            _, i, distance = tree.find(p)
            self.assertLess(distance / size, VERTEX_TOLERANCE)
            key = rest_vertices[i][:2]
            at_vertex[key] = at_vertex.get(key, 0) + 1
            n = Vector((0, 0, 0))
            for b, w in zip(v["bones"], v["weights"]):
                if b != 255 and w > 0:
                    n += w * (as_matrix(model["bones"][b]).to_3x3() @
                              Vector(vgfread.host_point(v["normal"])))
            angle = min(math.degrees(n.normalized().angle(c[0])) for c in corners[key])
            if rigid(v):
                worst_angle = max(worst_angle, angle)
            else:
                worst_blended = max(worst_blended, angle)
            self.assertTrue(any(abs(c[1][0] - v["uv"][0]) < 1e-6 and abs(c[1][1] - v["uv"][1])
                                < 1e-6 for c in corners[key]), (key, v["uv"]))
        hard = 0
        for key, found in corners.items():
            distinct = []
            for n, _ in found:
                if not any(n.angle(d) < math.radians(1) for d in distinct):
                    distinct.append(n)
            hard += len(distinct) > 1
            self.assertEqual(at_vertex.get(key, 0), len(distinct), key)
        self.measure(label, "normals, rigid (degrees)", worst_angle)
        self.measure(label, "normals, blended (degrees)", worst_blended)
        self.measure(label, "vertices with split normals", hard)
        self.assertLess(worst_angle, 15.0)

    def check_gltf_route(self, label, character, model, size, export_scale):
        name = label.replace(" ", "-")
        """Blender's glTF exporter, then `vgfexp model`: the same skeleton
        and prop points as the add-on's."""
        glb = out(name + ".glb")
        arm = bpy.data.objects[characters.ARMATURES[character]]
        set_rest(arm, True)  # the glTF exporter places bone-parented objects by the pose
        bpy.ops.export_scene.gltf(filepath=glb, export_format="GLB", export_animations=False,
                                  export_extras=True)  # carries vgf_prop
        gltf_vgf = out(name + "-gltf.vgf")
        # The importer's own bone frames, where it offers a choice: source.
        usage = subprocess.run([ARGS.vgfexp, "model", "--help"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, universal_newlines=True).stdout
        frames = ["--bone-frames", "source"] if "--bone-frames" in usage else []
        proc = subprocess.run([ARGS.vgfexp, "model", glb, "-o", gltf_vgf, "-q",
                               "--scale", repr(export_scale)] + frames,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True)
        set_rest(arm, False)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        other = vgfread.read_vgf(gltf_vgf, export_scale)
        self.assertEqual(len(other["bones"]), len(model["bones"]))
        errors = [transform_error(as_matrix(a), as_matrix(b), size)
                  for a, b in zip(model["bones"], other["bones"])]
        print("glTF route bones:", label, ["%.3g" % e for e in errors])
        worst = max(errors)
        self.measure(label, "glTF route: bones", worst)
        self.assertLess(worst, REST_TOLERANCE)
        theirs = {p["name"]: p for p in other["props"]}
        self.assertEqual(sorted(theirs), sorted(p["name"] for p in model["props"]))
        worst = 0.0
        for p in model["props"]:
            q = theirs[p["name"]]
            self.assertEqual(q["bone"], p["bone"], p["name"])
            # Both routes place a prop point where Blender shows it: on a
            # bone in the bone's unscaled placement, on the armature object
            # in the object's frame, every length times the export's scale.
            error = transform_error(as_matrix(p["local"]), as_matrix(q["local"]), size)
            print("glTF route: %s %s %.3g" % (label, p["name"], error))
            self.assertLess(error, REST_TOLERANCE, (label, p["name"]))
            worst = max(worst, error)
        self.measure(label, "glTF route: prop points", worst)
        self.assertLess(worst, REST_TOLERANCE)


class ActionChoiceTest(unittest.TestCase):
    """Which action: the active one, one by name, or every one; the
    artist's action and frame come back afterwards."""

    def test_choice(self):
        # (option, the action expected in the file written at the given path)
        cases = [("ACTIVE", "Bend"), ("A:Walk", "Walk"), ("A:Bend", "Bend")]
        for option, expected in cases:
            with self.subTest(action=option):
                built = characters.chain()
                arm = built["armature"]
                bpy.context.scene.frame_set(7)
                path = out("choice-%s.vak" % expected)
                result, reports = export("anim", path, action=option)
                self.assertEqual(result, {"FINISHED"}, reports)
                action = bpy.data.actions[expected]
                span = (action.frame_range[1] - action.frame_range[0]) * 4800 / 30.0
                self.assertEqual(len(vgfread.read_vak(path)["frames"]), int(round(span)) // 33 + 1)
                self.assertEqual(arm.animation_data.action.name, "Bend")
                self.assertEqual(bpy.context.scene.frame_current, 7)


class MenuTest(unittest.TestCase):
    def test_file_export_entries(self):
        """File > Export shows the exporters' names, and they open the operators."""
        addon()
        shown = []

        class Layout:
            def operator(self, idname, text=""):
                shown.append((idname, text))

        for draw in bpy.types.TOPBAR_MT_file_export._dyn_ui_initialize():
            if getattr(draw, "__module__", "").startswith("vgfexp_addon"):
                draw(type("Menu", (), {"layout": Layout()})(), bpy.context)
        self.assertEqual(shown, [("export_scene.vgf", "Vorlan Model (.vgf)"),
                                 ("export_anim.vak", "Vorlan Skeleton Anim (.vak)")])


class SmoothingTest(unittest.TestCase):
    """Smoothing groups from corner normals, outside Blender's data."""

    def test_regions(self):
        up, side = (0, 0, 1), (1, 0, 0)
        half = (0.7071, 0, 0.7071)
        # (label, faces, corner normals, faces that must share a group,
        #  faces that must not, faces reported)
        cases = [
            ("coplanar flat faces join", [(0, 1, 2), (0, 2, 3)], [[up] * 3, [up] * 3],
             [(0, 1)], [], []),
            ("a hard edge splits", [(0, 1, 2), (0, 2, 3)], [[up] * 3, [side] * 3],
             [], [(0, 1)], []),
            ("smooth corners join", [(0, 1, 2), (0, 2, 3)],
             [[half, half, half], [half, half, side]], [(0, 1)], [], []),
            ("one shared vertex only does not join", [(0, 1, 2), (0, 3, 4)],
             [[up] * 3, [up] * 3], [], [], []),
        ]
        # A fan of 34 faces around vertex 0, each its own region: all touch.
        fan = [(0, 1 + i, 1 + (i + 1) % 34) for i in range(34)]
        normals = [[(math.cos(i), math.sin(i), 0.1)] * 3 for i in range(34)]
        cases.append(("a fan of 34 regions shares bits", fan, normals, [], [], "two"))
        for label, faces, corner_normals, same, differ, reported in cases:
            with self.subTest(case=label):
                groups, crowded = smoothing.smoothing_groups(faces, corner_normals)
                self.assertEqual(len(groups), len(faces))
                self.assertTrue(all(len(g) == 1 and 1 <= g[0] <= 32 for g in groups))
                for a, b in same:
                    self.assertEqual(groups[a], groups[b])
                for a, b in differ:
                    self.assertNotEqual(groups[a], groups[b])
                if reported == "two":
                    self.assertEqual(len(crowded), 2)
                    self.assertEqual(len({g[0] for g in groups}), 32)
                else:
                    self.assertEqual(crowded, reported)
                # Regions that touch never share a bit unless reported.
                if not crowded:
                    for i, fi in enumerate(faces):
                        for j, fj in enumerate(faces):
                            if i < j and set(fi) & set(fj) and (i, j) not in same:
                                self.assertNotEqual(groups[i], groups[j], (i, j))


class ShadingTest(unittest.TestCase):
    """Smoothing groups from Blender's shading: flat faces, smooth faces,
    custom normals that smooth flat faces. The tube has no UV seams, so the
    file's vertex count counts the smooth regions at each vertex."""

    def test_shading(self):
        def flat(tube):
            for p in tube.data.polygons:
                p.use_smooth = False

        def custom_smooth(tube):
            flat(tube)  # flat faces, yet custom normals smooth every corner
            mesh = tube.data
            mesh.normals_split_custom_set_from_vertices(
                [Vector((v.co.x, v.co.y, 0)).normalized() for v in mesh.vertices])

        def sharp_all(tube):
            for e in tube.data.edges:
                e.use_edge_sharp = True

        # (label, change, exported vertices for the 3 rings of 8 of ladder(3));
        # the tube is straight, so flat faces above one another are coplanar
        # and join: 8 flat columns, every vertex on two.
        cases = [("smooth", lambda tube: None, 24), ("flat", flat, 48),
                 ("custom normals", custom_smooth, 24), ("every edge sharp", sharp_all, 48)]
        for label, change, expected in cases:
            with self.subTest(case=label):
                _, tube = characters.ladder(3)
                change(tube)
                path = out("shading-" + label.replace(" ", "-") + ".vgf")
                result, reports = export("model", path)
                self.assertEqual(result, {"FINISHED"}, reports)
                self.assertEqual(len(vgfread.read_vgf(path)["vertices"]), expected)


def six_influences():
    arm, tube = characters.ladder(6)
    for i, w in enumerate((0.3, 0.2, 0.2, 0.1, 0.1, 0.1)):
        tube.vertex_groups["B%d" % i].add([0], w, "REPLACE")


def unweighted_vertex():
    arm, tube = characters.ladder(3)
    for group in tube.vertex_groups:
        group.remove([0])


def two_armatures():
    arm, _ = characters.ladder(3)
    characters.make_armature("Other", [("X", None, (2, 0, 0), (2, 0, 1), 0)])
    bpy.context.view_layer.objects.active = arm


def non_uniform_scale():
    arm, _ = characters.ladder(3)
    arm.scale = (1, 1, 2)


def scaled_in_action():
    arm, _ = characters.ladder(3)
    characters.action(arm, "Squash", [1, 10], lambda f: {"B1": ((0, 0, 0), (0, 0, 0))})
    pb = arm.pose.bones["B1"]
    pb.scale = (1, 0.5, 1)
    pb.keyframe_insert("scale", frame=10)
    pb.scale = (1, 1, 1)
    pb.keyframe_insert("scale", frame=1)


def opposed_blend():
    characters.empty_scene()
    arm = characters.make_armature("Fold", [("Up", None, (0, 0, 0), (0, 0, 1), 0),
                                            ("Down", "Up", (0, 0, 1), (0, 0, 0), 0)])
    tube = characters.make_tube("FoldMesh", [0.5, 1.0])
    characters.skin(tube, arm, lambda v: [("Up", 0.5), ("Down", 0.5)] if v.co.z > 0.9
                    else [("Up", 1.0)])


def bone_limit():
    characters.ladder(256)


def vertex_limit():
    """22,000 separate triangles: 66,000 vertices, none shared."""
    characters.empty_scene()
    verts, faces = [], []
    for i in range(22000):
        x, y = i % 200, i // 200
        verts += [(x, y, 0), (x + 0.5, y, 0), (x, y + 0.5, 0)]
        faces.append((3 * i, 3 * i + 1, 3 * i + 2))
    mesh = bpy.data.meshes.new("Many")
    mesh.from_pydata(verts, [], faces)
    bpy.context.scene.collection.objects.link(bpy.data.objects.new("Many", mesh))


def unskinned_mesh():
    characters.ladder(3)
    characters.make_tube("Loose", [0, 1])


def no_armature():
    characters.empty_scene()
    characters.make_tube("Alone", [0, 1])


class WarningTest(unittest.TestCase):
    """The importer's checks, with its codes, on characters that need them;
    the blends the file cannot hold come from the program's own report."""

    # (label, build, export kind, result, code expected in a report, text in
    #  it); the options of the export, when any, follow.
    CASES = [
        ("more than four influences", six_influences, "model", "FINISHED",
         "influences-dropped", 'vertex 0 of node "LadderMesh" has 6 influences; the exporter '
         'keeps the four largest and drops "B4" (0.1), "B5" (0.1)'),
        ("unweighted vertex", unweighted_vertex, "model", "FINISHED", "unweighted-vertex",
         'vertex 0 of node "LadderMesh" has no skin weights'),
        ("two armatures", two_armatures, "model", "FINISHED", "several-armatures",
         '"Ladder" is exported as the skeleton'),
        ("non-uniform armature scale", non_uniform_scale, "model", "FINISHED", "joint-scale",
         'joint "B0" has a non-uniform scale (1, 2, 1) in the rest pose'),
        ("scale in an action", scaled_in_action, "anim", "FINISHED", "joint-scale",
         'joint "B1" has a non-uniform scale'),
        ("a blend the file cannot hold", opposed_blend, "model", "FINISHED",
         "blend-not-invertible", "", {"bone_frames": "SOURCE"}),
        ("the same blend, shared bone frames", opposed_blend, "model", "FINISHED",
         "skinning", "of the character's height of Blender's pose at rest"),
        ("over the bone limit", bone_limit, "model", "CANCELLED", "bone-limit",
         "the skeleton has 256 bones; the files index at most 255"),
        ("over the vertex limit", vertex_limit, "model", "CANCELLED", "vertex-limit",
         "the model will have about 66000 vertices after welding; the file holds at most 65536"),
        ("a mesh without skin", unskinned_mesh, "model", "FINISHED", "unskinned-mesh",
         'node "Loose" holds a mesh without skin'),
        ("no armature for an animation", no_armature, "anim", "CANCELLED", None,
         "the scene has no armature"),
    ]

    def test_warnings(self):
        for label, build, kind, result, code, text, *options in self.CASES:
            with self.subTest(case=label):
                build()
                ext = ".vgf" if kind == "model" else ".vak"
                path = out("warn-" + label.replace(" ", "-") + ext)
                got, reports = export(kind, path, **(options[0] if options else {}))
                self.assertEqual(got, {result}, reports)
                if result == "CANCELLED":
                    self.assertTrue([r for r in reports if r[0] == "ERROR"], reports)
                else:
                    self.assertIn(("INFO", "Info: Export Complete"), reports)
                    self.assertTrue(os.path.exists(path))
                wanted = [r for r in reports if (code is None or r[1].startswith(code + ": "))
                          and text in r[1]]
                self.assertTrue(wanted, reports)
                if code == "skinning":  # not a warning: the add-on's measure
                    self.assertEqual(wanted[0][0], "INFO")
                    self.assertFalse([r for r in reports if r[0] == "WARNING"], reports)
                elif code is not None:
                    self.assertEqual(wanted[0][0], "WARNING")

    def test_two_armatures_export_one_skeleton(self):
        two_armatures()
        path = out("two-armatures.vgf")
        self.assertEqual(export("model", path)[0], {"FINISHED"})
        self.assertEqual(len(vgfread.read_vgf(path)["bones"]), 3)


class SelectionTest(unittest.TestCase):
    """Blender's selection is the host's: Selected Objects Only exports the
    selected meshes and prop points with the whole skeleton."""

    # (label, objects selected, result, prop points in the file, text of a report)
    CASES = [
        ("a mesh and one prop", ["Body", "prop_sword"], "FINISHED", ["prop_sword"], ""),
        ("only a prop and the armature", ["Rig", "Marker"], "CANCELLED", None,
         "Failed to find any meshes to export"),
        ("only a prop and the armature, the program's reason", ["Rig", "Marker"], "CANCELLED",
         None, "the Blender scene: no selected node holds a mesh"),
        ("everything", ["Rig", "Body", "prop_sword", "Marker", "attach_base"], "FINISHED",
         ["Marker", "attach_base", "prop_sword"], ""),
    ]

    def test_selection(self):
        for label, chosen, result, props, text in self.CASES:
            with self.subTest(case=label):
                characters.chain()
                for obj in bpy.context.view_layer.objects:
                    obj.select_set(obj.name in chosen)
                path = out("select-" + label.replace(" ", "-") + ".vgf")
                got, reports = export("model", path, use_selection=True)
                self.assertEqual(got, {result}, reports)
                self.assertTrue([r for r in reports if text in r[1]], reports)
                if props is not None:
                    model = vgfread.read_vgf(path)
                    self.assertEqual(sorted(p["name"] for p in model["props"]), props)
                    self.assertEqual(len(model["bones"]), 3)


def main():
    global ARGS
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--vgfexp", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--measured", help="write the measured errors here as JSON")
    ARGS, rest = parser.parse_known_args(argv)
    ARGS.vgfexp = os.path.abspath(ARGS.vgfexp)
    os.makedirs(ARGS.out, exist_ok=True)
    program = unittest.main(argv=["test_addon"] + rest, exit=False, verbosity=2)
    for character, values in MEASURED.items():
        for what, value in values.items():
            print("measured: %-12s %-28s %.3g" % (character, what, value))
    if ARGS.measured:
        with open(ARGS.measured, "w") as f:
            json.dump(MEASURED, f, indent=2)
    if not program.result.wasSuccessful():
        sys.exit(1)


main()
