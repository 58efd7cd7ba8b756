// The blended vertices of an imported scene that the model file cannot hold
// well, found before any export: the Physique weights as the exporter will
// keep them (core/Influences.h) and the bones' rest rotations at
// time 0. Codes and measures as the reader's (read/Blends.h).
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace vgfimport {
struct ImportResult;
}

namespace vgfexpcli {

// The warnings, each {"code", "node", "vertex", "bones": [...], measure,
// "message"}; shown on `err` (the first few of each code and a count) unless
// quiet.
nlohmann::ordered_json ImportBlendWarnings(const vgfimport::ImportResult& result,
                                           const std::string& input, bool quiet, std::ostream& err);

} // namespace vgfexpcli
