// vgfexp convert over the shared assets and over inputs that fail: a model
// per input and an animation per clip, the exit status the worst of the
// inputs', the report of the whole batch, and the same files whether the
// inputs run one after the other or in parallel.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Run.h"
#include "import/Import.h"
#include "read/Report.h"
#include "support/Sanitizers.h"

namespace {

using clitest::Outcome;
using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
namespace fs = std::filesystem;
using nlohmann::json;

// Set at build time. Each test looks for the assets it needs under this folder and skips itself
// when they are absent.
const fs::path kAssets = VGFEXP_TESTDATA_DIR;

// Maps each file name to its whole contents, so comparing two results with == compares both names
// and bytes. It doesn't descend into subfolders, and a folder that doesn't exist makes the
// iterator throw.
std::map<std::string, std::string> FilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = clitest::ReadFile(e.path());
    return files;
}

TEST(Batch, EveryModelAndEveryClipOfTheSharedAssets) {
    if (!fs::is_directory(kAssets))
        GTEST_SKIP() << "the shared test assets are not there";
    Scratch s;
    const Outcome o =
        Vgfexp(s, {"convert", kAssets.string(), "-o", "out", "--report-json", "report.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    const json report = json::parse(clitest::ReadFile(s.Path() / "report.json"));
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["exitStatus"], 0);

    // Every file the importer reads is an input.
    std::set<std::string> expected;
    // The expected set comes from walking the folder with the importer's own test, so a new asset
    // is covered without editing this list.
    for (const auto& e : fs::recursive_directory_iterator(kAssets))
        if (e.is_regular_file() && vgfimport::IsImportable(e.path().string()))
            expected.insert(e.path().string());
    std::set<std::string> inputs;
    // Counts the files the report says were written, one per model and one per animation, to
    // compare later with the report's total and the output folder.
    std::size_t written = 0;
    for (const json& in : report["inputs"]) {
        const std::string path = in["input"];
        inputs.insert(path);
        EXPECT_EQ(in["exitStatus"], 0) << path;
        // Has to stop the test here, because indexing a const json array past its end is
        // undefined.
        ASSERT_GE(in["runs"].size(), 1u) << path;
        // The model.
        const json& model = in["runs"][0];
        EXPECT_EQ(model["command"], "model");
        ASSERT_EQ(model["files"].size(), 1u);
        EXPECT_EQ(model["files"][0]["written"], true) << path;
        ++written;
        // One animation per clip when there is a skeleton to carry them.
        std::string error;
        // The clips are listed again straight from the source file, so the expected number doesn't
        // depend on the report under test.
        const auto clips = vgfimport::ListClips(path, &error);
        const bool skeleton = model["import"]["boneCount"].get<int>() > 0;
        // Clips without bones yield no animations: a file with 3 clips and a boneCount of 0 should
        // have just its model run.
        const std::size_t animations = skeleton ? clips.size() : 0;
        if (animations == 0) {
            EXPECT_EQ(in["runs"].size(), 1u) << path;
            continue;
        }
        // All clips share the second run. A skeleton with 3 clips gives 2 runs, 3 files in the
        // second, and adds 4 to the count.
        ASSERT_EQ(in["runs"].size(), 2u) << path;
        const json& anim = in["runs"][1];
        ASSERT_EQ(anim["files"].size(), animations) << path;
        for (const json& f : anim["files"]) {
            EXPECT_EQ(f["written"], true) << f["output"];
            // Reads the animation back from disk, so the reported frame count is checked against
            // the file itself.
            const vgfread::Report r = vgfread::InspectFile(s.File(f["output"]));
            EXPECT_TRUE(r.Valid()) << f["output"];
            EXPECT_EQ(r.kind, vgfread::FileKind::Animation);
            EXPECT_EQ(f["summary"]["frames"], r.animation->frameCount);
            ++written;
        }
    }
    EXPECT_EQ(inputs, expected);
    EXPECT_EQ(report["filesWritten"], written);
    // If two inputs wrote to the same name, the later file would replace the earlier and the
    // folder would hold fewer files than were counted.
    EXPECT_EQ(FilesIn(s.Path() / "out").size(), written);

    // Inputs of one name get their extension in the files' names.
    for (const char* name : {"CesiumMan-glb.vgf", "CesiumMan-dae.vgf", "Fox.vgf", "Fox-Walk.vak",
                             "a_basic-fbx-Walk.vak", "mannequiny.vgf"})
        EXPECT_TRUE(fs::is_regular_file(s.Path() / "out" / name)) << name;
    // The table names every input.
    for (const std::string& path : expected)
        EXPECT_NE(o.out.find(path), std::string::npos) << path;
    EXPECT_NE(o.out.find("vgfexp: " + std::to_string(expected.size()) + " inputs, " +
                         std::to_string(expected.size()) + " ok, 0 not; " +
                         std::to_string(written) + " files written into out\n"),
              std::string::npos)
        << o.out;
}

TEST(Batch, OneFailedInputNeverStopsTheOthers) {
    const fs::path box = kAssets / "gltf" / "Box.glb";
    const fs::path fox = kAssets / "gltf" / "Fox.glb";
    if (!fs::exists(box) || !fs::exists(fox))
        GTEST_SKIP() << "the shared test assets are not there";
    Scratch s;
    s.Write("bad.json", "{\"version\": 1, \"nodes\": [\n  {\"name\": \"A\",}\n]}");
    s.Write("props.json",
            R"({"version": 1, "nodes": [{"name": "Hat", "object": {"type": "prop"}}]})");
    s.Write("notes.txt", "");
    const std::vector<std::string> inputs = {box.string(), "bad.json",   "missing.glb",
                                             "notes.txt",  "props.json", fox.string()};
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", "out", "--report-json", "r.json"});
    const Outcome o = Vgfexp(s, args);
    EXPECT_EQ(o.status, 2) << Shown(o); // the worst: bad input
    const json r = json::parse(clitest::ReadFile(s.Path() / "r.json"));
    EXPECT_EQ(r["ok"], false);
    ASSERT_EQ(r["inputs"].size(), inputs.size());
    const std::vector<int> statuses = {0, 2, 2, 2, 1, 0};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(r["inputs"][i]["input"], inputs[i]);
        EXPECT_EQ(r["inputs"][i]["exitStatus"], statuses[i]) << inputs[i];
    }
    EXPECT_NE(o.err.find("vgfexp: cannot read missing.glb: No such file or directory\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("vgfexp: notes.txt: not a file vgfexp reads"), std::string::npos);
    EXPECT_NE(o.err.find("vgfexp: bad.json:2:16: syntax error"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Error: Failed to find any meshes to export\n"), std::string::npos);
    const auto files = FilesIn(s.Path() / "out");
    std::set<std::string> names;
    for (const auto& [name, bytes] : files)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Box.vgf", "Fox.vgf", "Fox-Survey.vak", "Fox-Walk.vak",
                                            "Fox-Run.vak"}));
}

TEST(Batch, ParallelWritesWhatOneAtATimeWrites) {
    if (!fs::is_directory(kAssets / "gltf"))
        GTEST_SKIP() << "the shared test assets are not there";
    Scratch s;
    const std::string gltf = (kAssets / "gltf").string();
    // Quiet, so both output streams must stay empty. The parallel run leaves out -q because its
    // progress lines are checked at the end.
    const Outcome serial = Vgfexp(s, {"convert", gltf, "-o", "one", "-j", "1", "-q"});
    ASSERT_EQ(serial.status, 0) << Shown(serial);
    EXPECT_EQ(serial.out + serial.err, "");
    const Outcome parallel = Vgfexp(s, {"convert", gltf, "-o", "many", "--jobs", "4"});
    ASSERT_EQ(parallel.status, 0) << Shown(parallel);
    const auto one = FilesIn(s.Path() / "one");
    // Keeps the comparison below from passing on two empty or nearly empty folders.
    EXPECT_GT(one.size(), 10u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of every file.
    EXPECT_TRUE(one == FilesIn(s.Path() / "many"));
    // Not a terminal: a plain line per input.
    EXPECT_NE(parallel.err.find("] " + (kAssets / "gltf" / "Fox.glb").string() + ": ok\n"),
              std::string::npos)
        << parallel.err;
}

// The import's options reach a batch's children: with them, the children
// write what one input at a time writes (before, they took the default bone
// frames whatever the batch was given).
TEST(Batch, ParallelTakesTheImportOptions) {
    if (!fs::is_directory(kAssets / "blender"))
        GTEST_SKIP() << "the shared test assets are not there";
    Scratch s;
    const std::string blender = (kAssets / "blender").string();
    const Outcome shared = Vgfexp(s, {"convert", blender, "-o", "shared", "-j", "1", "-q"});
    ASSERT_EQ(shared.status, 0) << Shown(shared);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        const std::string dir = std::string("source") + jobs;
        const Outcome o =
            Vgfexp(s, {"convert", blender, "-o", dir, "-j", jobs, "--bone-frames", "source", "-q"});
        ASSERT_EQ(o.status, 0) << Shown(o);
    }
    const auto one = FilesIn(s.Path() / "source1");
    EXPECT_GT(one.size(), 10u);
    EXPECT_TRUE(one == FilesIn(s.Path() / "source3"));
    EXPECT_FALSE(one == FilesIn(s.Path() / "shared"));
}

} // namespace

