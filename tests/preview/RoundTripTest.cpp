// Importing what to-gltf wrote in its playback form and exporting it again gives the same files:
// the same vertices (positions, normals, texture coordinates, bones and
// weights), faces, bones, prop points and keys, within float tolerance, for
// the sample and every shared asset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Support.h"
#include "skinning/Pose.h"

namespace {

using namespace previewtest;

struct Files {
    vgfread::Model model;
    vgfread::Animation anim;
    bool hasAnim = false;
};

Files Export(const std::string& scene, const std::string& vgf, const std::string& vak,
             const std::vector<std::string>& extra = {}) {
    Files f;
    std::vector<std::string> modelArgs = {"model", scene, "-o", vgf};
    modelArgs.insert(modelArgs.end(), extra.begin(), extra.end());
    const Outcome model = Vgfexp(modelArgs);
    EXPECT_EQ(model.status, 0) << model.err;
    vgfread::Diagnostics d;
    EXPECT_EQ(vgfread::LoadModel(vgf, f.model, d), vgfread::Result::Success) << vgf;
    if (!f.model.bones.empty()) {
        std::vector<std::string> animArgs = {"anim", scene, "-o", vak};
        animArgs.insert(animArgs.end(), extra.begin(), extra.end());
        const Outcome anim = Vgfexp(animArgs);
        f.hasAnim = anim.status == 0 &&
                    vgfread::LoadAnimation(vak, f.anim, d) == vgfread::Result::Success &&
                    f.anim.frameCount > 0;
    }
    return f;
}

double Diff(const vgfread::Vec3& a, const vgfread::Vec3& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

// Rotations q and -q are one.
double Diff(const vgfread::Quat& a, const vgfread::Quat& b) {
    const double same = std::max(
        {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)});
    const double opposite = std::max(
        {std::fabs(a.x + b.x), std::fabs(a.y + b.y), std::fabs(a.z + b.z), std::fabs(a.w + b.w)});
    return std::min(same, opposite);
}

struct Worst {
    double position = 0, skinned = 0, uv = 0, weight = 0, bone = 0, boneRotation = 0, prop = 0,
           key = 0, keyRotation = 0;
    std::size_t corners = 0, normalsDiffer = 0, rewelded = 0, illConditioned = 0;
};

// Lengths relative to the model's size (the exporter's welding moves a
// position by up to its tolerance); weights, texture coordinates and
// rotations as they are.
constexpr double kLength = 1e-4;
constexpr double kUnit = 1e-5;
// A corner's normal comes from smoothing groups that the importer derives
// again from the written normals; where two regions of different groups meet
// with equal normals the model file cannot tell them apart, and the second
// export may smooth across them (and weld what then matches). At most this
// share of the corners may change their normal or be welded anew (Blender's
// a_basic.glb, with sharp edges on a smooth mesh, changes 6.6%).
constexpr double kNormalShare = 0.08;

// The determinant of the blend of a vertex's rest rotations: near 0 where the
// blend of bones of opposed orientations nearly cancels. The exporter finds
// the bind-space position by inverting that blend, which magnifies the float
// error of the position by about 1 / determinant: below 0.5 the test does not
// compare bind-space positions, below 0.01 not even skinned ones, and it
// scales both errors by the determinant.
double BlendDeterminant(const vgfread::Model& m, const vgfread::Vertex& v) {
    double b[3][3] = {};
    bool any = false;
    for (std::size_t s = 0; s < 4; ++s) {
        if (v.boneIndices[s] == vgfread::kNoBone || v.boneIndices[s] >= m.bones.size())
            continue;
        any = true;
        const vgfpreview::Placement p = vgfpreview::FromTransform(m.bones[v.boneIndices[s]]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                b[i][j] += v.weights[s] * p.m[i][j];
    }
    if (!any)
        return 1.0;
    return b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
           b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
           b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
}

double Diff(const vgfpreview::V3& a, const vgfpreview::V3& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

// Compares corner by corner (face i, corner c of both), since the exporter may
// weld a vertex differently where a normal changed.
void Compare(const Files& a, const Files& b, Worst& w) {
    const vgfread::Model &m = a.model, &n = b.model;
    ASSERT_EQ(n.faces.size(), m.faces.size());
    ASSERT_EQ(n.bones.size(), m.bones.size());
    ASSERT_EQ(n.propPoints.size(), m.propPoints.size());
    double size = 1e-6;
    for (const vgfread::Vertex& v : m.vertices)
        size = std::max({size, std::fabs(double{v.position.x}), std::fabs(double{v.position.y}),
                         std::fabs(double{v.position.z})});
    for (const vgfread::Transform& t : m.bones)
        size = std::max({size, std::fabs(double{t.translation.x}),
                         std::fabs(double{t.translation.y}), std::fabs(double{t.translation.z})});
    const vgfpreview::SkinnedMesh restA = vgfpreview::Skin(m, vgfpreview::RestPose(m));
    const vgfpreview::SkinnedMesh restB = vgfpreview::Skin(n, vgfpreview::RestPose(n));
    for (std::size_t f = 0; f < m.faces.size(); ++f)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t ia = m.faces[f].indices[c], ib = n.faces[f].indices[c];
            const vgfread::Vertex &u = m.vertices[ia], &v = n.vertices[ib];
            ++w.corners;
            if (Diff(u.normal, v.normal) > 1e-4) {
                // Smoothed differently the second time: the exporter may then
                // also weld this corner with another vertex at its place.
                ++w.normalsDiffer;
                continue;
            }
            if (v.boneIndices != u.boneIndices) {
                // The exporter welds records by position, texture coordinates
                // and normal in bind space, not by bones: two vertices of
                // mirrored limbs stored alike in their own bones' spaces can
                // become one, in either export, by the order the weld meets
                // them. Then the record itself must still be the same.
                ++w.rewelded;
                EXPECT_LE(Diff(u.position, v.position) / size, kLength) << "face " << f;
                EXPECT_LE(std::fabs(double{u.u} - v.u) + std::fabs(double{u.v} - v.v), kUnit);
                continue;
            }
            for (std::size_t s = 0; s < 4; ++s)
                w.weight = std::max(w.weight, std::fabs(double{u.weights[s]} - v.weights[s]));
            w.uv = std::max({w.uv, std::fabs(double{u.u} - v.u), std::fabs(double{u.v} - v.v)});
            const double det = std::fabs(BlendDeterminant(m, u));
            if (det >= 0.5)
                w.position = std::max(w.position, Diff(u.position, v.position) / size * det);
            else
                ++w.illConditioned;
            if (det >= 1e-2)
                w.skinned = std::max(w.skinned,
                                     Diff(restA.positions[ia], restB.positions[ib]) / size * det);
        }
    for (std::size_t i = 0; i < m.bones.size(); ++i) {
        w.bone = std::max(w.bone, Diff(m.bones[i].translation, n.bones[i].translation) / size);
        w.boneRotation = std::max(w.boneRotation, Diff(m.bones[i].rotation, n.bones[i].rotation));
    }
    for (std::size_t i = 0; i < m.propPoints.size(); ++i) {
        const vgfread::PropPoint &p = m.propPoints[i], &q = n.propPoints[i];
        EXPECT_EQ(q.name, p.name);
        EXPECT_EQ(q.bone, p.bone);
        w.prop =
            std::max({w.prop, Diff(p.position, q.position) / size, Diff(p.rotation, q.rotation)});
    }
    ASSERT_EQ(b.hasAnim, a.hasAnim);
    if (!a.hasAnim)
        return;
    ASSERT_EQ(b.anim.boneCount, a.anim.boneCount);
    ASSERT_EQ(b.anim.frameCount, a.anim.frameCount);
    EXPECT_EQ(b.anim.frameLength, a.anim.frameLength);
    for (std::size_t k = 0; k < a.anim.keys.size(); ++k) {
        w.key =
            std::max(w.key, Diff(a.anim.keys[k].translation, b.anim.keys[k].translation) / size);
        w.keyRotation =
            std::max(w.keyRotation, Diff(a.anim.keys[k].rotation, b.anim.keys[k].rotation));
    }
}

TEST(PreviewRoundTrip, ImportingTheGltfExportGivesTheSameFilesBack) {
    const fs::path data(VGFEXP_TESTDATA_DIR);
    std::vector<std::string> scenes = {SamplePath()};
    if (fs::is_directory(data))
        for (const char* sub : {"gltf", "collada", "fbx", "blender"})
            if (fs::is_directory(data / sub))
                for (const auto& entry : fs::directory_iterator(data / sub)) {
                    std::string ext = entry.path().extension().string();
                    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
                        return static_cast<char>(std::tolower(c));
                    });
                    if (ext == ".glb" || ext == ".gltf" || ext == ".fbx" || ext == ".dae")
                        scenes.push_back(entry.path().string());
                }
    std::sort(scenes.begin() + 1, scenes.end());
    if (scenes.size() == 1)
        std::printf("the shared assets are not there (looked in %s): the sample only\n",
                    data.string().c_str());
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        Scratch scratch;
        const Files first = Export(scene, scratch.Path("a.vgf"), scratch.Path("a.vak"));
        std::vector<std::string> args = {"to-gltf", scratch.Path("a.vgf"), "--form", "playback",
                                         "-o",      scratch.Path("a.glb")};
        if (first.hasAnim) {
            args.push_back("--anim");
            args.push_back(scratch.Path("a.vak"));
        }
        const Outcome gltf = Vgfexp(args);
        ASSERT_EQ(gltf.status, 0) << gltf.err;
        // Files whose bones rest at their own placements (a scene file's)
        // come back with the bones' own frames; files with shared frames
        // (the default import) by the default.
        std::vector<std::string> frames;
        if (!vgfread::BonesShareRestPlacement(first.model))
            frames = {"--bone-frames", "source"};
        const Files second =
            Export(scratch.Path("a.glb"), scratch.Path("b.vgf"), scratch.Path("b.vak"), frames);
        Worst w;
        Compare(first, second, w);
        std::printf(
            "%-44s position %.1e (%zu of %zu corners ill-conditioned) skinned %.1e, "
            "normals of %zu differ, %zu rewelded, uv %.1e weight %.1e bone %.1e/%.1e prop %.1e key "
            "%.1e/%.1e\n",
            fs::path(scene).filename().string().c_str(), w.position, w.illConditioned, w.corners,
            w.skinned, w.normalsDiffer, w.rewelded, w.uv, w.weight, w.bone, w.boneRotation, w.prop,
            w.key, w.keyRotation);
        EXPECT_LE(w.position, kLength);
        EXPECT_LE(w.skinned, kLength);
        EXPECT_LE(static_cast<double>(w.normalsDiffer + w.rewelded),
                  kNormalShare * static_cast<double>(w.corners));
        EXPECT_LE(w.bone, kLength);
        EXPECT_LE(w.prop, kLength);
        EXPECT_LE(w.key, kLength);
        EXPECT_LE(w.uv, kUnit);
        EXPECT_LE(w.weight, kUnit);
        EXPECT_LE(w.boneRotation, kUnit);
        EXPECT_LE(w.keyRotation, kUnit);
    }
}

} // namespace
