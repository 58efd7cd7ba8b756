#include "gltf/GltfWriter.h"

#include "gltf/EditableForm.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "gltf/GlbParts.h"
#include "output/OutputFile.h"
#include "skinning/Pose.h"

namespace vgfgltf {

namespace {

using namespace detail;

using nlohmann::json;
using vgfpreview::Placement;
using vgfpreview::Pose;

// The axes of a placement in glTF: S · M · C, where S = diag(1, 1, -1) turns
// the files' axes into glTF's (the importer's mapping, undone) and C exchanges
// y and z. The importer turns a glTF top-level node N into the file's
// S · N · C (its top-level conversion acts on the left only, the host's axes
// exchange acts on both sides), so this is what gives the bone back. C acts
// on the right, inside the bone, so a point p in the bone's own space is
// written C · p: S · M · C · (C · p) = S · (M · p).
Placement ToGltfWorld(const Placement& p) {
    Placement r;
    const double s[3] = {1, 1, -1};
    const int column[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = s[i] * p.m[i][column[j]];
        r.m[i][3] = s[i] * p.m[i][3];
    }
    return r;
}

// A placement relative to a parent node inside the file's tree: C · P · C
// (the importer keeps such a node's local transform and the host's axes
// exchange acts on both sides).
Placement ToGltfLocal(const Placement& p) {
    Placement r;
    const int k[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = p.m[k[i]][k[j]];
        r.m[i][3] = p.m[k[i]][3];
    }
    return r;
}

// Each bone's placement relative to its parent, in glTF axes.
std::vector<Placement> Locals(const Pose& world, const std::vector<int>& parents) {
    std::vector<Placement> out(world.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        const Placement mine = ToGltfWorld(world[i]);
        out[i] = parents[i] < 0
                     ? mine
                     : vgfpreview::Compose(
                           Inverse(ToGltfWorld(world[static_cast<std::size_t>(parents[i])])), mine);
    }
    return out;
}

<<<<<<< HEAD
=======
// A name as glTF's UTF-8: the bytes themselves when they are UTF-8 (as the
// exporter writes a scene's names), else each byte as a Latin-1 character
// (as the reader's JSON shows names).
std::string TextOf(const std::string& bytes) {
    std::size_t i = 0;
    bool utf8 = true;
    while (utf8 && i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        utf8 =
            length > 0 && i + length <= bytes.size() && !(length == 2 && c < 0xc2) && !(c > 0xf4);
        for (std::size_t k = 1; utf8 && k < length; ++k)
            utf8 = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        if (utf8 && length == 3) {
            const auto d = static_cast<unsigned char>(bytes[i + 1]);
            utf8 = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0); // overlong, surrogate
        }
        if (utf8 && length == 4) {
            const auto d = static_cast<unsigned char>(bytes[i + 1]);
            utf8 = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
        }
        i += length;
    }
    if (utf8)
        return bytes;
    std::string text;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text += ch;
        } else {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

// "1 vertex has", "2 vertices have".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether every entry of the placement is a finite 32-bit float: glTF holds
// nothing else (an overflow would be written as null).
bool FitsFloats(const Placement& p) {
    constexpr double kMax = std::numeric_limits<float>::max();
    for (const auto& row : p.m)
        for (double v : row)
            if (!(std::fabs(v) <= kMax))
                return false;
    return true;
}

// The bones whose placement relative to their inferred parent leaves the
// 32-bit floats in the rest pose or in any frame (a child thousands of
// floats' ranges away, as no real skeleton has) hang at the top of the tree
// instead, where their placements are the files' own floats.
void DetachOverflowingBones(const vgfread::Model& model,
                            const std::vector<NamedAnimation>& animations,
                            std::vector<int>& parents, std::vector<std::string>& notes) {
    std::vector<bool> detach(parents.size(), false);
    auto check = [&](const Pose& pose) {
        const std::vector<Placement> locals = Locals(pose, parents);
        for (std::size_t b = 0; b < locals.size(); ++b)
            if (parents[b] >= 0 && !FitsFloats(locals[b]))
                detach[b] = true;
    };
    check(vgfpreview::RestPose(model));
    for (const NamedAnimation& named : animations)
        if (named.animation.boneCount == model.bones.size())
            for (std::uint32_t f = 0; f < named.animation.frameCount; ++f)
                check(vgfpreview::FramePose(named.animation, f));
    std::size_t count = 0;
    for (std::size_t b = 0; b < detach.size(); ++b)
        if (detach[b]) {
            parents[b] = -1;
            ++count;
        }
    if (count > 0)
        notes.push_back(Count(count, "bone lies", "bones lie") +
                        " too far from its parent for 32-bit floats: hung at the top of the glTF "
                        "tree");
}

// The times of an animation's frames in seconds: frame × frame length / 4800,
// which glTF wants finite and increasing as 32-bit floats. A frame length
// that gives no such times (0, negative, or so large or small that the floats
// overflow or repeat) is replaced by the exporter's 33 units, and the note
// says so; false when even those repeat (more frames than floats can tell
// apart).
bool FrameTimes(const NamedAnimation& named, std::vector<float>& times,
                std::vector<std::string>& notes) {
    auto fill = [&](double frameLength) {
        times.clear();
        for (std::uint32_t f = 0; f < named.animation.frameCount; ++f) {
            const double t = static_cast<double>(f) * frameLength / vgfread::kHostUnitsPerSecond;
            if (!(std::fabs(t) <= std::numeric_limits<float>::max()))
                return false;
            times.push_back(static_cast<float>(t));
            if (times.size() > 1 && !(times[times.size() - 1] > times[times.size() - 2]))
                return false;
        }
        return true;
    };
    if (fill(named.animation.frameLength))
        return true;
    constexpr double kExportersFrameLength = 33.0;
    if (!fill(kExportersFrameLength))
        return false;
    char length[32];
    std::snprintf(length, sizeof length, "%g", static_cast<double>(named.animation.frameLength));
    notes.push_back("animation " + named.name + ": its frame length " + length +
                    " gives its frames no increasing times; the glTF animation has 33 host units "
                    "a frame");
    return true;
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

>>>>>>> safety-bounds
} // namespace

std::string AnimationNameFromPath(const std::string& path) {
    return std::filesystem::u8path(path).stem().u8string();
}

<<<<<<< HEAD
namespace {

// The glTF binary of a model and its animations, part by part, each part
// adding its nodes and data in the order the file lists them.
class GlbBuilder {
public:
    explicit GlbBuilder(const vgfread::Model& m)
        : model(m), vertexCount(m.vertices.size()), skinned(!m.bones.empty()),
          parents(vgfpreview::InferParents(m)) {}

    // The mesh: positions, normals, texture coordinates, joints and weights,
    // and the faces; its node.
    void AddMesh() {
        std::vector<float> positions, normals, uvs, weights;
        std::vector<std::uint8_t> joints;
        positions.reserve(vertexCount * 3);
        for (const vgfread::Vertex& v : model.vertices) {
            // A skinned vertex's position is in its bones' spaces (C · p); that of
            // a static model or of a vertex on no bone in the model's (S · p).
            bool bound = false;
            for (std::size_t slot = 0; slot < 4; ++slot)
                bound = bound || (v.boneIndices[slot] != vgfread::kNoBone &&
                                  v.boneIndices[slot] < model.bones.size());
            if (bound) {
                positions.insert(positions.end(), {v.position.x, v.position.z, v.position.y});
                normals.insert(normals.end(), {v.normal.x, v.normal.z, v.normal.y});
            } else {
                positions.insert(positions.end(), {v.position.x, v.position.y, -v.position.z});
                normals.insert(normals.end(), {v.normal.x, v.normal.y, -v.normal.z});
            }
            uvs.insert(uvs.end(), {v.u, 1.0f - v.v});
            if (skinned) {
                for (std::size_t s = 0; s < 4; ++s) {
                    const bool filled = v.boneIndices[s] != vgfread::kNoBone &&
                                        v.boneIndices[s] < model.bones.size();
                    joints.push_back(filled ? v.boneIndices[s] : 0);
                    weights.push_back(filled ? v.weights[s] : 0.0f);
                }
                // A vertex on no bone stays where it is: all its weight on the
                // extra joint that never moves.
                if (!bound) {
                    anyUnbound = true;
                    joints[joints.size() - 4] = static_cast<std::uint8_t>(model.bones.size());
                    weights[weights.size() - 4] = 1.0f;
                }
            }
        }
        json attributes = json::object();
        if (vertexCount > 0) {
            attributes["POSITION"] = buffer.AddFloats(positions, 3, "VEC3", kArrayBuffer, true);
            attributes["NORMAL"] = buffer.AddFloats(normals, 3, "VEC3", kArrayBuffer, false);
            attributes["TEXCOORD_0"] = buffer.AddFloats(uvs, 2, "VEC2", kArrayBuffer, false);
            if (skinned) {
                attributes["JOINTS_0"] = buffer.Add(joints.data(), joints.size(), kUnsignedByte,
                                                    vertexCount, "VEC4", kArrayBuffer);
                attributes["WEIGHTS_0"] = buffer.AddFloats(weights, 4, "VEC4", kArrayBuffer, false);
            }
        }
        json primitive = {{"attributes", attributes}, {"mode", 4}};
        if (!model.faces.empty()) {
            const std::size_t count = model.faces.size() * 3;
            if (vertexCount <= 65535) { // 65535 is the restart value glTF forbids for 16 bits
                std::vector<std::uint16_t> indices;
                for (const vgfread::Face& f : model.faces)
                    indices.insert(indices.end(), f.indices.begin(), f.indices.end());
                primitive["indices"] =
                    buffer.Add(indices.data(), indices.size() * 2, kUnsignedShort, count, "SCALAR",
                               kElementArrayBuffer);
            } else {
                std::vector<std::uint32_t> indices;
                for (const vgfread::Face& f : model.faces)
                    for (std::uint16_t i : f.indices)
                        indices.push_back(i);
                primitive["indices"] = buffer.Add(indices.data(), indices.size() * 4, kUnsignedInt,
                                                  count, "SCALAR", kElementArrayBuffer);
            }
        }

        gltf["asset"] = {{"version", "2.0"}, {"generator", "vgfexp to-gltf"}};
        if (vertexCount > 0 && !model.faces.empty()) {
            gltf["meshes"] =
                json::array({{{"name", "model"}, {"primitives", json::array({primitive})}}});
            nodes.push_back({{"name", "model"}, {"mesh", 0}});
            sceneNodes.push_back(0);
        }
        meshNode = nodes.empty() ? -1 : 0;
    }

    // One node per bone, in its rest placement below its inferred parent.
    void AddSkeleton() {
        const Pose rest = vgfpreview::RestPose(model);
        const std::vector<Placement> restLocals = Locals(rest, parents);
        firstBoneNode = static_cast<int>(nodes.size());
        boneChildren.assign(model.bones.size(), json::array());
        for (std::size_t b = 0; b < model.bones.size(); ++b) {
            json node = NodeTransform(restLocals[b]);
            node["name"] = "bone_" + std::to_string(b);
            nodes.push_back(node);
            if (parents[b] < 0)
                sceneNodes.push_back(firstBoneNode + static_cast<int>(b));
            else
                boneChildren[static_cast<std::size_t>(parents[b])].push_back(firstBoneNode +
                                                                             static_cast<int>(b));
        }
    }

    // The prop points, below their bones or at the top.
    void AddProps() {
        for (const vgfread::PropPoint& prop : model.propPoints) {
            const bool onBone = prop.bone != vgfread::kNoBone && prop.bone < model.bones.size();
            const Placement local = vgfpreview::FromParts(prop.position, prop.rotation);
            json node = NodeTransform(onBone ? ToGltfLocal(local) : ToGltfWorld(local));
            node["name"] = prop.name;
            node["extras"] = {{"vgf_prop", true}};
            const int index = static_cast<int>(nodes.size());
            nodes.push_back(node);
            if (onBone)
                boneChildren[prop.bone].push_back(index);
            else
                sceneNodes.push_back(index);
        }
        for (std::size_t b = 0; b < model.bones.size(); ++b)
            if (!boneChildren[b].empty())
                nodes[static_cast<std::size_t>(firstBoneNode) + b]["children"] = boneChildren[b];
    }

    // The skin of the mesh, with the joint of the vertices on no bone.
    void AddSkin() {
        if (skinned && meshNode >= 0) {
            json jointList = json::array();
            for (std::size_t b = 0; b < model.bones.size(); ++b)
                jointList.push_back(firstBoneNode + static_cast<int>(b));
            int skeletonRoot = firstBoneNode;
            if (anyUnbound) {
                // The joint of the vertices on no bone: never moved, marked so
                // that the importer makes neither a bone nor weights of it. glTF
                // wants a common root of all joints: a plain node above it and
                // the root bone.
                const int unbound = static_cast<int>(nodes.size());
                jointList.push_back(unbound);
                nodes.push_back({{"name", "vgf_unbound"}, {"extras", {{"vgf_unbound", true}}}});
                skeletonRoot = static_cast<int>(nodes.size());
                nodes.push_back({{"name", "skeleton"}, {"children", {firstBoneNode, unbound}}});
                for (auto& n : sceneNodes)
                    if (n == firstBoneNode)
                        n = skeletonRoot;
            }
            std::vector<float> identities;
            for (std::size_t b = 0; b < jointList.size(); ++b)
                for (int i = 0; i < 16; ++i)
                    identities.push_back(i % 5 == 0 ? 1.0f : 0.0f);
            const int ibm = buffer.AddFloats(identities, 16, "MAT4", 0, false);
            gltf["skins"] = json::array({{{"inverseBindMatrices", ibm},
                                          {"joints", jointList},
                                          {"skeleton", skeletonRoot}}});
            nodes[static_cast<std::size_t>(meshNode)]["skin"] = 0;
        }
    }

    // One glTF animation per animation of the model's bones.
    void AddAnimations(const std::vector<NamedAnimation>& animations) {
        for (const NamedAnimation& named : animations) {
            const vgfread::Animation& anim = named.animation;
            if (anim.frameCount == 0 || anim.boneCount != model.bones.size() || model.bones.empty())
                continue;
            std::vector<float> times;
            for (std::uint32_t f = 0; f < anim.frameCount; ++f)
                times.push_back(static_cast<float>(static_cast<double>(f) * anim.frameLength /
                                                   vgfread::kHostUnitsPerSecond));
            const int input = buffer.AddFloats(times, 1, "SCALAR", 0, true);
            std::vector<std::vector<float>> translations(model.bones.size()),
                rotations(model.bones.size());
            for (std::uint32_t f = 0; f < anim.frameCount; ++f) {
                const std::vector<Placement> locals =
                    Locals(vgfpreview::FramePose(anim, f), parents);
                for (std::size_t b = 0; b < locals.size(); ++b) {
                    PushTranslation(translations[b], locals[b]);
                    double q[4];
                    ToQuaternion(locals[b], q);
                    std::vector<float>& r = rotations[b];
                    // The shorter way from the frame before, as LINEAR rotations blend.
                    if (r.size() >= 4) {
                        const float* prev = &r[r.size() - 4];
                        if (prev[0] * q[0] + prev[1] * q[1] + prev[2] * q[2] + prev[3] * q[3] < 0.0)
                            for (double& c : q)
                                c = -c;
                    }
                    for (double c : q)
                        r.push_back(static_cast<float>(c));
                }
            }
            json samplers = json::array(), channels = json::array();
            for (std::size_t b = 0; b < model.bones.size(); ++b) {
                const int node = firstBoneNode + static_cast<int>(b);
                const int t = buffer.AddFloats(translations[b], 3, "VEC3", 0, false);
                samplers.push_back({{"input", input}, {"output", t}, {"interpolation", "LINEAR"}});
                channels.push_back({{"sampler", samplers.size() - 1},
                                    {"target", {{"node", node}, {"path", "translation"}}}});
                const int r = buffer.AddFloats(rotations[b], 4, "VEC4", 0, false);
                samplers.push_back({{"input", input}, {"output", r}, {"interpolation", "LINEAR"}});
                channels.push_back({{"sampler", samplers.size() - 1},
                                    {"target", {{"node", node}, {"path", "rotation"}}}});
            }
            gltfAnimations.push_back(
                {{"name", named.name}, {"samplers", samplers}, {"channels", channels}});
        }
    }

    // The JSON and the buffer as one binary.
    std::vector<std::uint8_t> Finish() {
        gltf["nodes"] = nodes;
        gltf["scenes"] = json::array({{{"nodes", sceneNodes}}});
        gltf["scene"] = 0;
        if (!gltfAnimations.empty())
            gltf["animations"] = gltfAnimations;
        if (nodes.empty())
            gltf.erase("nodes");
        return PackGlb(gltf, buffer);
    }

private:
    const vgfread::Model& model;
    const std::size_t vertexCount;
    const bool skinned;
    const std::vector<int> parents;
    Buffer buffer;
    json gltf;
    json nodes = json::array();
    json sceneNodes = json::array();
    json gltfAnimations = json::array();
    bool anyUnbound = false;
    int meshNode = -1;
    int firstBoneNode = 0;
    std::vector<json> boneChildren;
};

} // namespace
=======
std::vector<std::uint8_t> BuildGlb(const vgfread::Model& model,
                                   const std::vector<NamedAnimation>& animations,
                                   std::vector<std::string>* notesOut) {
    std::vector<std::string> ignored;
    std::vector<std::string>& notes = notesOut != nullptr ? *notesOut : ignored;
    Buffer buffer;
    const std::size_t vertexCount = model.vertices.size();
    const bool skinned = !model.bones.empty();

    // --- the mesh ---------------------------------------------------------
    std::vector<float> positions, normals, uvs, weights;
    std::vector<std::uint8_t> joints;
    bool anyUnbound = false;
    std::size_t rescaled = 0, unitNormals = 0, zeroNormals = 0;
    positions.reserve(vertexCount * 3);
    for (const vgfread::Vertex& v : model.vertices) {
        // A skinned vertex's position is in its bones' spaces (C · p); that of
        // a static model or of a vertex on no bone in the model's (S · p).
        // glTF weights are never negative and sum to 1: the slots that count
        // are the filled ones with a positive weight, scaled to sum to 1 when
        // they do not (the game would scale the vertex by their sum). A vertex
        // without one stays where it is stored, as one on no bone.
        // A bone in two slots is one joint in glTF (which forbids a joint
        // twice in a vertex): its weights add up in its first slot.
        std::array<double, 4> slotWeight{};
        double sum = 0.0;
        for (std::size_t slot = 0; slot < 4; ++slot) {
            if (v.boneIndices[slot] == vgfread::kNoBone ||
                v.boneIndices[slot] >= model.bones.size() || !(v.weights[slot] > 0.0f))
                continue;
            std::size_t first = slot;
            for (std::size_t k = 0; k < slot; ++k)
                if (slotWeight[k] > 0.0 && v.boneIndices[k] == v.boneIndices[slot])
                    first = k;
            slotWeight[first] += static_cast<double>(v.weights[slot]);
            sum += static_cast<double>(v.weights[slot]);
        }
        const bool bound = sum > 0.0;
        std::array<float, 4> weight{};
        if (bound) {
            // Floats that sum to 1 as closely as the validator asks (a few
            // units in the last place); the note counts the vertices whose
            // weights the reader warns of.
            if (std::fabs(sum - 1.0) > vgfread::kWeightSumTolerance)
                ++rescaled;
            for (std::size_t slot = 0; slot < 4; ++slot)
                weight[slot] = static_cast<float>(slotWeight[slot] / sum);
        }
        if (bound)
            positions.insert(positions.end(), {v.position.x, v.position.z, v.position.y});
        else
            positions.insert(positions.end(), {v.position.x, v.position.y, -v.position.z});
        // glTF's normals are of unit length: scaled to it where they are not
        // (within a millionth), and (0, 1, 0) where they have no length.
        std::array<double, 3> n =
            bound ? std::array<double, 3>{v.normal.x, v.normal.z, v.normal.y}
                  : std::array<double, 3>{v.normal.x, v.normal.y, -static_cast<double>(v.normal.z)};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(std::fabs(length - 1.0) <= 1e-6)) {
            if (length > 0.0 && std::isfinite(length)) {
                if (std::fabs(length - 1.0) > vgfread::kUnitTolerance)
                    ++unitNormals;
                for (double& c : n)
                    c /= length;
            } else {
                ++zeroNormals;
                n = {0.0, 1.0, 0.0};
            }
        }
        normals.insert(normals.end(), {static_cast<float>(n[0]), static_cast<float>(n[1]),
                                       static_cast<float>(n[2])});
        uvs.insert(uvs.end(), {v.u, 1.0f - v.v});
        if (skinned) {
            for (std::size_t s = 0; s < 4; ++s) {
                const bool filled = weight[s] > 0.0f;
                joints.push_back(filled ? v.boneIndices[s] : 0);
                weights.push_back(filled ? weight[s] : 0.0f);
            }
            // A vertex on no bone stays where it is: all its weight on the
            // extra joint that never moves.
            if (!bound) {
                anyUnbound = true;
                joints[joints.size() - 4] = static_cast<std::uint8_t>(model.bones.size());
                weights[weights.size() - 4] = 1.0f;
            }
        }
    }
    if (rescaled > 0)
        notes.push_back(Count(rescaled, "vertex has", "vertices have") +
                        " weights that do not sum to 1; glTF's are scaled to sum to 1");
    if (unitNormals > 0)
        notes.push_back(Count(unitNormals, "vertex has a normal", "vertices have normals") +
                        " not of unit length; glTF's are scaled to it");
    if (zeroNormals > 0)
        notes.push_back(Count(zeroNormals, "vertex has a normal", "vertices have normals") +
                        " of no length; glTF's are (0, 1, 0)");
    json attributes = json::object();
    if (vertexCount > 0) {
        attributes["POSITION"] = buffer.AddFloats(positions, 3, "VEC3", kArrayBuffer, true);
        attributes["NORMAL"] = buffer.AddFloats(normals, 3, "VEC3", kArrayBuffer, false);
        attributes["TEXCOORD_0"] = buffer.AddFloats(uvs, 2, "VEC2", kArrayBuffer, false);
        if (skinned) {
            attributes["JOINTS_0"] = buffer.Add(joints.data(), joints.size(), kUnsignedByte,
                                                vertexCount, "VEC4", kArrayBuffer);
            attributes["WEIGHTS_0"] = buffer.AddFloats(weights, 4, "VEC4", kArrayBuffer, false);
        }
    }
    json primitive = {{"attributes", attributes}, {"mode", 4}};
    if (!model.faces.empty()) {
        const std::size_t count = model.faces.size() * 3;
        if (vertexCount <= 65535) { // 65535 is the restart value glTF forbids for 16 bits
            std::vector<std::uint16_t> indices;
            for (const vgfread::Face& f : model.faces)
                indices.insert(indices.end(), f.indices.begin(), f.indices.end());
            primitive["indices"] = buffer.Add(indices.data(), indices.size() * 2, kUnsignedShort,
                                              count, "SCALAR", kElementArrayBuffer);
        } else {
            std::vector<std::uint32_t> indices;
            for (const vgfread::Face& f : model.faces)
                for (std::uint16_t i : f.indices)
                    indices.push_back(i);
            primitive["indices"] = buffer.Add(indices.data(), indices.size() * 4, kUnsignedInt,
                                              count, "SCALAR", kElementArrayBuffer);
        }
    }

    json nodes = json::array();
    json sceneNodes = json::array();
    json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "vgfexp to-gltf"}};
    if (vertexCount > 0 && !model.faces.empty()) {
        gltf["meshes"] =
            json::array({{{"name", "model"}, {"primitives", json::array({primitive})}}});
        json meshNode = {{"name", "model"}, {"mesh", 0}};
        nodes.push_back(meshNode);
        sceneNodes.push_back(0);
    }
    const int meshNode = nodes.empty() ? -1 : 0;

    // --- the skeleton -----------------------------------------------------
    const Pose rest = vgfpreview::RestPose(model);
    std::vector<int> parents = vgfpreview::InferParents(model);
    DetachOverflowingBones(model, animations, parents, notes);
    const std::vector<Placement> restLocals = Locals(rest, parents);
    const int firstBoneNode = static_cast<int>(nodes.size());
    std::vector<json> boneChildren(model.bones.size(), json::array());
    for (std::size_t b = 0; b < model.bones.size(); ++b) {
        json node = NodeTransform(restLocals[b]);
        node["name"] = "bone_" + std::to_string(b);
        nodes.push_back(node);
        if (parents[b] < 0)
            sceneNodes.push_back(firstBoneNode + static_cast<int>(b));
        else
            boneChildren[static_cast<std::size_t>(parents[b])].push_back(firstBoneNode +
                                                                         static_cast<int>(b));
    }
    // --- the prop points --------------------------------------------------
    for (const vgfread::PropPoint& prop : model.propPoints) {
        const bool onBone = prop.bone != vgfread::kNoBone && prop.bone < model.bones.size();
        const Placement local = vgfpreview::FromParts(prop.position, prop.rotation);
        json node = NodeTransform(onBone ? ToGltfLocal(local) : ToGltfWorld(local));
        node["name"] = TextOf(prop.name);
        node["extras"] = {{"vgf_prop", true}};
        const int index = static_cast<int>(nodes.size());
        nodes.push_back(node);
        if (onBone)
            boneChildren[prop.bone].push_back(index);
        else
            sceneNodes.push_back(index);
    }
    for (std::size_t b = 0; b < model.bones.size(); ++b)
        if (!boneChildren[b].empty())
            nodes[static_cast<std::size_t>(firstBoneNode) + b]["children"] = boneChildren[b];

    if (skinned && meshNode >= 0) {
        json jointList = json::array();
        for (std::size_t b = 0; b < model.bones.size(); ++b)
            jointList.push_back(firstBoneNode + static_cast<int>(b));
        int skeletonRoot = firstBoneNode;
        // The bones at the top of the tree: the root bone, and those hung
        // there for floats' sake.
        json tops = json::array();
        for (std::size_t b = 0; b < model.bones.size(); ++b)
            if (parents[b] < 0)
                tops.push_back(firstBoneNode + static_cast<int>(b));
        if (anyUnbound || tops.size() > 1) {
            // glTF wants a common root of all joints: a plain node above the
            // top bones and the joint of the vertices on no bone (never
            // moved, marked so that the importer makes neither a bone nor
            // weights of it).
            if (anyUnbound) {
                const int unbound = static_cast<int>(nodes.size());
                jointList.push_back(unbound);
                tops.push_back(unbound);
                nodes.push_back({{"name", "vgf_unbound"}, {"extras", {{"vgf_unbound", true}}}});
            }
            skeletonRoot = static_cast<int>(nodes.size());
            nodes.push_back({{"name", "skeleton"}, {"children", tops}});
            json roots = json::array();
            for (const auto& n : sceneNodes) {
                const bool top = std::find(tops.begin(), tops.end(), n) != tops.end();
                if (!top)
                    roots.push_back(n);
                else if (n == firstBoneNode)
                    roots.push_back(skeletonRoot);
            }
            sceneNodes = roots;
        }
        std::vector<float> identities;
        for (std::size_t b = 0; b < jointList.size(); ++b)
            for (int i = 0; i < 16; ++i)
                identities.push_back(i % 5 == 0 ? 1.0f : 0.0f);
        const int ibm = buffer.AddFloats(identities, 16, "MAT4", 0, false);
        gltf["skins"] = json::array(
            {{{"inverseBindMatrices", ibm}, {"joints", jointList}, {"skeleton", skeletonRoot}}});
        nodes[static_cast<std::size_t>(meshNode)]["skin"] = 0;
    }

    // --- the animations ---------------------------------------------------
    json gltfAnimations = json::array();
    for (const NamedAnimation& named : animations) {
        const vgfread::Animation& anim = named.animation;
        if (anim.frameCount == 0 || anim.boneCount != model.bones.size() || model.bones.empty())
            continue;
        std::vector<float> times;
        if (!FrameTimes(named, times, notes))
            throw std::length_error("animation " + named.name + " has " +
                                    std::to_string(anim.frameCount) +
                                    " frames, more than glTF's 32-bit times can tell apart");
        const int input = buffer.AddFloats(times, 1, "SCALAR", 0, true);
        std::vector<std::vector<float>> translations(model.bones.size()),
            rotations(model.bones.size());
        for (std::uint32_t f = 0; f < anim.frameCount; ++f) {
            const std::vector<Placement> locals = Locals(vgfpreview::FramePose(anim, f), parents);
            for (std::size_t b = 0; b < locals.size(); ++b) {
                PushTranslation(translations[b], locals[b]);
                double q[4];
                ToQuaternion(locals[b], q);
                std::vector<float>& r = rotations[b];
                // The shorter way from the frame before, as LINEAR rotations blend.
                if (r.size() >= 4) {
                    const float* prev = &r[r.size() - 4];
                    if (prev[0] * q[0] + prev[1] * q[1] + prev[2] * q[2] + prev[3] * q[3] < 0.0)
                        for (double& c : q)
                            c = -c;
                }
                for (double c : q)
                    r.push_back(static_cast<float>(c));
            }
        }
        json samplers = json::array(), channels = json::array();
        for (std::size_t b = 0; b < model.bones.size(); ++b) {
            const int node = firstBoneNode + static_cast<int>(b);
            const int t = buffer.AddFloats(translations[b], 3, "VEC3", 0, false);
            samplers.push_back({{"input", input}, {"output", t}, {"interpolation", "LINEAR"}});
            channels.push_back({{"sampler", samplers.size() - 1},
                                {"target", {{"node", node}, {"path", "translation"}}}});
            const int r = buffer.AddFloats(rotations[b], 4, "VEC4", 0, false);
            samplers.push_back({{"input", input}, {"output", r}, {"interpolation", "LINEAR"}});
            channels.push_back({{"sampler", samplers.size() - 1},
                                {"target", {{"node", node}, {"path", "rotation"}}}});
        }
        // Moved, not copied: a skeleton of many bones makes large arrays.
        json animation = json::object();
        animation["name"] = TextOf(named.name);
        animation["samplers"] = std::move(samplers);
        animation["channels"] = std::move(channels);
        gltfAnimations.push_back(std::move(animation));
    }

    const bool noNodes = nodes.empty();
    gltf["nodes"] = std::move(nodes);
    gltf["scenes"] = json::array({{{"nodes", sceneNodes}}});
    gltf["scene"] = 0;
    if (!gltfAnimations.empty())
        gltf["animations"] = std::move(gltfAnimations);
    if (!buffer.accessors.empty()) {
        while (buffer.bytes.size() % 4 != 0)
            buffer.bytes.push_back(0);
        gltf["buffers"] = json::array({{{"byteLength", buffer.bytes.size()}}});
        gltf["bufferViews"] = std::move(buffer.bufferViews);
        gltf["accessors"] = std::move(buffer.accessors);
    }
    if (noNodes)
        gltf.erase("nodes");
