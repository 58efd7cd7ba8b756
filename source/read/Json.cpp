// The JSON form of a Report. nlohmann-json stays inside this file.
#include <cmath>

#include <nlohmann/json.hpp>

#include "read/Report.h"
#include "read/detail/Stats.h"
#include "read/detail/Text.h"

namespace vgfread {

namespace {

using nlohmann::json;

// JSON has no NaN or infinity, so such a float becomes an explicit null. A reader of the output
// must accept null wherever a coordinate or a frame length can stand.
json Number(float value) {
    if (!std::isfinite(value))
        return nullptr;
    return value;
}

json Array(const Vec3& v) {
    return json::array({Number(v.x), Number(v.y), Number(v.z)});
}

json Array(const Quat& q) {
    return json::array({Number(q.x), Number(q.y), Number(q.z), Number(q.w)});
}

// Absent values are written as null rather than left out, so the set of keys is the same whether
// or not the model has bones or finite positions.
json ModelJson(const Model& model) {
    const detail::ModelStats stats = detail::ComputeStats(model);
    json j;
    j["version"] = model.version;
    j["vertexCount"] = model.vertices.size();
    j["faceCount"] = model.faces.size();
    j["boneCount"] = model.bones.size();
    j["propPointCount"] = model.propPoints.size();
    if (stats.hasBounds)
        j["bounds"] = {{"min", Array(stats.min)}, {"max", Array(stats.max)}};
    else
        j["bounds"] = nullptr;
    // With bones, the stored positions are in bind space and need not show the model's shape;
    // restBounds then holds the placed extent.
    j["boundsSpace"] = model.bones.empty() ? "model" : "bind";
    if (stats.hasRestBounds)
        j["restBounds"] = {{"min", Array(stats.restMin)}, {"max", Array(stats.restMax)}};
    else
        j["restBounds"] = nullptr;
    j["skinnedVertexCount"] = stats.skinnedVertices;
    j["maxBonesPerVertex"] = stats.maxInfluences;
    // "shared": every bone rests at one placement; "own"; null without bones.
    if (model.bones.empty())
        j["boneFrames"] = nullptr;
    else
        j["boneFrames"] = BonesShareRestPlacement(model) ? "shared" : "own";
    json bones = json::array();
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        // nlohmann-json turns a braced list of pairs that each start with a string into an object,
        // so this appends one object per bone, not a nested array.
        bones.push_back({{"index", i},
                         {"translation", Array(model.bones[i].translation)},
                         {"rotation", Array(model.bones[i].rotation)}});
    }
    j["bones"] = std::move(bones);
    json props = json::array();
    for (const PropPoint& p : model.propPoints) {
        props.push_back({{"name", detail::Latin1ToUtf8(p.name)},
                         {"bone", p.bone},
                         {"position", Array(p.position)},
                         {"rotation", Array(p.rotation)},
                         {"offset", p.offset}});
    }
    j["propPoints"] = std::move(props);
    return j;
}

json AnimationJson(const Animation& animation) {
    json j;
    j["version"] = animation.version;
    j["name"] = detail::Latin1ToUtf8(animation.name);
    j["frameLength"] = Number(animation.frameLength);
    j["boneCount"] = animation.boneCount;
    j["frameCount"] = animation.frameCount;
    // A frame length that is NaN or infinite carries through to the duration. Both duration keys
    // then become null together, so neither is ever present without the other.
    const double duration = animation.Duration();
    if (std::isfinite(duration)) {
        j["duration"] = duration;
        j["durationSeconds"] = duration / kHostUnitsPerSecond;
    } else {
        j["duration"] = nullptr;
        j["durationSeconds"] = nullptr;
    }
    return j;
}

} // namespace

std::string FormatJson(const Report& report, int indent) {
    json j;
    j["path"] = report.path;
    j["fileSize"] = report.fileSize;
    j["kind"] = FileKindName(report.kind);
    j["valid"] = report.Valid();
    j["result"] = ResultName(report.result);
    // Both branches of the conditional must have the same type, hence json(nullptr) instead of a
    // bare nullptr.
    j["model"] = report.model ? ModelJson(*report.model) : json(nullptr);
    j["animation"] = report.animation ? AnimationJson(*report.animation) : json(nullptr);

    const Diagnostics& d = report.diagnostics;
    // These totals include suppressed diagnostics, so they can exceed the length of the array
    // below. With a cap of 10 and 25 faults of one code, faultCount is 25, the array holds 10 and
    // suppressed gives 15.
    j["faultCount"] = d.FaultCount();
    j["warningCount"] = d.WarningCount();
    json items = json::array();
    for (const Diagnostic& item : d.Items()) {
        items.push_back({{"offset", item.offset},
                         {"severity", SeverityName(item.severity)},
                         {"code", item.code},
                         {"message", item.message}});
    }
    j["diagnostics"] = std::move(items);
    // Starting from an object makes an empty result print as {}; a default json value would print
    // as null.
    json suppressed = json::object();
    for (const SuppressedCount& s : d.Suppressed())
        suppressed[s.code] = s.count;
    j["suppressed"] = std::move(suppressed);

    // Messages quote names byte by byte, so everything is valid UTF-8 except
    // a path given in another encoding; replace rather than throw.
    return j.dump(indent, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace vgfread
