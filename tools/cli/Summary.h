// What a written file holds, read back with the independent reader: the one
// line the program prints for each file it wrote, and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vgfread {
struct Report;
}

namespace vgfexpcli {

struct FileSummary {
    std::string path;
    std::string kind; // "model" or "animation"
    bool valid = false;
    std::uint64_t bytes = 0;
    // model
    std::uint64_t vertices = 0, faces = 0, bones = 0, propPoints = 0;
    // animation (bones too)
    std::uint64_t frames = 0;
    double seconds = 0.0;
};

// Reads the file back. Empty when it cannot be read at all.
std::optional<FileSummary> ReadBack(const std::string& path);
// The same of a file already read back with vgfread::InspectFile.
std::optional<FileSummary> Summarize(const vgfread::Report& report);

// "walker.vgf: 180 vertices, 240 faces, 16 bones, 3 prop points, 11,516 bytes"
std::string SummaryLine(const FileSummary& s);

nlohmann::ordered_json SummaryJson(const FileSummary& s);

// 12345 as "12,345".
std::string Grouped(std::uint64_t n);

} // namespace vgfexpcli
