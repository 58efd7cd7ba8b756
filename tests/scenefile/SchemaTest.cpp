// docs/scene.schema.json and the reader agree: the bundled sample and a file
// with every construct pass both; files that break the structure fail both.
// The schema is applied by a small validator of the keywords it uses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "scenefile/SceneFile.h"

namespace {

using json = nlohmann::json;

// A file that cannot be opened gives an empty string and no error, so callers check for that
// before they parse. Binary mode keeps the line ends as they are on disk.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Validates an instance against a JSON Schema (2020-12) that uses only the
// keywords listed in kKnown. Returns "" or where and why it failed.
class MiniValidator {
public:
    // Keeps the whole schema, because a $ref met at any depth is looked up from its root.
    explicit MiniValidator(json schema) : root_(std::move(schema)) {}

    // Besides the keywords that Check applies, this lists some that only describe or hold
    // definitions, such as "title" and "$defs". Add a constraining keyword here only together with
    // its branch in Check; otherwise the keyword test passes while the constraint goes unapplied.
    static const std::set<std::string>& Known() {
        static const std::set<std::string> known = {
            "$schema",    "$id",         "$defs",
            "title",      "description", "type",
            "properties", "required",    "additionalProperties",
            "items",      "prefixItems", "minItems",
            "maxItems",   "enum",        "const",
            "oneOf",      "not",         "minimum",
            "maximum",    "minLength",   "pattern",
            "$ref"};
        return known;
    }

    // Every keyword the schema uses, anywhere.
    static void CollectKeywords(const json& schema, std::set<std::string>& out) {
        // A schema can also be a plain true or false, which has no keywords.
        if (!schema.is_object())
            return;
        for (auto it = schema.begin(); it != schema.end(); ++it) {
            out.insert(it.key());
            const json& v = it.value();
            // The keys below these two are names chosen by the schema's author, not keywords. Only
            // their values are walked, so a property called "time" is not reported as an unknown
            // keyword.
            if (it.key() == "properties" || it.key() == "$defs") {
                for (const auto& sub : v)
                    CollectKeywords(sub, out);
            } else if (it.key() == "oneOf" || it.key() == "prefixItems") {
                // These two hold arrays of schemas, so each element is walked in turn.
                for (const auto& sub : v)
                    CollectKeywords(sub, out);
            } else if (it.key() == "items" || it.key() == "not") {
                CollectKeywords(v, out);
            }
        }
    }

    std::string Validate(const json& instance) const { return Check(root_, instance, ""); }

private:
    // "number" takes whole numbers as well, while "integer" refuses a value such as 0.5. A type
    // name that is not listed matches nothing and so shows up as a failure.
    static bool IsType(const json& v, const std::string& type) {
        if (type == "object")
            return v.is_object();
        if (type == "array")
            return v.is_array();
        if (type == "string")
            return v.is_string();
        if (type == "number")
            return v.is_number();
        if (type == "integer")
            return v.is_number_integer();
        if (type == "boolean")
            return v.is_boolean();
        if (type == "null")
            return v.is_null();
        return false;
    }

