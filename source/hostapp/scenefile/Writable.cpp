// Whether a description can be written as a scene file that reads back,
// found on the description itself: the values FormatSceneText writes, in the
// order it writes them, against the reader's rules (Rules.h), then the
// checks of the whole description as the text would hold it. The text would
// be valid JSON in any case (every string is escaped, a number that is no
// finite double is written as null), so only the format's own rules can
// refuse it, and the reader reads back each double the writer wrote (the
// shortest text that reads as the same double). The first refusal is the
// one the reader would give: the pointer of the value and its message.
//
// The reader also has a largest text it reads. A description whose text
// could be that large (by a bound on its length worked out from its counts)
// is written and read back instead: only an enormous one comes near it.
#include <bitset>
#include <string>

#include <simdjson.h>

#include "scenefile/Rules.h"
#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

using namespace detail;

// The members a key may have, as the reader lists them.
constexpr const char* kKeyMembers = "time, position, rotation, scale";

std::string Index(std::size_t i) {
    return "/" + std::to_string(i);
}

// Each check takes `at`, which makes the pointer of the value it checks;
// it is called only for a refusal.
class Walker {
public:
    explicit Walker(const std::string& file) : file_(file) {}

    void Scene(const SceneDesc& desc) const {
        for (std::size_t i = 0; i < desc.nodes.size(); ++i)
            Node(desc.nodes[i], [i] { return "/nodes" + Index(i); });
    }

private:
    [[noreturn]] void Fail(const std::string& pointer, const std::string& message) const {
        throw SceneFileError(file_, 0, 0, pointer, message);
    }

    // A double as the writer writes it and the reader reads it back: one
    // that is no finite double becomes null.
    template <class At> void Number(double v, const At& at) const {
        if (!FitsFloat(v))
            Fail(at(), std::isfinite(v) ? std::string(kNumberTooLarge) : ExpectedNumber("null"));
    }

    template <class At> void Numbers(const double* v, std::size_t n, const At& at) const {
        for (std::size_t i = 0; i < n; ++i) {
            if (!FitsFloat(v[i]))
                Number(v[i], [&] { return at() + Index(i); });
        }
    }

    template <class At> void Rotation(const RotationDesc& r, const At& at) const {
        const double* v = r.values.data();
        switch (r.form) {
        case RotationDesc::Form::Quat:
            Numbers(v, 4, [&] { return at() + "/quat"; });
            if (IsZeroQuat(r.values))
                Fail(at() + "/quat", kZeroQuat);
            return;
        case RotationDesc::Form::AxisAngle:
            Numbers(v, 3, [&] { return at() + "/axis"; });
            Number(v[3], [&] { return at() + "/degrees"; });
            if (IsZeroAxis(v[0], v[1], v[2]))
                Fail(at() + "/axis", kZeroAxis);
            return;
        case RotationDesc::Form::Euler:
            Numbers(v, 3, [&] { return at() + "/euler"; });
            return;
        }
    }

    // The members of a transform, of the object that `at` names (a node's
    // transform or object offset, or a key).
    template <class At> void Transform(const TransformDesc& t, const At& at, bool inKey) const {
        if (t.matrix) {
            if (inKey)
                Fail(at() + "/matrix", UnknownMember("matrix", "a key", kKeyMembers));
            for (std::size_t r = 0; r < 4; ++r)
                Numbers((*t.matrix)[r].data(), 3, [&] { return at() + "/matrix" + Index(r); });
            if (IsSingular(*t.matrix))
                Fail(at() + "/matrix", kSingular);
            return;
        }
        if (t.position)
            Numbers(t.position->data(), 3, [&] { return at() + "/position"; });
        if (t.rotation)
            Rotation(*t.rotation, [&] { return at() + "/rotation"; });
        if (t.scale) {
            const Vec3& s = *t.scale;
            Numbers(s.data(), 3, [&] { return at() + "/scale"; });
            for (std::size_t i = 0; i < 3 && !inKey; ++i) {
                if (s[i] == 0.0)
                    Fail(at() + "/scale" + Index(i), kZeroScale);
            }
        }
    }

    template <class At> void Mesh(const MeshDesc& m, const At& at) const {
        for (std::size_t k = 0; k < m.vertices.size(); ++k)
            Numbers(m.vertices[k].data(), 3, [&] { return at() + "/vertices" + Index(k); });
        for (std::size_t k = 0; k < m.texVertices.size(); ++k) {
            const Vec3& v = m.texVertices[k];
            // A third coordinate of zero is left out.
            Numbers(v.data(), v[2] != 0.0 ? 3 : 2,
                    [&] { return at() + "/texVertices" + Index(k); });
        }
        if (!m.smoothing.empty() && m.smoothing.size() != m.faces.size())
            Fail(at() + "/smoothing", SmoothingCount(m.smoothing.size(), m.faces.size()));
    }

    template <class At> void Modifier(const ModifierDesc& m, const At& at) const {
        if (m.kind != ModifierDesc::Kind::Physique)
            return;
        for (std::size_t v = 0; v < m.vertices.size(); ++v) {
            const PhysiqueVertexDesc& pv = m.vertices[v];
            if (pv.kind != PhysiqueVertexDesc::Kind::Blended)
                continue;
            for (std::size_t b = 0; b < pv.blended.size(); ++b) {
                const double w = pv.blended[b].second;
                const auto wp = [&] {
                    return at() + "/vertices" + Index(v) + "/blended" + Index(b) + "/1";
                };
                Number(w, wp);
                if (IsNegativeWeight(w))
                    Fail(wp(), kNegativeWeight);
            }
        }
    }

