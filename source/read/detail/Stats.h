// Internal: figures the summary and the JSON writer both show.
#pragma once

#include <cstdint>

#include "read/Model.h"

namespace vgfread::detail {

struct ModelStats {
    bool hasBounds = false;            // false when no vertex has a finite position
    Vec3 min, max;                     // over the vertices with finite positions
    std::uint64_t skinnedVertices = 0; // vertices with at least one bone
    int maxInfluences = 0;             // most bones on one vertex
};

ModelStats ComputeStats(const Model& model);

} // namespace vgfread::detail
