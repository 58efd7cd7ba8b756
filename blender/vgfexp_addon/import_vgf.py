"""File > Import > Vorlan Model (.vgf): a game model and its animations as
Blender data, built straight from the files.

- The armature: one bone per file bone, in the file's order, parented by
  the inference the preview uses (vgffile.infer_parents), so that the
  add-on's export numbers them as the file does. With source bone frames
  each bone rests exactly at the file's rest placement (its axes are the
  file's; only the length is chosen, reaching towards the bone's children);
  with shared frames (every bone resting at one placement G) the root bone
  rests at G (so that the export writes G again) and the others where their
  joints seem to be, pointing at their first child, and every
  key is moved so that Blender's pose draws what the game draws.
- One mesh at the rest positions x = B·p, its faces in the file's order.
  File vertices with the same bind-space position and the same weights
  become one Blender vertex (they were one vertex of the modelling host,
  split only by texture coordinates or smoothing), so that the export
  smooths across them again; texture coordinates per corner, the file's
  normals as custom split normals, vertex groups from the weight slots.
- Each prop point an empty (axes, custom property vgf_prop) parented to its
  bone, at its placement exactly.
- Each .vak an action named after its file, keyed at every stored frame
  with linear interpolation, at the file's frame rate (4800 / frame length
  frames a second: one Blender frame per stored frame).
- The custom property vgfexp_bone_frames on the armature object ("shared" or
  "source") tells the export which kind to write again.
"""

import math
import os

import bpy
from mathutils import Matrix, Quaternion, Vector

from . import vgffile

FRAMES_PROPERTY = "vgfexp_bone_frames"


def _matrix(rows):
    return Matrix([list(r) for r in rows])


def _host(translation, rotation):
    return _matrix(vgffile.to_host(vgffile.placement(translation, rotation)))


def _unique_name(name, taken):
    out, n = name, 2
    while out in taken:
        out = "%s.%d" % (name, n)
        n += 1
    taken.add(out)
    return out


def bone_names(count):
    """Bone names: the files store none."""
    width = max(2, len(str(count - 1)))
    return ["bone_%0*d" % (width, i) for i in range(count)]


def _weighted_centre(points):
    total, acc = 0.0, Vector((0.0, 0.0, 0.0))
    for p, w in points:
        acc += w * p
        total += w
    return acc / total if total > 0.0 else None


def shared_frame_joints(model, rest_points, parents, base):
    """Where each bone's joint seems to be when the file keeps none (shared
    frames): the centre of the vertices it blends with its parent, else the
    centre of its own vertices (weighted), else its parent's joint or the
    shared placement's origin."""
    n = len(model["bones"])
    with_parent = [[] for _ in range(n)]
    own = [[] for _ in range(n)]
    for v, p in zip(model["vertices"], rest_points):
        slots = [(b, w) for b, w in zip(v["bones"], v["weights"]) if b < n and w > 0.0]
        for b, w in slots:
            own[b].append((p, w))
            if any(o == parents[b] for o, _ in slots):
                with_parent[b].append((p, 1.0))
    joints = []
    for b in range(n):
        found = _weighted_centre(with_parent[b]) if b > 0 else None
        if found is None:
            found = _weighted_centre(own[b])
        if found is None:
            found = joints[parents[b]].copy() if b > 0 else base.to_translation()
        joints.append(found)
    return joints


