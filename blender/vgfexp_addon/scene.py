"""The host scene built from Blender's data, as a vgfexp scene file.

Axes: Blender is right-handed, z up, a character facing -y; so is the host.
The glTF exporter turns Blender's (x, y, z) into glTF's (x, z, -y) and the
importer turns glTF's (x, y, z) into the host's (x, -z, y): composed, a
Blender point is the same point in the host. Lengths are multiplied by the
export's scale S: a world matrix M becomes S M S^-1 (translations scaled,
rotations and scale factors kept) and mesh vertices are scaled by S, so that
world positions, bones and prop placements relative to their parents all
scale alike.

Objects keep Blender's own axes (a bone's y runs from its head to its tail;
a prop point's axes are the ones Blender shows), as on the glTF route, whose
importer turns a Blender prop point's axes back. One exception: when the
armature object is the skeleton's root (several root bones), its node is
its world matrix times C^-1 (OBJECT_AXES), as Blender's glTF exporter turns
an object's own axes to y up and the importer keeps them for bones.

Bone frames: with shared frames (the default) every bone rests at one
placement G, the skeleton root's own (the root bone's, or the armature
object's when it is the root), and its key at time t is D(t) G, with D(t) =
P(t) R^-1 Blender's deformation of the bone (P the posed world matrix, R the
rest one). The game's blend of the rest placements is then G at every
vertex, the bind position G^-1 x, and its skinning sum w D(t) x: Blender's
linear blend skinning, for any weights and motion. A prop point keeps its
world placement at rest; hanging from G it moves by D(t) as Blender moves
it. With source frames each bone rests at Blender's own placement R,
unscaled, and its keys are P(t), unscaled.

Time: host time 0 holds the bind pose (the armature in its rest position);
a clip starts at host time 160 (frame 1 at 30 frames a second) and is
sampled at the exporter's own step of 33 host units, so that the exporter
reads Blender's pose itself at each of its samples, never an interpolation.
"""

import math

import bpy
from mathutils import Matrix

from . import smoothing

TICKS_PER_SECOND = 4800
CLIP_START = 160
SAMPLE_STEP = 33
MAX_INFLUENCES = 4
MAX_BONES = 255
MAX_VERTICES = 65536
PROP_PREFIXES = ("prop_", "attach_")
MESH_TYPES = {"MESH", "CURVE", "SURFACE", "FONT", "META"}
SHARED, SOURCE = "SHARED", "SOURCE"
BONE_FRAMES_PROPERTY = "vgfexp_bone_frames"


# C^-1, the change from glTF's axes back to Blender's: the armature object's
# own axes when it is the skeleton's root.
OBJECT_AXES = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))


class Warnings:
    """The add-on's own warnings, with the importer's codes."""

    def __init__(self):
        self.items = []
        self._once = set()

    def add(self, code, message, once=None):
        if once is not None:
            if (code, once) in self._once:
                return
            self._once.add((code, once))
        self.items.append({"code": code, "message": message})


def quote(name):
    return '"' + name + '"'


def num(x):
    return ("%.6g" % x)


def is_prop(obj):
    lower = obj.name.lower()
    if lower.startswith(PROP_PREFIXES):
        return True
    value = obj.get("vgf_prop")
    if isinstance(value, str):
        return value.strip().lower() in ("1", "true", "yes", "on")
    return bool(value) if value is not None else False


def scaled(matrix, scale):
    """S M S^-1 for a uniform scale S."""
    m = matrix.copy()
    m[0][3] *= scale
    m[1][3] *= scale
    m[2][3] *= scale
    return m


def finite(x):
    x = float(x)
    if not math.isfinite(x):
        raise ValueError("a transform is not finite")
    return x


def matrix_rows(m):
    """A Blender (column-vector) matrix as the scene file's host rows: the
    images of the x, y and z axes, then the translation."""
    return [[finite(m[0][c]), finite(m[1][c]), finite(m[2][c])] for c in range(4)]


def unscaled(m):
    """m without its scale: the files' bones carry none, and a child (a prop
    point) placed relative to the bone as stored lands where Blender shows
    it only when the bone's node carries none either."""
    loc, rot, _ = m.decompose()
    return Matrix.Translation(loc) @ rot.to_matrix().to_4x4()


def key_of(m, time):
    loc, rot, scl = m.decompose()
    return {"time": time,
            "position": [finite(v) for v in loc],
            "rotation": {"quat": [finite(rot.x), finite(rot.y), finite(rot.z), finite(rot.w)]},
            "scale": [finite(v) for v in scl]}


