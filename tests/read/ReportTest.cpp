// Inspection of files on disk, and the text and JSON descriptions of the
// outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Fixtures.h"
#include "read/Report.h"
#include "support/Scratch.h"

using namespace readtest;
using vgfread::Result;
namespace code = vgfread::code;

namespace {

// Each test runs on its own fixture object and so on its own dir_. Tests write through Write and
// pass the returned path on, so the code under test reads real files and not buffers in memory.
class ReadReport : public testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        return dir_.Write(name, bytes);
    }

    testsupport::ScratchDir dir_;
};

// Plain substring search: an expected line may stand anywhere in the summary, and an empty part
// would match every text.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One report feeds both descriptions, so the text and the JSON have to agree on the same facts.
TEST_F(ReadReport, ModelFile) {
    const std::string path = Write("figure.vgf", Encode(ValidModel()));
    const vgfread::Report report = vgfread::InspectFile(path);
    // An assertion here, with the summary as its message: if the model were refused, the
    // mismatches below would only repeat that.
    ASSERT_TRUE(report.Valid()) << vgfread::FormatSummary(report);
    EXPECT_EQ(report.kind, vgfread::FileKind::Model);
    EXPECT_EQ(report.fileSize, vm::kSize);
    ASSERT_TRUE(report.model);
    EXPECT_FALSE(report.animation);

    const std::string text = vgfread::FormatSummary(report);
    // The size is written out here while the check above uses vm::kSize, so a change of the
    // encoded layout has to be made in both.
    EXPECT_TRUE(Contains(text, "model, 315 bytes: valid")) << text;
    EXPECT_TRUE(Contains(text, "vertices     3")) << text;
    EXPECT_TRUE(Contains(text, "faces        1")) << text;
    EXPECT_TRUE(Contains(text, "bones        2")) << text;
    EXPECT_TRUE(Contains(text, "min (0, 0, -1) max (1, 2, 0)")) << text;
    // Vertex 2 follows no bone, which leaves 2 of 3. Vertex 1 hangs on bones 1 and 0, which makes
    // 2 the largest number of bones on one vertex.
    EXPECT_TRUE(Contains(text, "skinned      2 of 3 vertices, at most 2 bones")) << text;
    EXPECT_TRUE(Contains(text, "\"abc\"  bone 1")) << text;
    // The second prop point has an empty name and bone 255. The text turns 255 into "none", while
    // the JSON below keeps the raw number.
    EXPECT_TRUE(Contains(text, "\"\"  bone none")) << text;
    EXPECT_TRUE(Contains(text, "diagnostics: none")) << text;

    // parse throws on malformed JSON, so this line also checks that the output is well formed.
    const nlohmann::json j = nlohmann::json::parse(vgfread::FormatJson(report));
    EXPECT_EQ(j["kind"], "model");
    EXPECT_EQ(j["valid"], true);
    EXPECT_EQ(j["result"], "success");
    EXPECT_EQ(j["fileSize"], vm::kSize);
    EXPECT_EQ(j["model"]["vertexCount"], 3);
    // The json library compares integers and floating-point numbers by value, so whole numbers can
    // be expected here even where the parsed value is a float.
    EXPECT_EQ(j["model"]["bounds"]["min"], nlohmann::json::array({0, 0, -1}));
    EXPECT_EQ(j["model"]["bones"][1]["translation"], nlohmann::json::array({0, 1, 0}));
    EXPECT_EQ(j["model"]["propPoints"][0]["name"], "abc");
    EXPECT_EQ(j["model"]["propPoints"][0]["bone"], 1);
    EXPECT_EQ(j["model"]["propPoints"][1]["bone"], 255);
    // The key has to be present and hold null: j is const, and operator[] on a const json cannot
    // add a missing key.
    EXPECT_TRUE(j["animation"].is_null());
    EXPECT_TRUE(j["diagnostics"].empty());
}

