// The first mistakes a user makes, from the outside: each gets one message
// that names the file and says what to do, the exit status of the table,
// and every file that was there stays as it was.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Run.h"

namespace {

using clitest::Outcome;
using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
namespace fs = std::filesystem;

// A Biped of two bones with one triangle skinned to it.
const char* const kScene = R"({"version": 1, "animRange": {"start": 0, "end": 99}, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body"},
  {"id": "arm", "name": "Bip01 Arm", "parent": "root", "controller": "biped-slave",
   "transform": {"position": [5, 0, 0]}},
  {"name": "Skin", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, {"rigid": "arm"}, {"rigid": "arm"}]}]}}
]})";

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Keys are paths relative to the folder and values stand for contents, so comparing two maps
    // with == shows a file added, removed, renamed or rewritten in one step.
    std::map<std::string, std::string> files;
    // The iterator does not descend into linked folders by default, and its order is unspecified;
    // the sorted map makes two walks comparable.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // lexically_relative works on the text of the path alone, so a link keeps its own name
        // here instead of turning into the name of its target.
        const std::string name = entry.path().lexically_relative(dir).string();
        // The link test has to come first because is_regular_file follows links: sym.vgf would
        // otherwise be stored as the bytes of self.json, and a link replaced by a copy would look
        // unchanged. What is neither link nor regular file, a named pipe included, is recorded by
        // name and never opened, since reading a pipe could wait forever for a writer.
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = clitest::ReadFile(entry.path());
        else
            files[name] = "(folder)";
    }
    return files;
}

// The folder every case starts from: the scene, older exports to keep, a
// README, a hard link and a symbolic link to the scene with model names, and
// a folder with a model's name.
void Prepare(const Scratch& s) {
    // Written first because the hard link below needs an existing file to point at.
    s.Write("self.json", kScene);
    // Plain text under model and animation names. Cases that give keep.vgf as an input expect a
    // complaint about the output or about another input, so its contents must not be what gets
    // reported.
    s.Write("keep.vgf", "an older model");
    s.Write("keep.vak", "an older animation");
    s.Write("README.md", "# notes\n");
    s.Write("photo.jpg", "not a picture");
    // A hard link is a second name for the same file, with no link to see at its path, so
    // comparing path texts cannot tell that link.vgf and self.json are one. This overload throws,
    // so a folder that takes no hard links fails the test here.
    fs::create_hard_link(s.Path() / "self.json", s.Path() / "link.vgf");
    // Not every system lets a program make symbolic links (MinGW's runtime
    // on Windows does not); the case that needs one is skipped there.
    std::error_code ec;
    // The overload with an error code does not throw, and the code is left unread here: the
    // parameterized test looks for sym.vgf itself to learn whether links could be made. The target
    // is relative to the folder of the link, not to the working folder.
    fs::create_symlink("self.json", s.Path() / "sym.vgf", ec);
    // An existing folder with the right extension passes a check of names, so the failure has to
    // come from the attempt to write.
    fs::create_directory(s.Path() / "folder.vgf");
    // Links at output names, leading out of the folder to a file that is
    // not there: nothing may create it. A picture's name linked to a model.
    for (const char* name :
         {"dangling.vgf", "dangling.vak", "dangling.json", "dangling.png", "dangling.glb"})
        fs::create_symlink("../outside-of-the-folder", s.Path() / name, ec);
    // Unlike the dangling links, this one leads to a file that exists, so preview of keep.vgf into
    // pic.png is expected to report the same file as the input and not merely a link at the output
    // name.
    fs::create_symlink("keep.vgf", s.Path() / "pic.png", ec);
    // Inputs that are no regular files: a named pipe, a device, a loop of
    // links.
#if !defined(_WIN32)
    ::mkfifo((s.Path() / "pipe.json").c_str(), 0644);
    ::mkfifo((s.Path() / "pipe.vgf").c_str(), 0644);
#endif
    // The link carries a model's extension but leads to an endless source of zero bytes, so
    // reading it to its end would never finish.
    fs::create_symlink("/dev/zero", s.Path() / "zero.vgf", ec);
    // The link names itself, so resolving it never arrives at a file and the system answers ELOOP
    // instead of reporting it missing.
    fs::create_symlink("loop.json", s.Path() / "loop.json", ec);
}

// One row of the table: a command line and exactly what must come of it. Standard output has no
// field because the test expects it to be empty for each row.
struct Mistake {
    // More than a title: the test searches it for phrases such as "symbolic link", "named pipe"
    // and "device" to decide what to skip, so a new row that needs one of these must say so in its
    // label.
    const char* label;
    // The arguments after the program's name, one element each, run with the prepared folder's
    // relative names.
    std::vector<std::string> args;
    // In this table 1 goes with the rows whose message starts with "Error: Error saving model";
    // the others expect 2, a report that cannot be written among them.
    int status;
    std::string err; // all of standard error
};