namespace {

const char* const kBipedScene = R"({"version": 1, "animRange": {"start": 0, "end": 99}, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"name": "Skin", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, {"rigid": "root"}, {"rigid": "root"}]}]}}
]})";

// A process id no process has: a child's, once it has ended and been waited
// for (the shell's, here).
std::string GoneProcess() {
    Scratch s;
    clitest::WriteFile(s.Path() / "pid.sh", "echo $$ > pid.txt\n");
    testsupport::RunCommand(testsupport::InFolder(s.Path().string()) + "sh pid.sh");
    std::string pid = clitest::ReadFile(s.Path() / "pid.txt");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r'))
        pid.pop_back();
    return pid;
}

} // namespace

// A link in the output folder is not written through, dangling or not: the
// input whose file it stands at fails, and nothing appears outside.
TEST(Batch, LinksInTheOutputFolderAreNotWrittenThrough) {
    Scratch s;
    s.Write("hero.json", kBipedScene);
    fs::create_directories(s.Path() / "out");
    std::error_code ec;
    fs::create_symlink("../outside.vgf", s.Path() / "out" / "hero.vgf", ec);
    if (ec)
        GTEST_SKIP() << "this system made no symbolic link";
    const Outcome o = Vgfexp(s, {"convert", "hero.json", "-o", "out"});
    EXPECT_EQ(o.status, 2) << Shown(o);
    EXPECT_NE(o.err.find("vgfexp: out/hero.vgf: a symbolic link stands there"), std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(s.Path() / "outside.vgf"));
    EXPECT_TRUE(fs::is_symlink(s.Path() / "out" / "hero.vgf"));
}

