#include "GameImport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>

#include "Host.h"
#include "Outputs.h"
#include "Summary.h"
#include "ViewCommands.h"
#include "import/Smoothing.h"
#include "skinning/Pose.h"

namespace vgfexpcli {

namespace {

// Corners of one host vertex in one smoothing group hold the very same
// stored normal, so the smooth regions are found with (almost) no tolerance:
// neighbouring groups whose normals happen to lie within a degree stay apart.
constexpr double kSmoothingToleranceDegrees = 1e-4;

scenefile::Vec3 HostPoint(const vgfpreview::V3& p) {
    return {p.x, p.z, p.y}; // file axes are the host's with y and z exchanged
}

// The rotation of a file quaternion in the host's axes, in the usual
// convention the scene file reads: y and z exchanged is a mirror, which
// turns the other way round, so (x, y, z, w) becomes (-x, -z, -y, w).
scenefile::RotationDesc HostRotation(const vgfread::Quat& q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(length > 0.0))
        return scenefile::RotationDesc::Quat(0.0, 0.0, 0.0, 1.0);
    return scenefile::RotationDesc::Quat(-x / length, -z / length, -y / length, w / length);
}

scenefile::TransformDesc HostTransform(const vgfread::Transform& t) {
    scenefile::TransformDesc d;
    d.position = scenefile::Vec3{t.translation.x, t.translation.z, t.translation.y};
    d.rotation = HostRotation(t.rotation);
    return d;
}

std::string BoneName(std::size_t b) {
    return "bone_" + std::to_string(b);
}

std::string BoneId(std::size_t b) {
    return "b" + std::to_string(b);
}

// The key of a file vertex that can share a host vertex: its stored bits of
// position and the slots with their weights.
using VertexKey = std::array<std::uint32_t, 11>;

VertexKey KeyOf(const vgfread::Vertex& v) {
    VertexKey k{};
    std::memcpy(&k[0], &v.position, sizeof(float) * 3);
    std::memcpy(&k[3], v.weights.data(), sizeof(float) * 4);
    for (int s = 0; s < 4; ++s)
        k[7 + static_cast<std::size_t>(s)] = v.boneIndices[static_cast<std::size_t>(s)];
    return k;
}

// The Physique entry of a file vertex: rigid for one filled slot, blended
// otherwise with the slots listed last first (the exporter puts the later of
// two equal weights first, which gives the file's slot order back).
scenefile::PhysiqueVertexDesc PhysiqueOf(const vgfread::Vertex& v, std::size_t boneCount) {
    scenefile::PhysiqueVertexDesc d;
    std::vector<std::pair<std::size_t, double>> slots;
    bool onNoBone = false;
    for (std::size_t s = 0; s < 4; ++s) {
        const std::uint8_t b = v.boneIndices[s];
        if (b == vgfread::kNoBone) {
            onNoBone = onNoBone || (s == 0 && v.weights[s] > 0.0f);
            continue;
        }
        if (b < boneCount && v.weights[s] > 0.0f)
            slots.emplace_back(b, v.weights[s]);
    }
    if (slots.empty()) {
        if (onNoBone) // bound to a node that is no bone of the skeleton
            d.kind = scenefile::PhysiqueVertexDesc::Kind::Rigid;
        return d;
    }
    if (slots.size() == 1) {
        d.kind = scenefile::PhysiqueVertexDesc::Kind::Rigid;
        d.rigid = scenefile::NodeRef{BoneId(slots[0].first), -1};
        return d;
    }
    d.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
        d.blended.emplace_back(scenefile::NodeRef{BoneId(it->first), -1}, it->second);
    return d;
}

vgfimport::Vec3d Unit(const vgfread::Vec3& n) {
    return vgfimport::Normalized(vgfimport::Vec3d{n.x, n.y, n.z});
}

} // namespace

bool IsGameModelPath(const std::string& path) {
    std::string ext = std::filesystem::u8path(path).extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".vgf";
}