def check_scale(warnings, name, m, where):
    scl = m.to_scale()
    mirrored = m.to_3x3().determinant() < 0.0
    hi, lo = max(abs(v) for v in scl), min(abs(v) for v in scl)
    if mirrored or (hi > 0.0 and hi - lo > 1e-4 * hi):
        kind = "a mirroring" if mirrored else "a non-uniform"
        warnings.add("joint-scale",
                     "joint %s has %s scale (%s, %s, %s) %s; the files carry no scale, so what "
                     "it scales is not reproduced" % (quote(name), kind, num(scl[0]),
                                                      num(scl[1]), num(scl[2]), where),
                     once=name)


def preferred_bone_frames(arm, warnings=None):
    """The bone frames the armature asks for in its custom property
    vgfexp_bone_frames ("shared" or "source", as the .vgf importer sets
    it), else shared."""
    value = arm.get(BONE_FRAMES_PROPERTY) if arm is not None else None
    if value is None:
        return SHARED
    if isinstance(value, str) and value.strip().upper() in (SHARED, SOURCE):
        return value.strip().upper()
    if warnings is not None:
        warnings.add("bone-frames",
                     "armature %s has %s = %s, which is neither \"shared\" nor \"source\"; the "
                     "bones share one frame" % (quote(arm.name), BONE_FRAMES_PROPERTY,
                                                quote(str(value))))
    return SHARED


def inverted(m, name):
    try:
        return m.inverted()
    except ValueError:
        raise ValueError("the rest matrix of bone %s cannot be inverted (a zero scale?)"
                         % quote(name))


def inverted_or_none(m):
    try:
        return m.inverted()
    except ValueError:
        return None


def bones_in_order(arm):
    """Bones in Blender's hierarchy order: each root, then its children in
    Blender's order, depth first (the order the exporter numbers them in)."""
    out = []

    def walk(bone):
        out.append(bone)
        for child in bone.children:
            walk(child)

    for bone in arm.data.bones:
        if bone.parent is None:
            walk(bone)
    return out


def choose_armature(context, warnings):
    layer_objects = list(context.view_layer.objects)
    armatures = [o for o in layer_objects if o.type == "ARMATURE"]
    if not armatures:
        return None
    active = context.view_layer.objects.active
    chosen = None
    if active is not None and active.type == "ARMATURE":
        chosen = active
    elif active is not None and active.find_armature() is not None:
        chosen = active.find_armature()
    else:
        selected = [o for o in armatures if o.select_get()]
        chosen = selected[0] if selected else armatures[0]
    if len(armatures) > 1:
        others = ", ".join(quote(o.name) for o in armatures if o != chosen)
        warnings.add("several-armatures",
                     "the scene has %d armatures; %s is exported as the skeleton (the active or "
                     "selected one) and %s are left out: the files hold one skeleton" %
                     (len(armatures), quote(chosen.name), others))
    return chosen


class _RestPose:
    """Puts the armature into its rest position and takes the armature
    modifiers off the meshes while the scene is read at time 0."""

    def __init__(self, context, arm, meshes):
        self.context, self.arm, self.meshes = context, arm, meshes
        self.saved_pose = None
        self.saved_mods = []

    def __enter__(self):
        if self.arm is not None:
            self.saved_pose = self.arm.data.pose_position
            self.arm.data.pose_position = "REST"
        for obj in self.meshes:
            for mod in getattr(obj, "modifiers", ()):
                if mod.type == "ARMATURE" and mod.show_viewport:
                    self.saved_mods.append(mod)
                    mod.show_viewport = False
        self.context.view_layer.update()
        return self

    def __exit__(self, *exc):
        for mod in self.saved_mods:
            mod.show_viewport = True
        if self.arm is not None:
            self.arm.data.pose_position = self.saved_pose
        self.context.view_layer.update()
        return False


def skin_bones(obj, arm):
    """The vertex groups of obj that deform bones of arm: group index -> bone."""
    if arm is None:
        return {}
    uses = any(m.type == "ARMATURE" and m.object == arm and m.use_vertex_groups
               for m in obj.modifiers) if hasattr(obj, "modifiers") else False
    if not uses:
        return {}
    out = {}
    for group in obj.vertex_groups:
        bone = arm.data.bones.get(group.name)
        if bone is not None and bone.use_deform:
            out[group.index] = bone.name
    return out


def bone_above(obj, arm):
    """The bone obj hangs from, through its parents, or None."""
    o = obj
    while o is not None:
        if o.parent is not None and o.parent == arm and o.parent_type == "BONE" and o.parent_bone:
            return o.parent_bone
        o = o.parent
    return None


