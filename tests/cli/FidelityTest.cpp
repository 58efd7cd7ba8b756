// model, anim and convert of a foreign file say how faithful the written
// files are: the game's skinning of them against the source's own, in the
// summary line and the report, and "motion-error" above 1 % of the model's
// height, with its cause.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "Run.h"

namespace clitest {
namespace {

const fs::path kAssets = VGFEXP_TESTDATA_DIR;

nlohmann::json ReadJson(const fs::path& path) {
    return nlohmann::json::parse(ReadFile(path));
}

// The share printed after "skinning within " on the line of `file`, or -1.
double PrintedShare(const std::string& out, const std::string& file) {
    const std::string line = "vgfexp: wrote " + file + ": ";
    const std::size_t at = out.find(line);
    if (at == std::string::npos)
        return -1.0;
    const std::string key = "; skinning within ";
    const std::size_t k = out.find(key, at);
    const std::size_t end = out.find('\n', at);
    if (k == std::string::npos || k > end)
        return -1.0;
    return std::strtod(out.c_str() + k + key.size(), nullptr);
}

const nlohmann::json* MotionError(const nlohmann::json& file) {
    for (const auto& w : file["warnings"])
        if (w["code"] == "motion-error")
            return &w;
    return nullptr;
}

TEST(Fidelity, DefaultImportSkinsAsTheSourceInLineAndReport) {
    const fs::path asset = kAssets / "gltf" / "CesiumMan.glb";
    if (!fs::is_regular_file(asset))
        GTEST_SKIP() << "no " << asset;
    Scratch dir;
    for (const char* command : {"model", "anim"}) {
        SCOPED_TRACE(command);
        const std::string output = std::string("man.") + (command[0] == 'm' ? "vgf" : "vak");
        const Outcome o =
            Vgfexp(dir, {command, asset.string(), "-o", output, "--report-json", "r.json"});
        ASSERT_EQ(o.status, 0) << Shown(o);
        const double printed = PrintedShare(o.out, output);
        EXPECT_GE(printed, 0.0) << Shown(o);
        EXPECT_LT(printed, 1e-5) << Shown(o);
        EXPECT_EQ(o.err.find("motion-error"), std::string::npos) << Shown(o);
        const nlohmann::json report = ReadJson(dir.Path() / "r.json");
        const nlohmann::json& file = report["files"][0];
        const nlohmann::json& s = file["skinning"];
        ASSERT_TRUE(s["measured"].get<bool>()) << s.dump();
        EXPECT_LT(s["worst"].get<double>(), 1e-5);
        EXPECT_NEAR(s["height"].get<double>(), 1.5065, 1e-3); // the glTF's metres
        EXPECT_EQ(s["unmatched"], 0);
        EXPECT_EQ(s["over"], 0);
        EXPECT_EQ(MotionError(file), nullptr);
        EXPECT_FALSE(s["bones"].empty());
        if (command[0] == 'm') {
            EXPECT_EQ(s["frames"], 1);
            EXPECT_TRUE(s["frame"].is_null());
            EXPECT_EQ(s["vertices"], file["summary"]["vertices"]);
        } else {
            // Every written frame, against a scratch model written elsewhere:
            // the folder holds what the two runs wrote, nothing else.
            EXPECT_EQ(s["frames"], file["summary"]["frames"]);
            EXPECT_GE(s["frame"].get<int>(), 0);
            EXPECT_EQ(s["vertices"], 2612);
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.Path()))
                names.insert(e.path().filename().string());
            EXPECT_EQ(names, (std::set<std::string>{"man.vgf", "man.vak", "r.json"}));
        }
    }
}

struct Faulty {
    std::string label;
    std::string asset;
    std::vector<std::string> args; // after the input
    std::string cause;             // a part of the warning's cause
};

class MotionErrorCause : public ::testing::TestWithParam<Faulty> {};

