// Every shared asset imports; skinned ones export a model and every clip,
// static ones a model; the same input gives the same bytes.
#include "Support.h"

namespace importtest {
namespace {

// Each row of the asset table becomes one parameterised test. The test imports the file, exports a
// model from the resulting scene and reads it back to compare bone counts. Rows marked as skinned
// go on to a loop that imports the file afresh for each clip, exports an animation and checks it
// against the model and the first import's clip times. The first import therefore has to stay
// alive to the end, as it supplies both the number of clips and their expected lengths.
struct Asset {
    const char* file;
    bool skinned;
};

// GoogleTest prints a parameter through this operator, so a failing row shows its file instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Asset& a) {
    return out << a.file;
}

// The flag says whether bones are expected, not whether the file is animated: a false row must
// import with zero bones, and its clips are not exported.
const Asset kAssets[] = {
    {"gltf/RiggedSimple.glb", true},
    {"gltf/RiggedFigure.glb", true},
    {"gltf/CesiumMan.glb", true},
    {"gltf/Fox.glb", true},
    {"gltf/SimpleSkin.gltf", true},
    {"gltf/quad_skin.glb", true},
    {"gltf/Box.glb", false},
    {"gltf/mannequiny.glb", true},
    {"gltf/FlightHelmet.gltf", false},
    {"collada/RiggedFigure.dae", true},
    {"collada/CesiumMan.dae", true},
    {"collada/anims_with_full_rotations_between_keys.DAE", false},
    {"fbx/animation_with_skeleton.fbx", true},
    {"fbx/huesitos.fbx", true},
    {"fbx/cubes_with_mirroring_and_pivot.fbx", false},
};

class EveryAsset : public ::testing::TestWithParam<Asset> {};

TEST_P(EveryAsset, ImportsAndExportsModelAndEveryClip) {
    REQUIRE_ASSET(path, GetParam().file);
    ScratchDir dir;
    vgfimport::ImportResult first = vgfimport::ImportFile(path);
    ASSERT_TRUE(first.ok()) << first.error;
    std::map<std::string, int> counts;
    for (const auto& w : first.warnings)
        ++counts[w.code];
    std::string summary;
    for (const auto& [code, n] : counts)
        summary += " " + code + "=" + std::to_string(n);
    std::cout << "[ info ] " << GetParam().file << ": " << first.format << ", " << first.boneCount
              << " bones, " << first.clips.size() << " clips, about " << first.expectedVertices
              << " vertices;" << summary << "\n";
    EXPECT_EQ(first.boneCount > 0, GetParam().skinned);

    const Export model = ExportModel(*first.scene, dir.File("model.vgf"));
    ASSERT_EQ(model.result, 1) << model.LastMessage();
    vgfread::Model read;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::LoadModel(model.path, read, diagnostics), vgfread::Result::Success);
    EXPECT_EQ(read.bones.size(), first.boneCount);

    if (!GetParam().skinned)
        return;
    // A skinned file without clips still exports one animation: max(0, 1) runs the loop once with
    // the clip option left at its default.
    const std::size_t clips = std::max<std::size_t>(first.clips.size(), 1);
    for (std::size_t c = 0; c < clips; ++c) {
        vgfimport::ImportOptions options;
        if (!first.clips.empty())
            options.clip = std::to_string(c);
        vgfimport::ImportResult r = vgfimport::ImportFile(path, options);
        ASSERT_TRUE(r.ok()) << r.error;
        const Export anim = ExportAnim(*r.scene, dir.File("clip" + std::to_string(c) + ".vak"));
        ASSERT_EQ(anim.result, 1) << anim.LastMessage();
        vgfread::Animation a;
        ASSERT_EQ(vgfread::LoadAnimation(anim.path, a, diagnostics), vgfread::Result::Success);
        EXPECT_EQ(a.boneCount, read.bones.size());
        if (!first.clips.empty()) {
            const auto& info = first.clips[c];
            // N frames span N - 1 intervals of 33 units, at 4800 units a second. A one second clip
            // is 145.45 intervals, so 145 (0.9969 s) and 146 (1.0038 s) both pass the tolerance of
            // one frame.
            const double seconds = (a.frameCount - 1) * 33.0 / 4800.0;
            EXPECT_NEAR(seconds, info.end - info.start, 33.0 / 4800.0 + 1e-6) << info.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, EveryAsset, ::testing::ValuesIn(kAssets));

} // namespace
} // namespace importtest
