// Exports through the loaded module, as the host runs them: the exporter is
// made by its descriptor, DoExport runs against the in-memory scene, and an
// independent reader checks the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loader/PluginLoader.h"
#include "read/Animation.h"
#include "read/Model.h"
#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using standin::PluginModule;

const Class_ID kVGFExpClassID(0x71d92656, 0x136330c5);
const Class_ID kVAKExpClassID(0x6cf86c73, 0x054e0844);

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module_ = std::make_unique<PluginModule>(VGFEXP_MODULE_PATH); }
    static void TearDownTestSuite() { module_.reset(); }

    std::string File(const char* name) const { return dir_.File(name); }

    // Runs the exporter of that class as the host does: created by the
    // module's descriptor, deleted by the host after the export.
    static int Export(const Class_ID& classID, scene::Scene& s, const std::string& path,
                      DWORD options = 0) {
        std::unique_ptr<SceneExport> exporter = module_->CreateExporter(classID);
        EXPECT_NE(exporter, nullptr);
        if (exporter == nullptr)
            return -1;
        standin::ResetLog();
        return exporter->DoExport(path.c_str(), nullptr, &s, FALSE, options);
    }

    static void ExpectOnlyMessage(const char* text, const char* caption) {
        const auto& messages = standin::Log().messages;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, text);
        EXPECT_EQ(messages[0].caption, caption);
    }

    // A Biped root with one bone 10 units along host x.
    static std::vector<scene::Node*> Biped(scene::Scene& s) {
        scene::Node& root = s.CreateBone("Bip01", nullptr, true);
        scene::Node& spine = s.CreateBone("Bip01 Spine", &root);
        spine.SetTransform(scene::TRS(Point3(10.0f, 0.0f, 0.0f)));
        return {&root, &spine};
    }

    static std::unique_ptr<PluginModule> module_;
    testsupport::ScratchDir dir_;
};

std::unique_ptr<PluginModule> EndToEnd::module_;

TEST_F(EndToEnd, ModelWithTheModulesOwnPropHelper) {
    ClassDesc* helperDesc = module_->GetClassDesc(2);
    ASSERT_NE(helperDesc, nullptr);

    // The same scene twice: once with the module's helper object, once with
    // the scene's stand-in of that class. The helper's own parameters do not
    // reach the file, so both files must be the same.
    std::vector<uint8_t> files[2];
    for (int useHelper = 0; useHelper < 2; ++useHelper) {
        SCOPED_TRACE(useHelper ? "module's helper" : "stand-in helper");
        // The scene deletes the helper before the module goes away.
        scene::Scene s;
        const std::vector<scene::Node*> bones = Biped(s);
        s.CreateMeshNode("box", scene::MakeBoxMesh(2.0f, 3.0f, 4.0f));
        scene::Node& hand = s.CreateNode("hand", bones[1]);
        hand.SetTransform(scene::TRS(Point3(1.0f, 2.0f, 3.0f)));
        Object* helper = useHelper ? s.Adopt(static_cast<Object*>(helperDesc->Create(FALSE)))
                                   : s.NewPropHelperStandIn();
        hand.SetObject(helper);

        const std::string path = File(useHelper ? "helper.vgf" : "standin.vgf");
        EXPECT_EQ(Export(kVGFExpClassID, s, path), 1);
        ExpectOnlyMessage("Export Complete", "Info");

        vgfread::Model model;
        vgfread::Diagnostics diagnostics;
        ASSERT_EQ(vgfread::LoadModel(path, model, diagnostics), vgfread::Result::Success);
        EXPECT_EQ(model.faces.size(), 12u);
        EXPECT_EQ(model.bones.size(), 2u);
        ASSERT_EQ(model.propPoints.size(), 1u);
        EXPECT_EQ(model.propPoints[0].name, "hand");
        EXPECT_EQ(model.propPoints[0].bone, 1);
        // Relative to its parent, host (1, 2, 3) in file axes.
        EXPECT_NEAR(model.propPoints[0].position.x, 1.0f, 1e-5f);
        EXPECT_NEAR(model.propPoints[0].position.y, 3.0f, 1e-5f);
        EXPECT_NEAR(model.propPoints[0].position.z, 2.0f, 1e-5f);
        ASSERT_EQ(vgfread::ReadFileBytes(path, files[useHelper]), vgfread::Result::Success);
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST_F(EndToEnd, ModelOfTheSelectionOnly) {
    scene::Scene s;
    s.CreateMeshNode("a", scene::MakeBoxMesh(1.0f, 1.0f, 1.0f));
    s.CreateMeshNode("b", scene::MakeTriangleMesh()).SetSelected(true);

    const struct {
        DWORD options;
        size_t faces;
    } cases[] = {{0, 13u}, {SCENE_EXPORT_SELECTED, 1u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string path = File("model.vgf");
        EXPECT_EQ(Export(kVGFExpClassID, s, path, c.options), 1);
        vgfread::Model model;
        vgfread::Diagnostics diagnostics;
        ASSERT_EQ(vgfread::LoadModel(path, model, diagnostics), vgfread::Result::Success);
        EXPECT_EQ(model.faces.size(), c.faces);
    }
}

TEST_F(EndToEnd, ModelExportReportsFailure) {
    scene::Scene s; // nothing to export
    EXPECT_EQ(Export(kVGFExpClassID, s, File("empty.vgf")), 0);
    ExpectOnlyMessage("Failed to find any meshes to export", "Error");
    EXPECT_FALSE(fs::exists(File("empty.vgf")));
}

TEST_F(EndToEnd, Animation) {
    scene::Scene s;
    const std::vector<scene::Node*> bones = Biped(s);
    bones[0]->AddKey(0, scene::TRS(Point3(0.0f, 0.0f, 0.0f)));
    bones[0]->AddKey(99, scene::TRS(Point3(0.0f, 0.0f, 9.0f)));
    s.SetAnimRange(0, 100);

    const std::string path = File("walk.vak");
    EXPECT_EQ(Export(kVAKExpClassID, s, path), 1);
    ExpectOnlyMessage("Export Complete", "Info");

    vgfread::Animation anim;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::LoadAnimation(path, anim, diagnostics), vgfread::Result::Success);
    EXPECT_EQ(anim.name, "God Knows");
    EXPECT_EQ(anim.frameLength, 33.0f);
    EXPECT_EQ(anim.boneCount, 2u);
    EXPECT_EQ(anim.frameCount, 4u); // times 0, 33, 66, 99
    // World placements in file axes: host z is the file's y.
    const vgfread::Transform& root = anim.Key(3, 0);
    EXPECT_NEAR(root.translation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(root.translation.y, 9.0f, 1e-5f);
    EXPECT_NEAR(root.translation.z, 0.0f, 1e-5f);
    const vgfread::Transform& spine = anim.Key(3, 1);
    EXPECT_NEAR(spine.translation.x, 10.0f, 1e-5f);
    EXPECT_NEAR(spine.translation.y, 9.0f, 1e-5f);
    EXPECT_NEAR(anim.Key(0, 1).translation.y, 0.0f, 1e-5f);
}

TEST_F(EndToEnd, AnimationNeedsASkeleton) {
    scene::Scene s;
    s.CreateMeshNode("box", scene::MakeBoxMesh(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Export(kVAKExpClassID, s, File("none.vak")), 0);
    ExpectOnlyMessage("No skeletons found in scene", "Error");
    EXPECT_FALSE(fs::exists(File("none.vak")));
}

} // namespace
