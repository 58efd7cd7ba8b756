// Comparing scenefile::CheckWritable with what it stands for: writing the
// description as a scene file's text and reading that text back. Both give
// an Outcome (accepted, or the pointer and message of the first refusal);
// Mutator changes a description at random (a fixed seed, so every run makes
// the same descriptions) towards the values and shapes a scene file refuses.
// Test programs that include this link vgfexp_scenefile.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scenefile/Rules.h"
#include "scenefile/SceneFile.h"

namespace testsupport {

// What one path made of a description. The defaults stand for acceptance, so `{}` means accepted
// and `{true, pointer, message}` a refusal. Equality covers the pointer and the message too: two
// paths agree on a refusal only when both name the same place in the same words.
struct WriteOutcome {
    bool refused = false;
    std::string pointer;
    std::string message;
    bool operator==(const WriteOutcome& o) const {
        return refused == o.refused && pointer == o.pointer && message == o.message;
    }
    bool operator!=(const WriteOutcome& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& out, const WriteOutcome& o) {
    if (!o.refused)
        return out << "accepted";
    return out << "refused at '" << o.pointer << "': " << o.message;
}

// The description written as text and read back; `textSize`, when given,
// receives the length of the text.
inline WriteOutcome ByRoundTrip(const scenefile::SceneDesc& desc, std::size_t* textSize = nullptr) {
    // Formatting and parsing share one try block, so a refusal by either becomes the outcome.
    // Exceptions of other types pass through to the caller.
    try {
        const std::string text = scenefile::FormatSceneText(desc);
        // Stored before the parse, so the caller has the length even when the reader then refuses
        // the text. If formatting itself throws, `*textSize` keeps its old value.
        if (textSize != nullptr)
            *textSize = text.size();
        (void)scenefile::ParseSceneText(text, "scene.json");
    } catch (const scenefile::SceneFileError& e) {
        return {true, e.Pointer(), e.Message()};
    }
    return {};
}

// The description checked as it is (on a copy: the check resolves
// references); with `largestText`, for a reader of texts up to that length.
inline WriteOutcome ByCheck(const scenefile::SceneDesc& desc, std::size_t largestText = 0) {
    scenefile::SceneDesc copy = desc;
    try {
        // Zero stands for "no length given" and picks the plain check, so a limit of zero cannot
        // be asked for here.
        if (largestText == 0)
            scenefile::CheckWritable(copy, "scene.json");
        else
            scenefile::detail::CheckWritableWithin(copy, "scene.json", largestText);
    } catch (const scenefile::SceneFileError& e) {
        return {true, e.Pointer(), e.Message()};
    }
    return {};
}

// Random changes of a description, each one of the kinds a scene file
// refuses or nearly refuses; Describe() tells what the last ones were.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    // One to three changes.
    void Mutate(scenefile::SceneDesc& desc) {
        // The notes cover one call only. A change that finds nothing to work on, such as a vertex
        // change on an empty mesh, adds no note, so the text can stay empty after a call.
        done_.clear();
        const std::size_t n = 1 + Below(3);
        for (std::size_t i = 0; i < n; ++i)
            MutateOnce(desc);
    }

    // The reference is to the member itself: the next Mutate() clears the text behind it, so copy
    // it to keep it.
    const std::string& Describe() const { return done_; }

private:
    // Uniform below n (n > 0), the same on every standard library.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

    void Note(const std::string& what) { done_ += (done_.empty() ? "" : "; ") + what; }

    // Picks one number from the edges of what float and double hold: not finite, just inside and
    // just outside the float range, both zeros, the smallest double above zero, which becomes 0 as
    // a float, and values a float cannot hold exactly, such as 0.1. A few ordinary numbers are
    // mixed in. Adding or moving entries changes what a given seed produces.
    double Special() {
        static const double kValues[] = {
            std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            3.5e38,
            -3.5e38,
            static_cast<double>(FLT_MAX),
            -static_cast<double>(FLT_MAX),
            std::nextafter(static_cast<double>(FLT_MAX), 1e300),
            1e300,
            0.0,
            -0.0,
            5e-324,
            1e-7,
            -1e-7,
            -1.0,
            1.5,
            0.1,
            1e30,
            std::nextafter(1e30, 1e300),
            1e15,
            -123456789.25,
        };
        const std::size_t count = sizeof kValues / sizeof kValues[0];
        return kValues[Below(count)];
    }

    // The pointer goes into `desc.nodes`, so it holds only as long as no node is added or removed;
    // the changes below edit nodes in place.
    scenefile::NodeDesc* Node(scenefile::SceneDesc& desc) {
        return desc.nodes.empty() ? nullptr : &desc.nodes[Below(desc.nodes.size())];
    }

    std::string NodeName(const scenefile::SceneDesc& desc) {
        return desc.nodes.empty() ? std::string("none") : desc.nodes[Below(desc.nodes.size())].name;
    }

