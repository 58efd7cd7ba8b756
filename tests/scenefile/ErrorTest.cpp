// Bad scene files: one error that names the file, the line and column, the
// JSON pointer of the offending value, and what is wrong.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scenefile/JsonText.h"
#include "scenefile/SceneFile.h"

namespace {

using scenefile::SceneFileError;

// One row of the table: a broken scene text and what the resulting SceneFileError must say about
// it. The label also becomes the test's name once each character other than a letter or digit is
// turned into an underscore, so two labels may not differ in punctuation alone.
struct BadCase {
    const char* label;
    std::string text;
    // The text at the place the error names: the place is where this
    // snippet occurs in the text (it must occur once); "" is the end.
    std::string at;
    // Compared in full with the error's Pointer(). An empty string stands for the whole document,
    // as in the rows where the top-level value itself is wrong.
    std::string pointer; // kSyntax: a syntax error
    // Searched for inside what(), so a row needs to quote only the words that tell its error from
    // others.
    const char* message; // a part of the message
};

// Test names and failure reports show the label.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.label;
}

// Cannot be mistaken for a real place: a JSON pointer is either empty or starts with a slash.
const char* const kSyntax = "(syntax error)";

std::string Scene(const std::string& nodes) {
    return "{\"version\": 1, \"nodes\": [\n" + nodes + "\n]}";
}

// Nodes n0 to n<count - 1>, each the child of the next, the last of the first.
std::string Cycle(int count) {
    // For a count of 3 this gives n0 with parent n1, n1 with parent n2 and n2 with parent n0; the
    // modulo closes the ring. A count of 1 gives a node that is its own parent.
    std::string nodes;
    // The comma goes before each entry but the first, since JSON allows none after the last. The
    // separator is made a std::string because two plain character pointers cannot be added.
    for (int i = 0; i < count; ++i)
        nodes += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"n" + std::to_string(i) +
                 "\", \"parent\": \"n" + std::to_string((i + 1) % count) + "\"}";
    return nodes;
}

// The "mesh" member with three vertices and one face, deliberately left without its closing brace:
// whoever uses it may append more mesh members and must then close the object. The index and count
// messages in the table depend on these numbers, such as "the mesh has 3 vertices".
const std::string kTriangle =
    R"("mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]])";

// A node "m" with a triangle mesh: more members of the mesh, then of the object.
std::string Mesh(const std::string& meshMembers, const std::string& objectMembers = "") {
    // Both arguments are spliced in after an existing member, so a non-empty one must begin with a
    // comma. The first brace closes the mesh, then the object's members follow, and the last two
    // braces close the object and the node.
    return Scene(R"({"name": "m", "object": {"type": "mesh", )" + kTriangle + meshMembers + "}" +
                 objectMembers + "}}");
}