// GoogleTest finds this overload through the namespace of Mistake and uses it to print the
// parameter; without it a failure would show the raw bytes of the struct. It has to stay in the
// same namespace as the type.
void PrintTo(const Mistake& m, std::ostream* os) {
    *os << m.label;
}

// This and the next three are std::string and not char pointers because the rows join them to
// literals with +, which two plain literals do not allow.
const std::string kAccepted = "scene files (.json) and glTF (.gltf, .glb), FBX (.fbx) and COLLADA "
                              "(.dae) files";
// Begins with the colon so that a row puts just the output's name in front. The demo test at the
// end searches for the same text, so a change of wording reaches both.
const std::string kLinkRefused =
    ": a symbolic link stands there; vgfexp writes no output through a link and replaces none: "
    "remove the link or choose another output name\n";
// Completes a sentence that the row starts with the kind of thing found, as in "it is a named
// pipe" or "it is a character device".
const std::string kNotAFile = ", not a regular file; vgfexp reads files only\n";
// The shared start of the --scale message; a row adds the refused value in quotes, so "abc" ends
// as "'abc' is not".
const std::string kScale =
    "vgfexp: --scale must be a positive number (at most 1000000), e.g. 0.01 for centimetres or "
    "100 for metres to centimetres; ";

// Builds the rows, each run in a freshly prepared folder. Prepare makes no char.glb, so the rows
// that name it also fix an order: a bad option or output must be reported before the missing input
// is noticed. The rows with Foxx.glb have nothing else wrong and therefore get the message about
// the missing file.
std::vector<Mistake> MistakeCases() {
    // Ends the wrong-extension messages of model, anim, import and --report-json. The rows for
    // preview and to-gltf expect their messages without it.
    const std::string extensions = " (model writes .vgf, anim .vak, import .json)\n";
    // Adjacent literals are joined before + applies, so a message may be split across lines with
    // the variable part added last. System reasons are spelled out here, whereas later tests take
    // theirs from strerror.
    return {
        {"output is the input",
         {"model", "self.json", "-o", "self.json"},
         2,
         "vgfexp: self.json: model writes a .vgf model file; give the output the extension "
         ".vgf" +
             extensions},
        {"model into an animation's name",
         {"model", "self.json", "-o", "keep.vak"},
         2,
         "vgfexp: keep.vak: model writes a .vgf model file; give the output the extension .vgf" +
             extensions},
        {"anim into a model's name",
         {"anim", "self.json", "-o", "keep.vgf"},
         2,
         "vgfexp: keep.vgf: anim writes a .vak animation file; give the output the extension "
         ".vak" +
             extensions},
        {"model into a text file",
         {"model", "self.json", "-o", "walker.txt"},
         2,
         "vgfexp: walker.txt: model writes a .vgf model file; give the output the extension "
         ".vgf" +
             extensions},
        {"import into a model's name",
         {"import", "char.glb", "-o", "char.vgf"},
         2,
         "vgfexp: char.vgf: import writes a .json file; give the output the extension .json" +
             extensions},
        {"output is the input through a hard link",
         {"model", "self.json", "-o", "link.vgf"},
         2,
         "vgfexp: link.vgf: the output is the same file as the input self.json (through another "
         "path or a link); choose another output name\n"},
        {"output is the input through a symbolic link",
         {"model", "self.json", "-o", "sym.vgf"},
         2,
         "vgfexp: sym.vgf: the output is the same file as the input self.json (through another "
         "path or a link); choose another output name\n"},
        {"report over the input",
         {"model", "self.json", "-o", "new.vgf", "--report-json", "./self.json"},
         2,
         "vgfexp: ./self.json: the output is the same file as the input self.json (through "
         "another path or a link); choose another output name\n"},
        {"report over the output",
         {"model", "self.json", "-o", "x.vgf", "--report-json", "x.vgf"},
         2,
         "vgfexp: x.vgf: --report-json writes a .json file; give the output the extension .json" +
             extensions},
        {"report into a missing folder",
         {"model", "self.json", "-o", "new.vgf", "--report-json", "missing/r.json"},
         2,
         "vgfexp: cannot write the report missing/r.json: No such file or directory\n"},
        {"import report into a missing folder",
         {"import", "char.glb", "-o", "new.json", "--report-json", "missing/r.json"},
         2,
         "vgfexp: cannot write the report missing/r.json: No such file or directory\n"},
        {"missing folder",
         {"model", "self.json", "-o", "missing/x.vgf"},
         1,
         "Error: Error saving model\nvgfexp: cannot write missing/x.vgf: No such file or "
         "directory\n"},
        {"anim into a missing folder",
         {"anim", "self.json", "-o", "missing/deeper/x.vak"},
         1,
         "Error: Error saving model\nvgfexp: cannot write missing/deeper/x.vak: No such file or "
         "directory\n"},
        {"output is a folder",
         {"model", "self.json", "-o", "folder.vgf"},
         1,
         "Error: Error saving model\nvgfexp: cannot write folder.vgf: Is a directory\n"},
        {"folder is a file",
         {"model", "self.json", "-o", "README.md/x.vgf"},
         1,
         "Error: Error saving model\nvgfexp: cannot write README.md/x.vgf: Not a directory\n"},
        {"misspelt command",
         {"modle", "self.json", "-o", "x.vgf"},
         2,
         "vgfexp: unknown command 'modle'; did you mean 'model'?\nThe commands are model, anim, "
         "convert, info, import, demo, preview and to-gltf; run 'vgfexp --help' to see what each "
         "does.\n"},
        {"a word for a command",
         {"export", "self.json"},
         2,
         "vgfexp: unknown command 'export'; did you mean 'model' or 'anim'?\nThe commands are "
         "model, anim, convert, info, import, demo, preview and to-gltf; run 'vgfexp --help' to "
         "see what each does.\n"},
        {"misspelt option",
         {"model", "self.json", "-o", "x.vgf", "--selcted"},
         2,
         "vgfexp: unknown option '--selcted'; did you mean '--selected'?\nRun 'vgfexp model "
         "--help' for its options.\n"},
        {"misspelt option with a value",
         {"anim", "self.json", "-o", "x.vak", "--clp=Walk"},
         2,
         "vgfexp: unknown option '--clp'; did you mean '--clip'?\nRun 'vgfexp anim --help' for "
         "its options.\n"},
        {"scale not a number",
         {"model", "char.glb", "-o", "x.vgf", "--scale", "abc"},
         2,
         kScale + "'abc' is not\n"},
        {"scale zero",
         {"model", "char.glb", "-o", "x.vgf", "--scale", "0"},
         2,
         kScale + "'0' is not\n"},
        {"scale negative",
         {"anim", "char.glb", "-o", "x.vak", "--scale=-2"},
         2,
         kScale + "'-2' is not\n"},
        {"scale infinite",
         {"model", "char.glb", "-o", "x.vgf", "--scale", "inf"},
         2,
         kScale + "'inf' is not\n"},
        {"ticks zero",
         {"anim", "char.glb", "-o", "x.vak", "--ticks-per-second", "0"},
         2,
         "vgfexp: --ticks-per-second must be a positive number of host time units per second of "
         "the file's time, e.g. 4800 (the host's, the default); '0' is not\n"},
        {"a README as input",
         {"model", "README.md", "-o", "r.vgf"},
         2,
         "vgfexp: README.md: not a file vgfexp reads; it reads " + kAccepted + "\n"},
        {"a picture as input",
         {"anim", "photo.jpg", "-o", "r.vak"},
         2,
         "vgfexp: photo.jpg: not a file vgfexp reads; it reads " + kAccepted + "\n"},
        {"clip of a scene file",
         {"anim", "self.json", "--clip", "Walk", "-o", "a.vak"},
         2,
         "vgfexp: self.json: --clip chooses a clip of a glTF, FBX or COLLADA file; a scene file "
         "has one animation range\n"},
        {"every clip into one file",
         {"anim", "char.glb", "--clip", "all", "-o", "a.vak"},
         2,
         "vgfexp: a.vak: with --clip all, name the outputs with {clip} in them, e.g. "
         "'out/{clip}.vak'\n"},
        {"select matches nothing",
         {"model", "self.json", "-o", "x.vgf", "--select", "Sword*"},
         2,
         "vgfexp: self.json: --select 'Sword*' matches no node name; the nodes are 'Bip01' (id "
         "root), 'Bip01 Arm' (id arm), 'Skin'\n"},
        {"import of a scene file",
         {"import", "self.json", "-o", "x.json"},
         2,
         "vgfexp: self.json: import reads glTF (.gltf, .glb), FBX (.fbx) and COLLADA (.dae) "
         "files, and game models (.vgf)\n"},
        {"convert into a file",
         {"convert", "self.json", "-o", "README.md"},
         2,
         "vgfexp: README.md: convert writes into a folder, and this is a file\n"},
        {"convert with no jobs",
         {"convert", "self.json", "-o", "out", "--jobs", "0"},
         2,
         "vgfexp: --jobs must be a whole number from 1 to 9999, e.g. 4; '0' is not\n"},
        {"missing scene",
         {"model", "nowhere.json", "-o", "x.vgf"},
         2,
         "vgfexp: cannot read nowhere.json: No such file or directory\n"},
        // Every command checks its outputs: the extension, the inputs, links.
        {"preview over its model",
         {"preview", "keep.vgf", "-o", "keep.vgf"},
         2,
         "vgfexp: keep.vgf: preview writes a .png picture; give the output the extension .png\n"},
        {"to-gltf over its animation",
         {"to-gltf", "keep.vgf", "--anim", "keep.vak", "-o", "keep.vak"},
         2,
         "vgfexp: keep.vak: to-gltf writes a .glb glTF binary; give the output the extension "
         ".glb\n"},
        {"preview into a symbolic link to its model",
         {"preview", "keep.vgf", "-o", "pic.png"},
         2,
         "vgfexp: pic.png: the output is the same file as the input keep.vgf (through another "
         "path or a link); choose another output name\n"},
        {"convert report over the input",
         {"convert", "self.json", "-o", "out", "--report-json", "self.json"},
         2,
         "vgfexp: self.json: the output is the input file; choose another output name\n"},
        {"model into a symbolic link",
         {"model", "self.json", "-o", "dangling.vgf"},
         2,
         "vgfexp: dangling.vgf" + kLinkRefused},
        {"anim into a symbolic link",
         {"anim", "self.json", "-o", "dangling.vak"},
         2,
         "vgfexp: dangling.vak" + kLinkRefused},
        {"import into a symbolic link",
         {"import", "char.glb", "-o", "dangling.json"},
         2,
         "vgfexp: dangling.json" + kLinkRefused},
        {"report into a symbolic link",
         {"model", "self.json", "-o", "new.vgf", "--report-json", "dangling.json"},
         2,
         "vgfexp: dangling.json" + kLinkRefused},
        {"import report into a symbolic link",
         {"import", "char.glb", "-o", "new.json", "--report-json", "dangling.json"},
         2,
         "vgfexp: dangling.json" + kLinkRefused},
        {"convert report into a symbolic link",
         {"convert", "self.json", "-o", "out", "--report-json", "dangling.json"},
         2,
         "vgfexp: dangling.json" + kLinkRefused},
        {"preview into a symbolic link",
         {"preview", "keep.vgf", "-o", "dangling.png"},
         2,
         "vgfexp: dangling.png" + kLinkRefused},
        {"to-gltf into a symbolic link",
         {"to-gltf", "keep.vgf", "-o", "dangling.glb"},
         2,
         "vgfexp: dangling.glb" + kLinkRefused},
        // Inputs that are no regular files are refused before they are
        // opened, never read or waited on; a missing one gets one short line.
        {"model of a named pipe",
         {"model", "pipe.json", "-o", "x.vgf"},
         2,
         "vgfexp: cannot read pipe.json: it is a named pipe" + kNotAFile},
        {"info of a named pipe",
         {"info", "pipe.vgf"},
         2,
         "vgfexp: cannot read pipe.vgf: it is a named pipe" + kNotAFile},
        {"preview of a named pipe",
         {"preview", "pipe.vgf", "-o", "x.png"},
         2,
         "vgfexp: cannot read pipe.vgf: it is a named pipe" + kNotAFile},
        {"to-gltf of a named pipe",
         {"to-gltf", "keep.vgf", "--anim", "pipe.vgf", "-o", "x.glb"},
         2,
         "vgfexp: cannot read pipe.vgf: it is a named pipe" + kNotAFile},
        {"info of a device",
         {"info", "/dev/zero"},
         2,
         "vgfexp: cannot read /dev/zero: it is a character device" + kNotAFile},
        {"info of a link to a device",
         {"info", "zero.vgf"},
         2,
         "vgfexp: cannot read zero.vgf: it is a character device" + kNotAFile},
        {"model of a loop of links",
         {"model", "loop.json", "-o", "x.vgf"},
         2,
         "vgfexp: cannot read loop.json: Too many levels of symbolic links\n"},
        {"info of a missing file",
         {"info", "missing.vgf"},
         2,
         "vgfexp: cannot read missing.vgf: No such file or directory\n"},
        {"preview of a missing file",
         {"preview", "missing.vgf", "-o", "x.png"},
         2,
         "vgfexp: cannot read missing.vgf: No such file or directory\n"},
        {"import of a missing file",
         {"import", "Foxx.glb", "-o", "x.json"},
         2,
         "vgfexp: cannot read Foxx.glb: No such file or directory\n"},
        {"anim of a missing file",
         {"anim", "Foxx.glb", "-o", "x.vak"},
         2,
         "vgfexp: cannot read Foxx.glb: No such file or directory\n"},
        {"clips of a missing file",
         {"import", "Foxx.glb", "--list-clips"},
         2,
         "vgfexp: cannot read Foxx.glb: No such file or directory\n"},
    };
}

