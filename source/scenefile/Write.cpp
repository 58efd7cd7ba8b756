// Writing a scene description as a scene file.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

using ojson = nlohmann::ordered_json;

// Lines are kept within this width where the structure allows.
constexpr std::size_t kWidth = 100;

// Lower-case and unpadded, so 255 becomes "0xff" and 0 becomes "0x0". The longest result, "0x"
// with eight digits and the terminator, takes 11 of the 16 characters.
std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

// A whole number is written without a fraction ("100", not "100.0").
ojson Num(double v) {
    // Below 1e15 a double holds each whole number exactly and the cast cannot overflow. Infinity
    // passes the first test and is stopped by the second; NaN fails the first. Both stay doubles,
    // which the JSON library prints as null. Negative zero becomes plain 0.
    if (std::nearbyint(v) == v && std::fabs(v) < 1e15)
        return static_cast<std::int64_t>(v);
    return v;
}

// Both halves go out as strings, because JSON has no hexadecimal number literal.
ojson ClassIdJson(const ClassIdDesc& id) {
    return ojson::array({Hex(id.a), Hex(id.b)});
}

ojson VecJson(const Vec3& v) {
    return ojson::array({Num(v[0]), Num(v[1]), Num(v[2])});
}

// The key names the form, and the same four values are read differently for each: all four for a
// quaternion, axis in 0 to 2 with the angle in 3, or three Euler angles with the fourth value left
// unwritten.
ojson RotationJson(const RotationDesc& r) {
    ojson j = ojson::object();
    switch (r.form) {
    case RotationDesc::Form::Quat:
        j["quat"] =
            ojson::array({Num(r.values[0]), Num(r.values[1]), Num(r.values[2]), Num(r.values[3])});
        break;
    case RotationDesc::Form::AxisAngle:
        j["axis"] = ojson::array({Num(r.values[0]), Num(r.values[1]), Num(r.values[2])});
        j["degrees"] = Num(r.values[3]);
        break;
    case RotationDesc::Form::Euler:
        j["euler"] = ojson::array({Num(r.values[0]), Num(r.values[1]), Num(r.values[2])});
        break;
    }
    return j;
}

// Adds to an object the caller already has instead of returning one, so that a key can carry its
// time beside the same parts. Absent parts leave no key behind.
void PutParts(ojson& j, const TransformDesc& t) {
    if (t.matrix) {
        ojson rows = ojson::array();
        for (const Vec3& row : *t.matrix)
            rows.push_back(VecJson(row));
        j["matrix"] = rows;
        // A matrix stands for the whole transform: if position, rotation or scale are set as well,
        // they are not written.
        return;
    }
    if (t.position)
        j["position"] = VecJson(*t.position);
    if (t.rotation)
        j["rotation"] = RotationJson(*t.rotation);
    if (t.scale)
        j["scale"] = VecJson(*t.scale);
}

ojson TransformJson(const TransformDesc& t) {
    ojson j = ojson::object();
    PutParts(j, t);
    return j;
}

ojson TrianglesJson(const std::vector<std::array<std::uint32_t, 3>>& list) {
    ojson out = ojson::array();
    for (const auto& t : list)
        out.push_back(ojson::array({t[0], t[1], t[2]}));
    return out;
}

ojson MeshJson(const MeshDesc& m) {
    ojson j = ojson::object();
    ojson vertices = ojson::array();
    for (const Vec3& v : m.vertices)
        vertices.push_back(VecJson(v));
    j["vertices"] = vertices;
    j["faces"] = TrianglesJson(m.faces);
    if (!m.smoothing.empty()) {
        ojson smoothing = ojson::array();
        // One list per mask, in mask order, so a mask of 0 still gets its empty list and the later
        // ones keep their places. Bit 0 is group 1: mask 0x5 has bits 0 and 2 set and gives [1,
        // 3].
        for (std::uint32_t mask : m.smoothing) {
            ojson groups = ojson::array();
            for (int g = 0; g < 32; ++g) {
                if ((mask >> g) & 1u)
                    groups.push_back(g + 1);
            }
            smoothing.push_back(groups);
        }
        j["smoothing"] = smoothing;
    }
    // Texture faces depend on this list too: without texture vertices neither key is written.
    if (!m.texVertices.empty()) {
        ojson tv = ojson::array();
        for (const Vec3& v : m.texVertices) {
            // A zero third coordinate is dropped, so (0.5, 1, 0) is written as [0.5, 1], while
            // (0.5, 1, 2) keeps all three. Entries of both lengths can occur in one list.
            if (v[2] == 0.0)
                tv.push_back(ojson::array({Num(v[0]), Num(v[1])}));
            else
                tv.push_back(VecJson(v));
        }
        j["texVertices"] = tv;
        j["texFaces"] = TrianglesJson(m.texFaces);
    }
    return j;
}