// Builds the table. A row's snippet begins exactly at the offending value and runs on only until
// it is unique: in the parent cycle "b" is both a parent and a name, so the snippet takes in the
// brace and comma after the parent. Where a required member is absent, the snippet marks the
// object that lacks it.
std::vector<BadCase> Cases() {
    return {
        {"not json", "{\"version\": 1,\n  \"nodes\": [}", "}", kSyntax, "syntax error"},
        {"truncated", "{\"version\": 1,\n \"nodes\": [", "", kSyntax, "unexpected end of input"},
        {"empty", "", "", kSyntax, "unexpected end of input"},
        {"trailing text", "{\"version\": 1, \"nodes\": []} x", "x", kSyntax,
         "expected end of input"},
        {"not an object", "[1, 2]", "[1", "", "expected a scene file (an object), found an array"},
        {"no version", R"({"nodes": []})", "{", "", "needs the member \"version\""},
        {"other version", R"({"version": 2, "nodes": []})", "2", "/version", "reads version 1"},
        {"repeated member", "{\"version\": 1,\n \"version\": 1, \"nodes\": []}",
         "\"version\": 1, \"nodes\"", "", "member \"version\" appears more than once"},
        {"unknown member", Scene(R"({"name": "a", "positon": [1, 2, 3]})"), "\"positon\"",
         "/nodes/0/positon", "unknown member \"positon\" in a node; expected one of: id, name,"},
        {"wrong type", Scene(R"({"name": 7})"), "7", "/nodes/0/name",
         "expected a string, found an integer"},
        {"missing name", Scene(R"({"id": "x"})"), "{\"id\"", "/nodes/0",
         "needs the member \"name\""},
        {"short vector", Scene(R"({"name": "a", "transform": {"position": [1, 2]}})"), "[1, 2]",
         "/nodes/0/transform/position", "an array of 2"},
        {"number too large", Scene(R"({"name": "a", "transform": {"position": [1, 2, 1e39]}})"),
         "1e39", "/nodes/0/transform/position/2", "too large for a 32-bit float"},
        {"unknown parent", Scene("{\"name\": \"a\"},\n{\"name\": \"b\", \"parent\": \"c\"}"),
         "\"c\"", "/nodes/1/parent", "no node has the id or the name \"c\""},
        {"ambiguous parent",
         Scene("{\"name\": \"a\"},\n{\"name\": \"a\"},\n{\"name\": \"b\", \"parent\": \"a\"}"),
         "\"a\"}\n]", "/nodes/2/parent",
         "the name \"a\" is ambiguous: nodes /nodes/0 and /nodes/1 both have it"},
        {"repeated id",
         Scene("{\"id\": \"x\", \"name\": \"a\"},\n{\"id\": \"x\", \"name\": \"b\"}"),
         "\"x\", \"name\": \"b\"", "/nodes/1/id", "already the id of node /nodes/0"},
        {"parent cycle",
         Scene("{\"name\": \"a\", \"parent\": \"b\"},\n{\"name\": \"b\", \"parent\": \"a\"}"),
         "\"b\"},", "/nodes/0/parent", "its own ancestor: \"a\" -> \"b\" -> \"a\""},
        {"own parent", Scene(R"({"name": "a", "parent": "a"})"), "\"a\"}", "/nodes/0/parent",
         "its own ancestor: \"a\" -> \"a\""},
        // A long cycle is named by its first nodes and its length.
        {"long parent cycle", Scene(Cycle(20)), "\"n1\"}", "/nodes/0/parent",
         "its own ancestor: \"n0\" -> \"n1\" -> \"n2\" -> \"n3\" -> \"n4\" -> \"n5\" -> \"n6\" -> "
         "\"n7\" -> ... (20 nodes in the cycle) -> \"n0\""},
        {"face index",
         Scene(
             R"({"name": "m", "object": {"type": "mesh", "mesh": {"vertices": [[0, 0, 0]], "faces": [[0, 0, 0], [0, 1, 0]]}}})"),
         "1, 0]]", "/nodes/0/object/mesh/faces/1/1",
         "vertex index 1 is out of range: the mesh has 1 vertex (indices 0 to 0)"},
        {"negative index",
         Scene(
             R"({"name": "m", "object": {"type": "mesh", "mesh": {"vertices": [], "faces": [[0, -1, 0]]}}})"),
         "-1", "/nodes/0/object/mesh/faces/0/1", "expected an index from 0 to 4294967295"},
        {"texture face index", Mesh(R"(, "texVertices": [[0, 0]], "texFaces": [[0, 0, 3]])"), "3]]",
         "/nodes/0/object/mesh/texFaces/0/2",
         "texture vertex index 3 is out of range: the mesh has 1 texture vertex"},
        {"texture face count", Mesh(R"(, "texVertices": [[0, 0]], "texFaces": [])"), "[]}",
         "/nodes/0/object/mesh/texFaces",
         "the mesh has 0 texture faces but 1 face; with texture vertices every face needs one"},
        {"texture faces missing", Mesh(R"(, "texVertices": [[0, 0]])"), "{\"vertices\"",
         "/nodes/0/object/mesh/texFaces", "the mesh has 0 texture faces but 1 face"},
        {"texture faces without vertices", Mesh(R"(, "texFaces": [[0, 1, 2]])"), "[[0, 1, 2]]}",
         "/nodes/0/object/mesh/texFaces", "texture faces but no texture vertices"},
        {"smoothing count", Mesh(R"(, "smoothing": [[1], [2]])"), "[[1], [2]]",
         "/nodes/0/object/mesh/smoothing",
         "smoothing groups are given for 2 faces, but the mesh has 1 faces"},
        {"smoothing group", Mesh(R"(, "smoothing": [[33]])"), "33",
         "/nodes/0/object/mesh/smoothing/0/0", "expected a smoothing group from 1 to 32"},
        {"physique count", Mesh("", R"(, "modifiers": [{"type": "physique", "vertices": [null]}])"),
         "[null]", "/nodes/0/object/modifiers/0/vertices",
         "the Physique modifier has 1 vertex, but the mesh has 3 vertices"},
        {"physique bone",
         Mesh(
             "",
             R"(, "modifiers": [{"type": "physique", "vertices": [{"rigid": "m"}, null, {"blended": [["m", 0.5], ["arm", 0.5]]}]}])"),
         "\"arm\"", "/nodes/0/object/modifiers/0/vertices/2/blended/1/0",
         "no node has the id or the name \"arm\""},
        {"physique rigid bone",
         Mesh(
             "",
             R"(, "modifiers": [{"type": "physique", "vertices": [null, {"rigid": "hand"}, null]}])"),
         "\"hand\"", "/nodes/0/object/modifiers/0/vertices/1/rigid",
         "no node has the id or the name \"hand\""},
        {"negative weight",
         Mesh(
             "",
             R"(, "modifiers": [{"type": "physique", "vertices": [{"blended": [["m", -1]]}, null, null]}])"),
         "-1", "/nodes/0/object/modifiers/0/vertices/0/blended/0/1", "must not be negative"},
        {"range end before start",
         R"({"version": 1, "animRange": {"start": 10, "end": 5}, "nodes": []})", "5}",
         "/animRange/end", "ends at 5, before its start 10"},
        {"key order", Scene(R"({"name": "a", "keys": [{"time": 0}, {"time": 10}, {"time": 10}]})"),
         "10}]", "/nodes/0/keys/2/time", "key times must increase: time 10 follows time 10"},
        {"matrix with keys",
         Scene(
             R"({"name": "a", "transform": {"matrix": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]}, "keys": []})"),
         "[[1", "/nodes/0/transform/matrix", "not as a matrix"},
        {"matrix and parts",
         Scene(
             R"({"name": "a", "transform": {"matrix": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]], "scale": [1, 1, 1]}})"),
         "{\"matrix\"", "/nodes/0/transform", "either \"matrix\" or"},
        {"singular matrix",
         Scene(
             R"({"name": "a", "transform": {"matrix": [[1, 0, 0], [2, 0, 0], [0, 0, 1], [0, 0, 0]]}})"),
         "[[1", "/nodes/0/transform/matrix", "singular"},
        {"zero scale", Scene(R"({"name": "a", "transform": {"scale": [1, 0, 1]}})"), "0, 1]",
         "/nodes/0/transform/scale/1", "must not be zero"},
        {"two rotation forms",
         Scene(
             R"({"name": "a", "transform": {"rotation": {"euler": [0, 0, 0], "quat": [0, 0, 0, 1]}}})"),
         "{\"euler\"", "/nodes/0/transform/rotation", "exactly one of"},
        {"zero axis",
         Scene(R"({"name": "a", "transform": {"rotation": {"axis": [0, 0, 0], "degrees": 4}}})"),
         "[0, 0, 0]", "/nodes/0/transform/rotation/axis", "zero length"},
        {"axis without angle",
         Scene(R"({"name": "a", "transform": {"rotation": {"axis": [0, 0, 1]}}})"), "{\"axis\"",
         "/nodes/0/transform/rotation", "needs the member \"degrees\""},
        {"unknown object type", Scene(R"({"name": "a", "object": {"type": "nurbs"}})"), "\"nurbs\"",
         "/nodes/0/object/type", "unknown object type \"nurbs\""},
        {"mesh member on a prop",
         Scene(R"({"name": "a", "object": {"type": "prop", )" + kTriangle + "}}}"), "\"mesh\"",
         "/nodes/0/object/mesh", "unknown member \"mesh\" in a prop helper"},
        {"other without superclass",
         Scene(R"({"name": "a", "object": {"type": "other", "class": [1, 2]}})"), "{\"type\"",
         "/nodes/0/object", "needs the member \"superclass\""},
        {"bad class id", Scene(R"({"name": "a", "controller": ["0x12g4", 0]})"), "\"0x12g4\"",
         "/nodes/0/controller/0", "hexadecimal"},
        {"unknown controller", Scene(R"({"name": "a", "controller": "biped"})"), "\"biped\"",
         "/nodes/0/controller", "unknown controller \"biped\""},
        {"prop size", Scene(R"({"name": "a", "object": {"type": "prop", "params": {"size": -1}}})"),
         "-1", "/nodes/0/object/params/size", "between 0 and 1e30"},
        {"colour", Scene(R"({"name": "a", "wireColor": [0, 256, 0]})"), "256",
         "/nodes/0/wireColor/1", "out of range"},
        {"float time", Scene(R"({"name": "a", "keys": [{"time": 1.5}]})"), "1.5",
         "/nodes/0/keys/0/time", "expected a time"},
        // Numbers beyond a double's range and other values the JSON parser
        // itself cannot hold are located errors like any other.
        {"number too large for a double",
         Scene(R"({"name": "a", "transform": {"position": [1, 2, 1e400]}})"), "1e400",
         "/nodes/0/transform/position/2", "too large for a 32-bit float"},
        {"negative number too large for a double",
         Scene(R"({"name": "a", "object": {"type": "prop", "params": {"size": -1e999}}})"),
         "-1e999", "/nodes/0/object/params/size", "too large for a 32-bit float"},
        {"only a huge number", "1e5253", "1e5253", "",
         "expected a scene file (an object), found a number"},
        {"huge number as the version", R"({"version": 1e400, "nodes": []})", "1e400", "/version",
         "reads version 1"},
        {"huge number as a time", Scene(R"({"name": "a", "keys": [{"time": 1e400}]})"), "1e400",
         "/nodes/0/keys/0/time", "expected a time"},
        {"integer beyond 64 bits as an index",
         Scene(
             R"({"name": "m", "object": {"type": "mesh", "mesh": {"vertices": [], "faces": [[0, 0, 123456789012345678901234567890]]}}})"),
         "123456789012345678901234567890", "/nodes/0/object/mesh/faces/0/2",
         "expected an index from 0 to 4294967295, found a number"},
        {"unsigned integer beyond the range",
         Scene(R"({"name": "a", "wireColor": [0, 18446744073709551615, 0]})"),
         "18446744073709551615", "/nodes/0/wireColor/1", "out of range"},
        {"huge number after a syntax error",
         "{\"version\": 1, \"nodes\": [{\"name\": \"a\",, \"transform\": {\"position\": [1, 2, "
         "1e400]}}]}",
         ", \"transform\"", kSyntax, "syntax error"},
        {"lone high surrogate", Scene(R"({"name": "\ud800"})"), "\"}", kSyntax, "surrogate"},
        {"lone low surrogate that is no byte escape", Scene(R"({"name": "\udc7f"})"), "f\"}",
         kSyntax, "surrogate"},
        {"control character in a name", Scene("{\"name\": \"a\tb\"}"), "\tb", kSyntax,
         "control character"},
        {"ill-formed UTF-8 in a name", Scene("{\"name\": \"a\xff\"}"), "\xff", kSyntax,
         "ill-formed UTF-8"},
        {"repeated member deep down",
         Mesh("", R"(, "modifiers": [{"type": "other", "class": [1, 2], "class": [1, 2]}])"),
         "\"class\": [1, 2]}]", "/nodes/0/object/modifiers/0",
         "member \"class\" appears more than once"},
        {"wrong entry count deep down", Mesh(R"(, "texVertices": [[0, 0], [1], [0, 1]])"), "[1]",
         "/nodes/0/object/mesh/texVertices/1", "found an array of 1"},
        {"too many entries", Scene(R"({"name": "a", "transform": {"position": [1, 2, 3, 4]}})"),
         "[1, 2, 3, 4]", "/nodes/0/transform/position", "found an array of 4"},
        {"too deep",
         "{\"version\": 1, \"nodes\": " + std::string(100, '[') + std::string(100, ']') + "}",
         std::string(37, '[') + "]",
         [] {
             // The outer object is level 1 and the array under "nodes" is level 2, so the 64th
             // nested array is level 65, the first one beyond the limit. The snippet finds that
             // same array: 37 opening brackets before the first closing one leave 63 of the 100 in
             // front of it.
             std::string p = "/nodes";
             // "/nodes" alone names the first array, and each "/0" steps into the next, so 63
             // steps reach the 64th.
             for (int i = 0; i < 63; ++i)
                 p += "/0";
             return p;
         }(),
         "nested more than 64 levels"},
    };
}