    // Applies one schema node to one value and calls itself for the parts of both. It stops at the
    // first fault and returns it with its path, such as "/nodes/0/name"; an empty string means
    // that the value passed. Keywords for another kind of value are skipped: a "minimum" says
    // nothing about a string.
    std::string Check(const json& s, const json& v, const std::string& at) const {
        // The target of a $ref is checked first, and then the keywords beside it still apply, as
        // the 2020-12 draft has it. The value stays the same across a $ref, so definitions that
        // refer to each other in a circle without descending into the value would never end.
        if (s.contains("$ref")) {
            const std::string ref = s["$ref"];
            // Dropping the leading # leaves a JSON pointer: "#/$defs/x" becomes "/$defs/x". Only
            // references within this document work, and at() throws if the target does not exist.
            const std::string err = Check(root_.at(json::json_pointer(ref.substr(1))), v, at);
            if (!err.empty())
                return err;
        }
        if (s.contains("type") && !IsType(v, s["type"]))
            return at + ": not of type " + s["type"].get<std::string>();
        if (s.contains("const") && v != s["const"])
            return at + ": not " + s["const"].dump();
        // Values are compared whole with json's own equality, so an enum may list strings, numbers
        // or null alike.
        if (s.contains("enum")) {
            bool any = false;
            for (const auto& e : s["enum"])
                any = any || v == e;
            if (!any)
                return at + ": not one of " + s["enum"].dump();
        }
        // The inner check is expected to fail. Its message is of no use and is dropped; only
        // whether it is empty counts.
        if (s.contains("not") && Check(s["not"], v, at).empty())
            return at + ": matches what is forbidden";
        // Exactly one option has to match. A value that fits two is refused just like one that
        // fits none, so the options must exclude each other, and all of them have to be tried. The
        // report gives the count, not the reasons of the separate options.
        if (s.contains("oneOf")) {
            int matches = 0;
            for (const auto& option : s["oneOf"])
                matches += Check(option, v, at).empty() ? 1 : 0;
            if (matches != 1)
                return at + ": matches " + std::to_string(matches) + " of the oneOf options";
        }
        // Both bounds are inclusive: a value equal to the minimum or maximum passes.
        if (v.is_number()) {
            if (s.contains("minimum") && v.get<double>() < s["minimum"].get<double>())
                return at + ": below the minimum";
            if (s.contains("maximum") && v.get<double>() > s["maximum"].get<double>())
                return at + ": above the maximum";
        }
        if (v.is_string()) {
            const std::string text = v;
            if (s.contains("minLength") && text.size() < s["minLength"].get<std::size_t>())
                return at + ": too short";
            // The pattern is searched for anywhere in the text, as JSON Schema defines it. To
            // cover the whole string it has to carry its own ^ and $.
            if (s.contains("pattern") &&
                !std::regex_search(text, std::regex(s["pattern"].get<std::string>())))
                return at + ": does not match " + s["pattern"].get<std::string>();
        }
        if (v.is_object()) {
            // "required" is checked apart from "properties": a name listed only under "properties"
            // may be missing from the value.
            if (s.contains("required")) {
                for (const auto& name : s["required"]) {
                    if (!v.contains(name.get<std::string>()))
                        return at + ": lacks " + name.get<std::string>();
                }
            }
            // Every member present is either checked against its own schema or, if "properties"
            // does not name it, refused when additionalProperties is false. This is what catches
            // misspelt names.
            for (auto it = v.begin(); it != v.end(); ++it) {
                const std::string path = at + "/" + it.key();
                if (s.contains("properties") && s["properties"].contains(it.key())) {
                    const std::string err = Check(s["properties"][it.key()], it.value(), path);
                    if (!err.empty())
                        return err;
                } else if (s.contains("additionalProperties") &&
                           s["additionalProperties"] == false) {
                    return path + ": not allowed";
                }
            }
        }
        if (v.is_array()) {
            // The limits on the count are needed for fixed tuples as well, because prefixItems by
            // itself does not demand that the items be there.
            if (s.contains("minItems") && v.size() < s["minItems"].get<std::size_t>())
                return at + ": too few items";
            if (s.contains("maxItems") && v.size() > s["maxItems"].get<std::size_t>())
                return at + ": too many items";
            // The first `prefix` items each have a schema of their own, and "items" covers only
            // those after them. With two entries in prefixItems, items 0 and 1 use those and item
            // 2 onwards uses "items".
            const std::size_t prefix = s.contains("prefixItems") ? s["prefixItems"].size() : 0;
            for (std::size_t i = 0; i < v.size(); ++i) {
                const std::string path = at + "/" + std::to_string(i);
                std::string err;
                if (i < prefix)
                    err = Check(s["prefixItems"][i], v[i], path);
                else if (s.contains("items"))
                    err = Check(s["items"], v[i], path);
                if (!err.empty())
                    return err;
            }
        }
        return "";
    }

    json root_;
};

// Loads the schema and puts the same text to both judges. SchemaSays and ReaderSays each return an
// empty string for acceptance and the complaint otherwise, so the tests can treat them alike.
class SceneSchema : public ::testing::Test {
protected:
    // Runs before each test, so each has a validator of its own. A failed ASSERT here keeps the
    // test body from running, and validator_ is therefore set whenever a test uses it.
    void SetUp() override {
        schemaText_ = ReadText(std::string(VGFEXP_SOURCE_DIR) + "/docs/scene.schema.json");
        ASSERT_FALSE(schemaText_.empty()) << "docs/scene.schema.json is missing";
        validator_ = std::make_unique<MiniValidator>(json::parse(schemaText_));
    }

    // The text must be well-formed JSON: a syntax error throws from json::parse and does not come
    // back as a complaint.
    std::string SchemaSays(const std::string& text) const {
        return validator_->Validate(json::parse(text));
    }