// Holds nothing: it gives TEST_P its parameter type, and the folder is made inside the test body,
// so rows share no state.
class Mistakes : public ::testing::TestWithParam<Mistake> {};

// Prepares a folder, photographs it, runs one command line and compares status, both output
// streams and the folder with the row.
TEST_P(Mistakes, OneMessageItsStatusAndNothingTouched) {
    const Mistake& m = GetParam();
    Scratch s;
    Prepare(s);
    const std::string label = m.label;
    // Prepare ignores failures to make links, so sym.vgf is probed on behalf of them all. The
    // three phrases cover the rows that need a link; "through a hard link" matches none of them
    // and still runs. GTEST_SKIP returns from the function it stands in, so it cannot move into a
    // helper unchanged.
    if ((label.find("symbolic link") != std::string::npos ||
         label.find("loop of links") != std::string::npos ||
         label.find("link to a device") != std::string::npos) &&
        !fs::is_symlink(s.Path() / "sym.vgf"))
        GTEST_SKIP() << "this system made no symbolic link";
#if defined(_WIN32)
    // Prepare makes no pipes on Windows. The word "device" catches both the direct /dev/zero row
    // and the one that goes through a link.
    if (label.find("named pipe") != std::string::npos || label.find("device") != std::string::npos)
        GTEST_SKIP() << "no named pipes or devices in a folder here";
#endif
    // Taken after Prepare and before the run, so that a difference can only come from the run
    // itself.
    const auto before = Snapshot(s.Path());
    const Outcome o = Vgfexp(s, m.args);
    // EXPECT and not ASSERT, so one run reports a wrong status, wrong text and a changed folder
    // together. Shown(o) is attached to the failure message.
    EXPECT_EQ(o.status, m.status) << Shown(o);
    // Compared as a whole: a second message or an extra warning fails the row just as a wrong word
    // does.
    EXPECT_EQ(o.err, m.err) << Shown(o);
    EXPECT_EQ(o.out, "") << Shown(o);
    // Catches leftovers too: a half-written x.vgf would be a new key in the second map, even if
    // the status and the message were right.
    EXPECT_EQ(Snapshot(s.Path()), before) << "a file was written, changed or removed";
}