class BadSceneFile : public ::testing::TestWithParam<BadCase> {};

// Parses one bad text and checks the error twice over: through its accessors and through the
// wording of what(). The expected place is worked out from the row's snippet, so rows need no
// hand-counted lines and columns. An exception of another type is not caught here and fails the
// test.
TEST_P(BadSceneFile, OneErrorNamesFileAndPlace) {
    const BadCase& c = GetParam();
    try {
        // The text comes from memory; the path is passed so that the error can name it.
        scenefile::ParseSceneText(c.text, "dir/bad.json");
        FAIL() << "no error for: " << c.text;
    } catch (const SceneFileError& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.File(), "dir/bad.json");
        // The empty snippet needs its own branch, because find("") would return 0, the start of
        // the text, and not its end.
        const std::size_t offset = c.at.empty() ? c.text.size() : c.text.find(c.at);
        // These two assertions check the table, not the parser. This one has to come first: npos +
        // 1 wraps round to 0, and the search below would then start from the beginning.
        ASSERT_NE(offset, std::string::npos) << "the snippet is not in the text";
        // Starting one character further on also catches a second occurrence that overlaps the
        // first.
        ASSERT_TRUE(c.at.empty() || c.text.find(c.at, offset + 1) == std::string::npos)
            << "the snippet occurs more than once";
        const auto expected = scenefile::detail::LineColumn(c.text, offset);
        EXPECT_EQ(std::make_pair(e.Line(), e.Column()), expected) << what;
        const std::string place = "dir/bad.json:" + std::to_string(expected.first) + ":" +
                                  std::to_string(expected.second) + ": ";
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a prefix test.
        EXPECT_EQ(what.rfind(place, 0), 0u) << what;
        // A syntax error has no pointer to compare; the row's marker only selects this branch.
        if (c.pointer == kSyntax) {
            EXPECT_TRUE(e.IsSyntaxError()) << what;
            EXPECT_NE(what.find("syntax error: "), std::string::npos) << what;
        } else {
            EXPECT_FALSE(e.IsSyntaxError()) << what;
            EXPECT_EQ(e.Pointer(), c.pointer) << what;
            // The message shows the whole document as "/", while Pointer() stays empty for it.
            const std::string shown = c.pointer.empty() ? "/" : c.pointer;
            // The colon after the pointer makes the match exact at its end: "/nodes/1" would not
            // pass for "/nodes/1/parent".
            EXPECT_NE(what.find("error at " + shown + ": "), std::string::npos) << what;
        }
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        // The message has to stay on one line even though the scene texts it reports on may
        // contain line breaks.
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// The last argument turns labels into test names, for which GoogleTest accepts only letters,
// digits and underscores and requires uniqueness within the suite. "not json" becomes "not_json".
INSTANTIATE_TEST_SUITE_P(Cases, BadSceneFile, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadCase>& param) {
                             std::string name = param.param.label;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

TEST(SceneFileErrors, MissingFileNamesTheFile) {
    try {
        scenefile::LoadSceneFile("/nonexistent/folder/scene.json");
        FAIL();
    } catch (const SceneFileError& e) {
        // The whole message is compared: with no text read there is no line or column after the
        // path, and the system's reason for the failure closes it.
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent/folder/scene.json: cannot open the scene file: No such file or "
                  "directory");
        // Lines count from 1, so 0 means that the error has no place in a text.
        EXPECT_EQ(e.Line(), 0);
    }
}

// The message of a cycle through 100,000 nodes is a line, not a list of them.
TEST(SceneFileErrors, ALongCycleGetsAShortMessage) {
    try {
        scenefile::ParseSceneText(Scene(Cycle(100000)), "big.json");
        FAIL();
    } catch (const SceneFileError& e) {
        const std::string what = e.what();
        // Only the first 300 characters are printed on failure, so that an overlong message does
        // not flood the report.
        EXPECT_LT(what.size(), 300u) << what.substr(0, 300);
        // Leaving out names must not lose the length of the cycle. The table's 20-node row shows
        // the full form: eight names, the count, then the first name again.
        EXPECT_NE(what.find("(100000 nodes in the cycle)"), std::string::npos) << what;
    }
}

// A description filled in by code goes through CheckScene without any JSON text. The given name
// stands where a file name would, and the pointer follows directly, with no line and column
// between them.
TEST(SceneFileErrors, ProgramBuiltDescriptionsAreCheckedWithoutPlaces) {
    scenefile::SceneDesc desc;
    desc.nodes.resize(1);
    desc.nodes[0].name = "a";
    desc.nodes[0].parent = scenefile::NodeRef{"nobody", -1};
    try {
        scenefile::CheckScene(desc, "generated");
        FAIL();
    } catch (const SceneFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "generated: error at /nodes/0/parent: no node has the id or the name \"nobody\"");
    }
}