    // Only parses and builds no scene, so it judges the file and nothing after it. Only
    // SceneFileError counts as a refusal; any other exception escapes and fails the test.
    static std::string ReaderSays(const std::string& text) {
        try {
            scenefile::ParseSceneText(text, "t.json");
            return "";
        } catch (const scenefile::SceneFileError& e) {
            return e.what();
        }
    }

    // Kept beside the validator because the keyword test parses it again to walk the schema
    // itself.
    std::string schemaText_;
    std::unique_ptr<MiniValidator> validator_;
};

// Check passes over keywords it does not know, so a new one in the schema would silently go
// unapplied and the other tests would prove less than they seem to. This test makes that visible.
TEST_F(SceneSchema, UsesOnlyKeywordsTheValidatorKnows) {
    std::set<std::string> used;
    MiniValidator::CollectKeywords(json::parse(schemaText_), used);
    for (const std::string& k : used)
        EXPECT_TRUE(MiniValidator::Known().count(k) != 0) << "unknown keyword " << k;
}

TEST_F(SceneSchema, TheSamplePassesBoth) {
    const std::string text = ReadText(std::string(VGFEXP_SOURCE_DIR) + "/samples/walker.json");
    ASSERT_FALSE(text.empty()) << "samples/walker.json is missing";
    // Comparing with "" rather than testing for emptiness makes a failure print the complaint and
    // its path.
    EXPECT_EQ(SchemaSays(text), "");
    EXPECT_EQ(ReaderSays(text), "");
}

// Every member of the format once.
const char* const kEverything = R"({
  "$schema": "../docs/scene.schema.json", "version": 1, "animRange": {"start": -10, "end": 10},
  "nodes": [
    {"id": "b", "name": "Bip01", "parent": null, "controller": "biped-body", "selected": true,
     "frozen": false, "dependent": true, "hidden": false, "wireColor": [1, 2, 3], "space": "world",
     "transform": {"position": [1, 2, 3], "rotation": {"quat": [0, 0, 0, 1]}, "scale": [1, 2, -1]},
     "objectOffset": {"matrix": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 5]]},
     "keys": [{"time": 0, "position": [0, 0, 0], "rotation": {"axis": [0, 1, 0], "degrees": 5},
               "scale": [1, 1, 1]}, {"time": 5, "rotation": {"euler": [1, 2, 3]}},
              {"time": 8, "scale": [0, 1, 0]}]},
    {"name": "s", "parent": "b", "controller": "biped-slave", "transform": {}},
    {"name": "f", "controller": "footprint"},
    {"name": "c", "controller": ["0x1", 2]},
    {"name": "m", "object": {"type": "mesh", "mesh": {
        "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]], "smoothing": [[1, 32]],
        "texVertices": [[0, 0], [1, 0, 0], [0, 1]], "texFaces": [[0, 1, 2]]},
      "modifiers": [{"type": "physique", "vertices": [{"rigid": "b"}, {"rigid": null},
                    {"blended": [["b", 0.5], ["s", 0.5]]}]}, {"type": "other", "class": [1, 2]}]}},
    {"name": "cv", "object": {"type": "convertible", "class": [3, "0x4"],
      "mesh": {"vertices": [], "faces": []}, "modifiers": []}},
    {"name": "u", "object": {"type": "unconvertible", "class": [5, 6]}},
    {"name": "p", "object": {"type": "prop", "params": {"size": 1, "centermarker": true,
      "axistripod": true, "cross": false, "box": true, "constantscreensize": true,
      "drawontop": true}}},
    {"name": "o", "object": {"type": "other", "class": [7, 8], "superclass": "helper"}},
    {"name": "o2", "object": {"type": "other", "class": [7, 8], "superclass": 48}},
    {"name": "n", "object": null}
  ]})";

// The text above includes the alternatives of each construct, such as the three rotation forms,
// class IDs as numbers and as strings, and a superclass by name and by number. A member added to
// the format belongs there too, so that schema and reader are compared on it.
TEST_F(SceneSchema, EveryConstructPassesBoth) {
    EXPECT_EQ(SchemaSays(kEverything), "");
    EXPECT_EQ(ReaderSays(kEverything), "");
}

