"""File > Export > Vorlan Model (.vgf) and Vorlan Skeleton Anim (.vak).

Blender plays the host: the add-on builds the host's scene from Blender's
own data as a vgfexp scene file and runs the `vgfexp` program on it, whose
exporters write the files. The exporter's message and every warning reach
Blender's report area (and the Info editor).
"""

bl_info = {
    "name": "Vorlan VGF/VAK export (vgfexp)",
    "author": "vgfexp",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Export > Vorlan Model (.vgf) / Vorlan Skeleton Anim (.vak)",
    "description": "Exports models and skeleton animations through the vgfexp program",
    "category": "Import-Export",
}

import os
import re
import shutil
import tempfile

if "bpy" in locals():
    import importlib
    importlib.reload(smoothing)  # noqa: F821
    importlib.reload(scene)  # noqa: F821
    importlib.reload(run)  # noqa: F821
    importlib.reload(measure)  # noqa: F821
    importlib.reload(vgffile)  # noqa: F821
    importlib.reload(import_vgf)  # noqa: F821
else:
    from . import smoothing, scene, run, measure  # noqa: F401
    from . import vgffile, import_vgf  # noqa: F401

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

# Every report of the last export, as (level, text): what the operator
# showed in Blender's report area, kept for scripts and tests.
last_reports = []


class VgfexpPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    program: StringProperty(
        name="vgfexp program", subtype="FILE_PATH",
        description="Path of the vgfexp program (empty: $VGFEXP, then vgfexp on the PATH)")

    def draw(self, context):
        self.layout.prop(self, "program")


def preferred_program(context):
    addon = context.preferences.addons.get(__name__)
    return addon.preferences.program if addon else ""


class _VgfexpExport:
    use_selection: BoolProperty(
        name="Selected Objects Only",
        description="Export only the selected meshes and prop points (the skeleton is always "
                    "the scene's armature)",
        default=False)
    global_scale: FloatProperty(
        name="Scale", description="Multiplies every length", default=1.0,
        min=1e-6, max=1e6, soft_min=0.001, soft_max=1000.0)
    program: StringProperty(
        name="vgfexp", subtype="FILE_PATH",
        description="Path of the vgfexp program (empty: the add-on's preferences, $VGFEXP, "
                    "then the PATH)")
    keep_scene: BoolProperty(
        name="Keep Scene File",
        description="Also write the host scene given to vgfexp, beside the output (.json)",
        default=False)
    # Not remembered between exports: unless chosen, it is the armature's
    # own (its custom property vgfexp_bone_frames), else shared.
    bone_frames: EnumProperty(
        name="Bone Frames",
        items=[(scene.SHARED, "Shared",
                "Every bone rests at the skeleton root's placement: the game skins every "
                "vertex as Blender does, in any motion"),
               (scene.SOURCE, "Source",
                "Each bone rests at Blender's own placement, as the game's stock skeletons "
                "do: needed to play the game's own animations or to attach by bone "
                "placement; vertices blended between differently placed bones move "
                "otherwise than in Blender")],
        default=scene.SHARED, options={"SKIP_SAVE"},
        description="Where the files place the bones at rest (the armature's custom property "
                    "vgfexp_bone_frames chooses the default)")

    def invoke_with_frames(self, context, event):
        """The dialog, showing the armature's own bone frames unless chosen."""
        if not self.properties.is_property_set("bone_frames"):
            arm = scene.choose_armature(context, scene.Warnings())
            self.bone_frames = scene.preferred_bone_frames(arm)
        return ExportHelper.invoke(self, context, event)

    def _bone_frames(self, arm, warnings):
        if self.properties.is_property_set("bone_frames"):
            return self.bone_frames
        return scene.preferred_bone_frames(arm, warnings)

    def _report(self, level, text):
        last_reports.append((level, text))
        self.report({level}, text)

    def _program(self, context):
        path, problem = run.find_program(bpy.path.abspath(self.program) if self.program
                                         else bpy.path.abspath(preferred_program(context)))
        if problem:
            self._report("ERROR", problem)
        return path

    def _export(self, program, command, host_scene, output, extra, warnings):
        for w in warnings.items:
            self._report("WARNING", "%s: %s" % (w["code"], w["message"]))
        keep = os.path.splitext(output)[0] + ".json" if self.keep_scene else None
        report, proc, scene_path = run.run_export(program, command, host_scene, output, extra,
                                                  keep)
        failed = report is None or not report.get("ok", False)
        blend = os.path.basename(bpy.data.filepath) or "the Blender scene"
        # A kept scene file is named as itself; the throwaway one as the .blend.
        for level, text in run.messages(report, proc, None if keep else scene_path, blend):
            self._report(level, text)
        return not failed

    def _measure(self, how):
        """Reports how far the game's skinning of the written files is from
        Blender's; a file that cannot be read back is reported, not fatal."""
        try:
            lines = how()
        except Exception as e:  # the file is written: a failed measure must not undo that
            lines = [("WARNING", "motion-error: the written file could not be measured: %s"
                      % e)]
        for level, text in lines:
            self._report(level, text)

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        self.draw_options(layout)
        layout.prop(self, "bone_frames")
        layout.prop(self, "global_scale")
        layout.prop(self, "program")
        layout.prop(self, "keep_scene")


