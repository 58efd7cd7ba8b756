// A file read once and described again for each clip: the meshes kept from
// an earlier description of the read are the ones a description of its own
// makes, whole description and warnings alike, in both bone-frame modes.
#include "Support.h"

#include <cctype>
#include <set>

#include "import/MeshMemo.h"

namespace importtest {
namespace {

using BoneFrames = vgfimport::ImportOptions::BoneFrames;

// The order counts as well as the content: the lists are walked side by side, so the same warnings
// in another order are a difference.
bool SameWarnings(const std::vector<vgfimport::Warning>& a,
                  const std::vector<vgfimport::Warning>& b) {
    // Checked before the loop, which indexes b by the positions of a.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].message != b[i].message || a[i].node != b[i].node ||
            a[i].mesh != b[i].mesh || a[i].vertex != b[i].vertex ||
            a[i].sourceVertex != b[i].sourceVertex || a[i].face != b[i].face)
            return false;
    return true;
}

// The parameter is an asset's path, as REQUIRE_ASSET takes it.
class MeshMemoOfAsset : public ::testing::TestWithParam<std::string> {};

TEST_P(MeshMemoOfAsset, EveryClipsDescriptionIsItsOwn) {
    REQUIRE_ASSET(path, GetParam());
    const vgfimport::SourceFile kept = vgfimport::ReadSourceFile(path);
    ASSERT_TRUE(kept.Error().empty()) << kept.Error();
    // Without kept meshes both descriptions below would be made afresh, and comparing them would
    // show nothing about the memo.
    ASSERT_NE(kept.meshes, nullptr);
    // The same read, each description making its own meshes.
    vgfimport::SourceFile alone = kept;
    // Clears the pointer of the copy only; kept still has its meshes.
    alone.meshes = nullptr;
    for (const BoneFrames frames : {BoneFrames::Shared, BoneFrames::Source}) {
        SCOPED_TRACE(frames == BoneFrames::Shared ? "shared bone frames" : "source bone frames");
        vgfimport::ImportOptions options;
        options.boneFrames = frames;
        // Made before the loop so that the descriptions there have an earlier one to be answered
        // from; it also tells how many clips the file has.
        const vgfimport::ImportResult first = vgfimport::DescribeFile(kept, options);
        ASSERT_TRUE(first.ok()) << first.error;
        // The empty string asks for no clip, so a file without clips still goes round once. Three
        // clips give "", "0", "1" and "2".
        std::vector<std::string> clips{""};
        for (std::size_t c = 0; c < first.clips.size(); ++c)
            clips.push_back(std::to_string(c));
        for (const std::string& clip : clips) {
            SCOPED_TRACE("clip '" + clip + "'");
            options.clip = clip;
            const vgfimport::ImportResult a = vgfimport::DescribeFile(kept, options);
            const vgfimport::ImportResult b = vgfimport::DescribeFile(alone, options);
            // A clip may fail to describe, but then it has to fail both ways; after that there is
            // nothing left to compare.
            ASSERT_EQ(a.ok(), b.ok()) << a.error << " / " << b.error;
            if (!a.ok())
                continue;
            EXPECT_EQ(scenefile::FormatSceneText(a.desc), scenefile::FormatSceneText(b.desc));
            EXPECT_TRUE(SameWarnings(a.warnings, b.warnings));
            EXPECT_EQ(a.expectedVertices, b.expectedVertices);
            // Stops the test on a difference, since the loop reads b.meshes at the indices of
            // a.meshes.
            ASSERT_EQ(a.meshes.size(), b.meshes.size());
            for (std::size_t m = 0; m < a.meshes.size(); ++m) {
                EXPECT_EQ(a.meshes[m].node, b.meshes[m].node);
                EXPECT_EQ(a.meshes[m].hostVertices, b.meshes[m].hostVertices);
                EXPECT_EQ(a.meshes[m].skinned, b.meshes[m].skinned);
                // The faces here are compared by their number, not one by one.
                EXPECT_EQ(a.meshes[m].faces.size(), b.meshes[m].faces.size());
            }
        }
    }
    // Every description after the first of each mesh was answered.
    EXPECT_GT(kept.meshes->Hits(), 0u);
}

// A description with other options is not answered by a kept one: the
// smoothing tolerance changes the groups.
TEST(MeshMemo, OtherOptionsDescribeAfresh) {
    REQUIRE_ASSET(path, "blender/a_basic.fbx");
    const vgfimport::SourceFile kept = vgfimport::ReadSourceFile(path);
    ASSERT_TRUE(kept.Error().empty()) << kept.Error();
    vgfimport::SourceFile alone = kept;
    alone.meshes = nullptr;
    std::set<std::string> texts;
    // The first 1.0, the 60.0 and the 179.0 each need meshes of their own; the second 1.0 repeats
    // options already described, and comes after the 60.0 to show that the earlier result is still
    // there.
    for (const double tolerance : {1.0, 60.0, 1.0, 179.0}) {
        vgfimport::ImportOptions options;
        options.smoothingToleranceDegrees = tolerance;
        const vgfimport::ImportResult a = vgfimport::DescribeFile(kept, options);
        const vgfimport::ImportResult b = vgfimport::DescribeFile(alone, options);
        ASSERT_TRUE(a.ok() && b.ok()) << a.error << " / " << b.error;
        const std::string text = scenefile::FormatSceneText(a.desc);
        EXPECT_EQ(text, scenefile::FormatSceneText(b.desc)) << tolerance;
        texts.insert(text);
    }
    // Four rounds leave three texts, because the set folds the two equal ones of 1.0 together.
    EXPECT_EQ(texts.size(), 3u);        // the tolerances give other groups
    EXPECT_EQ(kept.meshes->Hits(), 1u); // the second 1.0 only
}

INSTANTIATE_TEST_SUITE_P(Assets, MeshMemoOfAsset,
                         ::testing::Values("gltf/mannequiny.glb", "gltf/Fox.glb",
                                           "gltf/CesiumMan.glb", "collada/CesiumMan.dae",
                                           "blender/a_basic.fbx", "blender/d_weights.glb",
                                           "blender/c_props.fbx", "fbx/huesitos.fbx"),
                         [](const auto& p) {
                             // Test names may hold only letters, digits and underscores, so
                             // "gltf/Fox.glb" becomes "gltf_Fox_glb". Two assets that differ only
                             // in punctuation would get the same name, which GoogleTest refuses.
                             std::string name = p.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace importtest
