#!/usr/bin/env python3
"""Writes the importer fuzz target's seed corpus (fuzz/corpus/importer):
small glTF and .glb files made here, each exercising a part of the import
(skins, clips, props, several primitives, sparse accessors, UVs and normals).

    python3 fuzz/make_importer_seeds.py
"""
import base64
import json
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "importer")


class Buffer:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def add(self, fmt, values, component, count, kind, minmax=None):
        while len(self.data) % 4:
            self.data.append(0)
        at = len(self.data)
        self.data += struct.pack("<" + fmt * len(values), *values)
        self.views.append({"buffer": 0, "byteOffset": at, "byteLength": len(self.data) - at})
        acc = {"bufferView": len(self.views) - 1, "componentType": component,
               "count": count, "type": kind}
        if minmax:
            acc["min"], acc["max"] = minmax
        self.accessors.append(acc)
        return len(self.accessors) - 1


def triangle(buf, uv=False, normals=False):
    attrs = {"POSITION": buf.add("f", [0, 0, 0, 1, 0, 0, 0, 1, 0], 5126, 3, "VEC3",
                                 ([0, 0, 0], [1, 1, 0]))}
    if normals:
        attrs["NORMAL"] = buf.add("f", [0, 0, 1] * 3, 5126, 3, "VEC3")
    if uv:
        attrs["TEXCOORD_0"] = buf.add("f", [0, 0, 1, 0, 0, 1], 5126, 3, "VEC2")
    return attrs


def finish(gltf, buf, name, binary=False):
    gltf["asset"] = {"version": "2.0"}
    gltf["accessors"] = buf.accessors
    gltf["bufferViews"] = buf.views
    while len(buf.data) % 4:
        buf.data.append(0)
    if binary:
        gltf["buffers"] = [{"byteLength": len(buf.data)}]
        text = json.dumps(gltf, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        body = struct.pack("<I4s", len(text), b"JSON") + text
        body += struct.pack("<I4s", len(buf.data), b"BIN\0") + bytes(buf.data)
        out = struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body
    else:
        gltf["buffers"] = [{"byteLength": len(buf.data), "uri":
                            "data:application/octet-stream;base64," +
                            base64.b64encode(bytes(buf.data)).decode()}]
        out = json.dumps(gltf, separators=(",", ":")).encode()
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out)


def skinned(name, binary, interpolation="LINEAR", hip=None, knee=None):
    buf = Buffer()
    attrs = triangle(buf, uv=True, normals=True)
    attrs["JOINTS_0"] = buf.add("B", [0, 1, 0, 0] * 3, 5121, 3, "VEC4")
    attrs["WEIGHTS_0"] = buf.add("f", [0.7, 0.3, 0, 0] * 3, 5126, 3, "VEC4")
    idx = buf.add("H", [0, 1, 2], 5123, 3, "SCALAR")
    ibm = buf.add("f", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] * 2, 5126, 2, "MAT4")
    times = buf.add("f", [0, 0.5, 1], 5126, 3, "SCALAR", ([0], [1]))
    rot = buf.add("f", [0, 0, 0, 1, 0, 0.38, 0, 0.92, 0, 0.7, 0, 0.7], 5126, 3, "VEC4")
    scl = buf.add("f", [1, 1, 1, 1, 2, 1, 1, 1, 1], 5126, 3, "VEC3")
    finish({
        "scene": 0, "scenes": [{"nodes": [0, 1]}],
        "nodes": [{"name": "body", "mesh": 0, "skin": 0},
                  dict({"name": "hip", "children": [2], "translation": [0, 1, 0]}, **(hip or {})),
                  dict({"name": "knee", "rotation": [0, 0, 0, 1], "children": [3]},
                       **(knee or {})),
                  {"name": "prop_hand", "extras": {"vgf_prop": True}}],
        "meshes": [{"name": "tri", "primitives": [{"attributes": attrs, "indices": idx}]}],
        "skins": [{"joints": [1, 2], "inverseBindMatrices": ibm}],
        "animations": [{"name": "Walk", "channels": [
            {"sampler": 0, "target": {"node": 2, "path": "rotation"}},
            {"sampler": 1, "target": {"node": 1, "path": "scale"}}],
            "samplers": [{"input": times, "output": rot, "interpolation": interpolation},
                         {"input": times, "output": scl}]}],
    }, buf, name, binary)


def two_primitives(name):
    buf = Buffer()
    a = triangle(buf, uv=True)
    b = triangle(buf, normals=True)
    finish({"scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [{"name": "two", "mesh": 0, "matrix": [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0,
                                                              0, 0, 0, 1]}],
            "meshes": [{"primitives": [{"attributes": a}, {"attributes": b, "mode": 4}]}]},
           buf, name)


def sparse(name):
    buf = Buffer()
    attrs = triangle(buf)
    ind = buf.add("H", [1], 5123, 1, "SCALAR")
    val = buf.add("f", [2, 2, 2], 5126, 1, "VEC3")
    acc = dict(buf.accessors[attrs["POSITION"]])
    acc["sparse"] = {"count": 1, "indices": {"bufferView": buf.accessors[ind]["bufferView"],
                                             "componentType": 5123},
                     "values": {"bufferView": buf.accessors[val]["bufferView"]}}
    acc.pop("min")
    acc.pop("max")
    buf.accessors.append(acc)
    finish({"scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": len(buf.accessors) - 1}}]}]},
           buf, name)


def placed(name, node):
    """A triangle on a node with the given transform: values a scene file
    cannot hold (a singular matrix, a number beyond 32-bit floats) or only
    just can."""
    buf = Buffer()
    attrs = triangle(buf)
    finish({"scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [dict({"name": "thing", "mesh": 0}, **node)],
            "meshes": [{"primitives": [{"attributes": attrs}]}]}, buf, name, True)


def main():
    os.makedirs(HERE, exist_ok=True)
    skinned("skinned.gltf", False)
    skinned("skinned.glb", True)
    skinned("step.glb", True, "STEP")
    two_primitives("two_primitives.gltf")
    sparse("sparse.gltf")
    placed("singular_matrix.glb", {"scale": [0, 0, 0]})
    # Joints whose placements a scene file cannot hold: one scaled to nothing,
    # and one 1e30 units out below a parent scaled 1e30 times.
    skinned("joint_scaled_to_nothing.glb", True, knee={"scale": [0, 0, 0]})
    skinned("joint_beyond_float.glb", True, hip={"scale": [1e30, 1e30, 1e30]},
            knee={"translation": [1e30, 0, 0]})
    placed("beyond_float.glb", {"translation": [1e39, 0, 0]})
    placed("nearly_beyond_float.glb", {"translation": [3e38, 0, 0], "scale": [1e30, 1e30, 1e30]})
    with open(os.path.join(HERE, "short.gltf"), "wb") as f:
        f.write(b"Metricx ")


main()
