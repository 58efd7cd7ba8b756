// The program's import commands (tools/cli/ImportCommands): what they
// write and the status they stop with.
#ifdef VGFEXP_HAVE_CLI

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "Cli.h"
#include "Host.h"
#include "ImportCommands.h"
#include "Outputs.h"
#include "Support.h"
#include "import/Import.h"
#include "import/Source.h"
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
        // The import that model and anim run, with its own report.
        vgfexpcli::ImportCliOptions options;
        options.reportJson = missingFolder;
        std::ostringstream err;
        std::string failure;
        EXPECT_EQ(vgfexpcli::ImportScene(path, options, true, err, &failure), nullptr);
        EXPECT_NE(failure.find("cannot write the report " + missingFolder), std::string::npos)
            << failure;
    }
}

TEST(ImportCommands, AModelOrAnimGetsTheDescriptionAndNoSceneBuiltAhead) {
    REQUIRE_ASSET(path, "gltf/RiggedSimple.glb");
    ScratchDir dir;
    vgfexpcli::ImportCliOptions options;
    options.reportJson = dir.File("report.json");
    std::ostringstream err;
    const auto result = vgfexpcli::ImportScene(path, options, true, err);
    ASSERT_NE(result, nullptr) << err.str();
    // The host builds the scene from this description, once.
    EXPECT_FALSE(result->desc.nodes.empty());
    EXPECT_EQ(result->scene, nullptr);
    EXPECT_TRUE(fs::exists(options.reportJson));

    // The same from the file read once beforehand.
    const vgfimport::SourceFile file = vgfexpcli::ReadImportSource(path, options);
    EXPECT_TRUE(file.Error().empty()) << file.Error();
    const auto again = vgfexpcli::ImportScene(path, options, false, err, nullptr, &file);
    ASSERT_NE(again, nullptr) << err.str();
    EXPECT_EQ(scenefile::FormatSceneText(again->desc), scenefile::FormatSceneText(result->desc));

    // A scene file: nothing to import.
    EXPECT_EQ(vgfexpcli::ClassifyInput(dir.File("scene.json")), vgfexpcli::InputKind::SceneFile);
}

// Each foreign file is read once per command: every clip of `anim --clip
// all` (and the list of them), a clip chosen by name, and a conversion's
// model, list of clips and every clip are described from one read.
TEST(ImportCommands, EachInputIsReadOncePerCommand) {
    REQUIRE_ASSET(fox, "gltf/Fox.glb");
    ScratchDir dir;
    const struct {
        std::vector<std::string> args;
        std::size_t files; // written into the folder
    } cases[] = {
        {{"vgfexp", "anim", fox, "--clip", "all", "-o", dir.File("all/{clip}.vak")}, 3},
        {{"vgfexp", "anim", fox, "--clip", "Run", "-o", dir.File("run/run.vak")}, 1},
        {{"vgfexp", "model", fox, "-o", dir.File("model/fox.vgf")}, 1},
        {{"vgfexp", "convert", fox, "-o", dir.File("convert"), "--jobs", "1"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        const fs::path folder =
            fs::path(c.args.at(c.args.size() - (c.args[1] == "convert" ? 3 : 1))).parent_path();
        fs::create_directories(c.args[1] == "convert" ? fs::path(dir.File("convert")) : folder);
        std::vector<const char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        std::ostringstream o, e;
        const std::size_t before = vgfimport::ReaderRuns();
        const int status = vgfexpcli::Main(static_cast<int>(argv.size()), argv.data(), o, e);
        EXPECT_EQ(status, vgfexpcli::kSuccess) << e.str();
        EXPECT_EQ(vgfimport::ReaderRuns() - before, 1u);
        const fs::path written = c.args[1] == "convert" ? fs::path(dir.File("convert")) : folder;
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(written))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.files);
    }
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
        // The list of the clips is read under the user's limits too (it was
        // read under the defaults, 2048 MB, before the first clip's import).
        {{"vgfexp", "anim", huge, "--clip", "all", "-o", dir.File("{clip}.vak"), "--reader-memory",
          "256"},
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

// A batch's children convert under the limits the batch was given: the
// arguments each child gets carry them (before, the children read with the
// defaults).
TEST(ImportCommands, ABatchsChildrenGetTheGivenLimits) {
    vgfexpcli::ImportCliOptions options;
    options.readerMemoryMegabytes = 256;
    options.readerSeconds = 2.5;
    options.maxClipSeconds = 90;
    const auto args = vgfexpcli::ReaderLimitArguments(options);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"--reader-memory", "256"}, {"--reader-time", "2.5"}, {"--max-clip-seconds", "90"}};
    EXPECT_EQ(args, expected);
    // And the program reads them back as given.
    vgfexpcli::ImportCliOptions back;
    CLI::App app;
    vgfexpcli::AddImportOptions(app, back, false);
    std::vector<std::string> argv;
    for (const auto& [option, value] : args)
        argv.insert(argv.end(), {option, value});
    std::reverse(argv.begin(), argv.end()); // CLI11 parses a vector from its end
    app.parse(argv);
    EXPECT_EQ(back.readerMemoryMegabytes, 256u);
    EXPECT_EQ(back.readerSeconds, 2.5);
    EXPECT_EQ(back.maxClipSeconds, 90.0);
}

} // namespace
} // namespace importtest

#endif
