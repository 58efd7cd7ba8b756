// What a run tells: the report of the whole outcome, the explanations after
// the exporter's messages on real assets, --select on imports, every clip in
// one run, info on several files, the clip list as JSON; and the pieces
// behind them (clip file names, the nearest name).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Export.h"
#include "Run.h"
#include "Suggest.h"
#include "read/Model.h"
#include "read/Report.h"

namespace {

using clitest::Outcome;
using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
namespace fs = std::filesystem;
using nlohmann::json;

// Declares the string `var` in the test's own scope, so it cannot be wrapped in a block and must
// not follow an unbraced if. GTEST_SKIP returns from the enclosing function, so the macro belongs
// at the top of a test body, before any work that needs the asset. The caller's semicolon ends the
// last statement.
#define REQUIRE_ASSET(var, relative)                                                               \
    const std::string var = std::string(VGFEXP_TESTDATA_DIR) + "/" + (relative);                   \
    if (!fs::exists(var))                                                                          \
    GTEST_SKIP() << "shared test asset " << (relative) << " is not there"

json ReadJson(const Scratch& s, const std::string& name) {
    // json::parse throws on text that is not JSON, and the test framework reports the exception as
    // a failure of the running test.
    return json::parse(clitest::ReadFile(s.Path() / name));
}

TEST(Outcome, ReportSaysTheExportFailedAndWhy) {
    Scratch s;
    // One mesh and no bone: the scene itself reads, but anim finds nothing to export, so the
    // failure comes from the exporter and not from the reader.
    s.Write("static.json", R"({"version": 1, "nodes": [{"name": "Tri", "object": {"type": "mesh",
        "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}}}]})");
    const Outcome o = Vgfexp(s, {"anim", "static.json", "-o", "a.vak", "--report-json", "r.json"});
    EXPECT_EQ(o.status, 1) << Shown(o);
    const json r = ReadJson(s, "r.json");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["exitStatus"], 1);
    EXPECT_EQ(r["command"], "anim");
    // The source here is a scene file, which no importer has read. For glTF and COLLADA sources
    // the tests below find an object in this place.
    EXPECT_TRUE(r["import"].is_null());
    ASSERT_EQ(r["files"].size(), 1u);
    const json& f = r["files"][0];
    EXPECT_EQ(f["output"], "a.vak");
    EXPECT_EQ(f["written"], false);
    EXPECT_TRUE(f["summary"].is_null());
    EXPECT_EQ(
        f["exporter"],
        json({{"caption", "Error"}, {"message", "No skeletons found in scene"}, {"result", 0}}));
    ASSERT_EQ(r["errors"].size(), 1u);
    // Standard error starts with the exporter's own "Error: ..." line. Cutting after the first
    // newline leaves the program's explanation, which must be the JSON error with "vgfexp: " in
    // front and a newline behind, and nothing more.
    EXPECT_EQ("vgfexp: " + r["errors"][0].get<std::string>() + "\n",
              o.err.substr(o.err.find('\n') + 1));
    EXPECT_FALSE(fs::exists(s.Path() / "a.vak"));
}

TEST(Outcome, NodeAnimationWithoutSkinIsNamed) {
    REQUIRE_ASSET(dae, "collada/anims_with_full_rotations_between_keys.DAE");
    Scratch s;
    const Outcome o = Vgfexp(s, {"anim", dae, "-o", "a.vak", "--report-json", "r.json"});
    EXPECT_EQ(o.status, 1) << Shown(o);
    // Compares the whole of standard error, so one extra line fails the test too. Four nodes are
    // named and the rest counted: 4 + 60 = 64.
    EXPECT_EQ(o.err, "Error: No skeletons found in scene\nvgfexp: " + dae +
                         ": the file animates 64 nodes ('Box001', 'Box002', 'Box003', 'Box004' "
                         "and 60 more) but has no skeleton: anim exports only the bones of a "
                         "skeleton, which the importer makes from a skin's joints; skin the "
                         "meshes to an armature to animate them\n");
    const json r = ReadJson(s, "r.json");
    EXPECT_EQ(r["ok"], false); // the import went well, the export did not
    EXPECT_EQ(r["import"]["ok"], true);
    EXPECT_EQ(r["import"]["boneCount"], 0);
}