// Structural faults: both must refuse them.
TEST_F(SceneSchema, StructuralFaultsFailBoth) {
    // Opens a document up to its first node; each case that uses it closes the node, the list and
    // the document. The first five cases do without it because their faults lie at the top level.
    const std::string node = R"({"version": 1, "nodes": [)";
    // Each text has to stay valid JSON, since only its structure is meant to be wrong.
    // Misspellings such as "positon" are deliberate: they check that unknown members are refused
    // and not ignored.
    const std::string cases[] = {
        R"({"nodes": []})",
        R"({"version": 2, "nodes": []})",
        R"({"version": 1})",
        R"({"version": 1, "nodes": [], "extra": 1})",
        R"({"version": 1, "nodes": [], "animRange": {"start": 0}})",
        node + R"({"id": "x"}]})",
        node + R"({"name": "a", "id": ""}]})",
        node + R"({"name": "a", "positon": [0, 0, 0]}]})",
        node + R"({"name": "a", "space": "parent"}]})",
        node + R"({"name": "a", "transform": {"position": [0, 0]}}]})",
        node + R"({"name": "a", "transform": {"scale": [1, 0, 1]}}]})",
        node + R"({"name": "a", "transform": {"rotation": {}}}]})",
        node + R"({"name": "a", "transform": {"rotation": {"degrees": 3}}}]})",
        node + R"({"name": "a", "transform": {"rotation": {"quat": [0, 0, 1]}}}]})",
        node + R"({"name": "a", "transform": {"matrix": [[1, 0, 0]]}}]})",
        node +
            R"({"name": "a", "transform": {"matrix": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]], "position": [0, 0, 0]}}]})",
        node + R"({"name": "a", "keys": [{"position": [0, 0, 0]}]}]})",
        node + R"({"name": "a", "keys": [{"time": 0.5}]}]})",
        node + R"({"name": "a", "keys": [{"time": 0, "matrix": []}]}]})",
        node + R"({"name": "a", "controller": "biped"}]})",
        node + R"({"name": "a", "controller": ["0xg", 0]}]})",
        node + R"({"name": "a", "controller": [1]}]})",
        node + R"({"name": "a", "wireColor": [0, 0, 300]}]})",
        node + R"({"name": "a", "selected": 1}]})",
        node + R"({"name": "a", "object": {"type": "nurbs"}}]})",
        node + R"({"name": "a", "object": {"type": "mesh"}}]})",
        node + R"({"name": "a", "object": {"type": "mesh", "mesh": {"vertices": []}}}]})",
        node +
            R"({"name": "a", "object": {"type": "mesh", "mesh": {"vertices": [], "faces": [[0, 1]]}}}]})",
        node +
            R"({"name": "a", "object": {"type": "mesh", "mesh": {"vertices": [], "faces": [], "smoothing": [[0]]}}}]})",
        node +
            R"({"name": "a", "object": {"type": "mesh", "mesh": {"vertices": [], "faces": [], "texVertices": [[0]]}}}]})",
        node +
            R"({"name": "a", "object": {"type": "prop", "mesh": {"vertices": [], "faces": []}}}]})",
        node + R"({"name": "a", "object": {"type": "prop", "params": {"size": -1}}}]})",
        node + R"({"name": "a", "object": {"type": "prop", "params": {"colour": 1}}}]})",
        node + R"({"name": "a", "object": {"type": "other", "class": [1, 2]}}]})",
        node +
            R"({"name": "a", "object": {"type": "other", "class": [1, 2], "superclass": "light"}}]})",
        node +
            R"({"name": "a", "object": {"type": "unconvertible", "modifiers": [{"type": "bend"}]}}]})",
        node +
            R"({"name": "a", "object": {"type": "unconvertible", "modifiers": [{"type": "other"}]}}]})",
        node +
            R"({"name": "a", "object": {"type": "unconvertible", "modifiers": [{"type": "physique", "vertices": [{"rigid": "a", "blended": []}]}]}}]})",
        node +
            R"({"name": "a", "object": {"type": "unconvertible", "modifiers": [{"type": "physique", "vertices": [{"blended": [["a"]]}]}]}}]})",
        node +
            R"({"name": "a", "object": {"type": "unconvertible", "modifiers": [{"type": "physique", "vertices": [{"blended": [["a", -0.5]]}]}]}}]})",
        node +
            R"({"name": "a", "object": {"type": "unconvertible", "modifiers": [{"type": "physique", "vertices": [3]}]}}]})",
    };
    // Both judges are asked about every text, and EXPECT carries on after a failure, so one run
    // lists all the cases on which either is too lenient.
    for (const std::string& text : cases) {
        EXPECT_NE(SchemaSays(text), "") << "the schema accepts " << text;
        EXPECT_NE(ReaderSays(text), "") << "the reader accepts " << text;
    }
}

} // namespace