ojson ModifierJson(const ModifierDesc& m) {
    ojson j = ojson::object();
    if (m.kind == ModifierDesc::Kind::Other) {
        j["type"] = "other";
        j["class"] = ClassIdJson(m.classId);
        return j;
    }
    j["type"] = "physique";
    ojson vertices = ojson::array();
    for (const PhysiqueVertexDesc& v : m.vertices) {
        switch (v.kind) {
        case PhysiqueVertexDesc::Kind::None:
            // The null holds the vertex's place, so that entry i of the array still belongs to
            // vertex i.
            vertices.push_back(nullptr);
            break;
        case PhysiqueVertexDesc::Kind::Rigid:
            // Both branches are wrapped in ojson because the conditional needs one common type. A
            // rigid vertex without a bone reference gives {"rigid": null}, which stays distinct
            // from the bare null above.
            vertices.push_back(ojson{{"rigid", v.rigid ? ojson(v.rigid->text) : ojson(nullptr)}});
            break;
        case PhysiqueVertexDesc::Kind::Blended: {
            ojson list = ojson::array();
            // Each link is a pair of bone reference and weight, in stored order, as in {"blended":
            // [["a", 0.25], ["b", 0.75]]}.
            for (const auto& b : v.blended)
                list.push_back(ojson::array({b.first.text, Num(b.second)}));
            vertices.push_back(ojson{{"blended", list}});
            break;
        }
        }
    }
    j["vertices"] = vertices;
    return j;
}

ojson ParamsJson(const PropParams& p) {
    return ojson{{"size", Num(p.size)},
                 {"centermarker", p.centermarker},
                 {"axistripod", p.axistripod},
                 {"cross", p.cross},
                 {"box", p.box},
                 {"constantscreensize", p.constantscreensize},
                 {"drawontop", p.drawontop}};
}

ojson SuperclassJson(std::uint32_t superclass) {
    if (superclass == GEOMOBJECT_CLASS_ID)
        return "geometry";
    if (superclass == HELPER_CLASS_ID)
        return "helper";
    return Hex(superclass);
}

ojson ObjectJson(const ObjectDesc& o) {
    ojson j = ojson::object();
    switch (o.kind) {
    case ObjectDesc::Kind::None:
        // Returns null, dropping the object begun above. NodeJson tests for this kind first and
        // leaves the key out altogether.
        return nullptr;
    case ObjectDesc::Kind::Mesh:
        j["type"] = "mesh";
        break;
    case ObjectDesc::Kind::Convertible:
        j["type"] = "convertible";
        break;
    case ObjectDesc::Kind::Unconvertible:
        j["type"] = "unconvertible";
        break;
    case ObjectDesc::Kind::Prop:
        j["type"] = "prop";
        break;
    case ObjectDesc::Kind::Other:
        j["type"] = "other";
        break;
    }
    if (o.classId)
        j["class"] = ClassIdJson(*o.classId);
    if (o.kind == ObjectDesc::Kind::Other)
        j["superclass"] = SuperclassJson(o.superclass);
    if (o.kind == ObjectDesc::Kind::Prop)
        j["params"] = ParamsJson(o.params);
    if (o.kind == ObjectDesc::Kind::Mesh || o.kind == ObjectDesc::Kind::Convertible)
        j["mesh"] = MeshJson(o.mesh);
    // An empty list and no list are different things here: the first writes "modifiers": [], the
    // second writes no key.
    if (o.modifiers) {
        ojson mods = ojson::array();
        for (const ModifierDesc& m : *o.modifiers)
            mods.push_back(ModifierJson(m));
        j["modifiers"] = mods;
    }
    return j;
}