    // Changes one part of `t` and leaves the others, so after several calls a matrix can stand
    // beside a position, rotation or scale. A missing part is created first, except by the last
    // case.
    void Transform(scenefile::TransformDesc& t, const std::string& where) {
        switch (Below(6)) {
        case 0:
            if (!t.position)
                t.position = scenefile::Vec3{};
            (*t.position)[Below(3)] = Special();
            Note(where + " position");
            return;
        case 1: {
            if (!t.rotation)
                t.rotation = scenefile::RotationDesc{};
            auto& r = *t.rotation;
            // The form changes without converting the values, so numbers meant for one form are
            // read as another. Form and values are drawn separately, and both can change in one
            // call.
            if (Below(3) == 0)
                r.form = static_cast<scenefile::RotationDesc::Form>(Below(3));
            if (Below(4) == 0)
                r.values = {{0.0, 0.0, 0.0, 0.0}};
            else
                r.values[Below(4)] = Special();
            Note(where + " rotation");
            return;
        }
        case 2:
            // Starts from ones, so the axes not drawn keep their size and only the drawn one is
            // unusual.
            if (!t.scale)
                t.scale = scenefile::Vec3{{1.0, 1.0, 1.0}};
            (*t.scale)[Below(3)] = Below(3) == 0 ? 0.0 : Special();
            Note(where + " scale");
            return;
        case 3: {
            // Three axis rows of the identity and a zero translation; each of the three steps
            // below may or may not spoil it.
            std::array<scenefile::Vec3, 4> m{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}}}};
            if (Below(2) == 0) {
                // With from 0 and to 2 the rows become (1,0,0), (0,1,0), (1,0,0), whose
                // determinant is 0. When both draws are equal the matrix stays as it was.
                const std::size_t from = Below(3);
                const std::size_t to = Below(3);
                m[to] = m[from]; // singular when the rows differ
            }
            if (Below(2) == 0)
                m[Below(4)][Below(3)] = Special();
            // Comes last and overwrites row 0, so it also replaces whatever the two steps above
            // put there.
            if (Below(3) == 0)
                m[0] = {{1e-5, 0, 0}}; // a determinant of 1e-5: spans space
            t.matrix = m;
            Note(where + " matrix");
            return;
        }
        case 4:
            t.matrix.reset();
            Note(where + " without a matrix");
            return;
        default:
            if (t.matrix) {
                (*t.matrix)[Below(4)][Below(3)] = Special();
                Note(where + " matrix entry");
            }
            return;
        }
    }

    void Mesh(scenefile::MeshDesc& m) {
        switch (Below(6)) {
        case 0:
            if (!m.vertices.empty()) {
                m.vertices[Below(m.vertices.size())][Below(3)] = Special();
                Note("vertex");
            }
            return;
        case 1:
            if (!m.texVertices.empty()) {
                m.texVertices[Below(m.texVertices.size())][Below(3)] = Special();
                Note("texture vertex");
            }
            return;
        case 2:
            // Either no smoothing at all, or the face count plus 0, 1 or 2: for 12 faces 12, 13 or
            // 14 entries, so one of the three lengths matches. Added entries are 1, kept ones
            // retain their values.
            if (Below(2) == 0)
                m.smoothing.clear();
            else
                m.smoothing.resize(m.faces.size() + Below(3), 1u);
            Note("smoothing");
            return;
        case 3:
            // Texture faces stay, so those present now point at vertices that are gone.
            m.texVertices.clear();
            Note("no texture vertices");
            return;
        case 4:
            if (!m.faces.empty()) {
                // The vertex count is the first index out of range: with 8 vertices the valid ones
                // are 0 to 7 and this writes 8.
                m.faces[Below(m.faces.size())][Below(3)] =
                    static_cast<std::uint32_t>(m.vertices.size());
                Note("face index");
            }
            return;
        default:
            if (!m.texFaces.empty()) {
                m.texFaces.pop_back();
                Note("one texture face less");
            }
            return;
        }
    }

    void Modifiers(scenefile::SceneDesc& desc, scenefile::ObjectDesc& o) {
        // A missing list and an empty one are treated alike: both become a list with one modifier,
        // and the call ends there.
        if (!o.modifiers || o.modifiers->empty()) {
            o.modifiers.emplace();
            scenefile::ModifierDesc other;
            other.classId = scenefile::ClassIdDesc{1, 2};
            o.modifiers->push_back(other);
            Note("a modifier");
            return;
        }
        scenefile::ModifierDesc& m = (*o.modifiers)[Below(o.modifiers->size())];
        // The kind flips while the vertices stay, so a modifier of kind Other can carry Physique
        // vertices.
        if (Below(8) == 0) {
            m.kind = m.kind == scenefile::ModifierDesc::Kind::Physique
                         ? scenefile::ModifierDesc::Kind::Other
                         : scenefile::ModifierDesc::Kind::Physique;
            Note("modifier kind");
            return;
        }
        if (m.vertices.empty())
            return;
        if (Below(10) == 0) {
            m.vertices.pop_back();
            Note("one Physique vertex less");
            return;
        }
        scenefile::PhysiqueVertexDesc& v = m.vertices[Below(m.vertices.size())];
        switch (Below(4)) {
        case 0:
            // Only the kind changes; the rigid node and the blended list remain as they were and
            // may not suit it.
            v.kind = static_cast<scenefile::PhysiqueVertexDesc::Kind>(Below(3));
            Note("Physique vertex kind");
            return;
        case 1:
            v.rigid = scenefile::NodeRef{Below(2) == 0 ? "no such node" : NodeName(desc), -1};
            Note("rigid node");
            return;
        case 2:
            // An empty list first gets one influence of weight 1, so there is a weight to spoil.
            if (v.blended.empty())
                v.blended.emplace_back(scenefile::NodeRef{NodeName(desc), -1}, 1.0);
            v.blended[Below(v.blended.size())].second = Below(2) == 0 ? -1.0 : Special();
            Note("weight");
            return;
        default:
            if (!v.blended.empty()) {
                v.blended[Below(v.blended.size())].first.text =
                    Below(2) == 0 ? "no such node" : NodeName(desc);
                Note("influence node");
            }
            return;
        }
    }

    void Object(scenefile::SceneDesc& desc, scenefile::ObjectDesc& o) {
        switch (Below(6)) {
        case 0:
            // The mesh, parameters and modifiers of the former kind are kept, which gives mixtures
            // of kind and content.
            o.kind = static_cast<scenefile::ObjectDesc::Kind>(Below(6));
            Note("object kind");
            return;
        case 1:
            if (o.classId)
                o.classId.reset();
            else
                o.classId = scenefile::ClassIdDesc{0x1234, 0x5678};
            Note("object class");
            return;
        case 2:
            o.params.size = Special();
            Note("prop size");
            return;
        case 3:
        case 4:
            Mesh(o.mesh);
            return;
        default:
            Modifiers(desc, o);
            return;
        }
    }

    void MutateOnce(scenefile::SceneDesc& desc) {
        // Without nodes nothing changes, not even the range, which belongs to the description. The
        // cases below may therefore rely on `desc.nodes.front()`.
        scenefile::NodeDesc* n = Node(desc);
        if (n == nullptr)
            return;
        // Transforms, keys and objects hold two of the twelve numbers each, so they are drawn
        // twice as often as the other kinds.
        switch (Below(12)) {
        case 0:
        case 1:
            if (!n->transform)
                n->transform.emplace();
            Transform(*n->transform, "transform");
            return;
        case 2:
            if (!n->objectOffset)
                n->objectOffset.emplace();
            Transform(*n->objectOffset, "object offset");
            return;
        case 3:
        case 4:
            if (n->keys.empty()) {
                n->keys.emplace_back();
                Note("a key");
            }
            Transform(n->keys[Below(n->keys.size())].trs, "key");
            return;
        case 5:
            // Needs two keys, since a key is set against the one before it. With times 0, 10, 20
            // and k = 2 the last becomes 10 (equal) or 9 (earlier).
            if (n->keys.size() > 1) {
                const std::size_t k = 1 + Below(n->keys.size() - 1);
                n->keys[k].time = n->keys[k - 1].time - static_cast<int>(Below(2));
                Note("key time");
            }
            return;
        case 6:
        case 7:
            Object(desc, n->object);
            return;
        case 8: {
            // The draw below uses the literal 5, which must follow the number of entries here.
            static const int kColours[] = {-1, 0, 255, 256, std::numeric_limits<int>::min()};
            std::array<int, 3> rgb{{10, 20, 30}};
            rgb[Below(3)] = kColours[Below(5)];
            n->wireColor = rgb;
            Note("wire colour");
            return;
        }
        case 9:
            switch (Below(3)) {
            case 0:
                n->parent = scenefile::NodeRef{"no such node", -1};
                break;
            case 1:
                // The name may be the node's own or that of a descendant, so the parent links can
                // form a loop.
                n->parent = scenefile::NodeRef{NodeName(desc), -1};
                break;
            default:
                n->parent.reset();
                break;
            }
            Note("parent");
            return;
        case 10: {
            // Names that are hard to write as text: empty, with quotes and a line break, with
            // bytes that are not valid UTF-8, and with control characters.
            static const char* const kNames[] = {"", "a \"quoted\"\n name", "\xff\xfe bytes",
                                                 "\xed\xb0\x80", "\x01\x7f"};
            if (Below(2) == 0)
                n->name = NodeName(desc);
            else
                n->name = kNames[Below(5)];
            if (Below(3) == 0)
                n->id = Below(2) == 0 ? std::string() : desc.nodes.front().id + "x";
            Note("name or id");
            return;
        }
        default:
            // For a range of 0 to 100 the end becomes 0 (a single frame) or -1, or else the start
            // becomes 101, one past the end.
            if (Below(2) == 0)
                desc.rangeEnd = desc.rangeStart - static_cast<int>(Below(2));
            else
                desc.rangeStart = desc.rangeEnd + 1;
            Note("range");
            return;
        }
    }

    // Runs on across calls, so a description depends on the seed and on all the draws before it,
    // not on the seed alone.
    std::mt19937_64 rng_;
    std::string done_;
};

} // namespace testsupport