def bone_lengths(rest, parents, size):
    """A display length for each bone (its axes are the file's, so Blender's
    bone, which points along its y axis, points where the file's y axis
    does): how far its nearest child joint lies ahead along y; a bone whose
    children lie off its y axis (a Biped bone runs along x) is drawn short,
    a quarter of the distance to its nearest child joint, so that it marks
    the joint and its axes without crossing the limb; a bone without
    children takes its parent's length; at least 1 % of the model's size."""
    n = len(rest)
    children = [[] for _ in range(n)]
    for b, p in enumerate(parents):
        if p >= 0:
            children[p].append(b)
    lengths = [None] * n
    floor = 0.01 * size
    for b in range(n):
        head = rest[b].to_translation()
        axis = rest[b].to_3x3() @ Vector((0.0, 1.0, 0.0))
        ahead, near = [], []
        for c in children[b]:
            d = rest[c].to_translation() - head
            if d.length > floor:
                near.append(d.length)
                along = d.dot(axis)
                if along > 0.5 * d.length:
                    ahead.append(along)
        if ahead:
            lengths[b] = min(ahead)
        elif near:
            lengths[b] = 0.25 * min(near)
    for b in range(n):
        if lengths[b] is None:
            lengths[b] = lengths[parents[b]] if b > 0 and parents[b] >= 0 else 0.1 * size
            if lengths[b] is None:
                lengths[b] = 0.1 * size
        lengths[b] = max(lengths[b], floor)
    return lengths


def build_armature(context, name, model, parents, kind, size, rest_points):
    """The armature object; returns (object, bone names, the Blender rest
    matrices, the file rest matrices), matrices in host axes."""
    file_rest = [_host(t, q) for t, q in model["bones"]]
    names = bone_names(len(file_rest))
    data = bpy.data.armatures.new(name)
    arm = bpy.data.objects.new(name, data)
    context.scene.collection.objects.link(arm)
    context.view_layer.objects.active = arm
    previous_mode = arm.mode
    bpy.ops.object.mode_set(mode="EDIT")
    try:
        if kind == "source":
            lengths = bone_lengths(file_rest, parents, size)
            for b, m in enumerate(file_rest):
                eb = data.edit_bones.new(names[b])
                eb.head, eb.tail = (0.0, 0.0, 0.0), (0.0, lengths[b], 0.0)
                eb.matrix = m
                eb.length = lengths[b]
                if parents[b] >= 0:
                    eb.parent = data.edit_bones[names[parents[b]]]
        else:
            joints = shared_frame_joints(model, rest_points, parents,
                                         file_rest[0] if file_rest else Matrix())
            first_child = {}
            for b, p in enumerate(parents):
                if p >= 0 and p not in first_child:
                    first_child[p] = b
            for b in range(len(file_rest)):
                eb = data.edit_bones.new(names[b])
                head = joints[b]
                tail = None
                if b in first_child and (joints[first_child[b]] - head).length > 0.01 * size:
                    tail = joints[first_child[b]]
                elif parents[b] >= 0:
                    pe = data.edit_bones[names[parents[b]]]
                    direction = (pe.tail - pe.head).normalized()
                    tail = head + direction * max(0.5 * pe.length, 0.02 * size)
                else:
                    tail = head + Vector((0.0, 0.0, 0.1 * size))
                eb.head, eb.tail = head, tail
                if parents[b] >= 0:
                    eb.parent = data.edit_bones[names[parents[b]]]
                else:
                    # The root bone rests at G itself: the export takes the
                    # one root bone's rest placement as the shared one, so
                    # it writes the file's G, positions and keys again.
                    eb.matrix = file_rest[b]
                    eb.length = max((tail - head).length, 0.02 * size)
    finally:
        bpy.ops.object.mode_set(mode="OBJECT" if previous_mode == "EDIT" else previous_mode)
    blender_rest = [data.bones[n].matrix_local.copy() for n in names]
    arm[FRAMES_PROPERTY] = kind
    return arm, names, blender_rest, file_rest


# Normals closer than this (but not equal) mark two host vertices at one
# place: the export's smoothing (corner normals within 1 degree are smooth
# together) would blend them into one if they were one Blender vertex.
NEAR_NORMALS = math.cos(math.radians(2.0))


def _near_normals(a, b):
    """a, b in double precision (mathutils vectors are single precision)."""
    dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
    return NEAR_NORMALS < dot < 1.0 - 1e-13


