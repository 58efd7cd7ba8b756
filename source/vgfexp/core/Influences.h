// The kept-influence rule: which bone influences of a blended vertex the
// model file keeps, in which order, and with which weights. The exporter's
// skin reader (Skin.cpp) fills each vertex's entry with it, and whatever
// prepares scenes for the exporter (the importer's warnings, the program's
// blend check before an export) asks the same functions what the exporter
// will keep. Standard library only.
//
// The rule, for the influences of one vertex in their listed order:
//   - an influence counts when its weight is above kInfluenceFloor and its
//     node is a bone;
//   - each counted influence is inserted before the first kept one whose
//     weight is not greater, so the kept ones descend and, of equal weights,
//     the later listed comes first; at most kInfluencesKept are kept, and an
//     influence lighter than all of them is dropped;
//   - when no influence counts, every influence whose node is a bone counts
//     instead, each with weight 1;
//   - the kept weights are then divided by their sum, added in kept order.
#pragma once

#include <cstddef>
#include <vector>

#include "Limits.h"

namespace vgfinfluences {

// The influences a vertex keeps, heaviest first (the file's limit).
constexpr int kInfluencesKept = static_cast<int>(vgflimits::kMaxInfluences);
using vgflimits::kInfluenceFloor;

// The insertion behind the rule. `ids` and `weights` are a vertex's kept
// slots, of which those from `filled` on are empty (weight +0): the
// influence goes before the first slot whose weight is not greater, the
// slots after it move down one and the last falls out; a weight lighter
// than all kInfluencesKept filled slots is dropped. Only filled slots move
// (moving an empty slot onto an empty one changes nothing). `weight` must be
// positive. Returns the new number of filled slots.
template <typename Id>
int InsertKeptSearching(Id id, float weight, Id (&ids)[kInfluencesKept],
                        float (&weights)[kInfluencesKept], int filled) {
    int slot = 0;
    while (slot < kInfluencesKept && weights[slot] > weight)
        ++slot;
    if (slot == kInfluencesKept)
        return filled;
    for (int k = filled < kInfluencesKept - 1 ? filled : kInfluencesKept - 1; k > slot; --k) {
        ids[k] = ids[k - 1];
        weights[k] = weights[k - 1];
    }
    ids[slot] = id;
    weights[slot] = weight;
    // The weight is positive and empty slots weigh 0, so slot <= filled.
    return filled < kInfluencesKept ? filled + 1 : kInfluencesKept;
}

// The same, small enough to inline: influences often come heaviest first,
// and one lighter than the last filled slot (the filled slots descend) goes
// in the first empty one, where the search would stop.
template <typename Id>
inline int InsertKept(Id id, float weight, Id (&ids)[kInfluencesKept],
                      float (&weights)[kInfluencesKept], int filled) {
    if (filled < kInfluencesKept && (filled == 0 || weights[filled - 1] > weight)) {
        ids[filled] = id;
        weights[filled] = weight;
        return filled + 1;
    }
    return InsertKeptSearching(id, weight, ids, weights, filled);
}

// Divides the first `filled` weights by their sum, added in slot order.
inline void NormalizeKept(float (&weights)[kInfluencesKept], int filled) {
    float sum = 0.0f;
    for (int s = 0; s < filled; ++s)
        sum += weights[s];
    for (int s = 0; s < filled; ++s)
        weights[s] /= sum;
}

// What the rule keeps of one vertex's influences.
struct Kept {
    // Positions in the listed influences, kept order (heaviest first).
    std::size_t positions[kInfluencesKept] = {};
    // Their weights, divided by their sum.
    float weights[kInfluencesKept] = {};
    int count = 0;
    // True when no influence was above the floor and every bone counted
    // with weight 1.
    bool allAtFloor = false;
};

// The rule over a vertex's influences as listed: `weights[i]` and
// `isBone[i]` (an influence whose node is no bone never counts).
inline Kept KeepInfluences(const std::vector<float>& weights, const std::vector<bool>& isBone) {
    Kept kept;
    for (std::size_t i = 0; i < weights.size() && i < isBone.size(); ++i)
        if (isBone[i] && weights[i] > kInfluenceFloor)
            kept.count = InsertKept(i, weights[i], kept.positions, kept.weights, kept.count);
    if (kept.count == 0) {
        for (std::size_t i = 0; i < weights.size() && i < isBone.size(); ++i)
            if (isBone[i])
                kept.count = InsertKept(i, 1.0f, kept.positions, kept.weights, kept.count);
        kept.allAtFloor = kept.count > 0;
    }
    NormalizeKept(kept.weights, kept.count);
    return kept;
}

} // namespace vgfinfluences
