// The host makes scene files' prop helpers through the module's own helper
// class and gives them the file's seven parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Host.h"
#include "iparamb2.h"
#include "loader/PluginLoader.h"
#include "max.h"
#include "scene/Scene.h"
#include "scenefile/SceneFile.h"

namespace {

// The value of a helper parameter, found by its internal name.
double Param(IParamBlock2* block, const char* name) {
    for (const ParamDef& def : block->GetDesc()->paramdefs) {
        if (std::strcmp(def.int_name, name) == 0)
            return def.type == TYPE_FLOAT ? block->GetFloat(def.id) : block->GetInt(def.id);
    }
    ADD_FAILURE() << "no parameter " << name;
    return -1;
}

TEST(PropHelper, MadeByTheModuleWithTheSceneFilesParameters) {
    standin::PluginModule module(VGFEXP_MODULE_PATH);
    ClassDesc* desc = module.FindClass(HELPER_CLASS_ID, VNPROP_CLASS_ID);
    ASSERT_NE(desc, nullptr) << "the module has no prop helper class";

    scenefile::PropParams p;
    p.size = 7.25;
    p.centermarker = true;
    p.axistripod = true;
    p.cross = false;
    p.box = true;
    p.constantscreensize = true;
    p.drawontop = false;
    Object* helper = vgfexpcli::MakePropHelper(desc, p);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->ClassID(), VNPROP_CLASS_ID);
    EXPECT_EQ(helper->TestAFlag(A_OBJ_CREATING), 0);
    IParamBlock2* block = helper->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(Param(block, "size")), 7.25f);
    EXPECT_EQ(Param(block, "centermarker"), 1);
    EXPECT_EQ(Param(block, "axistripod"), 1);
    EXPECT_EQ(Param(block, "cross"), 0);
    EXPECT_EQ(Param(block, "box"), 1);
    EXPECT_EQ(Param(block, "constantscreensize"), 1);
    EXPECT_EQ(Param(block, "drawontop"), 0);
    // Set as constants, not as animation keys.
    for (int i = 0; i < block->NumParams(); ++i)
        EXPECT_EQ(block->KeyCount(block->IndextoID(i)), 0);
    helper->DeleteThis();
}

TEST(PropHelper, BuiltIntoASceneThroughTheFactory) {
    standin::PluginModule module(VGFEXP_MODULE_PATH);
    ClassDesc* desc = module.FindClass(HELPER_CLASS_ID, VNPROP_CLASS_ID);
    ASSERT_NE(desc, nullptr);
    {
        scene::Scene scene;
        scenefile::BuildOptions options;
        options.makeProp = [desc](const scenefile::PropParams& p) {
            return vgfexpcli::MakePropHelper(desc, p);
        };
        scenefile::BuildScene(
            scenefile::ParseSceneText(
                R"({"version": 1, "nodes": [{"name": "Hat", "object": {"type": "prop"}}]})",
                "t.json"),
            scene, options);
        Object* hat = scene.FindNode("Hat")->EvalWorldState(0).obj;
        ASSERT_NE(hat, nullptr);
        EXPECT_EQ(hat->ClassID(), VNPROP_CLASS_ID);
        // The defaults of a new helper: size 20, only the cross.
        EXPECT_FLOAT_EQ(static_cast<float>(Param(hat->GetParamBlock(0), "size")), 20.0f);
        EXPECT_EQ(Param(hat->GetParamBlock(0), "cross"), 1);
    } // the scene releases the helper before the module goes
}

} // namespace