TEST_F(ReadReport, SkinnedModelBoundsInBindSpaceAndInTheRestPose) {
    // Vertex 0 rests on bone 0 (identity), vertex 1 is 0.75 on bone 1 (up 1,
    // turned 90 degrees about y: (1, 0, 0) goes to (0, 1, -1)) and 0.25 on
    // bone 0, vertex 2 follows no bone.
    const vgfread::Report report = vgfread::InspectFile(Write("figure.vgf", Encode(ValidModel())));
    // Vertex 1 ends at 0.75 * (0, 1, -1) + 0.25 * (1, 0, 0) = (0.25, 0.75, -0.75). That pulls the
    // largest x from 1 down to 0.25, and the other limits stay as they were.
    const std::string text = vgfread::FormatSummary(report);
    // Both lines are matched as one string, so the rest bounds must directly follow the stored
    // bounds.
    EXPECT_TRUE(Contains(text,
                         "  bounds       min (0, 0, -1) max (1, 2, 0) (bind space, as stored)\n"
                         "  rest bounds  min (0, 0, -1) max (0.25, 2, 0) (placed by the rest "
                         "bones)\n"))
        << text;
    const nlohmann::json j = nlohmann::json::parse(vgfread::FormatJson(report));
    EXPECT_EQ(j["model"]["boundsSpace"], "bind");
    EXPECT_EQ(j["model"]["restBounds"]["min"], nlohmann::json::array({0, 0, -1}));
    // 0.25 has an exact binary form, so no tolerance is needed.
    EXPECT_EQ(j["model"]["restBounds"]["max"][0], 0.25);
    EXPECT_EQ(j["model"]["restBounds"]["max"][1], 2);

    // Without bones the positions are the shape: no second box.
    TModel still = ValidModel();
    // Dropping the bones alone would leave vertices and prop points that refer to bones no longer
    // there. The loop therefore sets each bone slot to 255, which means no bone, and zeroes the
    // weights, and the props go as well.
    still.bones.clear();
    for (TVertex& v : still.vertices) {
        v.bones = {{255, 255, 255, 255}};
        v.weights = {};
    }
    still.props.clear();
    const vgfread::Report plain = vgfread::InspectFile(Write("still.vgf", Encode(still)));
    const std::string plainText = vgfread::FormatSummary(plain);
    // The line break right after the maximum is part of the match, so a note about the space may
    // not follow when there is only one box.
    EXPECT_TRUE(Contains(plainText, "  bounds       min (0, 0, -1) max (1, 2, 0)\n")) << plainText;
    EXPECT_FALSE(Contains(plainText, "rest bounds")) << plainText;
    const nlohmann::json pj = nlohmann::json::parse(vgfread::FormatJson(plain));
    EXPECT_EQ(pj["model"]["boundsSpace"], "model");
    EXPECT_TRUE(pj["model"]["restBounds"].is_null());
}

// Three frames of length 33 last 66 units, because the duration counts the two steps between
// frames: (3 - 1) * 33.
TEST_F(ReadReport, AnimationFile) {
    const std::string path = Write("walk.vak", Encode(ValidAnim()));
    const vgfread::Report report = vgfread::InspectFile(path);
    ASSERT_TRUE(report.Valid()) << vgfread::FormatSummary(report);
    EXPECT_EQ(report.kind, vgfread::FileKind::Animation);
    ASSERT_TRUE(report.animation);

    const std::string text = vgfread::FormatSummary(report);
    EXPECT_TRUE(Contains(text, "animation, 205 bytes: valid")) << text;
    EXPECT_TRUE(Contains(text, "\"God Knows\"")) << text;
    EXPECT_TRUE(Contains(text, "frames       3")) << text;
    EXPECT_TRUE(Contains(text, "duration     66 host time units")) << text;

    const nlohmann::json j = nlohmann::json::parse(vgfread::FormatJson(report, -1));
    EXPECT_EQ(j["kind"], "animation");
    EXPECT_EQ(j["animation"]["name"], "God Knows");
    EXPECT_EQ(j["animation"]["frameLength"], 33.0);
    EXPECT_EQ(j["animation"]["boneCount"], 2);
    EXPECT_EQ(j["animation"]["frameCount"], 3);
    EXPECT_EQ(j["animation"]["duration"], 66.0);
    // A second has 4800 host time units, so 66 units are 0.01375 seconds.
    EXPECT_DOUBLE_EQ(j["animation"]["durationSeconds"].get<double>(), 66.0 / 4800.0);
    EXPECT_TRUE(j["model"].is_null());
}