// ValuesIn copies the rows, so the temporary vector may go away. Each row becomes a test of its
// own that can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, Mistakes, ::testing::ValuesIn(MistakeCases()),
                         clitest::LabelName<Mistake>);

// Values the format cannot hold (3e38 units twice over: an infinite bone
// position): the exporter writes them, the reader rejects them. The export
// is refused with the reader's reason, and the file that was there stays.
const char* const kBeyondFloats = R"({"version": 1, "animRange": {"start": 0, "end": 99}, "nodes": [
  {"id": "root", "name": "Bip01", "controller": "biped-body", "transform": {"position": [3e38, 0, 0]}},
  {"id": "arm", "name": "Bip01 Arm", "parent": "root", "controller": "biped-slave",
   "transform": {"position": [3e38, 0, 0]}},
  {"name": "Skin", "object": {"type": "mesh",
    "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]},
    "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, {"rigid": "arm"}, {"rigid": "arm"}]}]}}
]})";

// The largest float is about 3.4e38, so the root at 3e38 is still finite. The arm lies another
// 3e38 from its parent, and 6e38 overflows to infinity, which is why the expected messages name
// bone 1 and not bone 0.
TEST(Outputs, AnExportTheReaderRejectsIsRefusedAndTheOldFileStays) {
    // The model export is tried over an existing file and at a new name, because refusing must
    // neither damage the first nor create the second. The offsets @214 and @65 are part of the
    // exact text, so they move if the scene or the file layout changes.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"model", "far.json", "-o", "keep.vgf"},
         "vgfexp: keep.vgf: the export made a file that the reader rejects (@214 non-finite: bone "
         "1: translation.x is inf), from values of far.json that the format cannot hold; nothing "
         "was written\n"},
        {{"model", "far.json", "-o", "new.vgf"},
         "vgfexp: new.vgf: the export made a file that the reader rejects (@214 non-finite: bone "
         "1: translation.x is inf), from values of far.json that the format cannot hold; nothing "
         "was written\n"},
        {{"anim", "far.json", "-o", "keep.vak"},
         "vgfexp: keep.vak: the export made a file that the reader rejects (@65 non-finite: key "
         "frame 0 bone 1: translation.x is inf), from values of far.json that the format cannot "
         "hold; nothing was written\n"},
    };
    for (const auto& c : cases) {
        // Names the case by its command and its output, for example "model keep.vgf"; the rows
        // must therefore keep the output as their fourth argument.
        SCOPED_TRACE(c.args[0] + " " + c.args[3]);
        // A new folder for each case, so that what one run leaves behind cannot hide or cause a
        // failure in the next.
        Scratch s;
        Prepare(s);
        // Written before the snapshot; afterwards it would count as a file the program had added.
        s.Write("far.json", kBeyondFloats);
        const auto before = Snapshot(s.Path());
        const Outcome o = Vgfexp(s, c.args);
        // The refusal ends with 2, unlike a failed save, which the table above expects to end with
        // 1.
        EXPECT_EQ(o.status, 2) << Shown(o);
        EXPECT_EQ(o.err, c.err) << Shown(o);
        // For keep.vgf this means the old bytes are intact; for new.vgf, that no file has
        // appeared, under that name or another.
        EXPECT_EQ(Snapshot(s.Path()), before) << "a file was written, changed or removed";
    }
}

