"""Pictures of an imported model in Blender's 3D view, at rest and posed.

    blender -b --factory-startup --python-expr \
        "import bpy; bpy.ops.wm.read_homefile(use_empty=True); bpy.ops.wm.save_as_mainfile(filepath='empty.blend')"
    xvfb-run -a -s "-screen 0 1280x960x24" blender empty.blend \
        --python blender/tests/pictures.py -- MODEL.vgf ANIM.vak OUT_STEM [FRAME]

Blender runs with its window (under Xvfb; a .blend given keeps the splash
screen away), the add-on installed: the scene is emptied, the model imported with the animation, and the 3D view
(solid shading, bones and empties drawn) is saved twice: OUT_STEM-rest.png
with the armature in its rest position, OUT_STEM-posed.png at FRAME
(default 60) of the action.
"""

import math
import os
import sys

import addon_utils
import bpy
from mathutils import Euler

args = sys.argv[sys.argv.index("--") + 1:]
model, anim, stem = (os.path.abspath(a) for a in args[:3])
frame = int(args[3]) if len(args) > 3 else 60
state = {"step": 0}


def view3d():
    win = bpy.context.window_manager.windows[0]
    area = max((a for a in win.screen.areas if a.type == "VIEW_3D"),
               key=lambda a: a.width * a.height)
    return win, area, next(r for r in area.regions if r.type == "WINDOW")


def prepare():
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    addon_utils.enable("vgfexp_addon")
    bpy.ops.import_scene.vgf(filepath=model, files=[{"name": os.path.basename(model)},
                                                    {"name": os.path.basename(anim)}],
                             directory=os.path.dirname(model))
    win, area, region = view3d()
    space = area.spaces.active
    space.shading.type = "SOLID"
    space.shading.color_type = "SINGLE"
    space.overlay.show_floor = True
    space.overlay.show_axis_x = space.overlay.show_axis_y = True
    arm = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
    arm.show_in_front = True
    r3d = space.region_3d
    r3d.view_perspective = "ORTHO"
    # A three-quarter view from the front (the walker faces -y in the host).
    r3d.view_rotation = Euler((math.radians(80), 0, math.radians(-35))).to_quaternion()
    for obj in bpy.context.scene.objects:
        obj.select_set(False)
    return arm


def frame_all():
    win, area, region = view3d()
    with bpy.context.temp_override(window=win, area=area, region=region):
        bpy.ops.view3d.view_all(center=False)


def shot(path):
    win, area, region = view3d()
    with bpy.context.temp_override(window=win, area=area, region=region):
        bpy.ops.screen.screenshot_area(filepath=path)


def step():
    state["step"] += 1
    if state["step"] == 1:
        arm = prepare()
        arm.data.pose_position = "REST"
        state["arm"] = arm
        return 0.5
    if state["step"] == 2:
        frame_all()
        return 1.0
    if state["step"] == 3:
        shot(stem + "-rest.png")
        state["arm"].data.pose_position = "POSE"
        bpy.context.scene.frame_set(frame)
        return 1.0
    if state["step"] == 4:
        shot(stem + "-posed.png")
        return 0.5
    bpy.ops.wm.quit_blender()
    return None


bpy.app.timers.register(step, first_interval=2.0)
