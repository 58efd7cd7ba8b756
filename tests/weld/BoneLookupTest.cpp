// Skin weights look bones up in a table built per mesh; the answers must be
// Skeleton::FindBone's, bones beyond index 254 and nodes that are no bones
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/Skin.h"
#include "weld/Rig.h"

namespace {

TEST(BoneLookup, SameAnswersAsFindBone) {
    scene::Scene s;
    std::vector<scene::Node*> bones{&s.CreateBone("Bip01", nullptr, true)};
    for (int i = 1; i < 260; ++i) {
        scene::Node& b = s.CreateBone("Bip01 Bone" + std::to_string(i), bones.back());
        b.SetTransform(scene::TRS(Point3(1.0f, 0.0f, 0.0f)));
        bones.push_back(&b);
    }
    scene::Node& outsider = s.CreateNode("Not a bone");

    // One rigid vertex per bone, then the outsider and no node; then blended
    // vertices whose influences mix bones on both sides of index 254.
    std::vector<scene::PhyVertex> vertices;
    std::vector<INode*> rigid;
    for (scene::Node* b : bones)
        rigid.push_back(b);
    rigid.push_back(&outsider);
    rigid.push_back(nullptr);
    for (INode* n : rigid)
        vertices.push_back(scene::PhyVertex::Rigid(n));
    const int blendedBones[][3] = {{3, 254, 255}, {259, 200, 0}, {256, 257, 258}};
    for (const auto& b : blendedBones) {
        vertices.push_back(scene::PhyVertex::Blended({{bones[static_cast<size_t>(b[0])], 0.5f},
                                                      {bones[static_cast<size_t>(b[1])], 0.3f},
                                                      {bones[static_cast<size_t>(b[2])], 0.2f}}));
    }
    vertices.push_back(scene::PhyVertex::Blended({{&outsider, 0.6f}, {bones[7], 0.4f}}));

    Mesh mesh;
    for (size_t i = 0; i < vertices.size(); ++i)
        mesh.verts.push_back(Point3(static_cast<float>(i), 0.0f, 0.0f));
    scene::Node& node = rig::SkinnedModel(s, mesh, vertices);

    std::vector<Skeleton*> skeletons;
    FindSkeletons(s.GetRootNode(), skeletons);
    ASSERT_EQ(skeletons.size(), 1u);
    const Skeleton& skeleton = *skeletons[0];
    ASSERT_EQ(skeleton.BoneCount(), 260u);

    std::vector<SkinWeights> skin;
    ReadSkinWeights(&node, skeleton, mesh, skin);
    ASSERT_EQ(skin.size(), vertices.size());
    for (size_t i = 0; i < rigid.size(); ++i) {
        const uint8_t expected = rigid[i] != nullptr ? skeleton.FindBone(rigid[i]) : kNoBone;
        EXPECT_EQ(skin[i].boneIndices[0], expected) << "rigid vertex " << i;
        EXPECT_EQ(skin[i].weights[0], rigid[i] != nullptr ? 1.0f : 0.0f) << "rigid vertex " << i;
    }
    // Bones past 254 and the outsider are no bones: their weight goes to the others.
    const size_t b = rigid.size();
    EXPECT_EQ(skin[b].boneIndices[0], 3);
    EXPECT_EQ(skin[b].boneIndices[1], 254);
    EXPECT_EQ(skin[b].boneIndices[2], kNoBone);
    EXPECT_EQ(skin[b + 1].boneIndices[0], 200);
    EXPECT_EQ(skin[b + 1].boneIndices[1], 0);
    EXPECT_EQ(skin[b + 2].boneIndices[0], kNoBone);
    EXPECT_EQ(skin[b + 3].boneIndices[0], 7);
    EXPECT_EQ(skin[b + 3].weights[0], 1.0f);
    for (Skeleton* k : skeletons)
        delete k;
    standin::ResetLog();
}

} // namespace
