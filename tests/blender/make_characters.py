# Builds the small test characters of tests/blender in Blender, exports each
# with Blender's own glTF (.glb), FBX (.fbx) and COLLADA (.dae) exporters
# (their default options, as a modder uses them), and writes what Blender
# itself evaluates as the truth (<name>.truth.json).
#
#   blender -b --factory-startup --python tests/blender/make_characters.py -- OUT_DIR
#   blender -b --factory-startup --python tests/blender/make_characters.py -- OUT_DIR \
#       --reexport some.glb NAME      # an existing character, imported and exported again
#   blender -b --factory-startup --python tests/blender/make_characters.py -- OUT_DIR \
#       --only scaled                 # only the characters named
#
# The truth, in Blender's world coordinates (metres, z up, the character
# facing -y), row-major 4x4 matrices:
#   size        the diagonal of the rest mesh's bounding box;
#   bones       per bone: name, parent, head, tail and the rest world matrix;
#   vertices    a few vertices bound to one bone with weight 1 (rigid):
#               index, bone, rest world position;
#   armature    the armature object's world matrix;
#   objects     every object's world matrix at rest, by name;
#   empties     per prop empty: name, bone ("" when parented to an object),
#               parent object, rest world matrix;
#   actions     per action: name, first and last frame, fps, and at sampled
#               frames the bones' pose world matrices, the rigid vertices'
#               world positions and the empties' world matrices.
import json
import math
import sys

import bpy
from mathutils import Euler, Matrix, Vector

FPS = 24


def mat(m):
    return [[round(m[i][j], 7) for j in range(4)] for i in range(4)]


def vec(v):
    return [round(v[0], 7), round(v[1], 7), round(v[2], 7)]


def clear_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.context.scene.render.fps = FPS
    bpy.context.scene.frame_start = 1
    bpy.context.scene.frame_end = 250  # Blender's default range


# (name, head, tail, parent, connected)
BONES = [
    ("Hips", (0, 0, 1.0), (0, 0, 1.15), None, False),
    ("Spine", (0, 0, 1.15), (0, 0, 1.5), "Hips", True),
    ("Head", (0, 0, 1.5), (0, 0, 1.75), "Spine", True),
    ("Arm.L", (0.2, 0, 1.45), (0.6, 0, 1.45), "Spine", False),
    ("Arm.R", (-0.2, 0, 1.45), (-0.6, 0, 1.45), "Spine", False),
    ("Hand.R", (-0.6, 0, 1.45), (-0.75, 0, 1.45), "Arm.R", True),
    ("Leg.L", (0.1, 0, 1.0), (0.1, 0, 0.1), "Hips", False),
    ("Leg.R", (-0.1, 0, 1.0), (-0.1, 0, 0.1), "Hips", False),
]


def make_armature(location, rotation, scale):
    arm_data = bpy.data.armatures.new("Armature")
    arm = bpy.data.objects.new("Armature", arm_data)
    bpy.context.scene.collection.objects.link(arm)
    arm.location = location
    arm.rotation_euler = rotation
    arm.scale = scale
    bpy.context.view_layer.objects.active = arm
    bpy.ops.object.mode_set(mode="EDIT")
    for name, head, tail, parent, connected in BONES:
        b = arm_data.edit_bones.new(name)
        b.head = head
        b.tail = tail
        if parent:
            b.parent = arm_data.edit_bones[parent]
            b.use_connect = connected
    bpy.ops.object.mode_set(mode="OBJECT")
    return arm


