/*
 * Finds vertices whose weighted sum of bone rotations flattens space or nearly does, and words the
 * finding. FindBlendIssues builds one matrix per bone and passes pointers to those of a vertex's
 * four slots to CheckVertexBlend, which drops the slots that count for nothing and lets CheckBlend
 * judge the rest by determinant and singular values. For a blend without an inverse,
 * FindBlendIssues then works out where the vertex is drawn at rest. BlendIssueText turns a filled
 * BlendIssue into one line of text.
 */
#include "read/Blends.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appmath/Rotation.h"

namespace vgfread {

namespace {

using M3 = std::array<std::array<double, 3>, 3>; // [row][column]

// R(q), q normalised; an all-zero quaternion turns nothing.
M3 Rotation(const Quat& q) {
    M3 r{};
    appmath::RotationOf(q.x, q.y, q.z, q.w, r);
    return r;
}

// Expansion along the first row. It serves both the eigenvalue formula and the invertibility test.
double Det(const M3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The eigenvalues of a symmetric 3x3 matrix, smallest first.
std::array<double, 3> SymmetricEigenvalues(const M3& a) {
    // The squares of the elements off the diagonal. When they are all zero the diagonal holds the
    // eigenvalues, and returning early also avoids a division by p = 0 for a multiple of the
    // identity.
    const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (p1 == 0.0) {
        std::array<double, 3> e = {a[0][0], a[1][1], a[2][2]};
        std::sort(e.begin(), e.end());
        return e;
    }
    // The trigonometric solution: shift by the mean q, scale by p, and the eigenvalues are q + 2p
    // times cosines a third of a turn apart. For rows (2 1 0), (1 2 0), (0 0 2), q is 2, p is
    // 0.577 and r is 0, so phi is 30 degrees and the results are 1, 2 and 3.
    const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
    const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) +
                      (a[2][2] - q) * (a[2][2] - q) + 2.0 * p1;
    const double p = std::sqrt(p2 / 6.0);
    M3 b{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            b[i][j] = (a[i][j] - (i == j ? q : 0.0)) / p;
    // Rounding can push the value slightly past 1 or -1, where acos would give NaN.
    const double r = std::clamp(Det(b) / 2.0, -1.0, 1.0);
    const double phi = std::acos(r) / 3.0;
    const double pi = 3.14159265358979323846;
    const double big = q + 2.0 * p * std::cos(phi);
    const double small = q + 2.0 * p * std::cos(phi + 2.0 * pi / 3.0);
    // The eigenvalues add up to the trace, 3q, which yields the middle one without another cosine.
    // The sort puts right nearly equal values that rounding has swapped.
    std::array<double, 3> e = {small, 3.0 * q - big - small, big};
    std::sort(e.begin(), e.end());
    return e;
}

} // namespace

bool CheckBlend(const std::vector<std::array<double, 9>>& rotations,
                const std::vector<double>& weights, BlendIssue& issue) {
    M3 blend{};
    // Stops at the shorter of the two lists. The weights are used as given and not scaled to sum
    // to 1.
    for (std::size_t n = 0; n < rotations.size() && n < weights.size(); ++n)
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                blend[row][col] += weights[n] * rotations[n][3 * row + col];
    // The exporter's test (the translation does not change the determinant).
    double longest = 0.0;
    for (int col = 0; col < 3; ++col)
        longest = std::max(longest,
                           std::sqrt(blend[0][col] * blend[0][col] + blend[1][col] * blend[1][col] +
                                     blend[2][col] * blend[2][col]));
    // The blend's transpose times the blend: symmetric, with the squares of the blend's singular
    // values as eigenvalues. Their roots say how much the blend shrinks or stretches a length at
    // the extremes.
    M3 ata{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                ata[r][c] += blend[k][r] * blend[k][c];
    const auto e = SymmetricEigenvalues(ata);
    // An eigenvalue that should be 0 can come out slightly negative, and its root would be NaN.
    const double smallest = std::sqrt(std::max(0.0, e[0]));
    const double largest = std::sqrt(std::max(0.0, e[2]));
    // The cube makes the test independent of scale, since a determinant grows with the cube of
    // length. Half a turn about z at 0.5 and 0.5 blends to the diagonal 0, 0, 1: determinant 0,
    // longest column 1, measure 0. Written as a negated comparison so that a NaN, or a blend of
    // all zeros, also counts as not invertible.
    if (!(std::fabs(Det(blend)) > 1e-6 * longest * longest * longest)) {
        issue.invertible = false;
        issue.measure = largest > 0.0 ? smallest / largest : 0.0;
        return true;
    }
    // Two bones at 0.5 each, turned apart by an angle about one axis, shrink lengths across it by
    // the cosine of half that angle. At 160 degrees the factor is 0.174, magnifying 5.8 times,
    // which passes; at 170 degrees it is 0.087, or 11.5 times, which is reported.
    if (smallest > 0.0 && 1.0 / smallest >= kBlendMagnificationLimit) {
        issue.invertible = true;
        issue.measure = 1.0 / smallest;
        return true;
    }
    return false;
}

std::vector<BlendIssue> FindBlendIssues(const Model& model) {
    std::vector<BlendIssue> issues;
    // Each bone's rotation matrix once, not once for every vertex it weighs.
    std::vector<std::array<double, 9>> boneRotations;
    boneRotations.reserve(model.bones.size());
    for (const Transform& bone : model.bones) {
        const M3 r = Rotation(bone.rotation);
        boneRotations.push_back(
            {r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]});
    }
    for (std::uint64_t i = 0; i < model.vertices.size(); ++i) {
        const Vertex& v = model.vertices[i];
        // Points into boneRotations, which must not grow from here on, or the pointers would
        // dangle. A slot with no bone, or with an index past the model's bones, stays null.
        std::array<const std::array<double, 9>*, 4> rotations{};
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t b = v.boneIndices[k];
            if (b != kNoBone && b < model.bones.size())
                rotations[k] = &boneRotations[b];
        }
        BlendIssue issue;
        issue.vertex = i;
        issue.bones = v.boneIndices;
        issue.weights = v.weights;
        if (!CheckVertexBlend(rotations, v.weights, issue))
            continue;
        if (!issue.invertible) {
            // Where the game draws the vertex at rest: the blend of the
            // bones' rest placements applied to the stored position.
            const std::array<double, 3> p{v.position.x, v.position.y, v.position.z};
            // Skips the same slots as CheckVertexBlend. The null test also keeps a bone index that
            // is out of range from reaching model.bones.
            for (int k = 0; k < 4; ++k) {
                if (rotations[k] == nullptr || v.weights[k] == 0.0f)
                    continue;
                const std::array<double, 9>& r = *rotations[k];
                const Vec3& t = model.bones[v.boneIndices[k]].translation;
                const double w = v.weights[k];
                // Adds to zeros set by BlendIssue's initialisers. Each bone contributes its weight
                // times (row-major rotation times p, plus translation).
                issue.drawn[0] += w * (r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + t.x);
                issue.drawn[1] += w * (r[3] * p[0] + r[4] * p[1] + r[5] * p[2] + t.y);
                issue.drawn[2] += w * (r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + t.z);
            }
            const double dx = issue.drawn[0] - p[0], dy = issue.drawn[1] - p[1],
                         dz = issue.drawn[2] - p[2];
            issue.drawnOffset = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        issues.push_back(issue);
    }
    return issues;
}

bool CheckVertexBlend(const std::array<const std::array<double, 9>*, 4>& rotations,
                      const std::array<float, 4>& weights, BlendIssue& issue) {
    // Reused across calls: a model asks once for every vertex.
    thread_local std::vector<std::array<double, 9>> used;
    thread_local std::vector<double> usedWeights;
    used.clear();
    usedWeights.clear();
    bool finite = true;
    for (int k = 0; k < 4; ++k) {
        if (rotations[k] == nullptr || weights[k] == 0.0f)
            continue;
        // NaN does not equal 0, so a NaN weight gets past the skip above and is caught here.
        finite &= std::isfinite(weights[k]);
        used.push_back(*rotations[k]);
        usedWeights.push_back(weights[k]);
    }
    // Counts slots in use, not distinct bones: the same bone in two slots is still passed on to
    // CheckBlend.
    if (used.size() < 2 || !finite)
        return false;
    return CheckBlend(used, usedWeights, issue);
}

std::string BlendIssueText(const BlendIssue& issue, const std::vector<std::string>& names) {
    std::string bones;
    int count = 0;
    // Counted beforehand because the separator depends on which bone is last: "3 (0.5), 5 (0.25)
    // and 7 (0.25)".
    for (int k = 0; k < 4; ++k)
        count += issue.bones[k] != kNoBone && issue.weights[k] != 0.0f ? 1 : 0;
    int shown = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t b = issue.bones[k];
        if (b == kNoBone || issue.weights[k] == 0.0f)
            continue;
        ++shown;
        bones += shown == 1 ? "" : shown == count ? " and " : ", ";
        // The bone's index, as a reader of the file alone names it, and its
        // name where the scene is at hand: the same bone reads the same in
        // every command's messages.
        bones += std::to_string(b);
        // The list of names may be empty or shorter than the bone list; the index then stands
        // alone.
        if (b < names.size() && !names[b].empty())
            bones += " '" + names[b] + "'";
        char weight[32];
        std::snprintf(weight, sizeof weight, " (%.3g)", static_cast<double>(issue.weights[k]));
        bones += weight;
    }
    char measure[640];
    // `measure` means a magnification in the first case and a ratio of smallest to largest
    // singular value in the second, so each needs its own wording. `drawn` and `drawnOffset` are
    // filled in for the second case alone.
    if (issue.invertible)
        std::snprintf(measure, sizeof measure,
                      "the blend's inverse magnifies its stored position up to %.0f times, so it "
                      "distorts when the bones move",
                      issue.measure);
    else
        std::snprintf(measure, sizeof measure,
                      "the blend cannot be inverted (it keeps %.2g of a length in its thinnest "
                      "direction): the file stores its modelled position, which the game moves "
                      "by the blend, so the game draws it at rest at (%.6g, %.6g, %.6g), %.3g "
                      "from where it was modelled, and it does not follow the skeleton as "
                      "modelled (import with shared bone frames, the default, to avoid this)",
                      issue.measure, issue.drawn[0], issue.drawn[1], issue.drawn[2],
                      issue.drawnOffset);
    return "vertex " + std::to_string(issue.vertex) + " blends bones " + bones + ": " + measure;
}

} // namespace vgfread
