/*
 * Turns whatever values a model holds into data that glTF accepts, leaving a line in the notes for
 * most changes it makes. Vertex weights and normals are repaired one vertex at a time while
 * counters build up, so the notes for them are taken after the last vertex. The list of bone
 * parents is settled first, by detaching bones, because the animation tracks and the joining of
 * the skeleton's roots both read it. Vertex data, indices and animation keys go into one shared
 * buffer, and the JSON built here refers to them by the numbers that buffer returns.
 */
#include "gltf/GltfFix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "read/detail/Text.h"

namespace vgfgltf::detail {

// Walks the bytes one encoded character at a time and stops at the first fault. A single bad byte
// sends the whole string through Latin-1, so a name is never converted in part.
std::string TextOf(const std::string& bytes) {
    std::size_t i = 0;
    bool utf8 = true;
    while (utf8 && i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x85 matches no case and gets 0, which fails below.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        // The length is held against the end of the string here, before the code below reads the
        // following bytes. Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those
        // above 0xF4 lie past U+10FFFF.
        utf8 =
            length > 0 && i + length <= bytes.size() && !(length == 2 && c < 0xc2) && !(c > 0xf4);
        for (std::size_t k = 1; utf8 && k < length; ++k)
            utf8 = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        if (utf8 && length == 3) {
            const auto d = static_cast<unsigned char>(bytes[i + 1]);
            utf8 = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0); // overlong, surrogate
        }
        // After 0xF0 a second byte below 0x90 is an overlong form of a character under U+10000;
        // after 0xF4 one from 0x90 on passes U+10FFFF.
        if (utf8 && length == 4) {
            const auto d = static_cast<unsigned char>(bytes[i + 1]);
            utf8 = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
        }
        i += length;
    }
    return utf8 ? bytes : vgfread::detail::Latin1ToUtf8(bytes);
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool FitsFloats(const Placement& p) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Written as a negated <= so that NaN, which fails every comparison, is refused along with
    // infinities and values that are too large.
    for (const auto& row : p.m)
        for (double v : row)
            if (!(std::fabs(v) <= kMax))
                return false;
    return true;
}

// Works in two passes: the first gathers the usable weights per bone in double, the second looks
// for weights that had to be dropped. The scaling comes last, when the full sum is known.
VertexWeights MeshFixes::Weights(const vgfread::Model& model, const vgfread::Vertex& v) {
    std::array<double, 4> slotWeight{};
    double sum = 0.0;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        // The negated test skips NaN as well as zero and negative weights, so the sum is built
        // from positive weights only.
        if (v.boneIndices[slot] == vgfread::kNoBone || v.boneIndices[slot] >= model.bones.size() ||
            !(v.weights[slot] > 0.0f))
            continue;
        // Looks for an earlier slot that already carries this bone. Bones 3, 5, 3 with weights
        // 0.25, 0.5, 0.25 become 0.5, 0.5, 0: the third slot stays empty and the sum is still 1.
        std::size_t first = slot;
        for (std::size_t k = 0; k < slot; ++k)
            if (slotWeight[k] > 0.0 && v.boneIndices[k] == v.boneIndices[slot])
                first = k;
        slotWeight[first] += static_cast<double>(v.weights[slot]);
        sum += static_cast<double>(v.weights[slot]);
    }
    VertexWeights out;
    // A dropped weight of exactly 0 changes nothing in the blend, so only negative or NaN weights
    // on an existing bone count as a change.
    for (std::size_t slot = 0; slot < 4; ++slot)
        if (v.boneIndices[slot] != vgfread::kNoBone && v.boneIndices[slot] < model.bones.size() &&
            !(v.weights[slot] >= 0.0f))
            out.changed = true;
    out.bound = sum > 0.0;
    if (out.bound) {
        // Floats that sum to 1 as closely as the validator asks (a few units
        // in the last place); the note counts the vertices whose weights the
        // reader warns of.
        if (std::fabs(sum - 1.0) > vgfread::kWeightSumTolerance) {
            ++rescaled_;
            out.changed = true;
        }
        // Every bound vertex is divided, even one within the tolerance and so not counted.
        // Dividing in double leaves just the final rounding to float.
        for (std::size_t slot = 0; slot < 4; ++slot)
            out.weight[slot] = static_cast<float>(slotWeight[slot] / sum);
    }
    return out;
}