// A batch keeps its own files in a folder of its own inside the output
// folder; one that a killed batch left (its process gone) is removed by the
// next batch into the folder, one of a batch at work stays, and a finished
// batch leaves none of its own.
TEST(Batch, TheNextBatchRemovesTheFolderOfAKilledOne) {
#if defined(_WIN32)
    GTEST_SKIP() << "the test takes a process id from a POSIX shell";
#endif
    Scratch s;
    s.Write("a.json", kBipedScene);
    s.Write("b.json", kBipedScene);
    const fs::path out = s.Path() / "out";
    const std::string gone = ".vgfexp-convert-" + GoneProcess() + "-0";
#if !defined(_WIN32)
    const std::string live = ".vgfexp-convert-" + std::to_string(::getpid()) + "-0";
#else
    const std::string live = ".vgfexp-convert-1-0";
#endif
    fs::create_directories(out / gone);
    fs::create_directories(out / live);
    clitest::WriteFile(out / gone / "0.json", "{}");
    const Outcome o = Vgfexp(s, {"convert", "a.json", "b.json", "-o", "out", "-j", "2"});
    EXPECT_EQ(o.status, 0) << Shown(o);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{live, "a.vgf", "a.vak", "b.vgf", "b.vak"}));
}

// The reader's limits reach the children of a parallel batch: Fox.glb needs
// more than a megabyte, Box.glb does not; Fox.glb's first clip lasts longer
// than a second.
TEST(Batch, TheReadersLimitsReachEveryChild) {
    const fs::path box = kAssets / "gltf" / "Box.glb";
    const fs::path fox = kAssets / "gltf" / "Fox.glb";
    if (!fs::exists(box) || !fs::exists(fox))
        GTEST_SKIP() << "the shared test assets are not there";
    struct Case {
        std::vector<std::string> limit;
        std::string said; // of Fox.glb
    };
    std::vector<Case> cases = {
        {{"--max-clip-seconds", "1"}, ": clip 'Survey' lasts 3.41667 s, longer than"}};
#if !defined(VGFEXP_ASAN) && !defined(_WIN32)
    // (AddressSanitizer's own allocator, and Windows, where the reader's
    // memory is read every 10 ms, do not stop so small a reader reliably.)
    cases.push_back({{"--reader-memory", "1"}, ": the file could not be read (the reader "});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit[0]);
        Scratch s;
        std::vector<std::string> args = {"convert", box.string(), fox.string(),    "-o",    "out",
                                         "-j",      "2",          "--report-json", "r.json"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        const Outcome o = Vgfexp(s, args);
        EXPECT_EQ(o.status, 2) << Shown(o);
        EXPECT_NE(o.err.find(fox.string() + c.said), std::string::npos) << o.err;
        const json r = json::parse(clitest::ReadFile(s.Path() / "r.json"));
        ASSERT_EQ(r["inputs"].size(), 2u);
        EXPECT_EQ(r["inputs"][0]["exitStatus"], 0);
        EXPECT_EQ(r["inputs"][1]["exitStatus"], 2);
    }
}
