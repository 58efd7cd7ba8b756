#include "gltf/EditableForm.h"

#include <algorithm>
#include <cmath>

#include "gltf/GlbParts.h"
#include "skinning/Pose.h"

namespace vgfgltf {

using namespace detail;

namespace {

using vgfpreview::Pose;
using vgfpreview::V3;

// S · P · S with S = diag(1, 1, -1): the same placement seen in glTF's axes
// (the files' with z mirrored). A rotation stays a rotation.
Placement Mirror(const Placement& p) {
    const double s[3] = {1, 1, -1};
    Placement r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = s[i] * s[j] * p.m[i][j];
        r.m[i][3] = s[i] * p.m[i][3];
    }
    return r;
}

// Each joint's placement relative to its parent joint, in glTF axes.
std::vector<Placement> MirroredLocals(const Pose& world, const std::vector<int>& parents) {
    std::vector<Placement> out(world.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        const Placement mine = Mirror(world[i]);
        out[i] = parents[i] < 0
                     ? mine
                     : vgfpreview::Compose(
                           Inverse(Mirror(world[static_cast<std::size_t>(parents[i])])), mine);
    }
    return out;
}

bool Filled(const vgfread::Model& model, const vgfread::Vertex& v, std::size_t slot) {
    return v.boneIndices[slot] != vgfread::kNoBone && v.boneIndices[slot] < model.bones.size();
}

// A column-major 4x4 matrix of a placement, as glTF stores matrices.
void PushMatrix(std::vector<float>& out, const Placement& p) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            out.push_back(static_cast<float>(p.m[r][c]));
        out.push_back(c == 3 ? 1.0f : 0.0f);
    }
}

} // namespace

std::vector<std::uint8_t> BuildEditableGlb(const vgfread::Model& model,
                                           const std::vector<NamedAnimation>& animations) {
    Buffer buffer;
    const std::size_t vertexCount = model.vertices.size();
    const bool skinned = !model.bones.empty();
    const Pose rest = vgfpreview::RestPose(model);

    // --- the mesh, where the game draws it at rest ------------------------
    const vgfpreview::SkinnedMesh atRest = vgfpreview::Skin(model, rest);
    std::vector<float> positions, normals, uvs, weights;
    std::vector<std::uint8_t> joints;
    bool anyUnbound = false;
    positions.reserve(vertexCount * 3);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const vgfread::Vertex& v = model.vertices[i];
        const V3 x = atRest.positions[i];
        V3 n = atRest.normals[i];
        bool bound = false;
        for (std::size_t slot = 0; slot < 4; ++slot)
            bound = bound || Filled(model, v, slot);
        if (Dot(n, n) == 0.0) {
            // A blend of rotations that cancels: the first bone's turn of the
            // stored normal, which is as good a direction as any.
            n = {v.normal.x, v.normal.y, v.normal.z};
            for (std::size_t slot = 0; slot < 4 && bound; ++slot)
                if (Filled(model, v, slot)) {
                    n = rest[v.boneIndices[slot]].Rotate(n);
                    break;
                }
        }
        positions.insert(positions.end(), {static_cast<float>(x.x), static_cast<float>(x.y),
                                           static_cast<float>(-x.z)});
        normals.insert(normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y),
                                       static_cast<float>(-n.z)});
        uvs.insert(uvs.end(), {v.u, 1.0f - v.v});
        if (skinned) {
            for (std::size_t s = 0; s < 4; ++s) {
                const bool filled = Filled(model, v, s);
                joints.push_back(filled ? v.boneIndices[s] : 0);
                weights.push_back(filled ? v.weights[s] : 0.0f);
            }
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
    gltf["asset"] = {{"version", "2.0"}, {"generator", "vgfexp to-gltf (editable form)"}};
    if (vertexCount > 0 && !model.faces.empty()) {
        gltf["meshes"] =
            json::array({{{"name", "model"}, {"primitives", json::array({primitive})}}});
        nodes.push_back({{"name", "model"}, {"mesh", 0}});
        sceneNodes.push_back(0);
    }
    const int meshNode = nodes.empty() ? -1 : 0;

    // --- the skeleton at rest ---------------------------------------------
    const std::vector<int> parents = vgfpreview::InferParents(model);
    const std::vector<Placement> restLocals = MirroredLocals(rest, parents);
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
        json node = NodeTransform(Mirror(vgfpreview::FromParts(prop.position, prop.rotation)));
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

    if (skinned && meshNode >= 0) {
        json jointList = json::array();
        std::vector<float> inverseBinds;
        for (std::size_t b = 0; b < model.bones.size(); ++b) {
            jointList.push_back(firstBoneNode + static_cast<int>(b));
            PushMatrix(inverseBinds, Inverse(Mirror(rest[b])));
        }
        int skeletonRoot = firstBoneNode;
        if (anyUnbound) {
            // The joint of the vertices on no bone: never moved; a plain node
            // above it and the root bone is the joints' common root.
            const int unbound = static_cast<int>(nodes.size());
            jointList.push_back(unbound);
            PushMatrix(inverseBinds, Placement());
            nodes.push_back({{"name", "vgf_unbound"}, {"extras", {{"vgf_unbound", true}}}});
            skeletonRoot = static_cast<int>(nodes.size());
            nodes.push_back({{"name", "skeleton"}, {"children", {firstBoneNode, unbound}}});
            for (auto& n : sceneNodes)
                if (n == firstBoneNode)
                    n = skeletonRoot;
        }
        const int ibm = buffer.AddFloats(inverseBinds, 16, "MAT4", 0, false);
        gltf["skins"] = json::array(
            {{{"inverseBindMatrices", ibm}, {"joints", jointList}, {"skeleton", skeletonRoot}}});
        nodes[static_cast<std::size_t>(meshNode)]["skin"] = 0;
    }

    // --- the animations: each joint's keys as its translation and rotation -
    json gltfAnimations = json::array();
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
                MirroredLocals(vgfpreview::FramePose(anim, f), parents);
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

    gltf["nodes"] = nodes;
    gltf["scenes"] = json::array({{{"nodes", sceneNodes}}});
    gltf["scene"] = 0;
    if (!gltfAnimations.empty())
        gltf["animations"] = gltfAnimations;
    if (nodes.empty())
        gltf.erase("nodes");
    return PackGlb(gltf, buffer);
}