def merge_vertices(model, faces, rest_normals):
    """Blender vertex of each file corner: file vertices with the same
    bind-space position and the same bone slots and weights share one
    (they were one vertex of the modelling host, split by texture
    coordinates or smoothing groups), unless their normals differ by less
    than NEAR_NORMALS (then they were two host vertices, whose normals the
    export would blend if they were one), or one Blender vertex would come
    twice on a face. Returns (blender vertex of each file vertex, per face
    the Blender vertices, the file vertex of each Blender vertex)."""
    first_of = {}
    of_file = []
    source = []
    for i, v in enumerate(model["vertices"]):
        key = (tuple(v["position"]), tuple(v["bones"]), tuple(v["weights"]))
        found = None
        for candidate in first_of.get(key, ()):
            if not _near_normals(rest_normals[source[candidate]], rest_normals[i]):
                found = candidate
                break
        if found is None:
            found = len(source)
            first_of.setdefault(key, []).append(found)
            source.append(i)
        of_file.append(found)
    face_vertices = []
    for face in faces:
        got = [of_file[i] for i in face]
        if len(set(got)) < 3:
            # A corner that would repeat a vertex gets a vertex of its own.
            seen = set()
            for k, i in enumerate(face):
                if got[k] in seen:
                    got[k] = len(source)
                    source.append(i)
                seen.add(got[k])
        face_vertices.append(got)
    return of_file, face_vertices, source


def build_mesh(context, name, model, arm, names, rest_points, rest_normals):
    faces = model["faces"]
    _, face_vertices, source = merge_vertices(model, faces, rest_normals)
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata([tuple(rest_points[i]) for i in source], [], face_vertices)
    obj = bpy.data.objects.new(name, mesh)
    context.scene.collection.objects.link(obj)
    if faces:
        uv = mesh.uv_layers.new(name="UVMap")
        corner_uv, corner_normal = [], []
        for face in faces:
            for i in face:
                corner_uv.extend(model["vertices"][i]["uv"])
                corner_normal.append(rest_normals[i])
        uv.data.foreach_set("uv", corner_uv)
        mesh.polygons.foreach_set("use_smooth", [True] * len(faces))
        mesh.use_auto_smooth = True
        mesh.auto_smooth_angle = math.pi
        mesh.normals_split_custom_set(corner_normal)
    mesh.update()
    if arm is not None and names:
        groups = [obj.vertex_groups.new(name=n) for n in names]
        # Slot by slot from the last, so that each vertex lists its groups in
        # the reverse of slot order: the export keeps that order among equal
        # weights, and the exporter puts the later of equal weights first.
        for slot in (3, 2, 1, 0):
            for b_index, i in enumerate(source):
                v = model["vertices"][i]
                b, w = v["bones"][slot], v["weights"][slot]
                if b != vgffile.NO_BONE and b < len(groups) and w > 0.0:
                    groups[b].add([b_index], w, "ADD")
        mod = obj.modifiers.new("Armature", "ARMATURE")
        mod.object = arm
        mod.use_vertex_groups = True
        obj.parent = arm
    return obj


def build_props(context, model, arm, names, blender_rest, file_rest, size, taken):
    out = []
    for prop in model["props"]:
        local = _host(prop["position"], prop["rotation"])
        name = _unique_name(prop["name"], taken)
        empty = bpy.data.objects.new(name, None)
        empty.empty_display_type = "ARROWS"
        empty.empty_display_size = 0.05 * size
        empty["vgf_prop"] = True
        context.scene.collection.objects.link(empty)
        b = prop["bone"]
        if arm is not None and b != vgffile.NO_BONE and b < len(names):
            bone = arm.data.bones[names[b]]
            empty.parent = arm
            empty.parent_type = "BONE"
            empty.parent_bone = names[b]
            empty.matrix_parent_inverse = Matrix()
            # Bone-parented objects hang from the tail: world = W · T(0, l, 0) · basis.
            # The prop follows the file's placement of its bone: W_file · local,
            # W = W_file · file_rest⁻¹ · blender_rest.
            offset = blender_rest[b].inverted() @ file_rest[b]
            empty.matrix_basis = Matrix.Translation((0.0, -bone.length, 0.0)) @ offset @ local
        else:
            empty.matrix_basis = local
        out.append(empty)
    return out


def _continuous(quats):
    out = []
    for q in quats:
        if out and out[-1].dot(q) < 0.0:
            q = -q
        out.append(q)
    return out


