// Blended vertices that the format cannot hold well. A skinned model stores
// each vertex in the bind space of its blend: the inverse of the weighted
// sum of its bones' rest matrices. Bones that turn far from each other blend
// into a rotation part that shrinks lengths in some direction:
//   - when it shrinks them to nothing (two bones half a turn apart at 0.5 and
//     0.5) the blend cannot be inverted; the exporter then stores the
//     vertex's modelled position, which the game moves by the blend: it draws
//     the vertex elsewhere, and not following the skeleton as modelled;
//   - when it shrinks them a lot, the blend can be inverted but the stored
//     position is magnified by the same factor, and the vertex distorts as
//     soon as the bones move apart from their rest pose.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "read/Model.h"

namespace vgfread {

// A stored position magnified this much or more is reported.
inline constexpr double kBlendMagnificationLimit = 10.0;

struct BlendIssue {
    std::uint64_t vertex = 0;
    bool invertible = true; // false: the blend cannot be inverted
    // invertible: how many times the blend's inverse magnifies a length at
    // most (1 / the smallest singular value). Not invertible: the smallest
    // singular value against the largest (0 for a blend that flattens
    // completely).
    double measure = 0.0;
    std::array<std::uint8_t, 4> bones{{kNoBone, kNoBone, kNoBone, kNoBone}};
    std::array<float, 4> weights{{0.0f, 0.0f, 0.0f, 0.0f}};
    // Not invertible: where the game draws the vertex at rest (the blend of
    // the rest bones applied to the stored position), and how far that is
    // from the stored, modelled position.
    std::array<double, 3> drawn{{0.0, 0.0, 0.0}};
    double drawnOffset = 0.0;
};

// The vertices of two or more bones whose blend cannot be inverted (by the
// exporter's test: the determinant of the blended rotation part against the
// cube of its longest column, 1e-6) or whose inverse magnifies
// kBlendMagnificationLimit times or more, in vertex order.
std::vector<BlendIssue> FindBlendIssues(const Model& model);

// The test behind FindBlendIssues for one blend: rotation matrices
// (row-major, 3 x 3 each, turned the usual way or the host's, alike) with
// their weights. True when the blend is one to report; `issue` then has
// `invertible` and `measure` set.
bool CheckBlend(const std::vector<std::array<double, 9>>& rotations,
                const std::vector<double>& weights, BlendIssue& issue);

// The check of one vertex as a file holds it, the one test behind
// FindBlendIssues and the program's check of an imported scene before any
// export: the rotation matrix of the bone in each of the four slots (null
// for a slot without a bone) and the slot weights. A slot without a bone or
// of weight 0 counts for nothing; a vertex of fewer than two bones, or with
// a weight that is not finite, is never reported. True when the blend is one
// to report; `issue` then has `invertible` and `measure` set.
bool CheckVertexBlend(const std::array<const std::array<double, 9>*, 4>& rotations,
                      const std::array<float, 4>& weights, BlendIssue& issue);

// One line: "vertex 17 blends bones 3 (0.5) and 7 (0.5): ...", with bone
// names instead of indices when `names` has them.
std::string BlendIssueText(const BlendIssue& issue, const std::vector<std::string>& names = {});

} // namespace vgfread
