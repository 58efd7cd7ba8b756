// What `vgfexp import -o scene.json` writes, `vgfexp model` and `vgfexp
// anim` read, and export to the same bytes as the direct export of the
// foreign file; names that are not UTF-8 on the way; running out of memory.
#include <gtest/gtest.h>

#include "support/Sanitizers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Run.h"
#include "scenefile/NameText.h"
#include "scenefile/SceneFile.h"

namespace {

using clitest::Outcome;
using clitest::ReadFile;
using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
namespace fs = std::filesystem;

// The glTF, FBX and COLLADA files below `root`, in a stable order.
std::vector<std::string> ForeignFilesBelow(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".gltf" || ext == ".glb" || ext == ".fbx" || ext == ".dae")
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> SharedAssets() {
    return ForeignFilesBelow(VGFEXP_TESTDATA_DIR);
}

// The importer's fuzz seeds: small damaged and unusual glTF files.
std::vector<std::string> FuzzSeeds() {
    return ForeignFilesBelow(VGFEXP_IMPORTER_SEEDS_DIR);
}

// The clip indices `import --list-clips` shows.
std::vector<std::string> Clips(const Scratch& s, const std::string& file) {
    const Outcome o = Vgfexp(s, {"import", file, "--list-clips"});
    std::vector<std::string> clips;
    std::istringstream lines(o.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            clips.push_back(line.substr(0, tab));
    }
    return clips;
}

// Exports `file` directly and through the scene file `import` writes of it,
// with the same extra arguments; both give the same status and bytes.
void ExpectSameThroughSceneFile(const Scratch& s, const std::string& file, const char* kind,
                                const std::vector<std::string>& extra, const std::string& label) {
    SCOPED_TRACE(std::string(kind) + " " + label);
    // The outputs have their command's extension, or both runs would stop at
    // the check of the output's name.
    const std::string extension = std::string(kind) == "model" ? ".vgf" : ".vak";
    const std::string directOut = label + ".direct" + extension;
    const std::string viaOut = label + ".via" + extension;
    std::vector<std::string> direct = {kind, file, "-o", directOut};
    direct.insert(direct.end(), extra.begin(), extra.end());
    const Outcome d = Vgfexp(s, direct);
    std::vector<std::string> import = {"import", file, "-o", label + ".json"};
    import.insert(import.end(), extra.begin(), extra.end());
    const Outcome i = Vgfexp(s, import);
    if (i.status != 0) {
        // What cannot be imported cannot be exported directly either.
        EXPECT_EQ(d.status, i.status) << Shown(d) << Shown(i);
        return;
    }
    const Outcome v = Vgfexp(s, {kind, label + ".json", "-o", viaOut});
    ASSERT_EQ(v.status, d.status) << "direct: " << Shown(d)
                                  << "through the scene file: " << Shown(v);
    if (d.status != 0)
        return;
    EXPECT_TRUE(ReadFile(s.Path() / directOut) == ReadFile(s.Path() / viaOut))
        << "the exports differ";
}

class ImportedScene : public ::testing::TestWithParam<std::string> {};

TEST_P(ImportedScene, ExportsTheSameBytesAsTheDirectExport) {
    Scratch s;
    const std::string file = GetParam();
    ExpectSameThroughSceneFile(s, file, "model", {}, "model");
    const std::vector<std::string> clips = Clips(s, file);
    if (clips.empty())
        ExpectSameThroughSceneFile(s, file, "anim", {}, "anim");
    for (const std::string& c : clips)
        ExpectSameThroughSceneFile(s, file, "anim", {"--clip", c}, "clip" + c);
}

std::string AssetTestName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = fs::path(param.param).filename().string();
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name + "_" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(SharedAssets, ImportedScene, ::testing::ValuesIn(SharedAssets()),
                         AssetTestName);
INSTANTIATE_TEST_SUITE_P(ImporterFuzzSeeds, ImportedScene, ::testing::ValuesIn(FuzzSeeds()),
                         AssetTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImportedScene);

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// The shared SimpleSkin glTF (two joints, a rotation clip) with a scale
// channel on its first joint whose sixth key is (0, 1, 1), a scale to
// nothing along x.
nlohmann::json SimpleSkinWithZeroScaleKey() {
    nlohmann::json g =
        nlohmann::json::parse(ReadFile(fs::path(VGFEXP_TESTDATA_DIR) / "gltf" / "SimpleSkin.gltf"));
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 12; ++k) {
        const float v[3] = {k == 5 ? 0.0f : 1.0f, 1.0f, 1.0f};
        const auto* p = reinterpret_cast<const std::uint8_t*>(v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    const std::size_t buffer = g["buffers"].size();
    g["buffers"].push_back({{"uri", "data:application/gltf-buffer;base64," + Base64(bytes)},
                            {"byteLength", bytes.size()}});
    const std::size_t view = g["bufferViews"].size();
    g["bufferViews"].push_back(
        {{"buffer", buffer}, {"byteOffset", 0}, {"byteLength", bytes.size()}});
    const std::size_t accessor = g["accessors"].size();
    g["accessors"].push_back(
        {{"bufferView", view}, {"componentType", 5126}, {"count", 12}, {"type", "VEC3"}});
    nlohmann::json& clip = g["animations"][0];
    const std::size_t times = clip["samplers"][0]["input"];
    clip["samplers"].push_back(
        {{"input", times}, {"interpolation", "LINEAR"}, {"output", accessor}});
    clip["channels"].push_back(
        {{"sampler", clip["samplers"].size() - 1}, {"target", {{"node", 1}, {"path", "scale"}}}});
    return g;
}

bool HaveSimpleSkin() {
    return fs::is_regular_file(fs::path(VGFEXP_TESTDATA_DIR) / "gltf" / "SimpleSkin.gltf");
}

TEST(ImportedSceneFile, ZeroScaleKeyReadsBackAndExportsTheSame) {
    if (!HaveSimpleSkin())
        GTEST_SKIP() << "no shared test assets";
    Scratch s;
    const std::string file = s.Write("zero-scale.gltf", SimpleSkinWithZeroScaleKey().dump());
    // The joint's own keys are kept with the bones' own frames; shared
    // frames key every bone's unscaled placement.
    const Outcome i = Vgfexp(s, {"import", file, "--bone-frames", "source", "-o", "scene.json"});
    ASSERT_EQ(i.status, 0) << Shown(i);
    EXPECT_NE(ReadFile(s.Path() / "scene.json").find("\"scale\": [0, 1, 1]"), std::string::npos);
    ExpectSameThroughSceneFile(s, file, "anim", {"--bone-frames", "source"}, "anim-source");
    ExpectSameThroughSceneFile(s, file, "anim", {}, "anim");
    ExpectSameThroughSceneFile(s, file, "model", {}, "model");
    const Outcome a = Vgfexp(s, {"anim", "scene.json", "-o", "scene.vak"});
    EXPECT_EQ(a.status, 0) << Shown(a);
}

TEST(ImportedSceneFile, NamesThatAreNotUtf8ReachTheReportAndTheSceneFile) {
    if (!HaveSimpleSkin())
        GTEST_SKIP() << "no shared test assets";
    Scratch s;
    nlohmann::json g =
        nlohmann::json::parse(ReadFile(fs::path(VGFEXP_TESTDATA_DIR) / "gltf" / "SimpleSkin.gltf"));
    // Placeholders, then the bytes: a Latin-1 joint name, a truncated UTF-8
    // sequence in the clip's name, a valid UTF-8 name.
    g["nodes"][1]["name"] = "@JOINT@";
    g["nodes"][2]["name"] = "Gelenk \xc3\xa4";
    g["animations"][0]["name"] = "@CLIP@";
    std::string text = g.dump();
    const auto put = [&](const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    put("@JOINT@", "Kn\xf6"
                   "chel");
    put("@CLIP@", "Lauf \xe2\x82");
    const std::string file = s.Write("names.gltf", text);

    const Outcome i = Vgfexp(s, {"import", file, "-o", "scene.json", "--report-json", "r.json"});
    ASSERT_EQ(i.status, 0) << Shown(i);
    const std::string report = ReadFile(s.Path() / "r.json");
    EXPECT_NE(report.find("\"clip\": \"Lauf \\udce2\\udc82\""), std::string::npos) << report;
    // Apart from the byte escapes the report is JSON any parser reads.
    EXPECT_TRUE(nlohmann::json::accept(scenefile::NeutralizeByteEscapes(report))) << report;

    const std::string scene = ReadFile(s.Path() / "scene.json");
    EXPECT_NE(scene.find("\"Kn\\udcf6chel\""), std::string::npos);
    EXPECT_NE(scene.find("\"Gelenk \xc3\xa4\""), std::string::npos); // UTF-8 as it is
    const scenefile::SceneDesc desc = scenefile::ParseSceneText(scene, "scene.json");
    const bool found = std::any_of(desc.nodes.begin(), desc.nodes.end(), [](const auto& n) {
        return n.name == "Kn\xf6"
                         "chel";
    });
    EXPECT_TRUE(found);
    ExpectSameThroughSceneFile(s, file, "model", {}, "model");
    ExpectSameThroughSceneFile(s, file, "anim", {}, "anim");

    // Every other report that carries the names: the whole outcome of an
    // export, the clip list, a conversion (whose inputs run as children that
    // hand their reports to the parent).
    const struct {
        std::vector<std::string> args;
        const char* report; // the file written, or null for standard output
    } others[] = {
        {{"model", file, "-o", "m.vgf", "--report-json", "m.json"}, "m.json"},
        {{"anim", file, "-o", "a.vak", "--report-json", "a.json"}, "a.json"},
        {{"import", file, "--list-clips", "--json"}, nullptr},
        {{"convert", file, "-o", "out", "--report-json", "c.json"}, "c.json"},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.args[0]);
        const Outcome r = Vgfexp(s, o.args);
        EXPECT_EQ(r.status, 0) << Shown(r);
        const std::string shown = o.report != nullptr ? ReadFile(s.Path() / o.report) : r.out;
        EXPECT_NE(shown.find("Lauf \\udce2\\udc82"), std::string::npos) << shown;
        EXPECT_TRUE(nlohmann::json::accept(scenefile::NeutralizeByteEscapes(shown))) << shown;
    }
}

TEST(ImportedSceneFile, RunningOutOfMemoryIsAMessageAndBadInput) {
#ifdef VGFEXP_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#elif defined(_WIN32)
    GTEST_SKIP() << "no shell limit on a process's address space here (ulimit -v)";
#else
    Scratch s;
    // About 20 MB of scene, read under an address-space limit of 120 MB: the
    // program itself fits, the reading does not.
    std::string nodes;
    std::string vertices;
    for (int v = 0; v < 100000; ++v)
        vertices += (v == 0 ? "" : ", ") + std::string("[1.25, 2.5, 3.75]");
    for (int m = 0; m < 10; ++m)
        nodes += (m == 0 ? "" : ",\n") +
                 std::string(R"({"name": "m", "object": {"type": "mesh", )") +
                 R"("mesh": {"vertices": [)" + vertices + R"(], "faces": []}}})";
    s.Write("big.json", R"({"version": 1, "nodes": [)" + nodes + "]}");
    const std::string command = "cd " + clitest::ShellQuote(s.Path().string()) +
                                " && ulimit -v 120000 && " + clitest::ShellQuote(VGFEXP_CLI_PATH) +
                                " anim big.json -o big.vak >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "the program did not exit: " << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 2) << ReadFile(s.Path() / "err.txt");
    EXPECT_EQ(ReadFile(s.Path() / "err.txt"),
              "vgfexp: out of memory: the input needs more memory than this process can have\n");
    EXPECT_FALSE(fs::exists(s.Path() / "big.vak"));
#endif
}

} // namespace