def build_action(arm, names, parents, blender_rest, file_rest, animation, name, frame_start,
                 frames_per_file_frame):
    """An action keyed at every stored frame: the pose bone values that put
    each bone where the file places it (moved to the Blender rest frame:
    W(t) = M(t) · file_rest⁻¹ · blender_rest)."""
    action = bpy.data.actions.new(name)
    action.id_root = "OBJECT"
    count = min(len(names), animation["boneCount"])
    frames = animation["frames"]
    offsets = [file_rest[b].inverted() @ blender_rest[b] for b in range(count)]
    local_rest = []
    for b in range(count):
        p = parents[b]
        local_rest.append(blender_rest[p].inverted() @ blender_rest[b] if p >= 0
                          else blender_rest[b])
    locations = [[] for _ in range(count)]
    rotations = [[] for _ in range(count)]
    for keys in frames:
        world = [_host(*keys[b]) @ offsets[b] for b in range(count)]
        for b in range(count):
            p = parents[b]
            parent_world = world[p] if p >= 0 else Matrix()
            basis = local_rest[b].inverted() @ parent_world.inverted() @ world[b]
            loc, rot, _ = basis.decompose()
            locations[b].append(loc)
            rotations[b].append(rot)
    times = [frame_start + f * frames_per_file_frame for f in range(len(frames))]
    for b in range(count):
        base = 'pose.bones["%s"].' % names[b]
        group = names[b]
        channels = [("location", i, [v[i] for v in locations[b]]) for i in range(3)]
        quats = _continuous(rotations[b])
        channels += [("rotation_quaternion", i, [q[i] for q in quats]) for i in range(4)]
        for path, index, values in channels:
            curve = action.fcurves.new(base + path, index=index, action_group=group)
            curve.keyframe_points.add(len(values))
            co = []
            for t, v in zip(times, values):
                co.extend((t, v))
            curve.keyframe_points.foreach_set("co", co)
            curve.keyframe_points.foreach_set("interpolation",
                                              [bpy.types.Keyframe.bl_rna.properties[
                                                  "interpolation"].enum_items["LINEAR"].value]
                                              * len(values))
            curve.update()
    if len(frames) >= 2:
        action.use_frame_range = True
        action.frame_start = times[0]
        action.frame_end = times[-1]
    action.use_fake_user = True
    return action


def set_frame_rate(scene, frame_length):
    """Blender frames a second = 4800 / frame length (33 host units: 145.45),
    so that a stored frame is one Blender frame."""
    fps = vgffile.TICKS_PER_SECOND / frame_length
    whole = max(1, min(120, int(math.ceil(fps))))
    scene.render.fps = whole
    scene.render.fps_base = whole / fps


def import_files(context, model_path, animation_paths=(), name=None):
    """Builds the model and its animations in the scene; returns a summary
    dict (armature, mesh, props, actions, bone frames)."""
    model = vgffile.read_model(model_path)
    animations = [(p, vgffile.read_animation(p)) for p in animation_paths]
    name = name or os.path.splitext(os.path.basename(model_path))[0]
    for obj in context.selected_objects:
        obj.select_set(False)
    size = vgffile.model_size(model)
    file_rest_rows = [vgffile.placement(t, q) for t, q in model["bones"]]
    rest_points, rest_normals = [], []
    for v in model["vertices"]:
        p, n = vgffile.rest_vertex(v, file_rest_rows)
        rest_points.append(Vector(vgffile.host_point(p)))
        rest_normals.append(vgffile.host_point(n))
    kind = vgffile.bone_frames(model)
    parents = vgffile.infer_parents(model)
    taken = set(o.name for o in bpy.data.objects)
    arm = names = blender_rest = file_rest = None
    if model["bones"]:
        arm, names, blender_rest, file_rest = build_armature(
            context, _unique_name(name, taken), model, parents, kind, size, rest_points)
    mesh = build_mesh(context, _unique_name(name + "_mesh", taken), model, arm, names,
                      rest_points, rest_normals)
    props = build_props(context, model, arm, names, blender_rest, file_rest, size, taken)
    actions, notes = [], []
    scene = context.scene
    if animations and arm is not None:
        set_frame_rate(scene, animations[0][1]["frameLength"])
        base_length = animations[0][1]["frameLength"]
        for path, anim in animations:
            if anim["boneCount"] != len(names):
                notes.append("%s holds %d bones, the model %d: the first %d are keyed"
                             % (os.path.basename(path), anim["boneCount"], len(names),
                                min(anim["boneCount"], len(names))))
            step = anim["frameLength"] / base_length if base_length > 0 else 1.0
            actions.append(build_action(arm, names, parents, blender_rest, file_rest, anim,
                                        vgffile.action_name(path), 1.0, step))
        arm.animation_data_create().action = actions[0]
        scene.frame_start = 1
        scene.frame_end = max(1, int(round(actions[0].frame_range[1])))
        scene.frame_set(1)
    elif animations:
        notes.append("the model has no skeleton: its animations are not imported")
    for obj in [o for o in (arm, mesh) if o is not None] + props:
        obj.select_set(True)
    context.view_layer.objects.active = arm or mesh
    return {"armature": arm, "mesh": mesh, "props": props, "actions": actions,
            "bone_frames": kind, "parents": parents, "notes": notes, "model": model}