def describe_mesh(obj, eval_obj, scale, arm, warnings):
    mesh = eval_obj.to_mesh()
    try:
        mesh.calc_loop_triangles()
        mesh.calc_normals_split()
        vertices = [[finite(v.co[0] * scale), finite(v.co[1] * scale), finite(v.co[2] * scale)]
                    for v in mesh.vertices]
        tris = mesh.loop_triangles
        faces = [list(t.vertices) for t in tris]
        loop_normals = [tuple(l.normal) for l in mesh.loops]
        corner_normals = [[loop_normals[i] for i in t.loops] for t in tris]
        groups, crowded = smoothing.smoothing_groups(faces, corner_normals)
        for face in crowded:
            warnings.add("smoothing-shared",
                         "the smooth region of face %d of node %s touches regions using all 32 "
                         "smoothing groups; it shares one, so normals blend where they meet" %
                         (face, quote(obj.name)))
        out = {"vertices": vertices, "faces": faces, "smoothing": groups}
        uv_layer = mesh.uv_layers.active
        if uv_layer is not None and faces:
            index_of, uvs, tex_faces = {}, [], []
            for t in tris:
                corner = []
                for loop in t.loops:
                    uv = tuple(uv_layer.data[loop].uv)
                    if uv not in index_of:
                        index_of[uv] = len(uvs)
                        uvs.append([finite(uv[0]), finite(uv[1])])
                    corner.append(index_of[uv])
                tex_faces.append(corner)
            out["texVertices"] = uvs
            out["texFaces"] = tex_faces
        # Estimate of the exported vertices: distinct vertex, uv and region per corner.
        corners = set()
        for f, t in enumerate(tris):
            for k, loop in enumerate(t.loops):
                uv = tuple(uv_layer.data[loop].uv) if uv_layer is not None else None
                corners.add((t.vertices[k], uv, groups[f][0]))

        physique = None
        by_group = skin_bones(obj, arm)
        rigid_bone = None if by_group else bone_above(obj, arm)
        if by_group:
            physique = []
            for v in mesh.vertices:
                influences = [(by_group[g.group], g.weight) for g in v.groups
                              if g.group in by_group and g.weight > 0.0]
                merged = {}
                for bone, w in influences:
                    merged[bone] = merged.get(bone, 0.0) + w
                influences = sorted(merged.items(), key=lambda bw: -bw[1])
                if not influences:
                    warnings.add("unweighted-vertex",
                                 "vertex %d of node %s has no skin weights; it follows no bone" %
                                 (v.index, quote(obj.name)))
                    physique.append(None)
                elif len(influences) == 1:
                    physique.append({"rigid": "b:" + influences[0][0]})
                else:
                    if len(influences) > MAX_INFLUENCES:
                        dropped = ", ".join("%s (%s)" % (quote(b), num(w))
                                            for b, w in influences[MAX_INFLUENCES:])
                        warnings.add("influences-dropped",
                                     "vertex %d of node %s has %d influences; the exporter keeps "
                                     "the four largest and drops %s" %
                                     (v.index, quote(obj.name), len(influences), dropped))
                    physique.append({"blended": [["b:" + b, finite(w)] for b, w in influences]})
        elif rigid_bone is not None:
            physique = [{"rigid": "b:" + rigid_bone} for _ in mesh.vertices]
        elif arm is not None:
            warnings.add("unskinned-mesh",
                         "node %s holds a mesh without skin and has no bone above it; it will not "
                         "move with the skeleton" % quote(obj.name))
        return out, physique, len(corners)
    finally:
        eval_obj.to_mesh_clear()


def _parent_id(obj, ids, arm):
    p = obj.parent
    if p is not None and p == arm and obj.parent_type == "BONE" and obj.parent_bone:
        return "b:" + obj.parent_bone
    while p is not None:
        if ("o:" + p.name) in ids:
            return "o:" + p.name
        p = p.parent
    return None


