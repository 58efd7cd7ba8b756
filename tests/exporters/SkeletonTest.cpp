// Skeleton discovery, bone order and rest placement.
#include "vgfexp/Skeleton.h"
#include <cinttypes>
#include <memory>

#include "Fixture.h"

using namespace fixture;

namespace {

struct Found {
    std::vector<Skeleton*> list;
    explicit Found(scene::Scene& s) { FindSkeletons(s.GetRootNode(), list); }
    ~Found() {
        for (Skeleton* k : list)
            delete k;
    }
};

std::vector<std::string> BoneNames(const Skeleton& k) {
    std::vector<std::string> names;
    for (size_t i = 0; i < k.BoneCount(); ++i)
        names.push_back(k.Bone(i).node->GetName());
    return names;
}

TEST(Skeleton, PreOrderOfChildIndices) {
    scene::Scene s;
    scene::Node& group = s.CreateNode("group"); // roots are found below ordinary nodes
    scene::Node& root = s.CreateBone("pelvis", &group, true);
    scene::Node& spine = s.CreateBone("spine", &root);
    s.CreateBone("lthigh", &root);
    s.CreateBone("head", &spine);
    scene::Node& arm = s.CreateBone("arm", &spine);
    // A non-Biped node ends its branch: the Biped bone below it is not added.
    scene::Node& sword = s.CreateMeshNode("sword", SeparateTriangles(1), &arm);
    s.CreateBone("lost", &sword);
    s.CreateNode("footsteps", &root).SetController(FOOTPRINT_CLASS_ID);
    Found found(s);
    ASSERT_EQ(found.list.size(), 1u);
    const Skeleton& k = *found.list[0];
    EXPECT_EQ(BoneNames(k), (std::vector<std::string>{"pelvis", "spine", "head", "arm", "lthigh"}));
    EXPECT_EQ(k.Bone(0).parent, nullptr);
    EXPECT_EQ(k.Bone(2).parent, &k.Bone(1));
    ASSERT_EQ(k.Bone(1).children.size(), 2u);
    EXPECT_EQ(k.Bone(1).children[1], &k.Bone(3));

    EXPECT_EQ(k.FindBone(nullptr), kNoBone);
    EXPECT_EQ(k.FindBone(&root), 0u);
    EXPECT_EQ(k.FindBone(&arm), 3u);
    EXPECT_EQ(k.FindBone(&sword), kNoBone);
    EXPECT_FALSE(IsBipedBone(s.FindNode("footsteps")));
    EXPECT_TRUE(IsFootprint(s.FindNode("footsteps")));
    EXPECT_FALSE(IsSkeletonRoot(s.FindNode("footsteps")));
}

TEST(Skeleton, BipedBelowABoneJoinsTheFirstSkeleton) {
    scene::Scene s;
    auto first = MakeBiped(s, 2, nullptr, "A");
    MakeBiped(s, 2, first[1], "B"); // its root linked below a bone of A
    Found found(s);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.list[0]->BoneCount(), 4u);
}

TEST(Skeleton, SideBySideBipedsInSearchOrder) {
    scene::Scene s;
    scene::Node& holder = s.CreateNode("holder");
    MakeBiped(s, 1, &holder, "Deep");
    MakeBiped(s, 3, nullptr, "Top");
    Found found(s);
    ASSERT_EQ(found.list.size(), 2u);
    EXPECT_EQ(BoneNames(*found.list[0])[0], "Deep");
    EXPECT_EQ(found.list[1]->BoneCount(), 3u);
    EXPECT_EQ(found.list[1]->FindBone(found.list[0]->Bone(0).node), kNoBone);
}

