// The vgfexp program from the outside: exports of the sample, the exporters'
// messages and exit status, --selected, bad scene files, info on bad files,
// usage.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Run.h"
#include "read/Report.h"

namespace {

using clitest::Outcome;
using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
namespace fs = std::filesystem;

// The mesh carries no skin modifier, so it can go into a scene that has no bones at all.
const std::string kTriangleMesh =
    R"({"type": "mesh", "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}})";

// A Biped of two bones with one triangle skinned to the root.
std::string BipedScene(const std::string& extraNodes = "") {
    // The root has an id and the arm names it as parent, so the two nodes form one skeleton.
    // Vertex 0 is rigid to the root, vertices 1 and 2 to the arm. The range 0 to 99 sampled every
    // 33 units gives the frames 0, 33, 66 and 99, which is the 4 frames the anim case expects.
    // extraNodes is pasted straight after the last node, so a non-empty value must begin with a
    // comma.
    return R"({"version": 1, "animRange": {"start": 0, "end": 99}, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"id": "arm", "name": "Bip01 Arm", "parent": "root", "controller": "biped-slave",
   "transform": {"position": [5, 0, 0]}},
  {"name": "Skin", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, {"rigid": "arm"}, {"rigid": "arm"}]}]}})" +
           extraNodes + "\n]}";
}

// The program's own report is checked first and the files are then read back, by the info command
// and by the reader library, so a wrong count would have to appear in several places to pass.
TEST(Cli, SampleExportsAndInspectsClean) {
    Scratch s;
    const Outcome model = Vgfexp(s, {"model", clitest::SamplePath(), "-o", "walker.vgf"});
    ASSERT_EQ(model.status, 0) << Shown(model);
    // The whole of stdout is compared, so the module's message has to come first, the program's
    // summary second, and nothing else may be printed. A change to the sample or to the file
    // layout changes these numbers.
    EXPECT_EQ(model.out, "Info: Export Complete\nvgfexp: wrote walker.vgf: 252 vertices, 240 "
                         "faces, 16 bones, 3 prop points, 15,134 bytes\n");
    EXPECT_EQ(model.err, "");
    const Outcome anim = Vgfexp(s, {"anim", clitest::SamplePath(), "-o", "walker.vak"});
    ASSERT_EQ(anim.status, 0) << Shown(anim);
    EXPECT_EQ(anim.out, "Info: Export Complete\nvgfexp: wrote walker.vak: 16 bones, 437 frames, "
                        "3.00 s, 195,813 bytes\n");

    const Outcome info = Vgfexp(s, {"info", "walker.vgf", "--json"});
    ASSERT_EQ(info.status, 0) << Shown(info);
    const auto report = nlohmann::json::parse(info.out);
    EXPECT_EQ(report["valid"], true);
    EXPECT_EQ(report["warningCount"], 0);
    EXPECT_EQ(report["model"]["bones"].size(), 16u);
    EXPECT_EQ(report["model"]["propPoints"].size(), 3u);
    EXPECT_EQ(report["model"]["faceCount"], 240);

    const Outcome animInfo = Vgfexp(s, {"info", "walker.vak"});
    ASSERT_EQ(animInfo.status, 0) << Shown(animInfo);
    EXPECT_NE(animInfo.out.find("animation"), std::string::npos);
    EXPECT_NE(animInfo.out.find("valid"), std::string::npos);
    // 0 to 14400 sampled every 33 units: 437 frames of 16 bones.
    vgfread::Animation a;
    // The counts are taken from the file through the reader, independent of the text the anim
    // command printed about it.
    vgfread::Diagnostics d;
    ASSERT_EQ(vgfread::LoadAnimation(s.File("walker.vak"), a, d), vgfread::Result::Success);
    EXPECT_EQ(a.boneCount, 16u);
    EXPECT_EQ(a.frameCount, 437u);
}