// The ordered JSON type keeps keys in the order they are assigned, so the order of these
// statements is the order in the file. Optional values are left out when unset, and flags when
// false, which keeps plain nodes short.
ojson NodeJson(const NodeDesc& n) {
    ojson j = ojson::object();
    if (!n.id.empty())
        j["id"] = n.id;
    j["name"] = n.name;
    if (n.parent)
        j["parent"] = n.parent->text;
    if (n.controller) {
        switch (n.controller->kind) {
        case ControllerDesc::Kind::BipedBody:
            j["controller"] = "biped-body";
            break;
        case ControllerDesc::Kind::BipedSlave:
            j["controller"] = "biped-slave";
            break;
        case ControllerDesc::Kind::Footprint:
            j["controller"] = "footprint";
            break;
        case ControllerDesc::Kind::Other:
            // Named kinds are strings and any other controller is an array of two hex strings, so
            // the type of the value tells them apart.
            j["controller"] = ClassIdJson(n.controller->classId);
            break;
        }
    }
    if (n.selected)
        j["selected"] = true;
    if (n.frozen)
        j["frozen"] = true;
    if (n.dependent)
        j["dependent"] = true;
    if (n.hidden)
        j["hidden"] = true;
    if (n.wireColor)
        j["wireColor"] = ojson::array({(*n.wireColor)[0], (*n.wireColor)[1], (*n.wireColor)[2]});
    if (n.space == scene::Space::World)
        j["space"] = "world";
    if (n.transform)
        j["transform"] = TransformJson(*n.transform);
    if (n.objectOffset)
        j["objectOffset"] = TransformJson(*n.objectOffset);
    if (!n.keys.empty()) {
        ojson keys = ojson::array();
        for (const KeyDesc& k : n.keys) {
            ojson key = ojson::object();
            key["time"] = k.time;
            // The parts land beside the time, not in a nested object: {"time": 0, "position": [1,
            // 2, 3]}.
            PutParts(key, k.trs);
            keys.push_back(key);
        }
        j["keys"] = keys;
    }
    if (n.object.kind != ObjectDesc::Kind::None)
        j["object"] = ObjectJson(n.object);
    return j;
}

// One line: ", " between items and ": " after names.
std::string Flat(const ojson& j) {
    if (j.is_object()) {
        std::string out = "{";
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            out += first ? "" : ", ";
            // Dumping the name as a JSON string adds the quotes and escapes what needs escaping.
            out += ojson(it.key()).dump() + ": " + Flat(it.value());
            first = false;
        }
        return out + "}";
    }
    if (j.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < j.size(); ++i)
            out += (i == 0 ? "" : ", ") + Flat(j[i]);
        return out + "]";
    }
    // Numbers, strings, booleans and null are left to the library. A string that is not valid
    // UTF-8 makes dump throw.
    return j.dump();
}

// A value that fits on the rest of its line is written flat; otherwise
// its items go on lines of their own, indented by two.
void Emit(const ojson& j, std::size_t indent, std::size_t column, std::string& out) {
    const std::string flat = Flat(j);
    // Column is where the value starts, after any indent and name: at column 20 a flat text of 80
    // characters still fits and one of 81 is broken up. Scalars and empty containers have nothing
    // to break, so they are written flat at any width.
    if (!j.is_structured() || j.empty() || column + flat.size() <= kWidth) {
        out += flat;
        return;
    }
    const std::string inner(indent + 2, ' ');
    const bool object = j.is_object();
    out += object ? "{\n" : "[\n";
    std::size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
        out += inner;
        // The name takes up room on the line as well, so it must be counted before the value is
        // tested against the width.
        std::size_t at = inner.size();
        if (object) {
            const std::string name = ojson(it.key()).dump() + ": ";
            out += name;
            at += name.size();
        }
        Emit(it.value(), indent + 2, at, out);
        out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (object ? "}" : "]");
}

} // namespace

// Builds the complete JSON tree first and lays it out afterwards, since Emit has to measure a
// value before it can choose between one line and several. The text ends with a newline.
std::string FormatSceneText(const SceneDesc& desc) {
    ojson j = ojson::object();
    j["version"] = kFormatVersion;
    j["animRange"] = ojson{{"start", desc.rangeStart}, {"end", desc.rangeEnd}};
    ojson nodes = ojson::array();
    for (const NodeDesc& n : desc.nodes)
        nodes.push_back(NodeJson(n));
    j["nodes"] = nodes;
    std::string out;
    Emit(j, 0, 0, out);
    return out + "\n";
}

} // namespace scenefile
