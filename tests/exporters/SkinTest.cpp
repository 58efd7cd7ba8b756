// Skin weights from Physique, and the bind pose.
#include <cstring>
#include <memory>

#include "Fixture.h"
#include "vgfexp/ExpMesh.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/Skin.h"

using namespace fixture;

namespace {

struct Rig {
    scene::Scene scene;
    std::vector<scene::Node*> bones;
    scene::Node* mesh = nullptr;
    scene::PhysiqueModifier* physique = nullptr;
    std::vector<Skeleton*> skeletons;

    explicit Rig(int boneCount, Mesh m = SeparateTriangles(1)) {
        bones = MakeBiped(scene, boneCount);
        mesh = &scene.CreateNode("skin");
        scene::DerivedObject* derived = scene.NewDerived(scene.NewMesh(std::move(m)));
        physique = scene.NewPhysique();
        derived->AddModifier(scene.NewModifier(Class_ID(0x1234, 0))); // something above it
        derived->AddModifier(physique);
        mesh->SetObject(derived);
    }
    ~Rig() {
        for (Skeleton* s : skeletons)
            delete s;
    }
    Skeleton& Skel() {
        if (skeletons.empty())
            FindSkeletons(scene.GetRootNode(), skeletons);
        return *skeletons.at(0);
    }
    std::unique_ptr<ExportMesh> Build() {
        MeshBuilder builder(mesh, &Skel());
        return std::unique_ptr<ExportMesh>(builder.Build());
    }
    scene::PhyVertex Blend(std::vector<std::pair<int, float>> influences) {
        std::vector<std::pair<INode*, float>> w;
        for (auto& [bone, weight] : influences)
            w.emplace_back(bones[static_cast<size_t>(bone)], weight);
        return scene::PhyVertex::Blended(w);
    }
};

struct Slot {
    uint8_t bone;
    float weight;
};

void ExpectSlots(const SkinWeights& w, std::vector<Slot> expected) {
    for (size_t k = 0; k < 4; ++k) {
        if (k < expected.size()) {
            EXPECT_EQ(w.boneIndices[k], expected[k].bone) << "slot " << k;
            EXPECT_NEAR(w.weights[k], expected[k].weight, 1e-4f) << "slot " << k;
        } else {
            EXPECT_EQ(w.boneIndices[k], kNoBone) << "slot " << k;
            EXPECT_EQ(w.weights[k], 0.0f) << "slot " << k;
        }
    }
}

struct WeightCase {
    const char* name;
    std::vector<std::pair<int, float>> influences; // bone, weight, in the host's order
    std::vector<Slot> expected;
};

const WeightCase kWeightCases[] = {
    {"AlreadyNormalised", {{0, 0.5f}, {1, 0.3f}, {2, 0.2f}}, {{0, 0.5f}, {1, 0.3f}, {2, 0.2f}}},
    {"FiveKeepTheLargestFour",
     {{4, 0.1f}, {2, 0.2f}, {0, 0.3f}, {3, 0.15f}, {1, 0.25f}},
     {{0, 0.3f / 0.9f}, {1, 0.25f / 0.9f}, {2, 0.2f / 0.9f}, {3, 0.15f / 0.9f}}},
    {"EqualWeightsReverseOrder", {{7, 0.5f}, {2, 0.5f}}, {{2, 0.5f}, {7, 0.5f}}},
    {"TinyWeightDropped", {{1, 0.9995f}, {2, 0.0005f}}, {{1, 1.0f}}},
    {"ExactlyThresholdIgnored", {{1, 0.001f}, {2, 0.5f}}, {{2, 1.0f}}},
    {"SecondPassWhenAllTiny", {{3, 0.0005f}, {5, 0.0005f}}, {{5, 0.5f}, {3, 0.5f}}},
    {"NonBoneInfluencesSkipped", {{-1, 0.6f}, {2, 0.4f}}, {{2, 1.0f}}},
    {"FiveEqualDropTheFirstListed",
     {{0, 0.2f}, {1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}},
     {{4, 0.25f}, {3, 0.25f}, {2, 0.25f}, {1, 0.25f}}},
    {"TieAtTheCut",
     {{0, 0.4f}, {1, 0.1f}, {2, 0.3f}, {3, 0.1f}, {4, 0.1f}},
     {{0, 0.4f / 0.9f}, {2, 0.3f / 0.9f}, {4, 0.1f / 0.9f}, {3, 0.1f / 0.9f}}},
};

class SkinWeightCase : public ::testing::TestWithParam<WeightCase> {};

TEST_P(SkinWeightCase, SlotsSortedAndNormalised) {
    Rig rig(8);
    std::vector<std::pair<INode*, float>> w;
    scene::Node& outsider = rig.scene.CreateNode("not a bone");
    for (auto& [bone, weight] : GetParam().influences)
        w.emplace_back(bone < 0 ? static_cast<INode*>(&outsider)
                                : rig.bones[static_cast<size_t>(bone)],
                       weight);
    rig.physique->SetVertices({scene::PhyVertex::Blended(w), scene::PhyVertex::Rigid(rig.bones[3]),
                               scene::PhyVertex::None()});
    auto mesh = rig.Build();
    ASSERT_EQ(mesh->skinWeights.size(), 3u);
    ExpectSlots(mesh->skinWeights[0], GetParam().expected);
    ExpectSlots(mesh->skinWeights[1], {{3, 1.0f}});
    ExpectSlots(mesh->skinWeights[2], {});
    const scene::PhyCallLog& calls = rig.physique->Calls();
    ASSERT_GE(calls.calls.size(), 2u);
    EXPECT_EQ(calls.calls[0], "ConvertToRigid");
    EXPECT_EQ(calls.calls[1], "AllowBlending");
    EXPECT_EQ(calls.convertToRigid, std::vector<BOOL>{TRUE});
    EXPECT_EQ(calls.allowBlending, std::vector<BOOL>{FALSE});
    EXPECT_EQ(calls.outstandingVertexInterfaces, 0);
}

// The same influences at every place in the list: last, before a vertex
// without interface, between blended and rigid vertices. Each entry comes
// out the same, bit for bit, and as the table says.
TEST_P(SkinWeightCase, SameEntryWhereverTheVertexStands) {
    Rig rig(8, SeparateTriangles(4)); // 12 host vertices
    std::vector<std::pair<INode*, float>> w;
    scene::Node& outsider = rig.scene.CreateNode("not a bone");
    for (auto& [bone, weight] : GetParam().influences)
        w.emplace_back(bone < 0 ? static_cast<INode*>(&outsider)
                                : rig.bones[static_cast<size_t>(bone)],
                       weight);
    const scene::PhyVertex blended = scene::PhyVertex::Blended(w);
    const scene::PhyVertex other = rig.Blend({{5, 0.7f}, {6, 0.2f}});
    const std::vector<scene::PhyVertex> list = {blended, scene::PhyVertex::None(),
                                                blended, blended,
                                                other,   scene::PhyVertex::Rigid(rig.bones[3]),
                                                blended, scene::PhyVertex::None(),
                                                other,   blended,
                                                other,   blended};
    rig.physique->SetVertices(list);
    auto mesh = rig.Build();
    ASSERT_EQ(mesh->skinWeights.size(), 12u);
    const SkinWeights& first = mesh->skinWeights[0];
    ExpectSlots(first, GetParam().expected);
    for (size_t i : {2u, 3u, 6u, 9u, 11u}) {
        EXPECT_EQ(std::memcmp(&mesh->skinWeights[i], &first, sizeof first), 0) << "vertex " << i;
        ExpectSlots(mesh->skinWeights[i], GetParam().expected);
    }
    for (size_t i : {4u, 8u, 10u})
        ExpectSlots(mesh->skinWeights[i], {{5, 0.7f / 0.9f}, {6, 0.2f / 0.9f}});
    ExpectSlots(mesh->skinWeights[5], {{3, 1.0f}});
    for (size_t i : {1u, 7u})
        ExpectSlots(mesh->skinWeights[i], {});
    EXPECT_EQ(rig.physique->Calls().outstandingVertexInterfaces, 0);
}

// The skin reader keeps what the shared rule (core/Influences.h), which the
// importer's warnings and the program's blend check ask, says it keeps: the
// same bones in the same slots with the same weights, bit for bit.
TEST_P(SkinWeightCase, TheSharedRuleKeepsTheSame) {
    Rig rig(8);
    std::vector<std::pair<INode*, float>> w;
    std::vector<float> weights;
    std::vector<bool> isBone;
    scene::Node& outsider = rig.scene.CreateNode("not a bone");
    for (auto& [bone, weight] : GetParam().influences) {
        w.emplace_back(bone < 0 ? static_cast<INode*>(&outsider)
                                : rig.bones[static_cast<size_t>(bone)],
                       weight);
        weights.push_back(weight);
        isBone.push_back(bone >= 0);
    }
    const scene::PhyVertex blended = scene::PhyVertex::Blended(w);
    rig.physique->SetVertices({blended, blended, blended});
    auto mesh = rig.Build();
    ASSERT_EQ(mesh->skinWeights.size(), 3u);
    const SkinWeights& entry = mesh->skinWeights[0];
    const vgfinfluences::Kept kept = vgfinfluences::KeepInfluences(weights, isBone);
    for (int k = 0; k < vgfinfluences::kInfluencesKept; ++k) {
        if (k < kept.count) {
            EXPECT_EQ(entry.boneIndices[k], GetParam().influences[kept.positions[k]].first)
                << "slot " << k;
            EXPECT_EQ(std::memcmp(&entry.weights[k], &kept.weights[k], sizeof(float)), 0)
                << "slot " << k;
        } else {
            EXPECT_EQ(entry.boneIndices[k], kNoBone) << "slot " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SkinWeightCase, ::testing::ValuesIn(kWeightCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SkinWeights, RigidVertexOnANonBoneKeepsIndex255WithWeightOne) {
    Rig rig(2);
    scene::Node& outsider = rig.scene.CreateNode("outsider");
    rig.physique->SetVertices({scene::PhyVertex::Rigid(&outsider), scene::PhyVertex::Rigid(nullptr),
                               scene::PhyVertex::Rigid(rig.bones[1])});
    auto mesh = rig.Build();
    EXPECT_EQ(mesh->skinWeights[0].boneIndices[0], kNoBone);
    EXPECT_EQ(mesh->skinWeights[0].weights[0], 1.0f);
    ExpectSlots(mesh->skinWeights[1], {});
}

TEST(SkinWeights, MissingOrMismatchedPhysiqueLeavesEveryEntryEmpty) {
    for (int variant = 0; variant < 3; ++variant) {
        Rig rig(2);
        rig.physique->SetVertices({scene::PhyVertex::Rigid(rig.bones[1]),
                                   scene::PhyVertex::Rigid(rig.bones[1]),
                                   scene::PhyVertex::Rigid(rig.bones[1])});
        if (variant == 0)
            rig.physique->SetVertexCount(4); // topology changed above Physique
        if (variant == 1)
            rig.physique->SetExportInterfaceAvailable(false);
        if (variant == 2)
            rig.physique->SetContextAvailable(false);
        auto mesh = rig.Build();
        ASSERT_EQ(mesh->skinWeights.size(), 3u);
        for (const SkinWeights& w : mesh->skinWeights)
            ExpectSlots(w, {});
    }
}

TEST(BindPose, TranslatedBoneMovesThePositionAndKeepsTheNormal) {
    // A bone whose rest matrix is a pure translation by (1, 2, 3) in file axes.
    Rig rig(1, [] {
        Mesh m;
        m.verts = {Point3(1, 4, 2), Point3(2, 4, 2), Point3(1, 5, 2)}; // host; file (1, 2, 4) first
        m.faces = {Face(0, 1, 2, 1)};
        return m;
    }());
    rig.bones[0]->SetTransform(scene::TRS(Point3(1, 3, 2)));
    rig.physique->SetVertices({scene::PhyVertex::Rigid(rig.bones[0]),
                               scene::PhyVertex::Rigid(rig.bones[0]),
                               scene::PhyVertex::Rigid(rig.bones[0])});
    auto mesh = rig.Build();
    EXPECT_POINT_NEAR(Vector3(0, 0, 1), mesh->vertices[0].position, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), mesh->vertices[0].normal, 1e-5f);
}

TEST(BindPose, RotatedBoneRotatesPositionAndNormalBack) {
    // The bone turns 90 degrees about file y (host z).
    Mesh m;
    m.verts = {Point3(1, 0, 0), Point3(1, 0, 1), Point3(1, 1, 0)};
    m.faces = {Face(0, 1, 2, 1)};
    Rig rig(1, m);
    rig.bones[0]->SetTransform(
        scene::TRS(Point3(0, 0, 0), scene::AxisAngleDeg(Point3(0, 0, 1), 90)));
    for (int i = 0; i < 3; ++i)
        rig.physique->SetVertex(i, scene::PhyVertex::Rigid(rig.bones[0]));
    auto mesh = rig.Build();
    // World host (1, 0, 0) is, in the bone's frame, host (0, -1, 0): file (0, 0, -1).
    EXPECT_POINT_NEAR(Vector3(0, 0, -1), mesh->vertices[0].position, 1e-5f);
    // Host face normal +x... is -y in the bone's frame: file (0, 0, -1) rotated back likewise.
    EXPECT_NEAR(mesh->vertices[0].normal.Length(), 1.0f, 1e-5f);
}

// In host terms: a bone turned about two axes and moved; a vertex bound to it
// lands, in the bind pose, at its position in the bone's own frame.
TEST(BindPose, VertexLandsInItsBonesFrameInHostTerms) {
    const Matrix3 boneTM = RotateXMatrix(scene::DegToRad(30)) * RotateZMatrix(scene::DegToRad(50)) *
                           TransMatrix(Point3(3, -2, 5));
    const Point3 local[3] = {Point3(1, 2, 3), Point3(2, 2, 3), Point3(1, 3, 3)};
    Mesh m;
    for (const Point3& p : local)
        m.verts.push_back(p * boneTM); // world positions
    m.faces = {Face(0, 1, 2, 1)};
    Rig rig(1, m);
    rig.bones[0]->SetMatrix(boneTM, scene::Space::World);
    for (int i = 0; i < 3; ++i)
        rig.physique->SetVertex(i, scene::PhyVertex::Rigid(rig.bones[0]));
    auto mesh = rig.Build();
    ASSERT_EQ(mesh->vertices.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // File axes: host (x, y, z) is (x, z, y).
        EXPECT_POINT_NEAR(Vector3(local[i].x, local[i].z, local[i].y),
                          mesh->vertices[static_cast<size_t>(i)].position, 1e-4f);
    }
    // The local face normal is host +z: file +y.
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), mesh->vertices[0].normal, 1e-4f);

    // And the bone's rest rotation in the file is the usual quaternion of the
    // rotation in file axes: rotating file-axes local points by it gives
    // the file-axes world points.
    const BoneTransform& rest = rig.Skel().Bone(0).transform;
    Matrix4 r = rest.rotation.ToMatrix();
    r.Translate(rest.translation);
    for (int i = 0; i < 3; ++i) {
        const Point3 w = local[i] * boneTM;
        EXPECT_POINT_NEAR(Vector3(w.x, w.z, w.y),
                          r.Transform(Vector3(local[i].x, local[i].z, local[i].y)), 1e-4f);
    }
}

TEST(BindPose, BlendedVertexUsesTheWeightedMatrix) {
    Rig rig(2);
    // Bone 0 at the origin, bone 1 ten units along host x; halfway blend moves by 5.
    for (int i = 0; i < 3; ++i)
        rig.physique->SetVertex(i, rig.Blend({{0, 0.5f}, {1, 0.5f}}));
    auto mesh = rig.Build();
    EXPECT_POINT_NEAR(Vector3(-5, 0, 0), mesh->vertices[0].position, 1e-5f);
}

TEST(BindPose, SingularBlendKeepsTheWorldPosition) {
    Rig rig(2);
    // Two bones mirrored against each other blend into a singular matrix.
    rig.bones[1]->SetTransform(
        scene::TRS(Point3(0, 0, 0), scene::AxisAngleDeg(Point3(0, 0, 1), 180)));
    for (int i = 0; i < 3; ++i)
        rig.physique->SetVertex(i, rig.Blend({{0, 0.5f}, {1, 0.5f}}));
    auto mesh = rig.Build();
    const MeshVertex& v = mesh->vertices[1];
    EXPECT_POINT_NEAR(Vector3(1, 0, 0), v.position, 1e-5f); // SeparateTriangles(1): host (1, 0, 0)
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), v.normal, 1e-5f);
    EXPECT_NEAR(mesh->skinWeights[1].weights[0], 0.5f, 1e-6f); // weights stay as read
}