def build_scene(context, scale=1.0, with_meshes=True, warnings=None, bone_frames=SHARED):
    """The scene at time 0: the armature (the one skeleton), its bones,
    meshes, prop points and plain empties, each placed in world space as
    Blender shows it in the rest position; each bone at the shared
    placement G or at Blender's own (bone_frames). Returns (scene,
    armature, info); info holds the bones, the skeleton's names in file
    order, G and every bone's inverted rest matrix R^-1 (scale included)."""
    if bone_frames not in (SHARED, SOURCE):
        raise ValueError("bone frames %s: use SHARED or SOURCE" % quote(str(bone_frames)))
    warnings = warnings if warnings is not None else Warnings()
    arm = choose_armature(context, warnings)
    objects = [o for o in context.view_layer.objects
               if (o.type in MESH_TYPES and with_meshes) or o.type == "EMPTY" or o == arm]
    meshes = [o for o in objects if o.type in MESH_TYPES]
    nodes = []
    ids = {"o:" + o.name for o in objects}
    vertex_estimate = 0
    bones = bones_in_order(arm) if arm is not None else []
    shared = None
    rest_inverse = {}
    with _RestPose(context, arm, meshes):
        depsgraph = context.evaluated_depsgraph_get()
        if arm is not None:
            roots = [b for b in bones if b.parent is None]
            arm_world = scaled(arm.matrix_world, scale)
            node = {"id": "o:" + arm.name, "name": arm.name, "space": "world",
                    "transform": {"matrix": matrix_rows(arm_world)},
                    "selected": arm.select_get()}
            if len(roots) > 1:
                # Several root bones: the armature is their common parent and
                # becomes the skeleton's root, as it does on the glTF route.
                node["controller"] = "biped-body"
                shared = unscaled(arm_world) @ OBJECT_AXES
                node["transform"] = {"matrix": matrix_rows(shared)}
            parent = _parent_id(arm, ids, None)
            if parent:
                node["parent"] = parent
            nodes.append(node)
            for bone in bones:
                world = scaled(arm.matrix_world @ bone.matrix_local, scale)
                check_scale(warnings, bone.name, world, "in the rest pose")
                # Shared frames need R^-1; source frames never did (a bone
                # of zero scale exports as before).
                rest_inverse[bone.name] = inverted(world, bone.name) \
                    if bone_frames == SHARED else inverted_or_none(world)
                world = unscaled(world)
                if shared is None:  # the one root bone: G is its own rest placement
                    shared = world
                if bone_frames == SHARED:
                    world = shared
                node = {"id": "b:" + bone.name, "name": bone.name, "space": "world",
                        "parent": "b:" + bone.parent.name if bone.parent else "o:" + arm.name,
                        "controller": "biped-body" if len(roots) == 1 and bone.parent is None
                        else "biped-slave",
                        "transform": {"matrix": matrix_rows(world)}}
                nodes.append(node)
            if len(bones) + (1 if len(roots) > 1 else 0) > MAX_BONES:
                warnings.add("bone-limit", "the skeleton has %d bones; the files index at most %d"
                             % (len(bones) + (1 if len(roots) > 1 else 0), MAX_BONES))
        for obj in objects:
            if obj == arm:
                continue
            eval_obj = obj.evaluated_get(depsgraph)
            node = {"id": "o:" + obj.name, "name": obj.name, "space": "world",
                    "transform": {"matrix": matrix_rows(scaled(eval_obj.matrix_world, scale))},
                    "selected": obj.select_get(), "hidden": obj.hide_get()}
            parent = _parent_id(obj, ids, arm)
            if parent:
                node["parent"] = parent
            if obj.type == "EMPTY" and is_prop(obj):
                node["object"] = {"type": "prop", "params": {
                    "size": finite(obj.empty_display_size * scale), "axistripod": True}}
            elif obj.type in MESH_TYPES:
                mesh, physique, corners = describe_mesh(obj, eval_obj, scale, arm, warnings)
                vertex_estimate += corners
                node["object"] = {"type": "mesh" if obj.type == "MESH" else "convertible",
                                  "mesh": mesh}
                if physique is not None:
                    node["object"]["modifiers"] = [{"type": "physique", "vertices": physique}]
            nodes.append(node)
    if vertex_estimate > MAX_VERTICES:
        warnings.add("vertex-limit",
                     "the model will have about %d vertices after welding; the file holds at most "
                     "%d" % (vertex_estimate, MAX_VERTICES))
    scene = {"version": 1, "nodes": nodes}
    names = [b.name for b in bones]
    if arm is not None and len([b for b in bones if b.parent is None]) > 1:
        names = [arm.name] + names
    return scene, arm, {"bones": bones, "names": names, "warnings": warnings,
                        "boneFrames": bone_frames, "shared": shared,
                        "restInverse": rest_inverse}


def clip_actions(arm):
    """The actions that can play on the armature: those of objects."""
    return [a for a in bpy.data.actions if a.id_root in ("OBJECT", "")]


def frames_per_second(scene):
    return scene.render.fps / scene.render.fps_base


