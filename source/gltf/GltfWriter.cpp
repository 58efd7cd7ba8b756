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
#include "gltf/GltfFix.h"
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
    // S and C each mirror, so their joint effect keeps the matrix a proper rotation, which
    // ToQuaternion needs; applying just one of them would leave a reflection no quaternion can
    // express. The translation is a point, not an axis, so only S touches it: (1, 2, 3) becomes
    // (1, 2, -3).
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
    // Rows and columns are both exchanged, so a rotation stays a rotation; the translation has its
    // y and z swapped, (1, 2, 3) becoming (1, 3, 2). This agrees with what Locals computes for
    // bones: in Inverse(parent) times child the two S factors cancel and C remains on both sides.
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
    // Parents are looked up in world, not in out, so a parent may come before or after its
    // children. A negative parent marks a root, which keeps its placement in the model's space.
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

} // namespace

// Drops the folders and the last extension only, so "moves/run.fast.vak" gives "run.fast". The
// path is taken as UTF-8 and the name is returned as UTF-8, which the JSON text needs.
std::string AnimationNameFromPath(const std::string& path) {
    return std::filesystem::u8path(path).stem().u8string();
}

namespace {

// The glTF binary of a model and its animations, part by part, each part
// adding its nodes and data in the order the file lists them.
class GlbBuilder {
public:
    // The bones hang below their inferred parents, save those that would
    // leave the 32-bit floats there in the rest pose or any frame.
    GlbBuilder(const vgfread::Model& m, const std::vector<NamedAnimation>& animations,
               std::vector<std::string>& n)
        : model(m), notes(n), vertexCount(m.vertices.size()), skinned(!m.bones.empty()),
          parents(vgfpreview::InferParents(m)) {
        DetachOverflowingBones(model, animations, Locals, parents, notes);
    }

    // The mesh: positions, normals, texture coordinates, joints and weights,
    // and the faces; its node. Weights and normals as glTF wants them
    // (MeshFixes), each change a note.
    void AddMesh() {
        std::vector<float> positions, normals, uvs, weights;
        std::vector<std::uint8_t> joints;
        MeshFixes fixes;
        positions.reserve(vertexCount * 3);
        for (const vgfread::Vertex& v : model.vertices) {
            // A skinned vertex's position is in its bones' spaces (C · p); that of
            // a static model or of a vertex on no bone (or with no positive
            // weight) in the model's (S · p).
            const VertexWeights w = fixes.Weights(model, v);
            const bool bound = w.bound;
            if (bound)
                positions.insert(positions.end(), {v.position.x, v.position.z, v.position.y});
            else
                positions.insert(positions.end(), {v.position.x, v.position.y, -v.position.z});
            const std::array<float, 3> n =
                fixes.UnitNormal(bound ? std::array<double, 3>{v.normal.x, v.normal.z, v.normal.y}
                                       : std::array<double, 3>{v.normal.x, v.normal.y,
                                                               -static_cast<double>(v.normal.z)});
            normals.insert(normals.end(), n.begin(), n.end());
            uvs.insert(uvs.end(), {v.u, 1.0f - v.v});
            if (skinned) {
                for (std::size_t s = 0; s < 4; ++s) {
                    const bool filled = w.weight[s] > 0.0f;
                    joints.push_back(filled ? v.boneIndices[s] : 0);
                    weights.push_back(filled ? w.weight[s] : 0.0f);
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
        fixes.Notes(notes);
        const json primitive =
            MeshPrimitive(model, positions, normals, uvs, joints, weights, skinned, buffer);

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
    }

    // The skin of the mesh, with the joint of the vertices on no bone.
    void AddSkin() {
        if (skinned && meshNode >= 0) {
            json jointList = json::array();
            for (std::size_t b = 0; b < model.bones.size(); ++b)
                jointList.push_back(firstBoneNode + static_cast<int>(b));
            const int skeletonRoot =
                JoinSkeletonRoots(nodes, sceneNodes, jointList, parents, firstBoneNode, anyUnbound);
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
        gltfAnimations =
            AnimationsOf(model, animations, Locals, parents, firstBoneNode, buffer, notes);
    }

    // The JSON and the buffer as one binary.
    std::vector<std::uint8_t> Finish() {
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

private:
    const vgfread::Model& model;
    std::vector<std::string>& notes;
    const std::size_t vertexCount;
    const bool skinned;
    std::vector<int> parents;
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

std::vector<std::uint8_t> BuildGlb(const vgfread::Model& model,
                                   const std::vector<NamedAnimation>& animations,
                                   std::vector<std::string>* notesOut) {
    std::vector<std::string> ignored;
    GlbBuilder glb(model, animations, notesOut != nullptr ? *notesOut : ignored);
    glb.AddMesh();
    glb.AddSkeleton();
    glb.AddProps();
    glb.AddSkin();
    glb.AddAnimations(animations);
    return glb.Finish();
}

bool WriteGlb(const vgfread::Model& model, const std::vector<NamedAnimation>& animations,
              const std::string& path, WriteSummary& summary, std::string& error, Form form) {
    std::vector<std::uint8_t> glb;
    try {
        glb = form == Form::Editable ? BuildEditableGlb(model, animations, &summary.notes)
                                     : BuildGlb(model, animations, &summary.notes);
    } catch (const std::length_error& e) {
        error = "cannot write " + path + ": " + e.what();
        return false;
    }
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
