// The limits of the model and animation files and of the exporter's skin, in
// one place for the exporter that enforces them and for whatever prepares
// scenes for it (the importer warns where the exporter would refuse or drop).
// Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vgflimits {

// A vertex keeps at most this many bone influences: the largest weights
// (the rule: Influences.h).
constexpr std::size_t kMaxInfluences = 4;

// Influences this heavy or lighter are dropped.
constexpr float kInfluenceFloor = 0.001f;

// Face indices are 16-bit, so a model holds at most 65,536 vertices.
constexpr std::size_t kMaxModelVertices = 65536;

// Bone indices are one byte and 255 means no bone: bones 0 to 254.
constexpr std::size_t kMaxBones = 255;

// One key of an animation: translation and rotation, seven floats.
constexpr std::uint64_t kAnimationKeyBytes = 28;

// The animation body's size is a uint32: an animation of more keys cannot be
// written (1024 bytes left for the rest of the body).
constexpr std::uint64_t kMaxAnimationKeys = (0xFFFFFFFFull - 1024u) / kAnimationKeyBytes;

// The largest animation file written: 1 GiB, about 38 million keys (for 50
// bones 100 minutes at 4800 time units a second), beyond any animation a game
// plays. A longer range is refused before anything is sampled: sampling it
// would take minutes and memory the size of the file.
constexpr std::uint64_t kMaxAnimationFileBytes = std::uint64_t(1) << 30;

} // namespace vgflimits
