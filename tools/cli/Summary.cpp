/*
 * Condenses the reader's report on a file into a few counts and renders them as a printed line or
 * as JSON. ReadBack inspects the file and passes the report to Summarize; both output functions
 * work from the resulting FileSummary alone. Its kind text selects the counts they show, so the
 * strings compared there must match what FileKindName returns.
 */
#include "Summary.h"

#include <cstdio>

#include "read/Report.h"

namespace vgfexpcli {

std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the remaining positions valid: 1234567 has 7 digits, so commas
    // go in at 4 and then at 1. The index is signed so that short numbers, such as 2 - 3 = -1,
    // skip the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::optional<FileSummary> ReadBack(const std::string& path) {
    return Summarize(vgfread::InspectFile(path));
}

std::optional<FileSummary> Summarize(const vgfread::Report& report) {
    // Only these two results give no summary; a file with any other result gets one, with its
    // faults shown through valid.
    if (report.result == vgfread::Result::FileNotFound || report.result == vgfread::Result::IoError)
        return std::nullopt;
    FileSummary s;
    s.path = report.path;
    s.kind = vgfread::FileKindName(report.kind);
    s.valid = report.Valid();
    s.bytes = report.fileSize;
    if (report.model) {
        s.vertices = report.model->vertices.size();
        s.faces = report.model->faces.size();
        s.bones = report.model->bones.size();
        s.propPoints = report.model->propPoints.size();
    }
    if (report.animation) {
        s.bones = report.animation->boneCount;
        s.frames = report.animation->frameCount;
        // The division turns host units into seconds.
        s.seconds = report.animation->Duration() / vgfread::kHostUnitsPerSecond;
    }
    return s;
}

namespace {

std::string Count(std::uint64_t n, const char* one, const char* many) {
    return Grouped(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string SummaryLine(const FileSummary& s) {
    std::string line = s.path + ": ";
    if (s.kind == "model") {
        line += Count(s.vertices, "vertex", "vertices") + ", " + Count(s.faces, "face", "faces") +
                ", " + Count(s.bones, "bone", "bones") + ", " +
                Count(s.propPoints, "prop point", "prop points");
    } else if (s.kind == "animation") {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
        line += Count(s.bones, "bone", "bones") + ", " + Count(s.frames, "frame", "frames") + ", " +
                seconds;
    } else {
        line += "not a model or an animation";
    }
    line += ", " + Count(s.bytes, "byte", "bytes");
    if (!s.valid)
        line += " (the reader finds faults: run 'vgfexp info " + s.path + "')";
    return line;
}

nlohmann::ordered_json SummaryJson(const FileSummary& s) {
    nlohmann::ordered_json j;
    j["path"] = s.path;
    j["kind"] = s.kind;
    j["valid"] = s.valid;
    j["bytes"] = s.bytes;
    if (s.kind == "model") {
        j["vertices"] = s.vertices;
        j["faces"] = s.faces;
        j["bones"] = s.bones;
        j["propPoints"] = s.propPoints;
    } else if (s.kind == "animation") {
        j["bones"] = s.bones;
        j["frames"] = s.frames;
        j["seconds"] = s.seconds;
    }
    return j;
}

} // namespace vgfexpcli