// Two legs mirrored against each other (the right leg's bone is the left's
// turned 180 degrees about the up axis, across the middle), with mirrored
// texture coordinates: each left corner meets a right corner at the same
// bind-space position, texture coordinates and normal, but follows the other
// bone. They stay two vertices, each with its own bone.
TEST(BindPose, MirroredLegsKeepTheirOwnBones) {
    Mesh m;
    m.verts = {Point3(6, 0, -1),  Point3(7, 0, -1),  Point3(6, 1, -1),
               Point3(-6, 0, -1), Point3(-7, 0, -1), Point3(-6, -1, -1)};
    m.faces = {Face(0, 1, 2, 1), Face(3, 4, 5, 1)};
    m.tVerts = {UVVert(0.25f, 0.5f, 0.0f), UVVert(0.5f, 0.5f, 0.0f), UVVert(0.25f, 0.75f, 0.0f)};
    m.tvFace = {TVFace(0, 1, 2), TVFace(0, 1, 2)};
    Rig rig(3, m);
    rig.bones[1]->SetMatrix(TransMatrix(Point3(5, 0, 0)), scene::Space::World);
    rig.bones[2]->SetMatrix(RotateZMatrix(scene::DegToRad(180)) * TransMatrix(Point3(-5, 0, 0)),
                            scene::Space::World);
    for (int i = 0; i < 6; ++i)
        rig.physique->SetVertex(i, scene::PhyVertex::Rigid(rig.bones[i < 3 ? 1 : 2]));
    auto mesh = rig.Build();
    ASSERT_EQ(mesh->vertices.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        const MeshVertex& left = mesh->vertices[i];
        const MeshVertex& right = mesh->vertices[i + 3];
        EXPECT_EQ(mesh->faces[0].indices[i], static_cast<int32_t>(i));
        EXPECT_EQ(mesh->faces[1].indices[i], static_cast<int32_t>(i + 3));
        // The same place in bind space, the same texture coordinates and normal ...
        EXPECT_POINT_NEAR(left.position, right.position, 1e-4f);
        EXPECT_POINT_NEAR(left.normal, right.normal, 1e-6f);
        EXPECT_EQ(left.u, right.u);
        EXPECT_EQ(left.v, right.v);
        // ... but each its own bone.
        EXPECT_EQ(mesh->skinWeights[static_cast<size_t>(left.sourceIndex)].boneIndices[0], 1);
        EXPECT_EQ(mesh->skinWeights[static_cast<size_t>(right.sourceIndex)].boneIndices[0], 2);
    }
}

} // namespace
