"""A screenshot of the add-on's export dialog, for the documentation.

    blender -b --factory-startup --python blender/tests/screenshot.py -- save CHARACTER.blend
    xvfb-run -a -s "-screen 0 1280x800x24" blender CHARACTER.blend \
        --python blender/tests/screenshot.py -- shot OUT.png [model|anim]

The first builds the test character "chain" and saves it; the second (Blender
with its window, under Xvfb, the add-on installed) opens the export
operator's file browser and saves a screenshot of the window.
"""

import os
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
if args[0] == "save":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import characters
    characters.chain()
    bpy.ops.wm.save_as_mainfile(filepath=os.path.abspath(args[1]))
else:
    import addon_utils
    addon_utils.enable("vgfexp_addon")
    bpy.context.preferences.view.filebrowser_display_type = "SCREEN"
    out = os.path.abspath(args[1])
    kind = args[2] if len(args) > 2 else "model"
    state = {"step": 0}

    def step():
        state["step"] += 1
        win = bpy.context.window_manager.windows[0]
        if state["step"] == 1:
            with bpy.context.temp_override(window=win, area=win.screen.areas[0]):
                if kind == "model":
                    bpy.ops.export_scene.vgf("INVOKE_DEFAULT", filepath="chain.vgf")
                else:
                    bpy.ops.export_anim.vak("INVOKE_DEFAULT", filepath="chain.vak")
            return 2.0
        if state["step"] == 2:
            with bpy.context.temp_override(window=win):
                bpy.ops.screen.screenshot(filepath=out)
            return 0.5
        bpy.ops.wm.quit_blender()
        return None

    bpy.app.timers.register(step, first_interval=2.0)
