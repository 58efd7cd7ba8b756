// Internal: figures the summary and the JSON writer both show.
#pragma once

#include <cstdint>

#include "read/Model.h"

namespace vgfread::detail {

struct ModelStats {
    bool hasBounds = false; // false when no vertex has a finite position
    Vec3 min, max;          // over the vertices with finite positions
    // A skinned model's positions are in bind space; the rest bounds are those
    // of the vertices placed by the rest bones (position = sum of w * M * p),
    // the shape as modelled. Absent without bones.
    bool hasRestBounds = false;
    Vec3 restMin, restMax;
    std::uint64_t skinnedVertices = 0; // vertices with at least one bone
    int maxInfluences = 0;             // most bones on one vertex
};

ModelStats ComputeStats(const Model& model);

} // namespace vgfread::detail