TEST_P(MotionErrorCause, NamesWhatTheFormatCannotHold) {
    const Faulty& c = GetParam();
    const fs::path asset = kAssets / c.asset;
    if (!fs::is_regular_file(asset))
        GTEST_SKIP() << "no " << asset;
    Scratch dir;
    std::vector<std::string> args = {c.args[0], asset.string()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    args.insert(args.end(), {"--report-json", "r.json"});
    const Outcome o = Vgfexp(dir, args);
    ASSERT_EQ(o.status, 0) << Shown(o); // a warning, not a failure
    const nlohmann::json report = ReadJson(dir.Path() / "r.json");
    const nlohmann::json& file = report["files"][0];
    const nlohmann::json& s = file["skinning"];
    ASSERT_TRUE(s["measured"].get<bool>()) << s.dump();
    EXPECT_GT(s["worst"].get<double>(), 0.01);
    EXPECT_GT(s["over"].get<int>(), 0);
    EXPECT_NE(s["cause"].get<std::string>().find(c.cause), std::string::npos) << s.dump();
    const nlohmann::json* w = MotionError(file);
    ASSERT_NE(w, nullptr) << file.dump();
    const std::string message = (*w)["message"];
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    EXPECT_EQ((*w)["vertex"], s["vertex"]);
    // Shown on the terminal too, with the share the line prints.
    EXPECT_NE(o.err.find("warning: the game draws the file's vertex"), std::string::npos)
        << Shown(o);
    const double printed = PrintedShare(o.out, file["output"]);
    EXPECT_NEAR(printed, s["worst"].get<double>(), 0.01 * s["worst"].get<double>()) << Shown(o);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionErrorCause,
    ::testing::Values(
        Faulty{"RiggedSimpleSourceFrames",
               "gltf/RiggedSimple.glb",
               {"anim", "-o", "a.vak", "--bone-frames", "source"},
               "--bone-frames source"},
        Faulty{"CesiumManSourceFrames",
               "gltf/CesiumMan.glb",
               {"anim", "-o", "a.vak", "--bone-frames", "source"},
               "--bone-frames source"},
        Faulty{"CesiumManDaeSixInfluences",
               "collada/CesiumMan.dae",
               {"anim", "-o", "a.vak"},
               "influences dropped (the source blends 6 bones here; the file keeps at most four)"},
        Faulty{"QuadSkinAtRest",
               "gltf/quad_skin.glb",
               {"model", "-o", "m.vgf"},
               "influences dropped (the source blends 10 bones here"}),
    LabelName<Faulty>);

TEST(Fidelity, ConvertMeasuresEveryFileAgainstTheModelItWrote) {
    const fs::path asset = kAssets / "gltf" / "RiggedSimple.glb";
    if (!fs::is_regular_file(asset))
        GTEST_SKIP() << "no " << asset;
    Scratch dir;
    const Outcome o =
        Vgfexp(dir, {"convert", asset.string(), "-o", "out", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    const nlohmann::json report = ReadJson(dir.Path() / "r.json");
    std::size_t measured = 0;
    for (const auto& input : report["inputs"])
        for (const auto& run : input["runs"])
            for (const auto& file : run["files"]) {
                ASSERT_TRUE(file.contains("skinning")) << file.dump();
                EXPECT_TRUE(file["skinning"]["measured"].get<bool>()) << file.dump();
                EXPECT_LT(file["skinning"]["worst"].get<double>(), 1e-5) << file.dump();
                ++measured;
            }
    EXPECT_GE(measured, 2u) << report.dump(1); // the model and its clip
}

// anim --clip all measures its clips with what it keeps from one to the
// next (the scratch model, the matching of its vertices): each clip's measure
// is the one a run of that clip alone makes, every field and every bit (the
// report's numbers are exact), with either kind of bone frames.
TEST(Fidelity, EveryClipMeasuresAsTheClipAlone) {
    for (const char* name : {"gltf/Fox.glb", "blender/a_basic.glb", "gltf/mannequiny.glb"}) {
        const fs::path asset = kAssets / name;
        if (!fs::is_regular_file(asset))
            continue;
        for (const char* frames : {"shared", "source"}) {
            SCOPED_TRACE(std::string(name) + ", " + frames + " bone frames");
            Scratch dir;
            const Outcome all =
                Vgfexp(dir, {"anim", asset.string(), "--clip", "all", "-o", "{clip}.vak",
                             "--bone-frames", frames, "--report-json", "all.json", "-q"});
            ASSERT_EQ(all.status, 0) << Shown(all);
            const nlohmann::json files = ReadJson(dir.Path() / "all.json")["files"];
            ASSERT_GE(files.size(), 2u);
            for (std::size_t c = 0; c < files.size(); ++c) {
                const Outcome one = Vgfexp(
                    dir, {"anim", asset.string(), "--clip", std::to_string(c), "-o", "one.vak",
                          "--bone-frames", frames, "--report-json", "one.json", "-q"});
                ASSERT_EQ(one.status, 0) << Shown(one);
                const nlohmann::json alone = ReadJson(dir.Path() / "one.json")["files"][0];
                EXPECT_TRUE(files[c]["skinning"]["measured"].get<bool>()) << files[c].dump();
                EXPECT_EQ(files[c]["skinning"], alone["skinning"]) << "clip " << c;
                EXPECT_EQ(files[c]["warnings"], alone["warnings"]) << "clip " << c;
            }
        }
    }
}

TEST(Fidelity, SceneFilesAreNotMeasured) {
    Scratch dir;
    const Outcome o =
        Vgfexp(dir, {"model", SamplePath(), "-o", "w.vgf", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    EXPECT_EQ(o.out.find("skinning within"), std::string::npos) << Shown(o);
    const nlohmann::json report = ReadJson(dir.Path() / "r.json");
    EXPECT_FALSE(report["files"][0].contains("skinning"));
}

} // namespace
} // namespace clitest