TEST(Outputs, ExtensionInAnyCaseAndQuietPrintsOnlyErrors) {
    Scratch s;
    s.Write("self.json", kScene);
    // The upper-case extension must be accepted and the name kept as typed, since the message
    // below repeats it.
    const Outcome upper = Vgfexp(s, {"model", "self.json", "-o", "WALKER.VGF"});
    EXPECT_EQ(upper.status, 0) << Shown(upper);
    // The counts follow from kScene: a mesh of three vertices and one face, and the bones root and
    // arm, while the Skin node is not counted as a bone. The 246 bytes depend on the scene and the
    // format, so a change to either changes this line.
    EXPECT_EQ(upper.out, "Info: Export Complete\nvgfexp: wrote WALKER.VGF: 3 vertices, 1 face, 2 "
                         "bones, 0 prop points, 246 bytes\n");
    const Outcome quiet = Vgfexp(s, {"anim", "self.json", "-o", "a.Vak", "-q"});
    EXPECT_EQ(quiet.status, 0) << Shown(quiet);
    // Joining the two streams lets one comparison require that both are empty.
    EXPECT_EQ(quiet.out + quiet.err, "");
    // Silence alone would also fit a run that did nothing, so the file has to be there.
    EXPECT_TRUE(fs::is_regular_file(s.Path() / "a.Vak"));
    // Errors still show; the global option may come first.
    const Outcome failed = Vgfexp(s, {"--quiet", "model", "self.json", "-o", "no/x.vgf"});
    // --quiet in front of the command must not change how the command is read: the status is that
    // of a failed save.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    // The "Error:" line survives --quiet, whereas the "Info:" line of the first run has no
    // counterpart in the quiet one.
    EXPECT_EQ(failed.err, "Error: Error saving model\nvgfexp: cannot write no/x.vgf: No such "
                          "file or directory\n");
}