>>>>>>> safety-bounds

std::vector<std::uint8_t> BuildGlb(const vgfread::Model& model,
                                   const std::vector<NamedAnimation>& animations) {
    GlbBuilder glb(model);
    glb.AddMesh();
    glb.AddSkeleton();
    glb.AddProps();
    glb.AddSkin();
    glb.AddAnimations(animations);
    return glb.Finish();
}

bool WriteGlb(const vgfread::Model& model, const std::vector<NamedAnimation>& animations,
<<<<<<< HEAD
              const std::string& path, WriteSummary& summary, std::string& error, Form form) {
    const std::vector<std::uint8_t> glb =
        form == Form::Editable ? BuildEditableGlb(model, animations) : BuildGlb(model, animations);
=======
              const std::string& path, WriteSummary& summary, std::string& error) {
    std::vector<std::uint8_t> glb;
    try {
        glb = BuildGlb(model, animations, &summary.notes);
    } catch (const std::length_error& e) {
        error = "cannot write " + path + ": " + e.what();
        return false;
    }
>>>>>>> safety-bounds
    if (glb.size() > std::numeric_limits<std::uint32_t>::max()) {
        error = "cannot write " + path + ": the model is larger than a .glb file can hold";
        return false;
    }
    std::string reason;
    if (!vgfplatform::WriteOutputFile(path, glb.data(), glb.size(), reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    summary.bytes = glb.size();
    return true;
}

} // namespace vgfgltf