std::array<float, 3> MeshFixes::UnitNormal(std::array<double, 3> n) {
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated test lets a NaN length in too. Normals already within a millionth pass through
    // untouched.
    if (!(std::fabs(length - 1.0) <= 1e-6)) {
        if (length > 0.0 && std::isfinite(length)) {
            // Two limits apply: the normal is scaled from a millionth off, but counted for the
            // notes only beyond the reader's own tolerance. For example (0, 3, 4) has length 5 and
            // becomes (0, 0.6, 0.8).
            if (std::fabs(length - 1.0) > vgfread::kUnitTolerance)
                ++unitNormals_;
            for (double& c : n)
                c /= length;
        } else {
            // Reached for a length of zero, NaN or infinity, none of which can be divided by.
            ++zeroNormals_;
            n = {0.0, 1.0, 0.0};
        }
    }
    return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

void MeshFixes::Notes(std::vector<std::string>& notes) const {
    if (rescaled_ > 0)
        notes.push_back(Count(rescaled_, "vertex has", "vertices have") +
                        " weights that do not sum to 1; glTF's are scaled to sum to 1");
    if (unitNormals_ > 0)
        notes.push_back(Count(unitNormals_, "vertex has a normal", "vertices have normals") +
                        " not of unit length; glTF's are scaled to it");
    if (zeroNormals_ > 0)
        notes.push_back(Count(zeroNormals_, "vertex has a normal", "vertices have normals") +
                        " of no length; glTF's are (0, 1, 0)");
}

void DetachOverflowingBones(const vgfread::Model& model,
                            const std::vector<NamedAnimation>& animations, const LocalsOf& locals,
                            std::vector<int>& parents, std::vector<std::string>& notes) {
    // Bones are only marked while the poses are checked. The parents stay as they were until the
    // end, so every pose is measured against the same tree.
    std::vector<bool> detach(parents.size(), false);
    auto check = [&](const vgfpreview::Pose& pose) {
        const std::vector<Placement> local = locals(pose, parents);
        for (std::size_t b = 0; b < local.size(); ++b)
            if (parents[b] >= 0 && !FitsFloats(local[b]))
                detach[b] = true;
    };
    check(vgfpreview::RestPose(model));
    // Animations of another bone count are passed over, as AnimationsOf leaves them out too, and
    // their poses would not match the parents list.
    for (const NamedAnimation& named : animations)
        if (named.animation.boneCount == model.bones.size())
            for (std::uint32_t f = 0; f < named.animation.frameCount; ++f)
                check(vgfpreview::FramePose(named.animation, f));
    std::size_t count = 0;
    for (std::size_t b = 0; b < detach.size(); ++b)
        if (detach[b]) {
            // With parent -1 the bone's local placement becomes its world placement. Its own
            // children keep it as their parent.
            parents[b] = -1;
            ++count;
        }
    if (count > 0)
        notes.push_back(Count(count, "bone lies", "bones lie") +
                        " too far from its parent for 32-bit floats: hung at the top of the glTF "
                        "tree");
}

json MeshPrimitive(const vgfread::Model& model, const std::vector<float>& positions,
                   const std::vector<float>& normals, const std::vector<float>& uvs,
                   const std::vector<std::uint8_t>& joints, const std::vector<float>& weights,
                   bool skinned, Buffer& buffer) {
    const std::size_t vertexCount = model.vertices.size();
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
    // Mode 4 is glTF's number for triangles.
    json primitive = {{"attributes", attributes}, {"mode", 4}};
    if (!model.faces.empty()) {
        const std::size_t count = model.faces.size() * 3;
        // With 65535 vertices the highest index is 65534, which still fits; one vertex more would
        // need 65535 itself.
        if (vertexCount <= 65535) { // 65535 is the restart value glTF forbids for 16 bits
            std::vector<std::uint16_t> indices;
            for (const vgfread::Face& f : model.faces)
                indices.insert(indices.end(), f.indices.begin(), f.indices.end());
            primitive["indices"] = buffer.Add(indices.data(), indices.size() * 2, kUnsignedShort,
                                              count, "SCALAR", kElementArrayBuffer);
        } else {
            // The faces hold 16-bit indices, so each is widened on its own.
            std::vector<std::uint32_t> indices;
            for (const vgfread::Face& f : model.faces)
                for (std::uint16_t i : f.indices)
                    indices.push_back(i);
            primitive["indices"] = buffer.Add(indices.data(), indices.size() * 4, kUnsignedInt,
                                              count, "SCALAR", kElementArrayBuffer);
        }
    }
    return primitive;
}

json AnimationsOf(const vgfread::Model& model, const std::vector<NamedAnimation>& animations,
                  const LocalsOf& localsOf, const std::vector<int>& parents, int firstBoneNode,
                  Buffer& buffer, std::vector<std::string>& notes) {
    json gltfAnimations = json::array();
    for (const NamedAnimation& named : animations) {
        const vgfread::Animation& anim = named.animation;
        if (anim.frameCount == 0 || anim.boneCount != model.bones.size() || model.bones.empty())
            continue;
        const std::vector<float> times = FrameTimes(named, notes);
        // One accessor of times serves every sampler of this animation.
        const int input = buffer.AddFloats(times, 1, "SCALAR", 0, true);
        // Poses come frame by frame but glTF wants one track per bone, so the keys are collected
        // per bone first and written out after the last frame.
        std::vector<std::vector<float>> translations(model.bones.size()),
            rotations(model.bones.size());
        for (std::uint32_t f = 0; f < anim.frameCount; ++f) {
            const std::vector<Placement> locals = localsOf(vgfpreview::FramePose(anim, f), parents);
            for (std::size_t b = 0; b < locals.size(); ++b) {
                PushTranslation(translations[b], locals[b]);
                double q[4];
                ToQuaternion(locals[b], q);
                std::vector<float>& r = rotations[b];
                // The shorter way from the frame before, as LINEAR rotations blend.
                if (r.size() >= 4) {
                    const float* prev = &r[r.size() - 4];
                    // q and -q are the same rotation, and a negative dot product means the blend
                    // would go the long way round. The comparison is with the key as stored,
                    // perhaps itself negated, so the choice carries on from frame to frame: after
                    // (0, 0, 0, 1), a key (0, 0, 0, -1) is flipped back.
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
            // Relies on the bones being consecutive nodes in bone order, as AddSkeleton adds them.
            const int node = firstBoneNode + static_cast<int>(b);
            const int t = buffer.AddFloats(translations[b], 3, "VEC3", 0, false);
            samplers.push_back({{"input", input}, {"output", t}, {"interpolation", "LINEAR"}});
            // The index of the sampler just added: bone b has 2b for translation and 2b + 1 for
            // rotation.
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
    return gltfAnimations;
}

std::vector<float> FrameTimes(const NamedAnimation& named, std::vector<std::string>& notes) {
    std::vector<float> times;
    // Starts from an empty list, so a failed first try leaves nothing behind for the second.
    // Returns false at the first time that cannot be used.
    auto fill = [&](double frameLength) {
        times.clear();
        for (std::uint32_t f = 0; f < named.animation.frameCount; ++f) {
            // At 33 units a frame, frame 2 is at 2 * 33 / 4800 = 0.01375 seconds.
            const double t = static_cast<double>(f) * frameLength / vgfread::kHostUnitsPerSecond;
            if (!(std::fabs(t) <= std::numeric_limits<float>::max()))
                return false;
            times.push_back(static_cast<float>(t));
            // Compares the times after rounding to float, where two different doubles can become
            // equal.
            if (times.size() > 1 && !(times[times.size() - 1] > times[times.size() - 2]))
                return false;
        }
        return true;
    };
    // A single frame has no earlier time to exceed, so it keeps even a frame length of 0.
    if (fill(named.animation.frameLength))
        return times;
    constexpr double kExportersFrameLength = 33.0;
    // WriteGlb catches this exception and reports it as its error.
    if (!fill(kExportersFrameLength))
        throw std::length_error("animation " + named.name + " has " +
                                std::to_string(named.animation.frameCount) +
                                " frames, more than glTF's 32-bit times can tell apart");
    char length[32];
    std::snprintf(length, sizeof length, "%g", static_cast<double>(named.animation.frameLength));
    notes.push_back("animation " + named.name + ": its frame length " + length +
                    " gives its frames no increasing times; the glTF animation has 33 host units "
                    "a frame");
    return times;
}

int JoinSkeletonRoots(json& nodes, json& sceneNodes, json& joints, const std::vector<int>& parents,
                      int firstBoneNode, bool anyUnbound) {
    json tops = json::array();
    // Takes the parents as they stand after detaching, so a detached bone counts as a top.
    for (std::size_t b = 0; b < parents.size(); ++b)
        if (parents[b] < 0)
            tops.push_back(firstBoneNode + static_cast<int>(b));
    if (!anyUnbound && tops.size() <= 1)
        return firstBoneNode;
    if (anyUnbound) {
        // A node's index is the size of the list before it is added. The joint goes last in the
        // joints, at the index equal to the bone count, which is what AddMesh wrote for unbound
        // vertices.
        const int unbound = static_cast<int>(nodes.size());
        joints.push_back(unbound);
        tops.push_back(unbound);
        nodes.push_back({{"name", "vgf_unbound"}, {"extras", {{"vgf_unbound", true}}}});
    }
    const int skeletonRoot = static_cast<int>(nodes.size());
    nodes.push_back({{"name", "skeleton"}, {"children", tops}});
    json roots = json::array();
    // A node with a parent may not be listed in the scene as well, so the top bones leave it and
    // the new root takes the first bone's place. With bones 1 to 3, tops 1 and 3 and an unbound
    // joint, nodes 4 and 5 are added and the scene [0, 1, 3] becomes [0, 5]. Other entries, such
    // as the mesh and props on no bone, keep their order.
    for (const auto& n : sceneNodes) {
        const bool top = std::find(tops.begin(), tops.end(), n) != tops.end();
        if (!top)
            roots.push_back(n);
        else if (n == firstBoneNode)
            roots.push_back(skeletonRoot);
    }
    sceneNodes = std::move(roots);
    return skeletonRoot;
}

} // namespace vgfgltf::detail