TEST(Outputs, EveryCommandsHelpShowsTheOptionsOfEveryCommand) {
    // Stays empty: --help has to answer without an input file.
    Scratch s;
    for (const char* command : {"model", "anim", "convert", "info", "import", "demo"}) {
        const Outcome o = Vgfexp(s, {command, "--help"});
        EXPECT_EQ(o.status, 0) << command;
        // Looks for the option names alone, so the wording and layout of the help may change
        // freely.
        for (const char* option : {"--module", "--verbose", "--quiet"})
            EXPECT_NE(o.out.find(option), std::string::npos) << command << " " << option;
    }
}

} // namespace

namespace {

// The folder comes from a macro set by the build. Files below it may be absent, so the tests that
// use Fox.glb check for it first.
const fs::path kAssets = VGFEXP_TESTDATA_DIR;

// Runs the program in `s` with the shell's limit on the size of a file it
// writes (512-byte blocks), SIGXFSZ ignored so that a write past it fails
// with EFBIG, as on a full disk.
Outcome VgfexpWithFileLimit(const Scratch& s, int blocks, const std::vector<std::string>& args) {
    // The parts are chained with &&, so the program starts only when the limit and the trap are in
    // place. A child process inherits both the limit and an ignored signal; without the trap,
    // SIGXFSZ would by default end the program before it could print its message.
    std::string command = testsupport::InFolder(s.Path().string()) + "ulimit -f " +
                          std::to_string(blocks) + " && trap '' XFSZ && " +
                          clitest::ShellQuote(VGFEXP_CLI_PATH);
    // Each argument is quoted by itself, so spaces, braces or wildcards in it reach the program
    // unchanged as one argument.
    for (const std::string& a : args)
        command += " " + clitest::ShellQuote(a);
    // The redirection belongs to the last command of the chain, the program. Both files lie in the
    // scratch folder and fall under the same limit, so what the program prints has to stay short.
    command += " >.stdout 2>.stderr";
    Outcome o;
    o.status = testsupport::RunCommand(command);
    o.out = clitest::ReadFile(s.Path() / ".stdout");
    o.err = clitest::ReadFile(s.Path() / ".stderr");
    // Removed once read, because the caller compares snapshots of this folder and would take them
    // for files the program left.
    fs::remove(s.Path() / ".stdout");
    fs::remove(s.Path() / ".stderr");
    return o;
}

} // namespace