TEST(Skeleton, RestPlacementAtTimeZeroWithoutScale) {
    scene::Scene s;
    scene::Node& root = s.CreateBone("root", nullptr, true);
    const Quat turn = scene::AxisAngleDeg(Point3(1, 0, 0), 90);
    root.AddKey(0, scene::TRS(Point3(1, 2, 3), turn, Point3(2, 2, 2)));
    root.AddKey(100, scene::TRS(Point3(50, 50, 50), Quat(), Point3(1, 1, 1)));
    s.SetAnimRange(50, 100);
    Found found(s);
    const BoneTransform& t = found.list[0]->Bone(0).transform;
    EXPECT_POINT_NEAR(Vector3(1, 3, 2), t.translation, 1e-5f);
    // The scaled bone gives the same rotation as the unscaled one would.
    scene::Scene plain;
    plain.CreateBone("root", nullptr, true).SetTransform(scene::TRS(Point3(1, 2, 3), turn));
    Found unscaled(plain);
    const BoneTransform& u = unscaled.list[0]->Bone(0).transform;
    EXPECT_QUAT_NEAR(u.rotation, t.rotation, 1e-6f);
    // 90 degrees about host x is, in file axes, -90 degrees about x.
    EXPECT_NEAR(u.rotation.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(u.rotation.w, std::sqrt(0.5f), 1e-6f);
    // The rest matrix is [R | t].
    const Matrix4& m = found.list[0]->Bone(0).matrix;
    EXPECT_POINT_NEAR(Vector3(1, 3, 2), Vector3(m.m[12], m.m[13], m.m[14]), 1e-5f);
}

TEST(Skeleton, MirroredAndNonUniformBonesStillGiveAProperRotation) {
    scene::Scene s;
    scene::Node& root = s.CreateBone("root", nullptr, true);
    const Quat turn = scene::AxisAngleDeg(Point3(0, 0, 1), 40);
    root.SetTransform(scene::TRS(Point3(4, 5, 6), turn, Point3(-1, 2, 1)));
    Found found(s);
    const Quaternion& q = found.list[0]->Bone(0).transform.rotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    EXPECT_NEAR(length, 1.0f, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(4, 6, 5), found.list[0]->Bone(0).transform.translation, 1e-5f);
}

TEST(Skeleton, OneDebugLinePerBoneAndLongNamesAreCut) {
    scene::Scene s;
    scene::Node& root = s.CreateBone("Bip01", nullptr, true);
    s.CreateBone(std::string(1000, 'x'), &root);
    standin::ResetLog();
    Found found(s);
    const auto& lines = standin::Log().debugLines;
    ASSERT_EQ(lines.size(), 2u);
    // "0x", then every digit of the address in upper case, as the host's %p prints it.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<uintptr_t>(static_cast<INode*>(&root)));
    const std::string expected = std::string("bonenode 0x") + digits + " (Bip01) added\n";
    EXPECT_EQ(lines[0], expected);
    EXPECT_LT(lines[1].size(), 256u);
    EXPECT_EQ(lines[1].back(), '\n');
}

// The sampler decomposes a few frames' bones together in the host's batch;
// each key is what GetBoneTransform gives that bone at that time, bit for
// bit, whatever the count of bones (blocks of one frame or many, batches of
// every width and the few left over) and with scaled and mirrored bones
// among them. The tests run once on each of the host's lane paths (see
// tests.cmake).
TEST(Skeleton, SampledKeysAreGetBoneTransformsBits) {
    std::mt19937 random(26);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto point = [&] { return Point3(unit(random), unit(random), unit(random)); };
    for (int boneCount : {1, 2, 3, 5, 7, 9, 13, 63, 64, 65, 70}) {
        SCOPED_TRACE(boneCount);
        scene::Scene s;
        scene::Node* parent = nullptr;
        scene::Node* root = nullptr;
        for (int i = 0; i < boneCount; ++i) {
            // A chain, with every fourth bone a new branch from the root.
            scene::Node& bone =
                s.CreateBone("Bip01 B" + std::to_string(i), i % 4 == 3 ? root : parent, i == 0);
            if (i == 0)
                root = &bone;
            for (TimeValue t : {0, 200, 500}) {
                Point3 scale(1.0f, 1.0f, 1.0f);
                if (i % 3 == 1)
                    scale = Point3(1.5f, 0.5f, 2.0f) + point() * 0.25f;
                if (i % 5 == 2)
                    scale.y = -scale.y; // mirrored
                bone.AddKey(t, scene::TRS(point() * 10.0f,
                                          scene::AxisAngle(point(), 3.0f * unit(random)), scale));
            }
            parent = &bone;
        }
        s.SetAnimRange(0, 495);
        Found found(s);
        ASSERT_FALSE(found.list.empty());
        const Skeleton& skeleton = *found.list[0];
        ASSERT_EQ(skeleton.BoneCount(), static_cast<size_t>(boneCount));
        // Node by node, and in the host's batches of world transforms.
        for (Interface* host : {static_cast<Interface*>(nullptr), static_cast<Interface*>(&s)}) {
            SCOPED_TRACE(host != nullptr ? "the host's batches" : "node by node");
            std::unique_ptr<SkeletonAnim> anim(skeleton.BuildAnimation(0, 495, 33.0f, host));
            ASSERT_NE(anim, nullptr);
            ASSERT_EQ(anim->frameCount, 16u);
            for (uint32_t f = 0; f < anim->frameCount; ++f) {
                for (size_t b = 0; b < skeleton.BoneCount(); ++b) {
                    Vector3 t;
                    Quaternion q;
                    GetBoneTransform(skeleton.Bone(b).node, static_cast<TimeValue>(33 * f), t, q);
                    const BoneTransform& key = anim->keys[f * skeleton.BoneCount() + b];
                    ASSERT_EQ(std::memcmp(&key.translation, &t, sizeof t), 0)
                        << "frame " << f << ", bone " << b;
                    ASSERT_EQ(std::memcmp(&key.rotation, &q, sizeof q), 0)
                        << "frame " << f << ", bone " << b;
                }
            }
        }
    }
}

} // namespace
