// The limits of the model and animation files and of the exporter's skin, in
// one place for the exporter that enforces them and for whatever prepares
// scenes for it (the importer warns where the exporter would refuse or drop).
// Standard library only.
#pragma once

#include <cstddef>

namespace vgflimits {

// A vertex keeps at most this many bone influences: the largest weights.
constexpr std::size_t kMaxInfluences = 4;

// Face indices are 16-bit, so a model holds at most 65,536 vertices.
constexpr std::size_t kMaxModelVertices = 65536;

// Bone indices are one byte and 255 means no bone: bones 0 to 254.
constexpr std::size_t kMaxBones = 255;

} // namespace vgflimits
