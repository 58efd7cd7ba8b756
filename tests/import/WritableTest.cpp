// The importer's last check, that its description can be written as a scene
// file that reads back, decides as writing the text and reading it back
// does: on the description of every shared asset, on random changes of a
// few of them, and on a foreign file whose scene a scene file cannot hold.
#include "Support.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "support/WritableCheck.h"

namespace importtest {
namespace {

using testsupport::ByCheck;
using testsupport::ByRoundTrip;
using testsupport::WriteOutcome;

std::vector<std::string> SharedAssets() {
    std::vector<std::string> files;
    if (!fs::is_directory(TestData()))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(TestData())) {
        if (entry.is_regular_file() && vgfimport::IsImportable(entry.path().string()))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ImportWritable, EveryAssetsDescriptionAgreesWithTheTextReadBack) {
    const std::vector<std::string> files = SharedAssets();
    if (files.empty())
        GTEST_SKIP() << "the shared assets are not there (looked in " << TestData() << ")";
    for (const std::string& file : files) {
        for (const auto frames : {vgfimport::ImportOptions::BoneFrames::Shared,
                                  vgfimport::ImportOptions::BoneFrames::Source}) {
            vgfimport::ImportOptions options;
            options.boneFrames = frames;
            const vgfimport::ImportResult r = vgfimport::DescribeFile(file, options);
            ASSERT_TRUE(r.ok()) << file << ": " << r.error;
            ASSERT_FALSE(r.desc.nodes.empty()) << file;
            std::size_t size = 0;
            const WriteOutcome expected = ByRoundTrip(r.desc, &size);
            EXPECT_FALSE(expected.refused) << file << ": " << expected;
            EXPECT_EQ(ByCheck(r.desc), expected) << file;
            const std::size_t bound = scenefile::detail::SceneTextBound(r.desc);
            EXPECT_GE(bound, size) << file;
            // A description takes the round trip only when its text could
            // be more than a few hundred megabytes (the bound of a small one
            // is mostly what each node might have).
            EXPECT_LT(bound, 16 * size + (std::size_t{1} << 20)) << file;
        }
    }
}

// A few small descriptions, changed at random: a few hundred changes each.
TEST(ImportWritable, RandomChangesOfImportedDescriptionsAgreeWithTheTextReadBack) {
    const char* const kFiles[] = {"gltf/RiggedSimple.glb", "gltf/SimpleSkin.gltf",
                                  "gltf/quad_skin.glb", "fbx/huesitos.fbx"};
    testsupport::Mutator mutator(4800);
    int compared = 0;
    int refused = 0;
    for (const char* relative : kFiles) {
        const std::string path = (TestData() / relative).string();
        if (!fs::exists(path))
            continue;
        // The bones' own frames: the keys of the source, not one per sample,
        // so that each change is written and read back quickly.
        vgfimport::ImportOptions options;
        options.boneFrames = vgfimport::ImportOptions::BoneFrames::Source;
        const vgfimport::ImportResult r = vgfimport::DescribeFile(path, options);
        ASSERT_TRUE(r.ok()) << relative << ": " << r.error;
        for (int i = 0; i < 300; ++i) {
            scenefile::SceneDesc desc = r.desc;
            mutator.Mutate(desc);
            std::size_t size = 0;
            const WriteOutcome expected = ByRoundTrip(desc, &size);
            ASSERT_EQ(ByCheck(desc), expected)
                << relative << ", change " << i << ": " << mutator.Describe();
            ASSERT_GE(scenefile::detail::SceneTextBound(desc), size) << mutator.Describe();
            ++compared;
            refused += expected.refused ? 1 : 0;
        }
    }
    if (compared == 0)
        GTEST_SKIP() << "the shared assets are not there (looked in " << TestData() << ")";
    EXPECT_GT(refused, compared / 10);
    EXPECT_LT(refused, compared);
}

// A glTF made here: one triangle on a node placed at `translation`.
std::string TriangleGltf(const std::string& file, const nlohmann::json& translation) {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<unsigned char> bytes(sizeof positions);
    std::memcpy(bytes.data(), positions, sizeof positions);
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        base64 += k[(v >> 18) & 63];
        base64 += k[(v >> 12) & 63];
        base64 += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        base64 += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    const nlohmann::json g = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"name", "far tri"}, {"mesh", 0}, {"translation", translation}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 3},
           {"type", "VEC3"},
           {"min", {0, 0, 0}},
           {"max", {1, 1, 0}}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}}},
        {"buffers",
         {{{"byteLength", 36}, {"uri", "data:application/octet-stream;base64," + base64}}}},
    };
    std::ofstream(file) << g.dump();
    return file;
}

TEST(ImportWritable, ASceneNoSceneFileHoldsIsRefusedWithTheNodesName) {
    ScratchDir dir;
    // A 32-bit float in the file, beyond that range once every length is
    // multiplied by 100.
    const std::string file = TriangleGltf(dir.File("far.gltf"), {3.0e38, 0, 0});
    vgfimport::ImportOptions options;
    options.scale = 100.0;
    const vgfimport::ImportResult r = vgfimport::DescribeFile(file, options);
    ASSERT_FALSE(r.ok());
    const WriteOutcome expected = ByRoundTrip(r.desc);
    ASSERT_TRUE(expected.refused);
    EXPECT_EQ(ByCheck(r.desc), expected);
    EXPECT_EQ(r.error, "the imported scene cannot be written as a scene file: node 'far tri' (" +
                           expected.pointer + "): " + expected.message);
    std::cout << "[ info ] " << r.error << "\n";
}

} // namespace
} // namespace importtest