# --- the operator ------------------------------------------------------------

from bpy.props import CollectionProperty, StringProperty  # noqa: E402
from bpy_extras.io_utils import ImportHelper  # noqa: E402

# Every report of the last import, as (level, text), kept for scripts and tests.
last_reports = []


def chosen_files(directory, names, filepath):
    """The model and the animations among the chosen files: exactly one
    .vgf, any number of .vak (in the order chosen)."""
    paths = [os.path.join(directory, n) for n in names if n] if names else [filepath]
    models = [p for p in paths if p.lower().endswith(".vgf")]
    animations = [p for p in paths if p.lower().endswith(".vak")]
    others = [p for p in paths if p not in models and p not in animations]
    return models, animations, others


class ImportVgf(bpy.types.Operator, ImportHelper):
    """Import a .vgf model, with any .vak animations chosen beside it (one action each)"""
    bl_idname = "import_scene.vgf"
    bl_label = "Import Vorlan Model"
    bl_options = {"REGISTER", "UNDO", "PRESET"}

    filename_ext = ".vgf"
    filter_glob: StringProperty(default="*.vgf;*.vak", options={"HIDDEN"})
    files: CollectionProperty(type=bpy.types.OperatorFileListElement,
                              options={"HIDDEN", "SKIP_SAVE"})
    directory: StringProperty(subtype="DIR_PATH", options={"HIDDEN", "SKIP_SAVE"})

    def _report(self, level, text):
        last_reports.append((level, text))
        self.report({level}, text)

    def execute(self, context):
        del last_reports[:]
        names = [f.name for f in self.files]
        directory = self.directory or os.path.dirname(self.filepath)
        models, animations, others = chosen_files(directory, names, self.filepath)
        if len(models) != 1:
            self._report("ERROR", "choose one .vgf model (and any .vak animations beside it); "
                         "%d models were chosen" % len(models))
            return {"CANCELLED"}
        for p in others:
            self._report("WARNING", "%s is neither .vgf nor .vak: left out" % p)
        if context.object is not None and context.object.mode != "OBJECT":
            bpy.ops.object.mode_set(mode="OBJECT")
        try:
            result = import_files(context, models[0], animations)
        except (OSError, ValueError) as e:
            self._report("ERROR", str(e))
            return {"CANCELLED"}
        for note in result["notes"]:
            self._report("WARNING", note)
        model = result["model"]
        self._report("INFO", "imported %s: %d vertices, %d faces, %d bones (%s frames), "
                     "%d prop points, %d actions" % (
                         os.path.basename(models[0]), len(model["vertices"]),
                         len(model["faces"]), len(model["bones"]), result["bone_frames"],
                         len(model["props"]), len(result["actions"])))
        return {"FINISHED"}


def menu_import(self, context):
    self.layout.operator(ImportVgf.bl_idname, text="Vorlan Model (.vgf)")