class ExportVgf(bpy.types.Operator, ExportHelper, _VgfexpExport):
    """Export the meshes, the armature's rest pose and the prop points as a .vgf model"""
    bl_idname = "export_scene.vgf"
    bl_label = "Export Vorlan Model"
    bl_options = {"PRESET"}

    filename_ext = ".vgf"
    filter_glob: StringProperty(default="*.vgf", options={"HIDDEN"})
    invoke = _VgfexpExport.invoke_with_frames  # before ExportHelper's

    def draw_options(self, layout):
        layout.prop(self, "use_selection")

    def execute(self, context):
        del last_reports[:]
        program = self._program(context)
        if program is None:
            return {"CANCELLED"}
        warnings = scene.Warnings()
        try:
            frames = self._bone_frames(scene.choose_armature(context, scene.Warnings()),
                                       warnings)
            host_scene, _, info = scene.build_scene(context, self.global_scale,
                                                    warnings=warnings, bone_frames=frames)
        except ValueError as e:
            self._report("ERROR", str(e))
            return {"CANCELLED"}
        extra = ["--selected"] if self.use_selection else []
        ok = self._export(program, "model", host_scene, self.filepath, extra, warnings)
        if ok:
            self._measure(lambda: measure.measure_model(host_scene, info, self.filepath))
        return {"FINISHED"} if ok else {"CANCELLED"}


def _action_items(self, context):
    items = [("ACTIVE", "Active Action", "The action the armature plays now"),
             ("ALL", "Every Action", "Every action, one .vak file each, named "
              "<file>-<action>.vak")]
    for i, action in enumerate(bpy.data.actions):
        if action.id_root in ("OBJECT", ""):
            items.append(("A:" + action.name, action.name, "Action " + action.name))
    _action_items.cache = items  # Blender needs the strings kept alive
    return items


def safe_name(name):
    name = re.sub(r"[^A-Za-z0-9._-]", "_", name).lstrip(".")
    return name or "action"