def sample_times(action, scene):
    """Host times of the samples of an action and the Blender frame of each."""
    start, end = action.frame_range
    fps = frames_per_second(scene)
    span = int(round((end - start) * TICKS_PER_SECOND / fps))
    times = list(range(CLIP_START, CLIP_START + span + 1, SAMPLE_STEP))
    frames = [start + (t - CLIP_START) * fps / TICKS_PER_SECOND for t in times]
    return span, times, frames


def set_frame(scene, frame):
    whole = math.floor(frame)
    scene.frame_set(int(whole), subframe=frame - whole)


class _CleanPose:
    """Holds every pose bone at its rest values while an action plays, so
    that a bone the action does not key stays at rest rather than where
    another action or the artist left it; the pose comes back afterwards."""

    CHANNELS = ("location", "rotation_quaternion", "rotation_euler", "rotation_axis_angle",
                "scale")
    REST = {"location": (0, 0, 0), "rotation_quaternion": (1, 0, 0, 0),
            "rotation_euler": (0, 0, 0), "rotation_axis_angle": (0, 0, 1, 0),
            "scale": (1, 1, 1)}

    def __init__(self, arm):
        self.arm = arm
        self.saved = {}

    def __enter__(self):
        for pb in self.arm.pose.bones:
            self.saved[pb.name] = {c: tuple(getattr(pb, c)) for c in self.CHANNELS}
            for c in self.CHANNELS:
                setattr(pb, c, self.REST[c])
        return self

    def __exit__(self, *exc):
        for pb in self.arm.pose.bones:
            for c, value in self.saved.get(pb.name, {}).items():
                setattr(pb, c, value)
        return False


def build_anim_scene(context, action, scale=1.0, warnings=None, bone_frames=SHARED,
                     on_sample=None):
    """The skeleton with keys: the rest pose at time 0, then the action from
    host time 160, one key at each of the exporter's samples. on_sample(time,
    frame), when given, is called at each sample with Blender at that pose."""
    warnings = warnings if warnings is not None else Warnings()
    scene, arm, info = build_scene(context, scale, with_meshes=False, warnings=warnings,
                                   bone_frames=bone_frames)
    if arm is None:
        return scene, arm, info
    keyed = {n["id"]: n for n in scene["nodes"]
             if n["id"].startswith("b:") or n.get("controller") == "biped-body"}
    for node in keyed.values():
        rest = node.pop("transform")["matrix"]
        m = Matrix(((rest[0][0], rest[1][0], rest[2][0], rest[3][0]),
                    (rest[0][1], rest[1][1], rest[2][1], rest[3][1]),
                    (rest[0][2], rest[1][2], rest[2][2], rest[3][2]),
                    (0, 0, 0, 1)))
        node["keys"] = [key_of(m, 0)]
    bscene = context.scene
    span, times, frames = sample_times(action, bscene)
    anim = arm.animation_data_create()
    saved = (anim.action, anim.use_nla, bscene.frame_current, bscene.frame_subframe)
    try:
        anim.action = action
        anim.use_nla = False
        with _CleanPose(arm):
            sample_action(bscene, arm, info, keyed, times, frames, scale, warnings, action,
                          on_sample)
    finally:
        anim.action, anim.use_nla = saved[0], saved[1]
        bscene.frame_set(saved[2], subframe=saved[3])
    scene["animRange"] = {"start": CLIP_START, "end": CLIP_START + span}
    return scene, arm, info


def sample_action(bscene, arm, info, keyed, times, frames, scale, warnings, action,
                  on_sample=None):
    """One key per sample time for every keyed node: Blender's evaluated
    world matrices at the matching frame; with shared frames, each bone's
    deformation P R^-1 applied to the shared placement G."""
    shared = info["shared"] if info["boneFrames"] == SHARED else None
    for time, frame in zip(times, frames):
        set_frame(bscene, frame)
        arm_world = arm.matrix_world.copy()
        if ("o:" + arm.name) in keyed:
            keyed["o:" + arm.name]["keys"].append(
                key_of(unscaled(scaled(arm_world, scale) @ OBJECT_AXES), time))
        for bone in info["bones"]:
            pb = arm.pose.bones[bone.name]
            world = scaled(arm_world @ pb.matrix, scale)
            check_scale(warnings, bone.name, world, "in action " + quote(action.name))
            if shared is not None:
                world = world @ info["restInverse"][bone.name] @ shared
            world = unscaled(world)
            keyed["b:" + bone.name]["keys"].append(key_of(world, time))
        if on_sample is not None:
            on_sample(time, frame)