def box(center_a, center_b, half):
    # An axis-aligned box around the segment a..b.
    lo = [min(center_a[k], center_b[k]) - half for k in range(3)]
    hi = [max(center_a[k], center_b[k]) + half for k in range(3)]
    verts = [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    return verts, faces


def make_mesh(arm, unweighted, offset):
    verts, faces, owner = [], [], []
    for k, (name, head, tail, _, _) in enumerate(BONES):
        # Boxes of unlike sizes: the exporter welds vertices by their position
        # relative to their bone, so boxes of one size on bones of one
        # orientation would share corners.
        v, f = box(head, tail, 0.05 + 0.004 * k)
        base = len(verts)
        verts += [Vector(p) - Vector(offset) for p in v]
        faces += [tuple(base + i for i in face) for face in f]
        owner += [name] * len(v)
    me = bpy.data.meshes.new("Body")
    me.from_pydata([tuple(p) for p in verts], [], faces)
    me.update()
    obj = bpy.data.objects.new("Body", me)
    bpy.context.scene.collection.objects.link(obj)
    obj.parent = arm
    obj.location = offset
    for name, _, _, _, _ in BONES:
        obj.vertex_groups.new(name=name)
    for i, name in enumerate(owner):
        if name in unweighted:
            continue
        obj.vertex_groups[name].add([i], 1.0, "REPLACE")
    mod = obj.modifiers.new("Armature", "ARMATURE")
    mod.object = arm
    # One vertex of every box (its first corner and its opposite one).
    rigid = []
    for k, (name, _, _, _, _) in enumerate(BONES):
        if name not in unweighted:
            rigid += [(8 * k, name), (8 * k + 7, name)]
    return obj, rigid


def make_empty(arm, name, bone, location, rotation):
    # bone None: parented to the object arm itself (the armature, a mesh).
    e = bpy.data.objects.new(name, None)
    bpy.context.scene.collection.objects.link(e)
    e.empty_display_size = 0.1
    e.parent = arm
    if bone is not None:
        e.parent_type = "BONE"
        e.parent_bone = bone
    e.location = location
    e.rotation_euler = rotation
    return e


def key_rot(pb, frame, axis, degrees):
    pb.rotation_mode = "QUATERNION"
    e = Euler((0, 0, 0))
    e["XYZ".index(axis)] = math.radians(degrees)
    pb.rotation_quaternion = e.to_quaternion()
    pb.keyframe_insert("rotation_quaternion", frame=frame)


def make_actions(arm):
    arm.animation_data_create()
    pose = arm.pose.bones
    walk = bpy.data.actions.new("Walk")
    arm.animation_data.action = walk
    for i, f in enumerate((1, 9, 17, 25, 33)):
        s = (0, 1, 0, -1, 0)[i]
        key_rot(pose["Leg.L"], f, "X", 30 * s)
        key_rot(pose["Leg.R"], f, "X", -30 * s)
        key_rot(pose["Arm.L"], f, "Z", 20 * s)
        key_rot(pose["Arm.R"], f, "Z", 20 * s)
        key_rot(pose["Spine"], f, "Y", 8 * s)
        pose["Hips"].location = (0, 0.04 * abs(s), 0)
        pose["Hips"].keyframe_insert("location", frame=f)
    wave = bpy.data.actions.new("Wave")
    arm.animation_data.action = wave
    for i, f in enumerate((1, 11, 21)):
        s = (0, 1, 0)[i]
        key_rot(pose["Arm.R"], f, "Y", -70 * s)
        key_rot(pose["Hand.R"], f, "Z", 40 * s)
        key_rot(pose["Head"], f, "Z", 25 * s)
    for p in pose:
        p.location = (0, 0, 0)
        p.rotation_quaternion = (1, 0, 0, 0)
    # Both on NLA tracks, Walk the active action (as after a modder's work).
    for act in (walk, wave):
        track = arm.animation_data.nla_tracks.new()
        track.name = act.name
        track.strips.new(act.name, 1, act)
    arm.animation_data.action = walk
    return [walk, wave]


def sample_frames(action):
    # Whole frames within the action (imported actions may start between
    # frames).
    a, b = math.ceil(action.frame_range[0] - 1e-4), math.floor(action.frame_range[1] + 1e-4)
    return sorted({a, a + (b - a) // 4, a + (b - a) // 2, a + 3 * (b - a) // 4, b})


def evaluate(arm, meshes, rigid, empties, actions):
    scene = bpy.context.scene
    truth = {"blender": bpy.app.version_string, "fps": scene.render.fps}

    def positions():
        dg = bpy.context.evaluated_depsgraph_get()
        out = []
        for obj, index, bone in rigid:
            ev = obj.evaluated_get(dg)
            me = ev.to_mesh()
            out.append(vec(ev.matrix_world @ me.vertices[index].co))
            ev.to_mesh_clear()
        return out

    tracks = list(arm.animation_data.nla_tracks) if arm.animation_data else []
    active = arm.animation_data.action if arm.animation_data else None
    for t in tracks:
        t.mute = True
    if arm.animation_data:
        arm.animation_data.action = None
    arm.data.pose_position = "REST"
    scene.frame_set(1)
    lo = Vector((1e9, 1e9, 1e9))
    hi = -lo
    dg = bpy.context.evaluated_depsgraph_get()
    for obj in meshes:
        ev = obj.evaluated_get(dg)
        me = ev.to_mesh()
        for v in me.vertices:
            p = ev.matrix_world @ v.co
            lo = Vector(map(min, lo, p))
            hi = Vector(map(max, hi, p))
        ev.to_mesh_clear()
    truth["size"] = round((hi - lo).length, 7)
    aw = arm.matrix_world
    truth["armature"] = mat(aw)
    truth["objects"] = {o.name: mat(o.matrix_world) for o in bpy.data.objects}
    truth["bones"] = [
        {
            "name": b.name,
            "parent": b.parent.name if b.parent else None,
            "head": vec(aw @ b.head_local),
            "tail": vec(aw @ b.tail_local),
            "rest": mat(aw @ b.matrix_local),
        }
        for b in arm.data.bones
    ]
    rest_positions = positions()
    truth["vertices"] = [
        {"mesh": obj.name, "index": index, "bone": bone, "rest": p}
        for (obj, index, bone), p in zip(rigid, rest_positions)
    ]
    truth["empties"] = [
        {"name": e.name, "bone": e.parent_bone, "parent": e.parent.name,
         "rest": mat(e.matrix_world)}
        for e in empties
    ]
    arm.data.pose_position = "POSE"
    truth["actions"] = []
    # Each action on its own (what the glTF and FBX exporters write as
    # clips), then the scene as Blender shows it: the NLA tracks with the
    # active action on top, which the COLLADA exporter samples over the
    # scene's range ("(scene)", at the active action's frames).
    runs = [(act, act, False) for act in actions]
    if active is not None:
        runs.append((active, None, True))
    for act, own, scene_run in runs:
        arm.animation_data.action = own if not scene_run else active
        for t in tracks:
            t.mute = not scene_run
        entry = {
            "name": "(scene)" if scene_run else act.name,
            "frame_start": act.frame_range[0],
            "frame_end": act.frame_range[1],
            "frames": [],
        }
        for f in sample_frames(act):
            if scene_run and f < scene.frame_start:
                continue
            scene.frame_set(f)
            entry["frames"].append(
                {
                    "frame": f,
                    # COLLADA samples the scene from its first frame.
                    "seconds": (f - (scene.frame_start if scene_run else act.frame_range[0]))
                    / scene.render.fps,
                    "bones": {p.name: mat(aw @ p.matrix) for p in arm.pose.bones},
                    "vertices": positions(),
                    "empties": {e.name: mat(e.matrix_world) for e in empties},
                }
            )
        truth["actions"].append(entry)
    for t in tracks:
        t.mute = False
    if arm.animation_data:
        arm.animation_data.action = active
    scene.frame_set(1)
    return truth


def export_all(out, name, truth):
    base = out + "/" + name
    bpy.ops.export_scene.gltf(filepath=base + ".glb", export_format="GLB")
    bpy.ops.export_scene.fbx(filepath=base + ".fbx")
    bpy.ops.wm.collada_export(filepath=base + ".dae")
    with open(base + ".truth.json", "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)
        f.write("\n")


def character(out, name, unweighted=(), props=True, location=(0, 0, 0), rotation=(0, 0, 0),
              mesh_offset=(0, 0, 0), scale=(1, 1, 1), armature_prop=False):
    clear_scene()
    arm = make_armature(location, rotation, scale)
    body, rigid = make_mesh(arm, set(unweighted), mesh_offset)
    empties = []
    if props:
        empties.append(make_empty(arm, "prop_sword", "Hand.R", (0.0, 0.05, 0.0), (0.3, 0, 0)))
        empties.append(make_empty(arm, "attach_hat", "Head", (0, 0, 0), (0, 0, 0)))
    meshes, vertices = [body], [(body, i, b) for i, b in rigid]
    if armature_prop:
        empties.append(make_empty(arm, "attach_base", None, (0.1, 0.2, 0.3), (0.4, 0, 0.2)))
        empties.append(make_empty(body, "attach_belt", None, (0.0, -0.2, 1.0), (0, 0.3, 0)))
        # A prop point that is a mesh (a shield on the arm): its mesh stays
        # where Blender shows it, following the bone.
        v, f = box((0, 0, 0), (0, 0.02, 0), 0.06)
        me = bpy.data.meshes.new("Shield")
        me.from_pydata(v, [], f)
        shield = bpy.data.objects.new("prop_shield", me)
        bpy.context.scene.collection.objects.link(shield)
        shield.parent, shield.parent_type, shield.parent_bone = arm, "BONE", "Arm.L"
        shield.location, shield.rotation_euler = (0.05, -0.1, 0.0), (0.2, 0, 0.5)
        empties.append(shield)
        meshes.append(shield)
        vertices += [(shield, 0, "Arm.L"), (shield, 7, "Arm.L")]
    actions = make_actions(arm)
    truth = evaluate(arm, meshes, vertices, empties, actions)
    truth["character"] = name
    export_all(out, name, truth)


def reexport(out, path, name):
    # An existing glTF character, imported into Blender and exported again.
    clear_scene()
    # Blender 3.4's glTF importer still uses numpy.bool, which numpy 1.24
    # (Debian 12) no longer has.
    import numpy

    if not hasattr(numpy, "bool"):
        numpy.bool = bool
    bpy.ops.import_scene.gltf(filepath=path)
    arm = next(o for o in bpy.data.objects if o.type == "ARMATURE")
    meshes = [o for o in bpy.data.objects if o.type == "MESH"]
    rigid = []
    for obj in meshes:
        groups = {g.index: g.name for g in obj.vertex_groups}
        for v in obj.data.vertices:
            ws = [g for g in v.groups if g.weight > 0]
            if len(ws) == 1 and abs(ws[0].weight - 1.0) < 1e-6 and len(rigid) < 64:
                if v.index % 7 == 0:
                    rigid.append((obj, v.index, groups[ws[0].group]))
    actions = list(bpy.data.actions)
    if arm.animation_data is None:
        arm.animation_data_create()
    truth = evaluate(arm, meshes, rigid, [], actions)
    truth["character"] = name
    export_all(out, name, truth)


def main():
    argv = sys.argv[sys.argv.index("--") + 1 :] if "--" in sys.argv else []
    out = argv[0] if argv else "."
    if len(argv) >= 4 and argv[1] == "--reexport":
        reexport(out, argv[2], argv[3])
        return
    # Characters by name; every one when none is named (--only NAME ...).
    made = {
        "props": lambda: character(out, "props"),
        "unweighted": lambda: character(out, "unweighted", unweighted=("Head",), props=False),
        "moved": lambda: character(out, "moved", location=(0.4, -0.3, 0.05),
                                   rotation=(0, 0, math.radians(90)), mesh_offset=(0.1, 0.0, 0.2)),
        "scaled": lambda: character(out, "scaled", location=(0.3, 0.2, 0.0),
                                    rotation=(0, 0, math.radians(30)), scale=(0.5, 0.5, 0.5),
                                    armature_prop=True),
    }
    names = argv[argv.index("--only") + 1 :] if "--only" in argv else list(made)
    for n in names:
        made[n]()


main()
