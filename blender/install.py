"""Run by scripts/install-blender-addon.sh inside Blender: copies the add-on
folder into the user add-ons folder, enables it, stores the vgfexp path in
its preferences and saves the preferences."""

import os
import shutil
import sys

import addon_utils
import bpy

args = sys.argv[sys.argv.index("--") + 1:]
source, program = args[0], args[1] if len(args) > 1 else ""
name = os.path.basename(source.rstrip("/"))
target_root = bpy.utils.user_resource("SCRIPTS", path="addons", create=True)
target = os.path.join(target_root, name)
if os.path.islink(target) or os.path.isfile(target):
    os.remove(target)
elif os.path.isdir(target):
    shutil.rmtree(target)
shutil.copytree(source, target, ignore=shutil.ignore_patterns("__pycache__"))
if target_root not in sys.path:
    sys.path.append(target_root)
addon_utils.modules_refresh()
bpy.ops.preferences.addon_enable(module=name)
if program:
    bpy.context.preferences.addons[name].preferences.program = program
bpy.context.preferences.use_preferences_save = True
bpy.ops.wm.save_userpref()
print("installed %s in %s (vgfexp: %s)" % (name, target, program or "from the PATH"))