// Two defects of different weight: index 9 in a model of three vertices is a fault, a normal of
// length 3 only a warning. The fault alone settles the result as invalid data.
TEST_F(ReadReport, DiagnosticsCarryOffsetsInTextAndJson) {
    TModel m = ValidModel();
    m.faces[0][1] = 9;
    m.vertices[2].normal = {{0, 0, 3}};
    const vgfread::Report report = vgfread::InspectFile(Write("bad.vgf", Encode(m)));
    EXPECT_EQ(report.result, Result::InvalidData);
    EXPECT_TRUE(report.model) << "a model that parsed is kept for inspection";

    const std::string text = vgfread::FormatSummary(report);
    EXPECT_TRUE(Contains(text, "INVALID (invalid-data)")) << text;
    EXPECT_TRUE(Contains(text, "1 fault, 1 warning")) << text;
    EXPECT_TRUE(Contains(text, "@178")) << text;
    EXPECT_TRUE(Contains(text, "face-index-range")) << text;

    const nlohmann::json j = nlohmann::json::parse(vgfread::FormatJson(report));
    EXPECT_EQ(j["valid"], false);
    EXPECT_EQ(j["faultCount"], 1);
    EXPECT_EQ(j["warningCount"], 1);
    // Has to hold before entry 1 is read, since indexing a const array past its end is undefined.
    ASSERT_EQ(j["diagnostics"].size(), 2u);
    // The fault is the second entry although the test makes it first, so the list does not follow
    // the order of the edits.
    const nlohmann::json& fault = j["diagnostics"][1];
    EXPECT_EQ(fault["severity"], "fault");
    EXPECT_EQ(fault["code"], "face-index-range");
    // Index 1 of the face starts two bytes after index 0, so the offset names the very index that
    // is wrong and not the start of the face.
    EXPECT_EQ(fault["offset"], vm::kFace0 + 2);
}

TEST_F(ReadReport, OtherFilesAndMissingFiles) {
    // The first four bytes, "hell", are taken as the magic, and the summary quotes them.
    const vgfread::Report other =
        vgfread::InspectFile(Write("notes.txt", {'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(other.result, Result::UnknownFormat);
    EXPECT_EQ(other.kind, vgfread::FileKind::Unknown);
    ASSERT_NE(other.diagnostics.Find(code::kBadMagic), nullptr);
    EXPECT_TRUE(Contains(vgfread::FormatSummary(other), "\"hell\""))
        << vgfread::FormatSummary(other);

    // With no bytes there is no magic to judge, so an empty file counts as truncated and not as an
    // unknown format.
    const vgfread::Report empty = vgfread::InspectFile(Write("empty.vgf", {}));
    EXPECT_EQ(empty.result, Result::Malformed);
    EXPECT_NE(empty.diagnostics.Find(code::kTruncated), nullptr);

    // Nothing was written under this name. The caller still gets a report that can be formatted,
    // not an exception.
    const vgfread::Report missing = vgfread::InspectFile(dir_.File("absent.vgf"));
    EXPECT_EQ(missing.result, Result::FileNotFound);
    EXPECT_NE(missing.diagnostics.Find(code::kFileNotFound), nullptr);
    EXPECT_EQ(nlohmann::json::parse(vgfread::FormatJson(missing))["result"], "file-not-found");
}

TEST_F(ReadReport, NamesAreQuotedInTextAndLatin1InJson) {
    TModel m = ValidModel();
    // One byte above ASCII and one control character, the two sorts that plain output cannot carry
    // as they are.
    m.props[0].name = "Hand\xe9\n";
    const vgfread::Report report = vgfread::InspectFile(Write("names.vgf", Encode(m)));
    ASSERT_TRUE(report.Valid());
    // The text shows both bytes as two-digit hex escapes, so the line break in the name cannot
    // split the summary line.
    EXPECT_TRUE(Contains(vgfread::FormatSummary(report), "\"Hand\\xe9\\x0a\""))
        << vgfread::FormatSummary(report);
    const nlohmann::json j = nlohmann::json::parse(vgfread::FormatJson(report));
    // JSON text is UTF-8, so the single byte E9 has to become the pair C3 A9. The line break comes
    // back unchanged after parsing.
    EXPECT_EQ(j["model"]["propPoints"][0]["name"], "Hand\xc3\xa9\n");
}

TEST_F(ReadReport, LoadFunctionsReadParseAndValidate) {
    vgfread::Model model;
    vgfread::Diagnostics diagnostics;
    EXPECT_EQ(vgfread::LoadModel(Write("m.vgf", Encode(ValidModel())), model, diagnostics),
              Result::Success);
    EXPECT_EQ(model.vertices.size(), 3u);

    vgfread::Animation anim;
    // The same diagnostics object is passed to one call after another, and what it holds from
    // earlier calls does not change a result.
    EXPECT_EQ(vgfread::LoadAnimation(Write("a.vak", Encode(ValidAnim())), anim, diagnostics),
              Result::Success);
    EXPECT_EQ(anim.frameCount, 3u);

    // A model file is no animation.
    EXPECT_EQ(vgfread::LoadAnimation(Write("m2.vgf", Encode(ValidModel())), anim, diagnostics),
              Result::UnknownFormat);
    // anim went through the successful load just before, so a refused file must not leave the old
    // keys in the output.
    EXPECT_TRUE(anim.keys.empty());
    EXPECT_EQ(vgfread::LoadModel(dir_.File("none.vgf"), model, diagnostics), Result::FileNotFound);
}

} // namespace