MotionDifference MeasureEditableMotion(const vgfread::Model& model,
                                       const std::vector<NamedAnimation>& animations) {
    MotionDifference d;
    const Pose rest = vgfpreview::RestPose(model);
    const std::vector<V3> atRest = vgfpreview::Skin(model, rest).positions;
    if (!atRest.empty()) {
        V3 lo = atRest[0], hi = atRest[0];
        for (const V3& p : atRest) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        d.height = hi.y - lo.y;
        if (!(d.height > 0.0))
            d.height = std::max(hi.x - lo.x, hi.z - lo.z);
    }
    std::vector<Placement> inverseRest;
    for (const Placement& p : rest)
        inverseRest.push_back(Inverse(p));
    for (std::size_t a = 0; a < animations.size(); ++a) {
        const vgfread::Animation& anim = animations[a].animation;
        if (anim.boneCount != model.bones.size() || model.bones.empty())
            continue;
        for (std::uint32_t f = 0; f < anim.frameCount; ++f) {
            const Pose keys = vgfpreview::FramePose(anim, f);
            // Linear blend skinning's deformation of each joint: Kᵢ · Mᵢ⁻¹.
            Pose deformation(keys.size());
            for (std::size_t b = 0; b < keys.size(); ++b)
                deformation[b] = vgfpreview::Compose(keys[b], inverseRest[b]);
            const std::vector<V3> game = vgfpreview::Skin(model, keys).positions;
            for (std::size_t i = 0; i < model.vertices.size(); ++i) {
                const vgfread::Vertex& v = model.vertices[i];
                V3 blended;
                bool bound = false;
                for (std::size_t s = 0; s < 4; ++s) {
                    if (!Filled(model, v, s))
                        continue;
                    blended = blended + deformation[v.boneIndices[s]].Apply(atRest[i]) *
                                            static_cast<double>(v.weights[s]);
                    bound = true;
                }
                if (!bound)
                    continue;
                const V3 e = blended - game[i];
                const double distance = std::sqrt(Dot(e, e));
                if (distance > d.worst) {
                    d.worst = distance;
                    d.vertex = i;
                    d.animation = a;
                    d.frame = f;
                }
            }
            ++d.frames;
        }
    }
    return d;
}

} // namespace vgfgltf