class ExportVak(bpy.types.Operator, ExportHelper, _VgfexpExport):
    """Export an action of the armature as a .vak skeleton animation"""
    bl_idname = "export_anim.vak"
    bl_label = "Export Vorlan Skeleton Anim"
    bl_options = {"PRESET"}

    filename_ext = ".vak"
    filter_glob: StringProperty(default="*.vak", options={"HIDDEN"})
    invoke = _VgfexpExport.invoke_with_frames  # before ExportHelper's
    action: EnumProperty(name="Action", items=_action_items,
                         description="The action to export, or every action")

    def draw_options(self, layout):
        layout.prop(self, "action")

    def _chosen(self, context, arm):
        if self.action == "ALL":
            return [a for a in bpy.data.actions if a.id_root in ("OBJECT", "")]
        if self.action == "ACTIVE":
            current = arm.animation_data.action if arm.animation_data else None
            return [current] if current else []
        found = bpy.data.actions.get(self.action[2:])
        return [found] if found else []

    def execute(self, context):
        del last_reports[:]
        program = self._program(context)
        if program is None:
            return {"CANCELLED"}
        probe = scene.Warnings()
        arm = scene.choose_armature(context, probe)
        if arm is None:
            self._report("ERROR", "the scene has no armature: a skeleton animation needs one")
            return {"CANCELLED"}
        actions = self._chosen(context, arm)
        if not actions:
            self._report("ERROR", "armature %s plays no action: choose one in the options"
                         % scene.quote(arm.name))
            return {"CANCELLED"}
        ok = True
        used = set()
        frames = self._bone_frames(arm, probe)
        for w in probe.items:
            if w["code"] == "bone-frames":
                self._report("WARNING", "%s: %s" % (w["code"], w["message"]))
        # The model the animations skin, written once to a throwaway folder,
        # to measure the game's skinning against Blender's at every frame.
        model = {}
        work = tempfile.mkdtemp(prefix="vgfexp-measure-")
        try:
            for action in actions:
                output = self.filepath
                if self.action == "ALL":
                    stem, ext = os.path.splitext(self.filepath)
                    name = safe_name(action.name)
                    n = 2
                    base = name
                    while name.lower() in used:
                        name = "%s-%d" % (base, n)
                        n += 1
                    used.add(name.lower())
                    output = "%s-%s%s" % (stem, name, ext)
                warnings = scene.Warnings()
                try:
                    if not model:
                        model.update(self._model_for_measure(context, program, frames, work))
                    poses = None
                    if model.get("source") is not None:
                        poses = measure.Poses(context, model["source"], arm, model["info"],
                                              self.global_scale)
                    host_scene, _, info = scene.build_anim_scene(
                        context, action, self.global_scale, warnings=warnings,
                        bone_frames=frames, on_sample=poses.take if poses else None)
                except ValueError as e:
                    self._report("ERROR", str(e))
                    return {"CANCELLED"}
                done = self._export(program, "anim", host_scene, output, [], warnings)
                if done and model.get("why"):
                    self._report("INFO", "skinning: not measured: " + model["why"])
                if done and poses is not None:
                    self._measure(lambda: measure.measure_anim(
                        model["source"], model["path"], output, poses, frames, info["names"],
                        action.name))
                ok = done and ok
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return {"FINISHED"} if ok else {"CANCELLED"}

    def _model_for_measure(self, context, program, frames, work):
        """The scene's model in the same bone frames, written quietly to
        work: {"source", "info", "path"}; no source when there is nothing to
        measure (no skinned mesh) or the model cannot be written."""
        host_scene, _, info = scene.build_scene(context, self.global_scale,
                                                warnings=scene.Warnings(), bone_frames=frames)
        source = measure.Source(host_scene, info)
        if not source.rest:
            return {"source": None}
        path = os.path.join(work, "model.vgf")
        report, proc, _ = run.run_export(program, "model", host_scene, path)
        if report is None or not report.get("ok", False) or not os.path.exists(path):
            errors = [text for level, text in run.messages_of(report, proc) if level == "ERROR"]
            return {"source": None,
                    "why": "the model the animation skins could not be written (%s)"
                    % ("; ".join(errors) or "vgfexp failed")}
        return {"source": source, "info": info, "path": path}


def menu_model(self, context):
    self.layout.operator(ExportVgf.bl_idname, text="Vorlan Model (.vgf)")


def menu_anim(self, context):
    self.layout.operator(ExportVak.bl_idname, text="Vorlan Skeleton Anim (.vak)")


classes = (VgfexpPreferences, ExportVgf, ExportVak, import_vgf.ImportVgf)


def register():
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(menu_model)
    bpy.types.TOPBAR_MT_file_export.append(menu_anim)
    bpy.types.TOPBAR_MT_file_import.append(import_vgf.menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(import_vgf.menu_import)
    bpy.types.TOPBAR_MT_file_export.remove(menu_anim)
    bpy.types.TOPBAR_MT_file_export.remove(menu_model)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