// A write the system refuses (a file larger than the limit, as a full disk
// refuses one) says the system's reason on every command, leaves nothing,
// and import fails alike with and without its report.
TEST(Outputs, AWriteThatFailsSaysTheSystemsReasonAndLeavesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "no limit on a file's size here";
#endif
    Scratch s;
    // These two run without the limit and supply real input for preview and to-gltf below. ASSERT
    // stops the test here, since those cases would otherwise fail for want of an input.
    ASSERT_EQ(Vgfexp(s, {"model", clitest::SamplePath(), "-o", "w.vgf", "-q"}).status, 0);
    ASSERT_EQ(Vgfexp(s, {"anim", clitest::SamplePath(), "-o", "w.vak", "-q"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Taken from the C library, so the expected text follows the system's own wording.
    const std::string tooLarge = std::strerror(EFBIG);
    // A vector because the import cases are added only when their input exists. Each output must
    // be larger than the limit for its write to fail: a smaller sample or picture could fit, and
    // the command would then succeed.
    std::vector<Case> cases = {
        {{"model", clitest::SamplePath(), "-o", "x.vgf"},
         1,
         "Error: Error saving model\nvgfexp: cannot write x.vgf: " + tooLarge + "\n"},
        {{"anim", clitest::SamplePath(), "-o", "x.vak"},
         1,
         "Error: Error saving model\nvgfexp: cannot write x.vak: " + tooLarge + "\n"},
        {{"preview", "w.vgf", "-o", "x.png", "--size", "1024"},
         2,
         "vgfexp: cannot write x.png: " + tooLarge + "\n"},
        {{"to-gltf", "w.vgf", "--anim", "w.vak", "-o", "x.glb"},
         2,
         "vgfexp: cannot write x.glb: " + tooLarge + "\n"},
    };
    const fs::path fox = kAssets / "gltf" / "Fox.glb";
    if (fs::exists(fox)) {
        // Differs from the next case only in the report; both expect the same status and the same
        // message, so asking for a report must not change how the failure is told.
        cases.push_back({{"import", fox.string(), "-o", "x.json", "-q"},
                         1,
                         "vgfexp: cannot write x.json: " + tooLarge + "\n"});
        // Has to stay the last case. The folder is shared and r.json is taken out of the later
        // snapshot only, so a case after this one would find r.json in its earlier snapshot and
        // fail.
        cases.push_back({{"import", fox.string(), "-o", "x.json", "-q", "--report-json", "r.json"},
                         1,
                         "vgfexp: cannot write x.json: " + tooLarge + "\n"});
    }
    for (const Case& c : cases) {
        // The last argument tells the two imports apart: one reads "import -q", the other "import
        // r.json".
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        // Taken anew for each case, after w.vgf and w.vak were made, so the inputs are checked for
        // changes as well.
        const auto before = Snapshot(s.Path());
        // Eight blocks of 512 bytes allow 4096 bytes per file.
        const Outcome o = VgfexpWithFileLimit(s, 8, c.args);
        EXPECT_EQ(o.status, c.status) << Shown(o);
        EXPECT_EQ(o.err, c.err) << Shown(o);
        auto after = Snapshot(s.Path());
        // Erasing a key that is not there does nothing, so the cases without a report pass through
        // the same line.
        after.erase("r.json"); // the import's report, which says it failed
        EXPECT_EQ(after, before) << "a file was left or changed";
    }
}

// A name longer than the system allows (a clip's name in {clip}) says so.
TEST(Outputs, ANameTooLongSaysSo) {
#if defined(_WIN32)
    GTEST_SKIP() << "the system's limits on names differ here";
#endif
    Scratch s;
    s.Write("self.json", kScene);
    // 300 letters and the extension make 304 characters, above the 255 that common file systems
    // allow for one name. The long name is given directly, so no file with such a clip is needed.
    const std::string name = std::string(300, 'c') + ".vak";
    const Outcome o = Vgfexp(s, {"anim", "self.json", "-o", name});
    EXPECT_EQ(o.status, 1) << Shown(o);
    // The message must carry the whole name, not a shortened one, followed by the system's reason.
    EXPECT_EQ(o.err, "Error: Error saving model\nvgfexp: cannot write " + name + ": " +
                         std::strerror(ENAMETOOLONG) + "\n");
    // Shows that nothing was written under a cut-off or temporary name either.
    EXPECT_EQ(s.Entries(), (std::set<std::string>{"self.json"}));
}

// The README's own example makes the folder its files go into, as convert
// makes its own.
TEST(Outputs, EveryClipGoesIntoAFolderMadeForIt) {
    const fs::path fox = kAssets / "gltf" / "Fox.glb";
    if (!fs::exists(fox))
        GTEST_SKIP() << "the shared test assets are not there";
    Scratch s;
    // The braces reach the program literally, and it fills in a clip's name for each output. The
    // folder fox does not exist yet: with {clip} in the name it is made, whereas the plain output
    // missing/x.vgf in the table above is an error.
    const Outcome o = Vgfexp(s, {"anim", fox.string(), "--clip", "all", "-o", "fox/{clip}.vak"});
    EXPECT_EQ(o.status, 0) << Shown(o);
    // Two clips of the file stand for the rest: both files must exist, which a run that wrote a
    // single output could not satisfy. Their contents are not examined.
    EXPECT_TRUE(fs::is_regular_file(s.Path() / "fox" / "Survey.vak")) << Shown(o);
    EXPECT_TRUE(fs::is_regular_file(s.Path() / "fox" / "Run.vak")) << Shown(o);
}

// info on a file of another kind says plainly what it is not, and what reads
// such files.
TEST(Outputs, InfoOfAGltfFileSaysItIsNoModel) {
    const fs::path fox = kAssets / "gltf" / "Fox.glb";
    if (!fs::exists(fox))
        GTEST_SKIP() << "the shared test assets are not there";
    Scratch s;
    const Outcome o = Vgfexp(s, {"info", fox.string()});
    // A file that can be read but is of the wrong kind gives 1, while the table expects 2 from
    // info when the file is missing or is no regular file.
    EXPECT_EQ(o.status, 1) << Shown(o);
    // A binary glTF file starts with the letters glTF, so it has neither of the two marks. The
    // path must be repeated just as it was given.
    EXPECT_EQ(o.err, "vgfexp: " + fox.string() +
                         " is not a valid .vgf model or .vak animation file: it starts with "
                         "neither VNGF nor VNAK; glTF, FBX and COLLADA files are read by model, "
                         "anim, import and convert\n");
}

// A file that cannot be read says why in the system's words, on convert as
// on every command: a loop of links is no missing file, and neither is a
// file the user may not read.
TEST(Inputs, WhyAFileCannotBeReadOnEveryCommand) {
    Scratch s;
    std::error_code ec;
    fs::create_symlink("loop.json", s.Path() / "loop.json", ec);
    // The whole first half depends on this link, so the error code is checked directly, with no
    // probing of a file afterwards.
    if (ec)
        GTEST_SKIP() << "this system made no symbolic link";
    const std::string loop = std::strerror(ELOOP);
    const Outcome c = Vgfexp(s, {"convert", "loop.json", "-o", "out"});
    EXPECT_EQ(c.status, 2) << Shown(c);
    // A search and not a comparison, so convert may print further lines around this one.
    EXPECT_NE(c.err.find("vgfexp: cannot read loop.json: " + loop + "\n"), std::string::npos)
        << c.err;
#if !defined(_WIN32)
    // Permission bits do not stop the superuser, so the reads below would succeed. The check
    // stands after the loop of links, which does not depend on the user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    s.Write("locked.json", kScene);
    // Permissions are taken away only after the content is written; the other way round, the write
    // itself would be refused.
    fs::permissions(s.Path() / "locked.json", fs::perms::none);
    fs::create_directories(s.Path() / "locked");
    // Must be in place before the folder is locked. Its content does not matter, because the
    // folder can no longer be listed.
    s.Write("locked/a.glb", "");
    fs::permissions(s.Path() / "locked", fs::perms::none);
    const std::string denied = std::strerror(EACCES);
    // One unreadable file through two commands, then an unreadable folder through convert. The
    // first row spells out its type so that the loop can deduce it for the others, and the input
    // must stay the second argument because the message is built from args[1].
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"model", "locked.json", "-o", "x.vgf"},
          {"convert", "locked.json", "-o", "out"},
          {"convert", "locked", "-o", "out"}}) {
        const Outcome o = Vgfexp(s, args);
        EXPECT_EQ(o.status, 2) << Shown(o);
        EXPECT_NE(o.err.find("vgfexp: cannot read " + args[1] + ": " + denied + "\n"),
                  std::string::npos)
            << o.err;
    }
    // Without its permissions back, the folder could not be listed or emptied when the scratch
    // folder is cleared. locked.json needs no such step: removing a file depends on the rights of
    // its folder.
    fs::permissions(s.Path() / "locked", fs::perms::owner_all);
#endif
}

// demo writes through no link either: its files are refused where a link
// stands at their names, and nothing appears where the link leads.
TEST(Outputs, DemoWritesThroughNoLink) {
    Scratch s;
    fs::create_directories(s.Path() / "demo");
    std::error_code ec;
    // The target counts from the link's own folder, so demo/../outside.vgf is outside.vgf in the
    // scratch folder, the path checked at the end.
    fs::create_symlink("../outside.vgf", s.Path() / "demo" / "walker.vgf", ec);
    if (ec)
        GTEST_SKIP() << "this system made no symbolic link";
    const Outcome o = Vgfexp(s, {"demo", "-o", "demo", "-q"});
    EXPECT_EQ(o.status, 2) << Shown(o);
    // The search starts at the file name, which leaves open how the folder is written in front of
    // it.
    EXPECT_NE(o.err.find("walker.vgf" + kLinkRefused), std::string::npos) << o.err;
    // The link dangled from the start, so a file here could only have been created by writing
    // through it.
    EXPECT_FALSE(fs::exists(s.Path() / "outside.vgf"));
}
