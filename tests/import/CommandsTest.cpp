// The program's import commands (tools/vgfexp/ImportCommands): what they
// write and the status they stop with.
#ifdef VGFEXP_HAVE_CLI

#include <sstream>

#include "Host.h"
#include "ImportCommands.h"
#include "Support.h"

namespace importtest {
namespace {

TEST(ImportCommands, AReportThatCannotBeWrittenStopsTheRun) {
    // Before, the run went on and ended with status 0, so a CI step that
    // reads the report passed without one.
    REQUIRE_ASSET(path, "gltf/Box.glb");
    ScratchDir dir;
    const std::string missingFolder = dir.File("no/such/folder/report.json");
    {
        vgfexpcli::ImportCliOptions options;
        options.input = path;
        options.output = dir.File("box.json");
        options.reportJson = missingFolder;
        std::ostringstream out, err;
        EXPECT_EQ(vgfexpcli::RunImport(options, out, err), vgfexpcli::kBadInput);
        EXPECT_NE(err.str().find("cannot write the report " + missingFolder), std::string::npos)
            << err.str();
        EXPECT_FALSE(fs::exists(options.output));
    }
    {
        vgfexpcli::ImportCliOptions options;
        options.reportJson = missingFolder;
        vgfexpcli::ExportRequest request;
        request.scenePath = path;
        std::ostringstream out, err;
        EXPECT_EQ(vgfexpcli::PrepareImport(request, options, out, err), vgfexpcli::kBadInput);
        EXPECT_EQ(request.desc, nullptr);
    }
}

TEST(ImportCommands, AModelOrAnimGetsTheDescriptionAndNoSceneBuiltAhead) {
    REQUIRE_ASSET(path, "gltf/RiggedSimple.glb");
    ScratchDir dir;
    vgfexpcli::ImportCliOptions options;
    options.reportJson = dir.File("report.json");
    vgfexpcli::ExportRequest request;
    request.scenePath = path;
    std::ostringstream out, err;
    ASSERT_EQ(vgfexpcli::PrepareImport(request, options, out, err), -1) << err.str();
    ASSERT_NE(options.result, nullptr);
    // The host builds the scene from this description, once.
    EXPECT_EQ(request.desc, &options.result->desc);
    EXPECT_EQ(options.result->scene, nullptr);
    EXPECT_TRUE(fs::exists(options.reportJson));

    // A scene file: nothing to import.
    vgfexpcli::ExportRequest sceneFile;
    sceneFile.scenePath = dir.File("scene.json");
    vgfexpcli::ImportCliOptions none;
    EXPECT_EQ(vgfexpcli::PrepareImport(sceneFile, none, out, err), -1);
    EXPECT_EQ(sceneFile.desc, nullptr);
    EXPECT_EQ(none.result, nullptr);
}

} // namespace
} // namespace importtest

#endif
