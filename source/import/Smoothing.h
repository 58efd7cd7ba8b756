// Smoothing groups from source normals.
//
// A source format stores a normal per face corner; the host stores a
// smoothing-group mask per face and derives normals from it. This turns the
// first into the second:
//   1. Smooth regions: two faces that share an edge (the same two host
//      vertices) join one region when, at both shared vertices, their corner
//      normals agree within the tolerance. Faces that only meet at a vertex,
//      or whose normals differ at the edge, stay apart (a hard edge).
//   2. Colouring: two regions are neighbours when they share any host vertex.
//      Each region gets one of the 32 group bits, never the bit of a
//      neighbour, so that the normals of two regions never merge at a vertex
//      they share; regions that share no vertex may reuse a bit. Regions are
//      coloured greedily, most neighbours first. A region all of whose 32 bits
//      are taken by neighbours takes the bit that the fewest neighbouring
//      vertices use, and is reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/Xform.h"

namespace vgfimport {

struct SmoothingResult {
    std::vector<std::uint32_t> groups; // one mask with exactly one bit per face
    std::vector<std::uint32_t> region; // region number per face, numbered by first face
    std::size_t regionCount = 0;
    std::vector<std::uint32_t> overflowFaces; // first face of each region that had to share a bit
};

// faces: three host vertex indices each (all below vertexCount); normals: the
// unit source normal at each corner of each face. toleranceDegrees: the
// largest angle between two corner normals that still counts as smooth.
SmoothingResult AssignSmoothingGroups(const std::vector<std::array<std::uint32_t, 3>>& faces,
                                      const std::vector<std::array<Vec3d, 3>>& normals,
                                      std::size_t vertexCount, double toleranceDegrees);

} // namespace vgfimport
