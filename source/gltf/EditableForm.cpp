#include "gltf/EditableForm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "gltf/GlbParts.h"
#include "gltf/GltfFix.h"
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

// A column-major 4x4 matrix of a placement, as glTF stores matrices.
void PushMatrix(std::vector<float>& out, const Placement& p) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            out.push_back(static_cast<float>(p.m[r][c]));
        out.push_back(c == 3 ? 1.0f : 0.0f);
    }
}

// A point as 32-bit floats, each coordinate held within their range; true
// when it had to be.
bool ClampToFloats(V3& x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    bool clamped = false;
    for (double* c : {&x.x, &x.y, &x.z})
        if (!(std::fabs(*c) <= kMax)) {
            *c = std::isnan(*c) ? 0.0 : std::copysign(kMax, *c);
            clamped = true;
        }
    return clamped;
}

// Where a vertex rests in the editable form (the files' axes): where the game
// draws it at rest (`game`), or, where glTF's weights blend otherwise than
// the file's, where they put it; stored as it is when on no bone; within the
// 32-bit floats (`clamped` says when it had to be brought there).
V3 RestPosition(const vgfread::Vertex& v, const VertexWeights& w, const Pose& rest, const V3& game,
                bool& clamped) {
    V3 x = game;
    if (!w.bound) {
        x = {v.position.x, v.position.y, v.position.z};
    } else if (w.changed) {
        const V3 p{v.position.x, v.position.y, v.position.z};
        x = V3{};
        for (std::size_t slot = 0; slot < 4; ++slot)
            if (w.weight[slot] > 0.0f)
                x = x + rest[v.boneIndices[slot]].Apply(p) * static_cast<double>(w.weight[slot]);
    }
    clamped = ClampToFloats(x);
    return x;
}

// The weight of each slot in the editable form's skinning: the file's where
// glTF's blend is the file's (it differs only by float rounding), else glTF's.
std::array<double, 4> BlendWeights(const vgfread::Model& model, const vgfread::Vertex& v,
                                   const VertexWeights& w) {
    std::array<double, 4> out{};
    for (std::size_t s = 0; s < 4; ++s) {
        if (w.changed)
            out[s] = static_cast<double>(w.weight[s]);
        else if (v.boneIndices[s] != vgfread::kNoBone && v.boneIndices[s] < model.bones.size())
            out[s] = static_cast<double>(v.weights[s]);
    }
    return out;
}

// A unit vector along n, (0, 1, 0) when n has no length.
V3 UnitOr(const V3& n) {
    const double length = std::sqrt(Dot(n, n));
    if (!(length > 0.0 && std::isfinite(length)))
        return {0.0, 1.0, 0.0};
    return n * (1.0 / length);
}

} // namespace