scenefile::SceneDesc DescribeGameFiles(const vgfread::Model& model,
                                       const vgfread::Animation* animation) {
    scenefile::SceneDesc scene;
    const std::size_t boneCount = model.bones.size();
    const vgfpreview::Pose rest = vgfpreview::RestPose(model);
    const std::vector<int> parents = vgfpreview::InferParents(model);

    // The bones, each in world space: the rest at time 0, then every frame.
    for (std::size_t b = 0; b < boneCount; ++b) {
        scenefile::NodeDesc node;
        node.id = BoneId(b);
        node.name = BoneName(b);
        if (parents[b] >= 0)
            node.parent = scenefile::NodeRef{BoneId(static_cast<std::size_t>(parents[b])), -1};
        node.space = scene::Space::World;
        node.controller =
            scenefile::ControllerDesc{b == 0 ? scenefile::ControllerDesc::Kind::BipedBody
                                             : scenefile::ControllerDesc::Kind::BipedSlave,
                                      {}};
        if (animation == nullptr) {
            node.transform = HostTransform(model.bones[b]);
        } else {
            node.keys.push_back({0, HostTransform(model.bones[b])});
            for (std::uint32_t f = 0; f < animation->frameCount; ++f)
                node.keys.push_back(
                    {kGameClipStart + static_cast<int>(33 * f),
                     HostTransform(animation->Key(f, static_cast<std::uint32_t>(b)))});
        }
        scene.nodes.push_back(std::move(node));
    }
    if (animation != nullptr) {
        scene.rangeStart = kGameClipStart;
        scene.rangeEnd =
            kGameClipStart + 33 * static_cast<int>(std::max(1u, animation->frameCount) - 1);
    }

    // The mesh: host vertices at rest, the file's faces and texture
    // coordinates, smoothing groups from the stored normals.
    if (!model.faces.empty()) {
        const vgfpreview::SkinnedMesh atRest = vgfpreview::Skin(model, rest);
        scenefile::NodeDesc node;
        node.id = "mesh";
        node.name = "mesh";
        node.object.kind = scenefile::ObjectDesc::Kind::Mesh;
        scenefile::MeshDesc& mesh = node.object.mesh;
        std::map<VertexKey, std::uint32_t> hostOf;
        std::vector<std::uint32_t> hostOfFile(model.vertices.size());
        std::vector<std::size_t> fileOfHost;
        for (std::size_t i = 0; i < model.vertices.size(); ++i) {
            const auto [it, added] = hostOf.emplace(KeyOf(model.vertices[i]),
                                                    static_cast<std::uint32_t>(fileOfHost.size()));
            if (added)
                fileOfHost.push_back(i);
            hostOfFile[i] = it->second;
        }
        std::map<std::pair<float, float>, std::uint32_t> uvIndex;
        std::vector<std::array<vgfimport::Vec3d, 3>> cornerNormals;
        for (const vgfread::Face& face : model.faces) {
            std::array<std::uint32_t, 3> corners{}, uvs{};
            for (std::size_t k = 0; k < 3; ++k)
                corners[k] = hostOfFile[face.indices[k]];
            // A corner that would name a host vertex twice on one face gets a
            // host vertex of its own.
            for (std::size_t k = 1; k < 3; ++k)
                if (std::find(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(k),
                              corners[k]) != corners.begin() + static_cast<std::ptrdiff_t>(k)) {
                    corners[k] = static_cast<std::uint32_t>(fileOfHost.size());
                    fileOfHost.push_back(face.indices[k]);
                }
            std::array<vgfimport::Vec3d, 3> normals;
            for (std::size_t k = 0; k < 3; ++k) {
                const vgfread::Vertex& v = model.vertices[face.indices[k]];
                const auto [it, added] = uvIndex.emplace(
                    std::make_pair(v.u, v.v), static_cast<std::uint32_t>(uvIndex.size()));
                if (added)
                    mesh.texVertices.push_back({v.u, v.v, 0.0});
                uvs[k] = it->second;
                normals[k] = Unit(v.normal);
            }
            mesh.faces.push_back(corners);
            mesh.texFaces.push_back(uvs);
            cornerNormals.push_back(normals);
        }
        for (std::size_t file : fileOfHost)
            mesh.vertices.push_back(HostPoint(atRest.positions[file]));
        mesh.smoothing =
            vgfimport::AssignSmoothingGroups(mesh.faces, cornerNormals, mesh.vertices.size(),
                                             kSmoothingToleranceDegrees)
                .groups;
        if (boneCount > 0) {
            scenefile::ModifierDesc physique;
            physique.kind = scenefile::ModifierDesc::Kind::Physique;
            for (std::size_t file : fileOfHost)
                physique.vertices.push_back(PhysiqueOf(model.vertices[file], boneCount));
            node.object.modifiers = std::vector<scenefile::ModifierDesc>{physique};
        }
        scene.nodes.push_back(std::move(node));
    }

    // The prop points, after the bones: each below its bone, at its placement.
    for (std::size_t p = 0; p < model.propPoints.size(); ++p) {
        const vgfread::PropPoint& prop = model.propPoints[p];
        scenefile::NodeDesc node;
        node.id = "p" + std::to_string(p);
        node.name = prop.name;
        if (prop.bone != vgfread::kNoBone && prop.bone < boneCount)
            node.parent = scenefile::NodeRef{BoneId(prop.bone), -1};
        node.space = scene::Space::Local;
        node.transform = HostTransform({prop.position, prop.rotation});
        node.object.kind = scenefile::ObjectDesc::Kind::Prop;
        scene.nodes.push_back(std::move(node));
    }
    return scene;
}

