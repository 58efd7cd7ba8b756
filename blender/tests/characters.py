"""Small test characters, built by script in an empty Blender scene."""

import math

import bpy
from mathutils import Euler, Matrix, Vector


def empty_scene():
    bpy.ops.wm.read_homefile(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = 30
    return scene


def make_armature(name, bones, location=(0, 0, 0), rotation=(0, 0, 0), scale=(1, 1, 1)):
    """bones: (name, parent, head, tail, roll degrees) in order."""
    data = bpy.data.armatures.new(name)
    arm = bpy.data.objects.new(name, data)
    bpy.context.scene.collection.objects.link(arm)
    arm.location, arm.rotation_euler, arm.scale = location, rotation, scale
    bpy.context.view_layer.objects.active = arm
    bpy.ops.object.mode_set(mode="EDIT")
    for bname, parent, head, tail, roll in bones:
        eb = data.edit_bones.new(bname)
        eb.head, eb.tail, eb.roll = head, tail, math.radians(roll)
        if parent:
            eb.parent = data.edit_bones[parent]
    bpy.ops.object.mode_set(mode="OBJECT")
    return arm


def make_tube(name, rings, sides=8, radius=0.25, sharp_ring=None, bulge=None):
    """A tube along z with one ring of vertices per z in rings, a UV map and
    auto smooth; sharp_ring marks the edges of that ring sharp; the ring
    bulge is wider, so that the faces above and below it meet at an angle."""
    verts, faces = [], []
    for ring, z in enumerate(rings):
        r = radius * (1.6 if ring == bulge else 1.0)
        for s in range(sides):
            a = 2 * math.pi * s / sides
            verts.append((r * math.cos(a), r * math.sin(a), z))
    for r in range(len(rings) - 1):
        for s in range(sides):
            a, b = r * sides + s, r * sides + (s + 1) % sides
            faces.append((a, b, b + sides, a + sides))
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(verts, [], faces)
    mesh.update()
    for p in mesh.polygons:
        p.use_smooth = True
    mesh.use_auto_smooth = True
    mesh.auto_smooth_angle = math.radians(60)
    if sharp_ring is not None:
        for e in mesh.edges:
            if all(e.vertices[i] // sides == sharp_ring for i in range(2)):
                e.use_edge_sharp = True
    uv = mesh.uv_layers.new(name="UVMap")
    for p in mesh.polygons:
        for li in p.loop_indices:
            v = mesh.vertices[mesh.loops[li].vertex_index].co
            uv.data[li].uv = ((math.atan2(v.y, v.x) / (2 * math.pi)) % 1.0, v.z / max(rings))
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    return obj


def skin(obj, arm, weights_of):
    """Parents obj to arm with an armature modifier; weights_of(vertex) gives
    [(bone, weight), ...]."""
    obj.parent = arm
    mod = obj.modifiers.new("Armature", "ARMATURE")
    mod.object = arm
    groups = {}
    for v in obj.data.vertices:
        for bone, w in weights_of(v):
            if bone not in groups:
                groups[bone] = obj.vertex_groups.new(name=bone)
            groups[bone].add([v.index], w, "REPLACE")


def prop(name, arm=None, bone=None, parent=None, offset=(0, 0, 0), rotation=(0, 0, 0),
         custom=False):
    obj = bpy.data.objects.new(name, None)
    bpy.context.scene.collection.objects.link(obj)
    if arm is not None and bone is not None:
        obj.parent, obj.parent_type, obj.parent_bone = arm, "BONE", bone
    elif parent is not None:
        obj.parent = parent
    obj.location, obj.rotation_euler = offset, rotation
    if custom:
        obj["vgf_prop"] = True
    return obj


def action(arm, name, frames, poses):
    """poses: frame -> {bone: (euler degrees, location)}; Bezier keys."""
    act = bpy.data.actions.new(name)
    arm.animation_data_create().action = act
    for frame in frames:
        for bone, (rot, loc) in poses(frame).items():
            pb = arm.pose.bones[bone]
            pb.rotation_mode = "XYZ"
            pb.rotation_euler = Euler([math.radians(a) for a in rot])
            pb.location = loc
            pb.keyframe_insert("rotation_euler", frame=frame, group=bone)
            pb.keyframe_insert("location", frame=frame, group=bone)
    act.use_fake_user = True
    return act


def rest_all(arm):
    for pb in arm.pose.bones:
        pb.rotation_mode = "XYZ"
        pb.rotation_euler = (0, 0, 0)
        pb.location = (0, 0, 0)
        pb.scale = (1, 1, 1)


def chain():
    """Three bones bent in the rest pose, a tube with explicit weights (rigid
    rings, blended rings at the joints), a sharp ring, props by name, by
    custom property and on the armature itself, two actions."""
    empty_scene()
    arm = make_armature("Rig", [
        ("Root", None, (0, 0, 0), (0, 0, 1), 0),
        ("Mid", "Root", (0, 0, 1), (0, 0.3, 2), 0),
        ("Tip", "Mid", (0, 0.3, 2), (0, 0.3, 3), 30),
    ], location=(0.5, -0.2, 0.1))
    rings = [0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0]
    tube = make_tube("Body", rings, sharp_ring=3, bulge=3)

    def weights(v):
        z = round(v.co.z, 3)
        if z < 1.0:
            return [("Root", 1.0)]
        if z == 1.0:
            return [("Root", 0.5), ("Mid", 0.5)]
        if z < 2.0:
            return [("Mid", 1.0)]
        if z == 2.0:
            return [("Mid", 0.3), ("Tip", 0.7)]
        return [("Tip", 1.0)]

    tube.location = (0.5, -0.2, 0.1)
    skin(tube, arm, weights)
    tube.matrix_parent_inverse = arm.matrix_world.inverted()
    prop("prop_sword", arm, "Tip", offset=(0.1, 0.2, 0.0), rotation=(0.3, 0, 0.5))
    prop("Marker", arm, "Mid", offset=(0, -0.1, 0.05), custom=True)
    prop("attach_base", parent=arm, offset=(0, 0, -0.1))
    action(arm, "Bend", [1, 13, 25], lambda f: {
        "Mid": ((0, 0, 0) if f == 1 else (40 * f / 25, 0, 10), (0, 0, 0)),
        "Tip": ((0, 0, 0) if f == 1 else (0, 30, -20 * f / 25), (0, 0, 0))})
    action(arm, "Walk", [1, 20, 40], lambda f: {
        "Root": ((0, 0, 90 * f / 40), (0.2 * f / 40, 0, 0.1 * (f % 20) / 20)),
        "Mid": ((-25 * f / 40, 0, 0), (0, 0, 0))})
    rest_all(arm)
    arm.animation_data.action = bpy.data.actions["Bend"]
    bpy.context.scene.frame_set(1)
    return {"armature": arm, "props": ["prop_sword", "Marker", "attach_base"]}


def branch():
    """Two root bones (the armature becomes the skeleton's root), a turned
    and uniformly scaled armature object, a mesh with Blender's automatic
    weights, a prop on a hand, two actions."""
    empty_scene()
    arm = make_armature("Figure", [
        ("Hip.L", None, (0.2, 0, 1), (0.25, 0, 0.1), 0),
        ("Hip.R", None, (-0.2, 0, 1), (-0.25, 0, 0.1), 0),
        ("Spine", None, (0, 0, 1), (0, 0.05, 1.6), 0),
        ("Arm.L", "Spine", (0.1, 0.05, 1.55), (0.7, 0.1, 1.5), 0),
        ("Hand.L", "Arm.L", (0.7, 0.1, 1.5), (0.9, 0.1, 1.45), 90),
    ], location=(1, 2, 0), rotation=(0, 0, math.radians(60)), scale=(0.5, 0.5, 0.5))
    bpy.ops.object.select_all(action="DESELECT")
    legs = make_tube("Legs", [0.1, 0.4, 0.7, 1.0], radius=0.3)
    torso = make_tube("Torso", [1.0, 1.3, 1.6], radius=0.2)
    bpy.ops.object.select_all(action="DESELECT")
    for obj in (legs, torso):
        obj.matrix_world = arm.matrix_world @ obj.matrix_world
        obj.select_set(True)
    arm.select_set(True)
    bpy.context.view_layer.objects.active = arm
    bpy.ops.object.parent_set(type="ARMATURE_AUTO")
    bpy.ops.object.select_all(action="DESELECT")
    prop("prop_gun", arm, "Hand.L", offset=(0.0, 0.05, 0.02), rotation=(0, 0.4, 0))
    action(arm, "Wave", [1, 15, 30], lambda f: {
        "Arm.L": ((0, 0, 0) if f != 15 else (0, 50, 20), (0, 0, 0)),
        "Hand.L": ((0, 0, 0) if f != 15 else (30, 0, 0), (0, 0, 0))})
    action(arm, "Step", [1, 10, 20], lambda f: {
        "Hip.L": ((0, 0, 0) if f != 10 else (30, 0, 0), (0, 0, 0)),
        "Hip.R": ((0, 0, 0) if f != 10 else (-30, 0, 0), (0, 0, 0)),
        "Spine": ((0, 0, 0) if f != 10 else (0, 0, 15), (0, 0.1 * f / 20, 0))})
    rest_all(arm)
    arm.animation_data.action = bpy.data.actions["Wave"]
    bpy.context.scene.frame_set(1)
    return {"armature": arm, "props": ["prop_gun"]}


CHARACTERS = {"chain": chain, "branch": branch}
ARMATURES = {"chain": "Rig", "branch": "Figure"}


def ladder(count, name="Ladder"):
    """count bones straight up, 0.5 long each, and a tube with one ring at
    each bone's middle, each ring rigid on its bone."""
    empty_scene()
    bones = [("B%d" % i, "B%d" % (i - 1) if i else None, (0, 0, 0.5 * i), (0, 0, 0.5 * i + 0.5),
              0) for i in range(count)]
    arm = make_armature(name, bones)
    rings = [0.5 * i + 0.25 for i in range(count)]
    tube = make_tube(name + "Mesh", rings)
    skin(tube, arm, lambda v: [("B%d" % min(count - 1, int(v.co.z / 0.5)), 1.0)])
    return arm, tube


def foot():
    """A leg whose Toe rests at its Foot's placement turned 180 degrees
    about the bones' common axis, as in Blender's default rig: the ball of
    the foot blends the two 0.5/0.5, a blend whose rest placements sum to a
    matrix that cannot be inverted. Rigid rings and a blended knee on the
    leg, a prop on the toe, one action that moves every joint."""
    empty_scene()
    arm = make_armature("Leg", [
        ("Thigh", None, (0, 0, 1.0), (0, 0, 0.5), 0),
        ("Shin", "Thigh", (0, 0, 0.5), (0, 0, 0.1), 0),
        ("Foot", "Shin", (0, 0, 0.1), (0, -0.2, 0.05), 0),
        ("Toe", "Foot", (0, -0.2, 0.05), (0, -0.3, 0.025), 180),
    ])
    leg = make_tube("LegMesh", [0.15, 0.3, 0.5, 0.75, 1.0], radius=0.08)
    skin(leg, arm, lambda v: [("Thigh", 1.0)] if v.co.z > 0.6 else
         [("Thigh", 0.5), ("Shin", 0.5)] if v.co.z > 0.4 else [("Shin", 1.0)])
    sole = make_tube("FootMesh", [0.0, 0.1, 0.2, 0.3], radius=0.05)
    # The tube runs along z: turn it to run from the ankle along the foot.
    direction = Vector((0, -0.2, -0.05)).normalized()
    turn = direction.to_track_quat("Z", "Y").to_matrix().to_4x4()
    sole.data.transform(Matrix.Translation((0, 0, 0.1)) @ turn)

    def sole_weights(v):
        along = (v.co - Vector((0, 0, 0.1))).dot(direction)
        if along < 0.15:
            return [("Foot", 1.0)]
        if along < 0.25:
            return [("Foot", 0.5), ("Toe", 0.5)]
        return [("Toe", 1.0)]

    skin(sole, arm, sole_weights)
    prop("prop_spur", arm, "Toe", offset=(0.02, -0.05, 0.01), rotation=(0.2, 0.1, 0.3))
    action(arm, "Kick", [1, 12, 24], lambda f: {
        "Thigh": ((0, 0, 0) if f == 1 else (-40 * f / 24, 0, 10), (0, 0, 0)),
        "Shin": ((0, 0, 0) if f == 1 else (50 * f / 24, 0, 0), (0, 0, 0)),
        "Foot": ((0, 0, 0) if f == 1 else (-30, 10, 0), (0, 0, 0)),
        "Toe": ((0, 0, 0) if f != 12 else (45, 0, 0), (0, 0, 0))})
    rest_all(arm)
    arm.animation_data.action = bpy.data.actions["Kick"]
    bpy.context.scene.frame_set(1)
    return {"armature": arm, "props": ["prop_spur"]}


CHARACTERS["foot"] = foot
ARMATURES["foot"] = "Leg"
