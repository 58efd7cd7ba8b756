// The import report as JSON, for CI.
#include <map>

#include <nlohmann/json.hpp>

#include "import/Report.h"
#include "scenefile/NameText.h"

namespace vgfimport {

namespace {

// The value with every string and member name made valid UTF-8 by
// scenefile::MarkBytes, for nlohmann::json to write.
nlohmann::ordered_json Marked(const nlohmann::ordered_json& j) {
    // A string is a leaf here, and so is a number, a boolean or null; only arrays and objects
    // recurse.
    if (j.is_string())
        return scenefile::MarkBytes(j.get_ref<const std::string&>());
    if (j.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : j)
            out.push_back(Marked(item));
        return out;
    }
    if (j.is_object()) {
        // ordered_json keeps members in the order they are added, so the copy is written out in
        // the same order as the original.
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto it = j.begin(); it != j.end(); ++it)
            out[scenefile::MarkBytes(it.key())] = Marked(it.value());
        return out;
    }
    return j;
}

// The value with the markers of every string and member name turned back
// into bytes.
nlohmann::ordered_json Unmarked(const nlohmann::ordered_json& j) {
    if (j.is_string())
        return scenefile::UnmarkBytes(j.get_ref<const std::string&>());
    if (j.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : j)
            out.push_back(Unmarked(item));
        return out;
    }
    if (j.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto it = j.begin(); it != j.end(); ++it)
            out[scenefile::UnmarkBytes(it.key())] = Unmarked(it.value());
        return out;
    }
    return j;
}

} // namespace

// The escapes become markers before parsing because the parser refuses them as they stand;
// Unmarked then restores the bytes inside the finished value.
nlohmann::ordered_json ParseReport(const std::string& text) {
    return Unmarked(nlohmann::ordered_json::parse(scenefile::MarkByteEscapes(text)));
}

// The mirror of ParseReport: the value is marked first so that dump does not throw on bytes that
// are not UTF-8, and the markers are replaced in the finished text.
std::string DumpReport(const nlohmann::ordered_json& j, int indent) {
    return scenefile::UnmarkJson(Marked(j).dump(indent));
}

// Members appear in the order they are assigned here, so moving a line changes the written report.
// Names go in as raw bytes, which is why the value is written with DumpReport and not with dump.
nlohmann::ordered_json ReportValue(const std::string& file, const ImportResult& result) {
    nlohmann::ordered_json j;
    j["file"] = file;
    j["ok"] = result.ok();
    if (!result.ok())
        j["error"] = result.error;
    j["format"] = result.format;
    nlohmann::ordered_json clips = nlohmann::ordered_json::array();
    for (const ClipInfo& c : result.clips)
        clips.push_back(
            {{"name", c.name}, {"start", c.start}, {"end", c.end}, {"channels", c.channels}});
    j["clips"] = clips;
    // A negative index means no clip was chosen and is written as null; any other value must be a
    // valid index into clips.
    if (result.clip >= 0)
        j["clip"] = result.clips[static_cast<std::size_t>(result.clip)].name;
    else
        j["clip"] = nullptr;
    j["boneCount"] = result.boneCount;
    j["boneFrames"] = result.sharedBoneFrames ? "shared" : "source";
    j["expectedVertices"] = result.expectedVertices;
    // The map sorts the codes, whatever order the warnings came in: codes b, a, a give {"a": 2,
    // "b": 1}. Without warnings it becomes an empty object.
    std::map<std::string, int> counts;
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const Warning& w : result.warnings) {
        ++counts[w.code];
        nlohmann::ordered_json e;
        e["code"] = w.code;
        e["message"] = w.message;
        if (!w.node.empty())
            e["node"] = w.node;
        if (!w.mesh.empty())
            e["mesh"] = w.mesh;
        // Zero is a real index, so only a negative number means there is none, and the member is
        // then left out rather than written as null.
        if (w.vertex >= 0)
            e["vertex"] = w.vertex;
        if (w.sourceVertex >= 0)
            e["sourceVertex"] = w.sourceVertex;
        if (w.face >= 0)
            e["face"] = w.face;
        warnings.push_back(e);
    }
    j["counts"] = counts;
    j["warnings"] = warnings;
    return j;
}

std::string ReportJson(const std::string& file, const ImportResult& result) {
    return DumpReport(ReportValue(file, result)) + "\n";
}

} // namespace vgfimport