int RunGameImport(const std::string& modelPath, const std::vector<std::string>& animationPaths,
                  const std::string& output, bool quiet, std::ostream& out, std::ostream& err) {
    if (output.empty()) {
        err << "vgfexp: " << modelPath << ": import needs -o OUT.json" << std::endl;
        return kBadInput;
    }
    if (const std::string problem = CheckExtension(output, ".json", "import"); !problem.empty()) {
        err << "vgfexp: " << problem << std::endl;
        return kBadInput;
    }
    vgfread::Model model;
    if (!LoadModelFile(modelPath, model, err))
        return kBadInput;
    std::vector<vgfread::Animation> animations(animationPaths.size());
    for (std::size_t i = 0; i < animationPaths.size(); ++i)
        if (!LoadAnimationFile(animationPaths[i], model, modelPath, animations[i], err))
            return kBadInput;
    // One scene per animation when there are several.
    std::vector<std::pair<std::string, const vgfread::Animation*>> scenes;
    if (animations.size() <= 1) {
        scenes.emplace_back(output, animations.empty() ? nullptr : &animations[0]);
    } else {
        const std::filesystem::path base = std::filesystem::u8path(output);
        for (std::size_t i = 0; i < animations.size(); ++i) {
            std::filesystem::path named = base;
            named.replace_filename(base.stem().u8string() + "-" +
                                   std::filesystem::u8path(animationPaths[i]).stem().u8string() +
                                   ".json");
            scenes.emplace_back(named.u8string(), &animations[i]);
        }
    }
    std::vector<std::string> inputs = {modelPath}, outputs;
    inputs.insert(inputs.end(), animationPaths.begin(), animationPaths.end());
    for (const auto& s : scenes)
        outputs.push_back(s.first);
    if (const std::string problem = CheckDistinct(inputs, outputs); !problem.empty()) {
        err << "vgfexp: " << problem << std::endl;
        return kBadInput;
    }
    // The exporter samples every 33 host units: another frame length comes
    // back at that step, the motion resampled.
    for (std::size_t i = 0; i < animations.size(); ++i)
        if (animations[i].frameLength != 33.0f && !quiet)
            err << "vgfexp: " << animationPaths[i] << ": warning: frames "
                << animations[i].frameLength
                << " host units apart are keyed 33 apart, the exporter's step" << std::endl;
    for (const auto& [path, animation] : scenes) {
        const scenefile::SceneDesc scene = DescribeGameFiles(model, animation);
        std::string reason;
        if (!WriteWhole(path, scenefile::FormatSceneText(scene), &reason)) {
            err << "vgfexp: cannot write " << path << ": " << reason << std::endl;
            return kExportFailed;
        }
        if (quiet)
            continue;
        out << "vgfexp: wrote " << path << ": " << scene.nodes.size() << " nodes, "
            << model.bones.size() << " bones, " << model.propPoints.size() << " prop points";
        if (animation != nullptr)
            out << ", " << animation->frameCount << " frames from " << scene.rangeStart << " to "
                << scene.rangeEnd;
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(std::filesystem::u8path(path), ec);
        if (!ec)
            out << ", " << Grouped(bytes) << " bytes";
        out << std::endl;
    }
    return kSuccess;
}

} // namespace vgfexpcli