std::vector<std::uint8_t> BuildEditableGlb(const vgfread::Model& model,
                                           const std::vector<NamedAnimation>& animations,
                                           std::vector<std::string>* notesOut) {
    std::vector<std::string> ignored;
    std::vector<std::string>& notes = notesOut != nullptr ? *notesOut : ignored;
    Buffer buffer;
    const std::size_t vertexCount = model.vertices.size();
    const bool skinned = !model.bones.empty();
    const Pose rest = vgfpreview::RestPose(model);

    // --- the mesh, where the game draws it at rest ------------------------
    const vgfpreview::SkinnedMesh atRest = vgfpreview::Skin(model, rest);
    std::vector<float> positions, normals, uvs, weights;
    std::vector<std::uint8_t> joints;
    bool anyUnbound = false;
    // Weights and normals as glTF wants them, each change a note, as in the
    // playback form; a vertex with no positive weight stays where it is
    // stored, as one on no bone.
    // Where glTF's weights are not the file's, the rest position and normal
    // are their blend (as glTF draws the vertex at rest) rather than the
    // game's.
    MeshFixes fixes;
    std::size_t clamped = 0;
    positions.reserve(vertexCount * 3);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const vgfread::Vertex& v = model.vertices[i];
        const VertexWeights w = fixes.Weights(model, v);
        const bool bound = w.bound;
        const std::array<float, 3> stored = fixes.UnitNormal({v.normal.x, v.normal.y, v.normal.z});
        bool outOfFloats = false;
        const V3 x = RestPosition(v, w, rest, atRest.positions[i], outOfFloats);
        if (outOfFloats)
            ++clamped;
        V3 n = bound ? atRest.normals[i] : V3{stored[0], stored[1], stored[2]};
        if (bound && w.changed) {
            const V3 m{v.normal.x, v.normal.y, v.normal.z};
            n = V3{};
            for (std::size_t slot = 0; slot < 4; ++slot)
                if (w.weight[slot] > 0.0f)
                    n = n +
                        rest[v.boneIndices[slot]].Rotate(m) * static_cast<double>(w.weight[slot]);
        }
        if (!(Dot(n, n) > 0.0)) {
            // A blend of rotations that cancels: the first bone's turn of the
            // stored normal, which is as good a direction as any.
            for (std::size_t slot = 0; slot < 4; ++slot)
                if (w.weight[slot] > 0.0f) {
                    n = rest[v.boneIndices[slot]].Rotate(V3{stored[0], stored[1], stored[2]});
                    break;
                }
        }
        n = UnitOr(n);
        positions.insert(positions.end(), {static_cast<float>(x.x), static_cast<float>(x.y),
                                           static_cast<float>(-x.z)});
        normals.insert(normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y),
                                       static_cast<float>(-n.z)});
        uvs.insert(uvs.end(), {v.u, 1.0f - v.v});
        if (skinned) {
            for (std::size_t s = 0; s < 4; ++s) {
                const bool filled = w.weight[s] > 0.0f;
                joints.push_back(filled ? v.boneIndices[s] : 0);
                weights.push_back(filled ? w.weight[s] : 0.0f);
            }
            if (!bound) {
                anyUnbound = true;
                joints[joints.size() - 4] = static_cast<std::uint8_t>(model.bones.size());
                weights[weights.size() - 4] = 1.0f;
            }
        }
    }
    fixes.Notes(notes);
    if (clamped > 0)
        notes.push_back(Count(clamped, "vertex rests", "vertices rest") +
                        " beyond the 32-bit floats; glTF's are at their edge");
    const json primitive =
        MeshPrimitive(model, positions, normals, uvs, joints, weights, skinned, buffer);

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
    // Bones whose placement relative to their parent leaves the 32-bit floats
    // hang at the top of the tree, as in the playback form.
    std::vector<int> parents = vgfpreview::InferParents(model);
    DetachOverflowingBones(model, animations, MirroredLocals, parents, notes);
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
        std::vector<float> inverseBinds;
        for (std::size_t b = 0; b < model.bones.size(); ++b) {
            jointList.push_back(firstBoneNode + static_cast<int>(b));
            PushMatrix(inverseBinds, Inverse(Mirror(rest[b])));
        }
        const int skeletonRoot =
            JoinSkeletonRoots(nodes, sceneNodes, jointList, parents, firstBoneNode, anyUnbound);
        if (anyUnbound) // the joint of the vertices on no bone never moves
            PushMatrix(inverseBinds, Placement());
        const int ibm = buffer.AddFloats(inverseBinds, 16, "MAT4", 0, false);
        gltf["skins"] = json::array(
            {{{"inverseBindMatrices", ibm}, {"joints", jointList}, {"skeleton", skeletonRoot}}});
        nodes[static_cast<std::size_t>(meshNode)]["skin"] = 0;
    }

    // --- the animations: each joint's keys as its translation and rotation -
    json gltfAnimations =
        AnimationsOf(model, animations, MirroredLocals, parents, firstBoneNode, buffer, notes);

    const bool noNodes = nodes.empty();
    gltf["nodes"] = std::move(nodes);
    gltf["scenes"] = json::array({{{"nodes", std::move(sceneNodes)}}});
    gltf["scene"] = 0;
    if (!gltfAnimations.empty())
        gltf["animations"] = std::move(gltfAnimations);
    if (noNodes)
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
    // Each vertex's weights and rest position as the editable form writes them.
    std::vector<std::array<double, 4>> blends;
    std::vector<V3> written;
    std::vector<bool> skinned;
    {
        MeshFixes fixes; // its counts are not wanted here
        for (std::size_t i = 0; i < model.vertices.size(); ++i) {
            const vgfread::Vertex& v = model.vertices[i];
            const VertexWeights w = fixes.Weights(model, v);
            bool clamped = false;
            written.push_back(RestPosition(v, w, rest, atRest[i], clamped));
            blends.push_back(BlendWeights(model, v, w));
            skinned.push_back(w.bound);
        }
    }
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
                if (!skinned[i])
                    continue;
                V3 blended;
                for (std::size_t s = 0; s < 4; ++s)
                    if (blends[i][s] != 0.0)
                        blended = blended +
                                  deformation[v.boneIndices[s]].Apply(written[i]) * blends[i][s];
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