TEST(Outcome, ReportHoldsTheImportAndTheSummaryOfTheFileWritten) {
    REQUIRE_ASSET(glb, "blender/d_weights.glb");
    Scratch s;
    const Outcome o = Vgfexp(s, {"model", glb, "-o", "d.vgf", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    const json r = ReadJson(s, "r.json");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["exitStatus"], 0);
    EXPECT_EQ(r["import"]["format"], "glTF");
    // In this run the warnings at the top of the report are just those of the import. Warnings
    // about a written file stand in that file's own entry, as the blend tests below read them.
    EXPECT_EQ(r["warnings"], r["import"]["warnings"]);
    const json& f = r["files"][0];
    EXPECT_EQ(f["written"], true);
    EXPECT_EQ(f["exporter"]["message"], "Export Complete");
    EXPECT_EQ(f["exporter"]["result"], 1);
    // Reads the written file back, so that the summary is checked against what is on disk and not
    // against numbers fixed in the test.
    vgfread::Model m;
    vgfread::Diagnostics d;
    ASSERT_EQ(vgfread::LoadModel(s.File("d.vgf"), m, d), vgfread::Result::Success);
    EXPECT_EQ(f["summary"]["vertices"], m.vertices.size());
    EXPECT_EQ(f["summary"]["faces"], m.faces.size());
    EXPECT_EQ(f["summary"]["bones"], m.bones.size());
    EXPECT_EQ(f["summary"]["propPoints"], m.propPoints.size());
    EXPECT_EQ(f["summary"]["bytes"], fs::file_size(s.Path() / "d.vgf"));
    // The terminal line says the same.
    EXPECT_NE(o.out.find("vgfexp: wrote d.vgf: " + std::to_string(m.vertices.size()) +
                         " vertices, " + std::to_string(m.faces.size()) + " faces, " +
                         std::to_string(m.bones.size()) + " bones, "),
              std::string::npos)
        << o.out;
}

TEST(Outcome, SelectMakesSelectedWorkOnImports) {
    REQUIRE_ASSET(glb, "blender/c_props.glb");
    Scratch s;
    // --selected alone keeps only nodes marked as selected. An import marks none, so the run fails
    // with status 1 and the explanation points to --select.
    const Outcome none = Vgfexp(s, {"model", glb, "-o", "none.vgf", "--selected"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Error: Failed to find any meshes to export\nvgfexp: " + glb +
                            ": no node is selected; nodes of glTF, FBX and COLLADA files never "
                            "are: choose them with --select PATTERN\n");
    // The pattern does choose nodes here, but none that holds a mesh. The exporter's message is
    // the same as above; only the explanation after it tells the two cases apart.
    const Outcome props = Vgfexp(s, {"model", glb, "-o", "props.vgf", "--select", "prop_*"});
    EXPECT_EQ(props.status, 1);
    EXPECT_EQ(props.err, "Error: Failed to find any meshes to export\nvgfexp: " + glb +
                             ": no selected node holds a mesh\n");

    ASSERT_EQ(Vgfexp(s, {"model", glb, "-o", "all.vgf"}).status, 0);
    // Repeated --select options add up: "Body" brings the mesh and "prop_*" the sword. Either one
    // alone would leave the other out.
    const Outcome chosen =
        Vgfexp(s, {"model", glb, "-o", "chosen.vgf", "--select", "Body", "--select", "prop_*"});
    ASSERT_EQ(chosen.status, 0) << Shown(chosen);
    vgfread::Model all, picked;
    vgfread::Diagnostics d;
    ASSERT_EQ(vgfread::LoadModel(s.File("all.vgf"), all, d), vgfread::Result::Success);
    ASSERT_EQ(vgfread::LoadModel(s.File("chosen.vgf"), picked, d), vgfread::Result::Success);
    EXPECT_EQ(picked.faces.size(), all.faces.size());
    // The selection thins out meshes and props but not the skeleton: the bone count stays that of
    // the full export although neither pattern was written for bones.
    EXPECT_EQ(picked.bones.size(), all.bones.size());
    // The hat is not selected, the sword is.
    ASSERT_EQ(all.propPoints.size(), 2u);
    // Must stop the test on failure, since the next line takes element 0.
    ASSERT_EQ(picked.propPoints.size(), 1u);
    EXPECT_EQ(picked.propPoints[0].name, "prop_sword");
}

TEST(Outcome, EveryClipInOneRun) {
    REQUIRE_ASSET(fox, "gltf/Fox.glb");
    Scratch s;
    // The output pattern below points into this folder, so it is made before the run.
    fs::create_directory(s.Path() / "fox");
    // {clip} in the output name is replaced by each clip's name, which gives the three clips of
    // one run three different files.
    const Outcome o = Vgfexp(
        s, {"anim", fox, "--clip", "all", "-o", "fox/{clip}.vak", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    const json r = ReadJson(s, "r.json");
    ASSERT_EQ(r["files"].size(), 3u);
    // In the order of the file's clip list, which the report's "files" follow: entry i of the
    // report is compared with name i here.
    const std::vector<std::string> clips = {"Survey", "Walk", "Run"};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const std::string path = "fox/" + clips[i] + ".vak";
        EXPECT_EQ(r["files"][i]["output"], path);
        EXPECT_EQ(r["files"][i]["clip"], clips[i]);
        const vgfread::Report report = vgfread::InspectFile(s.File(path));
        // Must stop the test on failure, because report.animation is dereferenced right after.
        ASSERT_TRUE(report.Valid()) << path;
        EXPECT_EQ(r["files"][i]["summary"]["frames"], report.animation->frameCount);
        EXPECT_NE(o.out.find("vgfexp: wrote " + path + ": 24 bones, "), std::string::npos);
        // One clip by name gives the same bytes.
        const Outcome one = Vgfexp(s, {"anim", fox, "--clip", clips[i], "-o", "one-{clip}.vak"});
        ASSERT_EQ(one.status, 0) << Shown(one);
        // Compared inside EXPECT_TRUE, so a difference prints the clip's name and not the bytes of
        // two binary files.
        EXPECT_TRUE(clitest::ReadFile(s.Path() / ("one-" + clips[i] + ".vak")) ==
                    clitest::ReadFile(s.Path() / path))
            << clips[i];
    }
}

TEST(Outcome, AnUnnamedClipByTheNameTheListGivesIt) {
    REQUIRE_ASSET(glb, "gltf/CesiumMan.glb");
    Scratch s;
    const Outcome list = Vgfexp(s, {"import", glb, "--list-clips"});
    ASSERT_EQ(list.status, 0);
    // Tabs separate the index, the name, the length and the channel count. 2.000 seconds at 30
    // frames a second make the 60.0 frames.
    EXPECT_EQ(list.out, "0\t(no name)\t2.000 s (60.0 frames)\t19 channels\n");
    // The placeholder the list prints is accepted as a clip name. In the file name the clip
    // becomes "clip0", because a clip without a name is called after its index there.
    const Outcome named = Vgfexp(s, {"anim", glb, "--clip", "(no name)", "-o", "a-{clip}.vak"});
    ASSERT_EQ(named.status, 0) << Shown(named);
    // Without --clip the export takes this file's one clip as well, so both ways must give the
    // same bytes.
    const Outcome first = Vgfexp(s, {"anim", glb, "-o", "first.vak"});
    ASSERT_EQ(first.status, 0);
    EXPECT_TRUE(clitest::ReadFile(s.Path() / "a-clip0.vak") ==
                clitest::ReadFile(s.Path() / "first.vak"));
}

TEST(Outcome, ClipListAsJson) {
    REQUIRE_ASSET(fox, "gltf/Fox.glb");
    Scratch s;
    const Outcome o = Vgfexp(s, {"import", fox, "--list-clips", "--json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    // Parses all of standard output, so any other line printed beside the JSON would make this
    // throw.
    const json j = json::parse(o.out);
    ASSERT_EQ(j["clips"].size(), 3u);
    EXPECT_EQ(j["clips"][1]["name"], "Walk");
    EXPECT_EQ(j["clips"][1]["index"], 1);
    const double seconds = j["clips"][1]["seconds"];
    // Rules out a length of zero, with which the comparison of frames and seconds below would hold
    // for nothing.
    EXPECT_GT(seconds, 0.5);
    // At 4800 units a second and 160 a frame: 30 frames a second.
    EXPECT_DOUBLE_EQ(j["clips"][1]["frames"].get<double>(), seconds * 30.0);
}

TEST(Outcome, InfoOnSeveralFilesGivesTheWorstStatus) {
    Scratch s;
    ASSERT_EQ(Vgfexp(s, {"model", clitest::SamplePath(), "-o", "w.vgf", "-q"}).status, 0);
    ASSERT_EQ(Vgfexp(s, {"anim", clitest::SamplePath(), "-o", "w.vak", "-q"}).status, 0);
    // Four bytes and nothing behind them: a file that exists and can be opened but does not hold a
    // valid model.
    s.Write("bad.vgf", "VNGF");
    const Outcome good = Vgfexp(s, {"info", "w.vgf", "w.vak"});
    EXPECT_EQ(good.status, 0);
    // Builds the expected text with the reader's own formatter. The file is opened by its full
    // path, but the report must carry the short name, as that is what the command line was given.
    const auto summary = [&](const std::string& name) {
        vgfread::Report report = vgfread::InspectFile(s.File(name));
        report.path = name;
        return vgfread::FormatSummary(report);
    };
    EXPECT_EQ(good.out, summary("w.vgf") + "\n" + summary("w.vak"));
    // The bad file stands in the middle on purpose: the list must still have three entries in the
    // order of the arguments, so the run goes on after it. Its status 1 outweighs the 0 of the two
    // good files.
    const Outcome json3 = Vgfexp(s, {"info", "w.vgf", "bad.vgf", "w.vak", "--json"});
    EXPECT_EQ(json3.status, 1);
    const json list = json::parse(json3.out);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["valid"], true);
    EXPECT_EQ(list[1]["valid"], false);
    EXPECT_EQ(list[2]["kind"], "animation");
    // A file that is not there gives 2, which is worse than the 1 of an invalid file, and the good
    // file before it does not hide that.
    const Outcome missing = Vgfexp(s, {"info", "w.vgf", "missing.vak"});
    EXPECT_EQ(missing.status, 2);
}

TEST(Outcome, InfoOnCesiumManGivesTheFiguresRestBounds) {
    REQUIRE_ASSET(glb, "gltf/CesiumMan.glb");
    Scratch s;
    ASSERT_EQ(Vgfexp(s, {"model", glb, "-o", "man.vgf", "-q"}).status, 0);
    ASSERT_EQ(Vgfexp(s, {"model", glb, "--bone-frames", "source", "-o", "own.vgf", "-q"}).status,
              0);
    // Both files hold the same figure stored in two ways. The stored bounds differ widely between
    // them, while the rest bounds must pass the same limits for both.
    for (const char* file : {"man.vgf", "own.vgf"}) {
        SCOPED_TRACE(file);
        const Outcome o = Vgfexp(s, {"info", file, "--json"});
        ASSERT_EQ(o.status, 0) << Shown(o);
        const json m = json::parse(o.out)["model"];
        EXPECT_EQ(m["boundsSpace"], "bind");
        const bool shared = std::string(file) == "man.vgf";
        // What the option calls "source" is reported by info as "own".
        EXPECT_EQ(m["boneFrames"], shared ? "shared" : "own");
        if (shared) {
            // Stored relative to the root's rest placement: the figure's size.
            EXPECT_GT(m["bounds"]["min"][0].get<double>(), -2.0);
            EXPECT_LT(m["bounds"]["max"][0].get<double>(), 2.0);
        } else {
            // Stored far from the figure (the hips' blends magnify).
            EXPECT_LT(m["bounds"]["min"][0].get<double>(), -1000.0);
        }
        // Placed by the rest bones a figure about 1.5 tall standing on y = 0.
        const json rest = m["restBounds"];
        // Index 1 is the y axis: the feet at 0 and the top of the head near 1.5.
        EXPECT_NEAR(rest["min"][1].get<double>(), 0.0, 0.01);
        EXPECT_NEAR(rest["max"][1].get<double>(), 1.5, 0.05);
        EXPECT_GT(rest["min"][0].get<double>(), -1.0);
        EXPECT_LT(rest["max"][0].get<double>(), 1.0);
    }
}

TEST(Outcome, BlendsTheFileCannotHoldAreNamedWithTheirBones) {
    // The arm turned half a turn from the root; vertex 1 half on each.
    Scratch s;
    // Half of no turn and half of a half turn about z cancel in x and y: 0.5 * 1 + 0.5 * -1 = 0.
    // The blended matrix flattens both axes, has determinant 0 and so no inverse. Vertices 0 and 2
    // are rigid and give no warning.
    s.Write("scene.json", R"({"version": 1, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"id": "arm", "name": "Bip01 Arm", "parent": "root", "controller": "biped-slave",
   "transform": {"position": [5, 0, 0], "rotation": {"axis": [0, 0, 1], "degrees": 180}}},
  {"name": "Skin", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"},
      {"blended": [["root", 0.5], ["arm", 0.5]]}, {"rigid": "arm"}]}]}}]})");
    const Outcome o = Vgfexp(s, {"model", "scene.json", "-o", "a.vgf", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o); // a warning: the file is written as before
    // Bones are given by their index in the file, then by name and weight: the root is 0 and the
    // arm 1.
    EXPECT_NE(o.err.find("vgfexp: a.vgf: warning: vertex 1 blends bones 1 'Bip01 Arm' (0.5) and 0 "
                         "'Bip01' (0.5)"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("(0.5): the blend cannot be inverted"), std::string::npos) << o.err;
    // Where the game draws it: halfway between the modelled place, (1, 0, 0),
    // and the arm's turn of it, (4, 0, 0).
    EXPECT_NE(o.err.find("the game draws it at rest at (2.5, 0, "), std::string::npos) << o.err;
    // From (1, 0, 0) to (2.5, 0, 0) is 1.5. The search above stops after y, so the printed form of
    // z is left open.
    EXPECT_NE(o.err.find("), 1.5 from where it was modelled"), std::string::npos) << o.err;
    // Besides the line for the vertex there is one line per warning code with its count.
    EXPECT_NE(o.err.find("vgfexp: a.vgf: warning: 1 blend-not-invertible vertices\n"),
              std::string::npos)
        << o.err;
    // Copied by value, because the object ReadJson returns is gone at the end of this statement
    // and a reference into it would dangle.
    const json w = ReadJson(s, "r.json")["files"][0]["warnings"];
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0]["code"], "blend-not-invertible");
    EXPECT_EQ(w[0]["vertex"], 1);
    // A set, since the order of the bones within a warning does not matter here.
    std::set<std::string> names;
    for (const json& b : w[0]["bones"])
        names.insert(b["name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"Bip01", "Bip01 Arm"}));
    const Outcome info = Vgfexp(s, {"info", "a.vgf"});
    EXPECT_EQ(info.status, 0);
    // The same bones by the same numbers: info has the file alone.
    EXPECT_NE(info.out.find("blend-not-invertible: vertex 1 blends bones 1 (0.5) and 0 (0.5)"),
              std::string::npos)
        << info.out;
    // Quiet: nothing but errors.
    const Outcome quiet = Vgfexp(s, {"model", "scene.json", "-o", "b.vgf", "-q"});
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// The bone names come from the bones the module itself added (its debugger
// line for each, which names the node by address): a node that is no bone
// ends its branch, so the Biped bone below it is none of the skeleton's, and
// a name that looks like the line's own text changes nothing.
TEST(Outcome, BlendWarningsNameTheBonesTheModuleAdded) {
    Scratch s;
    // Helper has no Biped controller, so it is no bone, and "Bip01 Hidden" hangs below it. Hidden
    // stands before the arm in the file: were it counted in that order, it would take index 1 and
    // the arm's name would be attached to the wrong number.
    s.Write("scene.json", R"({"version": 1, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"id": "helper", "name": "Helper", "parent": "root"},
  {"id": "hidden", "name": "Bip01 Hidden", "parent": "helper", "controller": "biped-slave"},
  {"id": "arm", "name": "Bip01 (Arm) added", "parent": "root", "controller": "biped-slave",
   "transform": {"position": [5, 0, 0], "rotation": {"axis": [0, 0, 1], "degrees": 180}}},
  {"name": "Skin", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"},
      {"blended": [["root", 0.5], ["arm", 0.5]]}, {"rigid": "arm"}]}]}}]})");
    const Outcome o = Vgfexp(s, {"model", "scene.json", "-o", "a.vgf", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    const json w = ReadJson(s, "r.json")["files"][0]["warnings"];
    ASSERT_EQ(w.size(), 1u);
    // Keyed by index, unlike the set in the test above, because the pairing of number and name is
    // the point here.
    std::map<int, std::string> names;
    for (const json& b : w[0]["bones"])
        names[b["index"].get<int>()] = b["name"].get<std::string>();
    EXPECT_EQ(names, (std::map<int, std::string>{{0, "Bip01"}, {1, "Bip01 (Arm) added"}}));
}

TEST(Outcome, ImportNamesTheMagnifiedBlendsBeforeAnyExport) {
    REQUIRE_ASSET(glb, "gltf/CesiumMan.glb");
    Scratch s;
    // With shared bone frames (the default) every blend is the root's
    // placement: none magnifies.
    const Outcome shared = Vgfexp(s, {"import", glb, "-o", "man.json", "--report-json", "r.json"});
    ASSERT_EQ(shared.status, 0) << Shown(shared);
    // A code that did not occur has no entry in "counts" at all, not an entry of 0.
    EXPECT_FALSE(ReadJson(s, "r.json")["counts"].contains("blend-magnified"));
    EXPECT_EQ(ReadJson(s, "r.json")["boneFrames"], "shared");
    const Outcome o = Vgfexp(
        s, {"import", glb, "--bone-frames", "source", "-o", "man.json", "--report-json", "r.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    const json r = ReadJson(s, "r.json");
    EXPECT_EQ(r["boneFrames"], "source");
    const int count = r["counts"]["blend-magnified"];
    EXPECT_GT(count, 10);
    // The number in the terminal's line must be the report's own count, so the two cannot drift
    // apart.
    EXPECT_NE(o.err.find("vgfexp: " + glb + ": warning: " + std::to_string(count) +
                         " blend-magnified vertices (the worst magnified "),
              std::string::npos)
        << o.err;
    // The code is tested first because "magnification" is read only from warnings of this kind; on
    // a const JSON object, asking for a member that is absent is not allowed.
    double worst = 0.0;
    for (const json& w : r["warnings"])
        if (w["code"] == "blend-magnified")
            worst = std::max(worst, w["magnification"].get<double>());
    EXPECT_GT(worst, 800.0); // the hips
}

TEST(Pieces, ClipFileNames) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> safe;
    };
    // Separators and spaces become "_". Leading dots go, so ".." ends up empty and, like "", is
    // named after its index. Names that differ only in case count as the same, as they would on
    // file systems that ignore case, and get "-2", "-3". That check comes after the replacement:
    // "x|y" and "x/y" clash only once both are "x_y".
    const Case cases[] = {
        {{"Walk", "Run"}, {"Walk", "Run"}},
        {{"Armature|Walk", "a b/c\\d"}, {"Armature_Walk", "a_b_c_d"}},
        {{"", ""}, {"clip0", "clip1"}},
        {{"Walk", "walk", "WALK"}, {"Walk", "walk-2", "WALK-3"}},
        {{"..", ".hidden", "a.b"}, {"clip0", "hidden", "a.b"}},
        {{"x|y", "x/y"}, {"x_y", "x_y-2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vgfexpcli::SafeClipNames(c.names), c.safe) << c.names[0];
}

TEST(Pieces, NearestName) {
    const std::vector<std::string> commands = {"model", "anim", "convert", "info", "import"};
    struct Case {
        const char* word;
        const char* nearest;
    };
    // One or two slips still find a command; "" means that nothing is near enough. From
    // "conversion" to "convert" it takes four edits, and from "a" to "anim" three letters are
    // missing.
    const Case cases[] = {
        {"modle", "model"}, {"anmi", "anim"},   {"covnert", "convert"}, {"inof", "info"},
        {"mode", "model"},  {"xyz", ""},        {"models", "model"},    {"impotr", "import"},
        {"a", ""},          {"conversion", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vgfexpcli::Nearest(c.word, commands), c.nearest) << c.word;
    EXPECT_EQ(vgfexpcli::EditDistance("--selcted", "--selected"), 1u);
    // Two neighbouring letters swapped count as one edit, not as two replacements, so typing slips
    // such as "anmi" stay close to their word.
    EXPECT_EQ(vgfexpcli::EditDistance("ab", "ba"), 1u);
    EXPECT_EQ(vgfexpcli::EditDistance("", "abc"), 3u);
}

} // namespace
