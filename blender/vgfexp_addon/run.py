"""Runs the vgfexp program on a scene file and reads its outcome report."""

import json
import os
import shutil
import subprocess
import tempfile


def find_program(configured):
    """The vgfexp program: the path given (the option or the add-on's
    preferences), else $VGFEXP, else vgfexp on the PATH."""
    for candidate in (configured, os.environ.get("VGFEXP", "")):
        if candidate:
            path = os.path.abspath(os.path.expanduser(candidate))
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path, None
            return None, "vgfexp is not at %s: set its path in the export options or in the " \
                         "add-on's preferences" % path
    found = shutil.which("vgfexp")
    if found:
        return found, None
    return None, "vgfexp was not found on the PATH: set its path in the export options or in " \
                 "the add-on's preferences (or $VGFEXP)"


def run_export(program, command, scene, output, extra=(), keep_scene=None):
    """Writes the scene file, runs `vgfexp COMMAND SCENE -o OUTPUT
    --report-json REPORT`, and returns (report or None, process output, the
    scene file's path)."""
    work = tempfile.mkdtemp(prefix="vgfexp-blender-")
    try:
        scene_path = keep_scene or os.path.join(work, "scene.json")
        tmp = scene_path + ".part"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(scene, f, separators=(",", ":"))
        os.replace(tmp, scene_path)
        report_path = os.path.join(work, "report.json")
        args = [program, command, scene_path, "-o", output, "--report-json", report_path]
        args += list(extra)
        proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True)
        report = None
        if os.path.exists(report_path):
            with open(report_path, encoding="utf-8") as f:
                report = json.load(f)
        return report, proc, scene_path
    finally:
        shutil.rmtree(work, ignore_errors=True)


def messages(report, proc, scene_path=None, scene_name="the scene"):
    """The outcome as (level, text) pairs for Blender's report area: the
    exporter's message box, the program's summary or errors, every warning.
    The scene file made for the run is named as scene_name (the .blend)."""
    out = messages_of(report, proc)
    if scene_path:
        out = [(level, text.replace(scene_path, scene_name)) for level, text in out]
    return out


def messages_of(report, proc):
    out = []
    if report is None:
        text = (proc.stderr or proc.stdout or "").strip() or \
            "vgfexp exited with status %d" % proc.returncode
        return [("ERROR", line) for line in text.splitlines()]
    for w in report.get("warnings") or []:
        out.append(("WARNING", "%s: %s" % (w.get("code", "warning"), w.get("message", ""))))
    for f in report.get("files") or []:
        exporter = f.get("exporter") or {}
        if exporter.get("message"):
            level = "ERROR" if exporter.get("caption") == "Error" else "INFO"
            out.append((level, "%s: %s" % (exporter.get("caption", "vgfexp"),
                                           exporter["message"])))
        for w in f.get("warnings") or []:
            out.append(("WARNING", "%s: %s" % (w.get("code", "warning"), w.get("message", ""))))
        summary = f.get("summary")
        if summary:
            out.append(("INFO", describe_summary(summary)))
    for e in report.get("errors") or []:
        out.append(("ERROR", e))
    return out


def describe_summary(s):
    name = os.path.basename(s.get("path", ""))
    if s.get("kind") == "animation":
        return "wrote %s: %s bones, %s frames, %.2f s, %s bytes" % (
            name, s.get("bones"), s.get("frames"), s.get("seconds", 0.0), s.get("bytes"))
    return "wrote %s: %s vertices, %s faces, %s bones, %s prop points, %s bytes" % (
        name, s.get("vertices"), s.get("faces"), s.get("bones"), s.get("propPoints"),
        s.get("bytes"))
