// The program's import commands (tools/cli/ImportCommands): what they
// write and the status they stop with.
#ifdef VGFEXP_HAVE_CLI

#include <fstream>
#include <sstream>
#include <vector>

#include "Cli.h"
#include "Host.h"
#include "ImportCommands.h"
#include "Support.h"
#include "support/Sanitizers.h"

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

TEST(ImportCommands, AReaderThatRunsOutOfMemoryOrTimeStopsWithStatusTwo) {
    if (!vgfimport::ReaderIsolated())
        GTEST_SKIP() << "the reader runs in this process on this system: no memory limit to reach";
    // Before, this 600-byte file (a sparse accessor of a billion vectors)
    // made Assimp allocate until the system killed the program.
    ScratchDir dir;
    const std::string huge = dir.File("huge.gltf");
    std::ofstream(huge, std::ios::binary)
        << R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"componentType":5126,"count":1000000000,"type":"VEC3",
 "sparse":{"count":1,"indices":{"bufferView":0,"componentType":5123},"values":{"bufferView":0}}}],
"buffers":[{"byteLength":12,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA"}],
"bufferViews":[{"buffer":0,"byteLength":12}]})";
    const std::string out = dir.File("huge.vgf");
    const std::string scene = dir.File("huge.json");
    const struct {
        std::vector<std::string> args;
        const char* reason; // after "the reader ", for a non-sanitized build
    } cases[] = {
        {{"vgfexp", "model", huge, "-o", out, "--reader-memory", "256"},
         "ran out of its memory limit, 256 MB)"},
        {{"vgfexp", "import", huge, "-o", scene, "--reader-memory", "300"},
         "ran out of its memory limit, 300 MB)"},
        {{"vgfexp", "import", huge, "--list-clips", "--reader-memory", "256"},
         "ran out of its memory limit, 256 MB)"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        std::ostringstream o, e;
        const int status = vgfexpcli::Main(static_cast<int>(argv.size()), argv.data(), o, e);
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        EXPECT_EQ(status, vgfexpcli::kBadInput) << e.str();
        const std::string prefix = "vgfexp: " + huge + ": the file could not be read (the reader ";
        EXPECT_EQ(e.str().rfind(prefix, 0), 0u) << e.str();
#if !defined(VGFEXP_ASAN)
        if (vgfimport::ReaderIsolated()) {
            EXPECT_NE(e.str().find(prefix + c.reason), std::string::npos) << e.str();
        }
#endif
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(scene));
    }
}

} // namespace
} // namespace importtest

#endif