    template <class At> void Object(const ObjectDesc& o, const At& at) const {
        // A class id on an object whose type has none.
        if (o.classId && o.kind == ObjectDesc::Kind::Mesh)
            Fail(at() + "/class", UnknownMember("class", "a mesh object", "type, mesh, modifiers"));
        if (o.classId && o.kind == ObjectDesc::Kind::Prop)
            Fail(at() + "/class",
                 UnknownMember("class", "a prop helper", "type, params, modifiers"));
        if (o.kind == ObjectDesc::Kind::Prop) {
            Number(o.params.size, [&] { return at() + "/params/size"; });
            if (IsPropSizeOutOfRange(o.params.size))
                Fail(at() + "/params/size", kPropSizeRange);
        }
        if (o.kind == ObjectDesc::Kind::Mesh || o.kind == ObjectDesc::Kind::Convertible)
            Mesh(o.mesh, [&] { return at() + "/mesh"; });
        if (o.modifiers) {
            for (std::size_t m = 0; m < o.modifiers->size(); ++m)
                Modifier((*o.modifiers)[m], [&] { return at() + "/modifiers" + Index(m); });
        }
        if (o.kind == ObjectDesc::Kind::Other && !o.classId)
            Fail(at(), NeedsMember("an object of type \"other\"", "class"));
    }

    template <class At> void Node(const NodeDesc& n, const At& at) const {
        if (n.wireColor) {
            for (std::size_t k = 0; k < 3; ++k) {
                const int c = (*n.wireColor)[k];
                if (c < 0 || c > 255)
                    Fail(at() + "/wireColor" + Index(k),
                         OutOfRange(std::to_string(c), "a colour component", 0, 255));
            }
        }
        if (n.transform)
            Transform(
                *n.transform, [&] { return at() + "/transform"; }, false);
        if (n.objectOffset)
            Transform(
                *n.objectOffset, [&] { return at() + "/objectOffset"; }, false);
        for (std::size_t k = 0; k < n.keys.size(); ++k)
            Transform(
                n.keys[k].trs, [&] { return at() + "/keys" + Index(k); }, true);
        if (n.object.kind != ObjectDesc::Kind::None)
            Object(n.object, [&] { return at() + "/object"; });
        if (!n.keys.empty() && n.transform && n.transform->matrix)
            Fail(at() + "/transform/matrix", kKeysWithMatrix);
    }

    const std::string& file_;
};

// ----- A bound on the length of the text

// Any value of the text other than a string, with what may come with it:
// the indentation of the deepest line (20), the longest member name with
// its quotes and ": " (22), the longest number (24 characters, as
// "-2.2250738585072014e-308") and ",\n"; or for an array or object, its
// brackets on lines of their own.
constexpr std::size_t kItem = 80;

// A string: each byte at most an escape of six characters, and its quotes.
std::size_t StringBound(const std::string& s) {
    return kItem + 6 * s.size();
}

// Items of a transform: the object, then a matrix (4 rows of 3) or a
// position, a rotation (four values and "degrees") and a scale.
constexpr std::size_t kTransformItems = 1 + 4 + 12 + 4 + 7 + 4;

std::size_t MeshBound(const MeshDesc& m) {
    std::size_t items = 8 + 4 * m.vertices.size() + 4 * m.faces.size() + m.smoothing.size() +
                        4 * m.texVertices.size() + 4 * m.texFaces.size();
    for (std::uint32_t mask : m.smoothing)
        items += std::bitset<32>(mask).count();
    return items * kItem;
}

std::size_t ObjectBound(const ObjectDesc& o) {
    // The object, its type, class, superclass, parameters and modifiers.
    std::size_t bound = 20 * kItem + MeshBound(o.mesh);
    if (!o.modifiers)
        return bound;
    for (const ModifierDesc& m : *o.modifiers) {
        bound += 8 * kItem;
        for (const PhysiqueVertexDesc& v : m.vertices) {
            bound += 3 * kItem;
            if (v.rigid)
                bound += StringBound(v.rigid->text);
            for (const auto& b : v.blended)
                bound += 3 * kItem + StringBound(b.first.text);
        }
    }
    return bound;
}

std::size_t NodeBound(const NodeDesc& n) {
    // The node, its controller, flags, colour, space, transform, object
    // offset and keys member.
    std::size_t bound = (16 + 2 * kTransformItems) * kItem;
    bound += StringBound(n.id) + StringBound(n.name);
    if (n.parent)
        bound += StringBound(n.parent->text);
    for (const KeyDesc& k : n.keys) {
        // The key and its time, then its matrix or its parts.
        const TransformDesc& t = k.trs;
        std::size_t items = 2;
        if (t.matrix)
            items += 17;
        else
            items += (t.position ? 4 : 0) + (t.rotation ? 7 : 0) + (t.scale ? 4 : 0);
        bound += items * kItem;
    }
    return bound + ObjectBound(n.object);
}

} // namespace

std::size_t detail::SceneTextBound(const SceneDesc& desc) {
    std::size_t bound = 16 * kItem;
    for (const NodeDesc& n : desc.nodes)
        bound += NodeBound(n);
    return bound;
}

void detail::CheckWritableWithin(SceneDesc& desc, const std::string& fileName,
                                 std::size_t largestText) {
    if (SceneTextBound(desc) >= largestText) {
        // The text may be too large for the reader: the text itself decides.
        (void)ParseSceneText(FormatSceneText(desc), fileName);
        CheckWrittenScene(desc, fileName);
        return;
    }
    Walker(fileName).Scene(desc);
    CheckWrittenScene(desc, fileName);
}

void CheckWritable(SceneDesc& desc, const std::string& fileName) {
    // The reader's parser reads texts of up to this many bytes.
    CheckWritableWithin(desc, fileName,
                        simdjson::SIMDJSON_MAXSIZE_BYTES - simdjson::SIMDJSON_PADDING);
}

} // namespace scenefile