// Names in any script, as users' folders and characters have them: read,
// written and named back as given (on Windows the programs' code page is
// UTF-8 for this; the system's legacy one cannot write most of these).
TEST(Cli, FileNamesInAnyScriptAreReadAndWrittenAsGiven) {
    Scratch s;
    // One name mixes accented Latin, Han and Cyrillic letters, which no single legacy code page is
    // likely to cover, and its spaces also test that arguments survive the command line in one
    // piece.
    const std::string folder = "L\u00e4ufer \u540d\u524d \u0444\u0430\u0439\u043b";
    // u8path says that the bytes are UTF-8. A path built directly from the string would be read in
    // the system's narrow encoding on Windows and could name another folder.
    fs::create_directories(s.Path() / fs::u8path(folder));
    fs::copy_file(fs::u8path(clitest::SamplePath()),
                  s.Path() / fs::u8path(folder + "/walker \u00fc.json"));
    struct Case {
        const char* command;
        std::string input;
        std::string output;
    };
    // The output names use other letters than the input names, so reading and writing are each
    // tested with characters of their own.
    std::vector<Case> cases = {
        {"model", folder + "/walker \u00fc.json", folder + "/mod\u00e8le \u540d.vgf"},
        {"anim", folder + "/walker \u00fc.json", folder + "/\u0430\u043d\u0438\u043c.vak"},
    };
    // A foreign file too, where the shared assets are at hand.
    const fs::path skin = fs::u8path(std::string(VGFEXP_TESTDATA_DIR) + "/gltf/SimpleSkin.gltf");
    // Without the shared assets the test still runs its scene file cases and the demo; the foreign
    // file and the folder conversion are left out.
    const bool haveSkin = fs::is_regular_file(skin);
    if (haveSkin) {
        fs::copy_file(skin, s.Path() / fs::u8path(folder + "/skin \u00e9\u540d.gltf"));
        cases.push_back(
            {"model", folder + "/skin \u00e9\u540d.gltf", folder + "/skin \u00e9\u540d.vgf"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input);
        const Outcome o = Vgfexp(s, {c.command, c.input, "-o", c.output});
        ASSERT_EQ(o.status, 0) << Shown(o);
        // The name must come back byte for byte as it was given, with the colon straight after it,
        // so an escaped or re-encoded name fails here.
        EXPECT_NE(o.out.find("wrote " + c.output + ":"), std::string::npos) << Shown(o);
        EXPECT_TRUE(fs::is_regular_file(s.Path() / fs::u8path(c.output)));
        const Outcome info = Vgfexp(s, {"info", c.output});
        EXPECT_EQ(info.status, 0) << Shown(info);
    }
    // A folder converted into another (convert reads foreign files), and the
    // demo into one.
    if (haveSkin) {
        // The output folder lies inside the folder being converted, which by now also holds the
        // .vgf and .vak files of the loop above; the conversion must still end with status 0.
        const std::string converted = folder + "/\u51fa\u529b";
        const Outcome convert = Vgfexp(s, {"convert", folder, "-o", converted, "-q"});
        EXPECT_EQ(convert.status, 0) << Shown(convert);
        EXPECT_TRUE(
            fs::is_regular_file(s.Path() / fs::u8path(converted + "/skin \u00e9\u540d.vgf")));
    }
    const std::string demo = folder + "/d\u00e9mo";
    const Outcome shown = Vgfexp(s, {"demo", "-o", demo});
    EXPECT_EQ(shown.status, 0) << Shown(shown);
    EXPECT_TRUE(fs::is_regular_file(s.Path() / fs::u8path(demo + "/walker.vgf")));
}

TEST(Cli, DemoWritesBothFilesAndDescribesThem) {
    Scratch s;
    // Neither out nor out/here exists yet, so the demo has to create both levels.
    const Outcome o = Vgfexp(s, {"demo", "-o", "out/here"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    // The program prints the resolved folder, so the expected text needs the same resolution, for
    // instance where the scratch folder is reached through a link. canonical throws for a path
    // that does not exist, which is why the status is asserted first.
    const fs::path dir = fs::canonical(s.Path() / "out" / "here");
    const std::string model = (dir / "walker.vgf").string();
    const std::string anim = (dir / "walker.vak").string();
    EXPECT_TRUE(fs::is_regular_file(model));
    EXPECT_TRUE(fs::is_regular_file(anim));
    EXPECT_NE(o.out.find("The files are in " + dir.string()), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(model + ": model, "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(anim + ": animation, "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("prop points  3"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");

    // Without -o, into the current folder.
    const Outcome here = Vgfexp(s, {"demo"});
    // The first run wrote into out/here, so the files found beside it afterwards can only come
    // from this run.
    ASSERT_EQ(here.status, 0) << Shown(here);
    EXPECT_TRUE(fs::is_regular_file(s.Path() / "walker.vgf"));
    EXPECT_TRUE(fs::is_regular_file(s.Path() / "walker.vak"));
}

// One run of an exporter and everything it may print: line, then after if it is not empty, on a
// single stream. The other stream must stay empty.
struct MessageCase {
    const char* label;
    const char* command; // "model" or "anim"
    std::string scene;
    const char* output; // relative to the scratch folder
    int status;
    const char* line; // the module's message box, as "caption: text"
    // Picks the stream for both lines together: the successful rows use stdout, the failing ones
    // stderr.
    bool onStdout;
    // The program's line after it: the summary of the file written, or why
    // the export failed and what to do.
    std::string after;
};

// Test names and failure reports show the label.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<MessageCase> MessageCases() {
    // The added node is a biped-body without a parent, so it counts as a second root beside Bip01.
    const std::string twoSkeletons = BipedScene(R"(,
  {"name": "Other", "controller": "biped-body"})");
    // The skeleton is there and so is a prop, which leaves the missing mesh as the one reason for
    // the model export to fail.
    const std::string propsOnly = R"({"version": 1, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"name": "Hat", "parent": "root", "object": {"type": "prop"}}]})";
    // The same scene serves two rows with opposite results: model accepts it and writes 0 bones,
    // anim refuses it because there is nothing to animate.
    const std::string noSkeleton =
        R"({"version": 1, "nodes": [{"name": "Tri", "object": )" + kTriangleMesh + "}]}";
    // A root that has an id is listed with it, one without is listed by name alone, hence the
    // different forms for 'Bip01' and 'Other'.
    const std::string twoRoots =
        "vgfexp: scene.json: the scene has 2 Biped skeletons, with the roots 'Bip01' (id root), "
        "'Other'; a model or an animation holds one: delete the others, link their roots below "
        "a bone of the one to keep, or export each from its own scene file";
    // The sizes are exact and follow from the scenes: the triangle alone takes 190 bytes, and the
    // two bones of BipedScene add 56 to make 246. Both unwritable rows expect the caption "Error
    // saving model", for the animation too, since that is the module's text; the program's line
    // after it gives the path and the system's reason.
    return {
        {"model complete", "model", BipedScene(), "a.vgf", 0, "Info: Export Complete", true,
         "vgfexp: wrote a.vgf: 3 vertices, 1 face, 2 bones, 0 prop points, 246 bytes"},
        {"anim complete", "anim", BipedScene(), "a.vak", 0, "Info: Export Complete", true,
         "vgfexp: wrote a.vak: 2 bones, 4 frames, 0.02 s, 261 bytes"},
        {"model without skeleton", "model", noSkeleton, "a.vgf", 0, "Info: Export Complete", true,
         "vgfexp: wrote a.vgf: 3 vertices, 1 face, 0 bones, 0 prop points, 190 bytes"},
        {"model two skeletons", "model", twoSkeletons, "a.vgf", 1,
         "Error: Found more than one skeleton in scene", false, twoRoots},
        {"anim two skeletons", "anim", twoSkeletons, "a.vak", 1,
         "Error: Found more than one skeleton in scene", false, twoRoots},
        {"model no meshes", "model", propsOnly, "a.vgf", 1,
         "Error: Failed to find any meshes to export", false, ""},
        {"anim no skeleton", "anim", noSkeleton, "a.vak", 1, "Error: No skeletons found in scene",
         false,
         "vgfexp: scene.json: the file has no skeleton (no Biped root node); anim exports a "
         "skeleton's animation, model exports the meshes without one"},
        {"model unwritable", "model", BipedScene(), "no/such/folder/a.vgf", 1,
         "Error: Error saving model", false,
         "vgfexp: cannot write no/such/folder/a.vgf: No such file or directory"},
        {"anim unwritable", "anim", BipedScene(), "no/such/folder/a.vak", 1,
         "Error: Error saving model", false,
         "vgfexp: cannot write no/such/folder/a.vak: No such file or directory"},
    };
}

// The fixture holds nothing; it exists so that every row becomes a test of its own, which can fail
// or be run by name without the others.
class ExporterMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ExporterMessage, ReachesTheTerminalWithItsStatus) {
    const MessageCase& c = GetParam();
    Scratch s;
    s.Write("scene.json", c.scene);
    const Outcome o = Vgfexp(s, {c.command, "scene.json", "-o", c.output});
    EXPECT_EQ(o.status, c.status) << Shown(o);
    // An empty after means that the module's message is the whole output, so no blank line may be
    // expected behind it.
    const std::string line = std::string(c.line) + "\n" + (c.after.empty() ? "" : c.after + "\n");
    // Both streams are compared in full rather than searched, so an extra warning or a message on
    // the wrong stream fails the row.
    EXPECT_EQ(c.onStdout ? o.out : o.err, line) << Shown(o);
    EXPECT_EQ(c.onStdout ? o.err : o.out, "") << Shown(o);
    // A file must exist exactly when the export succeeded. For the unwritable rows this also shows
    // that the missing folders were not created.
    EXPECT_EQ(fs::exists(s.Path() / c.output), c.status == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExporterMessage, ::testing::ValuesIn(MessageCases()),
                         [](const ::testing::TestParamInfo<MessageCase>& param) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and requires them to be unique, so "model no meshes" becomes
                             // model_no_meshes. Two labels that differ in punctuation alone would
                             // collide.
                             std::string name = param.param.label;
                             for (char& ch : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

// Selection belongs to the node itself: a selected parent does not bring its child in, and an
// unselected parent does not keep a selected child out.
TEST(Cli, SelectedExportsOnlySelectedNodesButFindsTheSkeletonEverywhere) {
    Scratch s;
    // A selected mesh under an unselected group, an unselected mesh under a
    // selected group; the skeleton's nodes are not selected.
    s.Write("scene.json", R"({"version": 1, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"id": "g1", "name": "Group", "transform": {"position": [10, 0, 0]}},
  {"name": "Chosen", "parent": "g1", "selected": true, "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, {"rigid": "root"}, {"rigid": "root"}]}]}},
  {"id": "g2", "name": "Group", "selected": true},
  {"name": "Left out", "parent": "g2", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [2, 0, 0], [0, 2, 0], [2, 2, 0]], "faces": [[0, 1, 2], [1, 3, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, {"rigid": "root"}, {"rigid": "root"}, {"rigid": "root"}]}]}}
]})");
    const Outcome all = Vgfexp(s, {"model", "scene.json", "-o", "all.vgf"});
    ASSERT_EQ(all.status, 0) << Shown(all);
    const Outcome chosen = Vgfexp(s, {"model", "scene.json", "-o", "chosen.vgf", "--selected"});
    ASSERT_EQ(chosen.status, 0) << Shown(chosen);
    vgfread::Model m;
    vgfread::Diagnostics d;
    ASSERT_EQ(vgfread::LoadModel(s.File("all.vgf"), m, d), vgfread::Result::Success);
    // One face of Chosen and two of Left out; without --selected the flags have no effect.
    EXPECT_EQ(m.faces.size(), 3u);
    ASSERT_EQ(vgfread::LoadModel(s.File("chosen.vgf"), m, d), vgfread::Result::Success);
    // One face and three vertices identify Chosen, as Left out would give two faces and four
    // vertices. The model object is reused, so the counts also rely on the second load replacing
    // the first.
    EXPECT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.bones.size(), 1u); // the skeleton is still found
}

// A scene that must be refused, with the place given as a snippet of its text instead of a line
// and column. The test works the position out, so a scene can be edited without counting
// characters again.
struct BadScene {
    const char* label;
    std::string text;
    std::string at;      // the text at the place named: it occurs once in the file
    const char* message; // what follows the place
};

// Test names and failure reports show the label.
void PrintTo(const BadScene& c, std::ostream* os) {
    *os << c.label;
}

std::vector<BadScene> BadScenes() {
    const std::string head = "{\"version\": 1, \"nodes\": [\n";
    // Left open after the vertices: each case adds its own faces and must close the mesh, the
    // object, the node and the file.
    const std::string mesh =
        R"({"name": "M", "object": {"type": "mesh", "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], )";
    // The index cases use the first value out of range: 3 for three vertices, 2 for two texture
    // vertices. The paths in the messages count from 0, so vertices/2/blended/1/0 is the name in
    // the second pair of the third vertex. A snippet sometimes needs extra characters to be
    // unique: "2]]" also ends the faces array in the texture index case, so the closing braces are
    // included. For a wrong count the place is the opening bracket of the whole array.
    return {
        {"not json", head + "  {\"name\": \"A\",}\n]}", "}\n]}",
         "syntax error: syntax error while parsing object key - unexpected '}'; expected string "
         "literal"},
        {"format", head + "  {\"name\": \"A\", \"object\": {\"type\": \"sphere\"}}\n]}",
         "\"sphere\"",
         "error at /nodes/0/object/type: unknown object type \"sphere\"; expected \"mesh\", "
         "\"convertible\", \"unconvertible\", \"prop\" or \"other\""},
        {"unknown parent",
         head + "  {\"name\": \"A\"},\n  {\"name\": \"B\", \"parent\": \"Bip01\"}\n]}", "\"Bip01\"",
         "error at /nodes/1/parent: no node has the id or the name \"Bip01\""},
        {"face index", head + "  " + mesh + "\"faces\": [[0, 1, 2], [2, 1, 3]]}}}\n]}", "3]]",
         "error at /nodes/0/object/mesh/faces/1/2: vertex index 3 is out of range: the mesh has 3 "
         "vertices (indices 0 to 2)"},
        {"texture face index",
         head + "  " + mesh +
             "\"faces\": [[0, 1, 2]], \"texVertices\": [[0, 0], [1, 0]], \"texFaces\": [[0, 1, "
             "2]]}}}\n]}",
         "2]]}}}",
         "error at /nodes/0/object/mesh/texFaces/0/2: texture vertex index 2 is out of range: the "
         "mesh has 2 texture vertices (indices 0 to 1)"},
        {"texture face count",
         head + "  " + mesh +
             "\"faces\": [[0, 1, 2], [0, 2, 1]], \"texVertices\": [[0, 0]], \"texFaces\": [[0, 0, "
             "0]]}}}\n]}",
         "[[0, 0, 0]]",
         "error at /nodes/0/object/mesh/texFaces: the mesh has 1 texture face but 2 faces; with "
         "texture vertices every face needs one texture face"},
        {"physique node",
         head + "  " + mesh +
             "\"faces\": [[0, 1, 2]]}, \"modifiers\": [{\"type\": \"physique\", \"vertices\": "
             "[{\"rigid\": \"M\"}, {\"rigid\": \"M\"}, {\"blended\": [[\"M\", 0.5], [\"Hand\", "
             "0.5]]}]}]}}\n]}",
         "\"Hand\"",
         "error at /nodes/0/object/modifiers/0/vertices/2/blended/1/0: no node has the id or the "
         "name \"Hand\""},
        {"range",
         "{\"version\": 1,\n \"animRange\": {\"start\": 100, \"end\": 0},\n \"nodes\": []}", "0},",
         "error at /animRange/end: the animation range ends at 0, before its start 100"},
    };
}

class BadSceneFile : public ::testing::TestWithParam<BadScene> {};

// Both commands run every scene, so a fault in a part one of them hardly needs, such as the
// animation range for model, must still be refused while loading.
TEST_P(BadSceneFile, OneMessageStatusTwoAndNothingWritten) {
    const BadScene& c = GetParam();
    // Every command gets a fresh folder, so the check that no output exists cannot be disturbed by
    // the run before.
    for (const char* command : {"model", "anim"}) {
        Scratch s;
        s.Write("bad.json", c.text);
        const std::string out = std::string("out.") + (command[0] == 'm' ? "vgf" : "vak");
        const Outcome o = Vgfexp(s, {command, "bad.json", "-o", out});
        EXPECT_EQ(o.status, 2) << Shown(o);
        // The snippet must occur exactly once; with a second match the computed place could be the
        // wrong one, so the case itself is checked before the program's answer.
        const std::size_t at = c.text.find(c.at);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(c.text.find(c.at, at + 1), std::string::npos) << "the snippet repeats";
        // rfind gives npos when no line break comes before the snippet, and npos + 1 wraps around
        // to 0, the start of the text.
        const std::size_t lineStart = c.text.rfind('\n', at) + 1; // 0 on the first line
        // Line and column both count from 1. In the "not json" case one line break precedes the
        // stray brace and 15 characters stand before it on its line, which gives 2:16; the range
        // case gives 2:37 in the same way.
        const auto line = 1 + std::count(c.text.begin(), c.text.begin() + at, '\n');
        const std::string place = std::to_string(line) + ":" + std::to_string(at - lineStart + 1);
        EXPECT_EQ(o.err, "vgfexp: bad.json:" + place + ": " + c.message + "\n") << Shown(o);
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(s.Path() / out));

        // An existing output file stays as it was.
        s.Write(out, "keep me");
        // The scene is refused before the output is touched, so the old content must survive, not
        // just the file's name.
        const Outcome again = Vgfexp(s, {command, "bad.json", "-o", out});
        EXPECT_EQ(again.status, 2);
        EXPECT_EQ(clitest::ReadFile(s.Path() / out), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSceneFile, ::testing::ValuesIn(BadScenes()),
                         [](const ::testing::TestParamInfo<BadScene>& param) {
                             std::string name = param.param.label;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

// Status 2 stands for input that cannot be read or is malformed; status 1 is for a readable scene
// that the exporter turns down.
TEST(Cli, MissingSceneFileIsBadInput) {
    Scratch s;
    const Outcome o = Vgfexp(s, {"model", "nowhere.json", "-o", "x.vgf"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "vgfexp: cannot read nowhere.json: No such file or directory\n");
    EXPECT_FALSE(fs::exists(s.Path() / "x.vgf"));
}

// Here the scene loads and the failure comes from the export itself, a later point than in the bad
// scene cases, and the old file must still be whole.
TEST(Cli, FailedExportLeavesAnExistingFileIntact) {
    Scratch s;
    s.Write("scene.json",
            R"({"version": 1, "nodes": [{"name": "Hat", "object": {"type": "prop"}}]})");
    s.Write("kept.vgf", "an older model");
    const Outcome o = Vgfexp(s, {"model", "scene.json", "-o", "kept.vgf"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: Failed to find any meshes to export\n");
    EXPECT_EQ(clitest::ReadFile(s.Path() / "kept.vgf"), "an older model");
}

TEST(Cli, InfoRejectsDamagedFilesWithTheirOffsets) {
    Scratch s;
    // The prop gives the model file a prop point, so that cutting bytes off its end damages a
    // record and not just a count.
    s.Write("scene.json", BipedScene(R"(,
  {"name": "Hat", "parent": "arm", "object": {"type": "prop"}})"));
    ASSERT_EQ(Vgfexp(s, {"model", "scene.json", "-o", "good.vgf"}).status, 0);
    ASSERT_EQ(Vgfexp(s, {"anim", "scene.json", "-o", "good.vak"}).status, 0);
    const std::string model = clitest::ReadFile(s.Path() / "good.vgf");
    const std::string anim = clitest::ReadFile(s.Path() / "good.vak");

    struct Damaged {
        std::string name;
        std::string bytes;
    };
    // The length stays right, so the first byte is the one thing that can give the file away.
    std::string badMagic = model;
    badMagic[0] = 'X';
    // The byte changed is at 12 + 4 + 156 + 4 = 176. With three vertices the valid indices are 0
    // to 2, so 9 is out of range while the file keeps its size and structure.
    std::string badIndex = model;
    // The first face's first index (after the header, the vertex count and
    // three vertices of 52 bytes, and the face count).
    badIndex[12 + 4 + 3 * 52 + 4] = 9;
    // The cuts end in different parts: 7 bytes stop inside the 12-byte header, and 12 + 4 + 60
    // leaves one whole vertex of 52 bytes and 8 bytes of the next. Changing the record sizes means
    // choosing these numbers again.
    const std::vector<Damaged> files = {
        {"header.vgf", model.substr(0, 7)},
        {"vertices.vgf", model.substr(0, 12 + 4 + 60)},
        {"props.vgf", model.substr(0, model.size() - 3)},
        {"magic.vgf", badMagic},
        {"index.vgf", badIndex},
        {"keys.vak", anim.substr(0, anim.size() - 10)},
        {"name.vak", anim.substr(0, 18)},
    };
    for (const Damaged& f : files) {
        const std::string path = s.Write(f.name, f.bytes);
        const Outcome text = Vgfexp(s, {"info", f.name});
        EXPECT_EQ(text.status, 1) << f.name << "\n" << Shown(text);
        // rfind with position 0 can match at the start alone, so this is a test for a prefix; the
        // kind of file and the rest of the message are left open.
        EXPECT_EQ(text.err.rfind("vgfexp: " + f.name + " is not a valid ", 0), 0u) << text.err;
        const Outcome json = Vgfexp(s, {"info", f.name, "--json"});
        EXPECT_EQ(json.status, 1) << f.name;
        // The program shows the reader's findings, offsets included.
        vgfread::Report report = vgfread::InspectFile(path);
        // The library was given the full path and the program the bare name. Both forms of the
        // report are compared as whole texts, so the path has to be made equal first.
        report.path = f.name;
        EXPECT_EQ(json.out, vgfread::FormatJson(report) + "\n") << f.name;
        EXPECT_EQ(text.out, vgfread::FormatSummary(report)) << f.name;
        ASSERT_FALSE(report.diagnostics.Items().empty()) << f.name;
        const auto& first = report.diagnostics.Items()[0];
        // The place of the first finding must be visible in the text form, written as @ and the
        // byte offset.
        EXPECT_NE(text.out.find("@" + std::to_string(first.offset)), std::string::npos) << text.out;
    }
    // A file that cannot be opened gives status 2 and no report, unlike a damaged one, which gives
    // status 1 and a full report on stdout.
    const Outcome missing = Vgfexp(s, {"info", "missing.vgf"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("missing.vgf"), std::string::npos) << missing.err;
}

TEST(Cli, VerboseShowsTheHostAndTheModulesDebuggerLines) {
    Scratch s;
    s.Write("scene.json", BipedScene(R"(,
  {"name": "Hat", "parent": "arm", "object": {"type": "prop"}})"));
    const Outcome quiet = Vgfexp(s, {"model", "scene.json", "-o", "a.vgf"});
    EXPECT_EQ(quiet.err, "");
    // The extra lines belong on stderr, so stdout must read the same as without the option. The
    // size is the 246 bytes of the plain scene plus 36 for the prop point.
    const Outcome verbose = Vgfexp(s, {"model", "scene.json", "-o", "b.vgf", "--verbose"});
    ASSERT_EQ(verbose.status, 0) << Shown(verbose);
    EXPECT_EQ(verbose.out, "Info: Export Complete\nvgfexp: wrote b.vgf: 3 vertices, 1 face, 2 "
                           "bones, 1 prop point, 282 bytes\n");
    EXPECT_NE(verbose.err.find("(Bip01) added\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("(Bip01 Arm) added\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("vgfexp: loaded "), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("prop helpers are made by the module's \"Prop Point\" class"),
              std::string::npos)
        << verbose.err;
    // The global options may also come before the command.
    const Outcome before = Vgfexp(s, {"-v", "model", "scene.json", "-o", "c.vgf"});
    EXPECT_EQ(before.status, 0);
    EXPECT_NE(before.err.find("(Bip01) added\n"), std::string::npos);
}

TEST(Cli, ModuleOption) {
    Scratch s;
    s.Write("scene.json", BipedScene());
    // Naming a module explicitly must work like the default; the two runs after it separate a file
    // that is absent from one that exists but cannot be loaded.
    const Outcome given =
        Vgfexp(s, {"model", "scene.json", "-o", "a.vgf", "--module", VGFEXP_MODULE_PATH});
    EXPECT_EQ(given.status, 0) << Shown(given);
    const Outcome missing =
        Vgfexp(s, {"model", "scene.json", "-o", "b.vgf", "--module", "nope.dle"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "vgfexp: plug-in 'nope.dle': file not found\n");
    s.Write("fake.dle", "not a module");
    // The output names differ from a.vgf, which the first run really wrote, so the checks at the
    // end can tell that neither failing run left a file.
    const Outcome fake = Vgfexp(s, {"anim", "scene.json", "-o", "b.vak", "--module", "fake.dle"});
    EXPECT_EQ(fake.status, 2);
    EXPECT_EQ(fake.err.rfind("vgfexp: plug-in 'fake.dle' is not a loadable module", 0), 0u)
        << fake.err;
    EXPECT_FALSE(fs::exists(s.Path() / "b.vgf"));
    EXPECT_FALSE(fs::exists(s.Path() / "b.vak"));
}

TEST(Cli, UsageHelpAndVersion) {
    Scratch s;
    struct Usage {
        std::vector<std::string> args;
        int status;
        const char* expect; // in stdout for 0, in stderr otherwise
    };
    // A misuse must end with status 2 and name what is missing or unknown on stderr, while a
    // request for help or the version is a success and answers on stdout. The texts are searched
    // for, not compared whole, so the rest of the help can change freely.
    const Usage cases[] = {
        {{}, 2, "A subcommand is required"},
        {{"export", "x"}, 2, "vgfexp: "},
        {{"model", "scene.json"}, 2, "--output is required"},
        {{"model", "-o", "x.vgf"}, 2, "SCENE is required"},
        {{"info"}, 2, "FILE is required"},
        {{"model", "a.json", "-o", "x.vgf", "--bogus"}, 2, "--bogus"},
        {{"--help"}, 0, "Usage: vgfexp [OPTIONS] SUBCOMMAND"},
        {{"model", "--help"}, 0, "Usage: vgfexp model [OPTIONS] SCENE"},
        {{"anim", "-h"}, 0, "Usage: vgfexp anim [OPTIONS] SCENE"},
        {{"info", "--help"}, 0, "--json"},
        {{"demo", "--help"}, 0, "-o,--output DIR"},
        {{"--version"}, 0, "vgfexp " VGFEXP_VERSION_TEXT "\n"},
    };
    for (const Usage& u : cases) {
        const Outcome o = Vgfexp(s, u.args);
        EXPECT_EQ(o.status, u.status) << Shown(o);
        EXPECT_NE((u.status == 0 ? o.out : o.err).find(u.expect), std::string::npos) << Shown(o);
    }
}

TEST(Cli, SampleIsWhatItsGeneratorWrites) {
    Scratch s;
    const std::string out = s.File("walker.json");
    // Both paths are quoted because the command goes through a shell, where a space in a build or
    // scratch folder would split them.
    const std::string command =
        clitest::ShellQuote(VGFEXP_MAKE_SAMPLE_PATH) + " " + clitest::ShellQuote(out);
    ASSERT_EQ(testsupport::RunCommand(command), 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, which can be
    // hundreds of kilobytes long.
    EXPECT_TRUE(clitest::ReadFile(out) == clitest::ReadFile(clitest::SamplePath()))
        << "samples/walker.json is not what tools/cli/MakeSample.cpp writes; regenerate it";
    // The limit is 307,200 bytes, so a generator change that inflates the stored sample is noticed
    // here.
    EXPECT_LT(fs::file_size(clitest::SamplePath()), 300u * 1024u);
}

} // namespace
