// The import report as JSON, for CI.
#include <map>

#include <nlohmann/json.hpp>

#include "import/Import.h"

namespace vgfimport {

std::string ReportJson(const std::string& file, const ImportResult& result) {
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
    if (result.clip >= 0)
        j["clip"] = result.clips[static_cast<std::size_t>(result.clip)].name;
    else
        j["clip"] = nullptr;
    j["boneCount"] = result.boneCount;
    j["expectedVertices"] = result.expectedVertices;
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
    return j.dump(2) + "\n";
}

} // namespace vgfimport
