// Inspection of a file of either kind, for tools: detect the kind by its
// magic, parse, validate, and describe the outcome as text or JSON.
//
//     vgfread::Report report = vgfread::InspectFile(path);
//     std::cout << (json ? vgfread::FormatJson(report) : vgfread::FormatSummary(report));
//     return report.Valid() ? 0 : 1;
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "read/Animation.h"
#include "read/Common.h"
#include "read/Diagnostics.h"
#include "read/Model.h"

namespace vgfread {

struct Report {
    std::string path;           // as given, or the name passed to InspectBytes
    std::uint64_t fileSize = 0; // bytes in the file
    FileKind kind = FileKind::Unknown;
    Result result = Result::Success; // first failing step, or Success
    // Present when the file parsed, even if validation found faults.
    std::optional<Model> model;
    std::optional<Animation> animation;
    Diagnostics diagnostics;

    bool Valid() const { return result == Result::Success; }
};

// Parses and validates the bytes as the kind their magic names. A buffer with
// neither magic gives UnknownFormat with a bad-magic fault.
Report InspectBytes(const void* data, std::size_t size, std::string name);

// Reads the file and inspects its bytes; a file that cannot be read gives
// FileNotFound or IoError with a fault at offset 0.
Report InspectFile(const std::string& path);

// A readable description: kind, size and outcome; counts, bounding box,
// skinning, bones and prop points of a model; name, frame length, bone and
// frame counts and duration of an animation; then every diagnostic with its
// offset, and how many of each code were left out. Ends with a newline.
std::string FormatSummary(const Report& report);

// The same as one JSON object (UTF-8; names are read as Latin-1). indent < 0
// gives a single line. Non-finite floats appear as null.
std::string FormatJson(const Report& report, int indent = 2);

} // namespace vgfread