TEST(JsonText, LineAndColumnCountCharacters) {
    const std::string text = "{\"n\u00e4me\": 1,\n  \"x\": 2}";
    const std::size_t x = text.find("\"x\"");
    EXPECT_EQ(scenefile::detail::LineColumn(text, x), std::make_pair(2, 3));
    const std::size_t one = text.find('1');
    EXPECT_EQ(scenefile::detail::LineColumn(text, one), std::make_pair(1, 10));
    EXPECT_EQ(scenefile::detail::LineColumn(text, 1000), std::make_pair(2, 10));
}

TEST(JsonText, PointersFindEscapedNamesAndStopAtTheDeepestValue) {
    const std::string text = R"({"a/b": [10, {"t~": "\"}", "v": [1, 2]}], "c\u00e9": true})";
    EXPECT_EQ(scenefile::detail::LocatePointer(text, ""), 0u);
    // In a JSON pointer ~1 stands for a slash and ~0 for a tilde, so the first step is the member
    // "a/b"; the path then leads to the second entry of "v".
    EXPECT_EQ(scenefile::detail::LocatePointer(text, "/a~1b/1/v/1"), text.find("2]"));
    EXPECT_EQ(scenefile::detail::LocatePointer(text, "/a~1b/1/t~0"), text.find("\"\\\"}\""));
    EXPECT_EQ(scenefile::detail::LocatePointer(text, "/c\xc3\xa9"), text.find("true"));
    // Past the text: the deepest value on the way.
    EXPECT_EQ(scenefile::detail::LocatePointer(text, "/a~1b/0/x"), text.find("10"));
    // The array has two entries, so index 5 leads nowhere and the array's own start is returned.
    // In the same way the table's row for missing texture faces has a pointer ending in "texFaces"
    // but a place at the start of the mesh.
    EXPECT_EQ(scenefile::detail::LocatePointer(text, "/a~1b/5"), text.find('['));
}

} // namespace
