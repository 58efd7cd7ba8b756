// The import report as JSON, for CI.
#include <map>

#include <nlohmann/json.hpp>

#include "import/Import.h"
#include "scenefile/NameText.h"

namespace vgfimport {

namespace {

// Names (and the messages that quote them) are bytes that need not be UTF-8;
// see scenefile/NameText.h for how such bytes are written.
std::string Text(const std::string& bytes) {
    return scenefile::MarkBytes(bytes);
}

} // namespace

std::string ReportJson(const std::string& file, const ImportResult& result) {
    nlohmann::ordered_json j;
    j["file"] = Text(file);
    j["ok"] = result.ok();
    if (!result.ok())
        j["error"] = Text(result.error);
    j["format"] = result.format;
    nlohmann::ordered_json clips = nlohmann::ordered_json::array();
    for (const ClipInfo& c : result.clips)
        clips.push_back(
            {{"name", Text(c.name)}, {"start", c.start}, {"end", c.end}, {"channels", c.channels}});
    j["clips"] = clips;
    if (result.clip >= 0)
        j["clip"] = Text(result.clips[static_cast<std::size_t>(result.clip)].name);
    else
        j["clip"] = nullptr;
    j["boneCount"] = result.boneCount;
    j["expectedVertices"] = result.expectedVertices;
    std::map<std::string, int> counts;
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const Warning& w : result.warnings) {
        ++counts[w.code];
        nlohmann::ordered_json e;
        e["code"] = Text(w.code);
        e["message"] = Text(w.message);
        if (!w.node.empty())
            e["node"] = Text(w.node);
        if (!w.mesh.empty())
            e["mesh"] = Text(w.mesh);
        if (w.vertex >= 0)
            e["vertex"] = w.vertex;
        if (w.sourceVertex >= 0)
            e["sourceVertex"] = w.sourceVertex;
        if (w.face >= 0)
            e["face"] = w.face;
        warnings.push_back(e);
    }
    nlohmann::ordered_json countsJson = nlohmann::ordered_json::object();
    for (const auto& [code, count] : counts)
        countsJson[Text(code)] = count;
    j["counts"] = countsJson;
    j["warnings"] = warnings;
    return scenefile::UnmarkJson(j.dump(2)) + "\n";
}

} // namespace vgfimport
