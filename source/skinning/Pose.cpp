/*
 * Places a model's vertices, normals and prop points by its bones, and infers a bone hierarchy
 * from the mesh. Bone transforms become 3x4 placements, and a Pose holds one per bone, taken from
 * the rest transforms or from an animation frame. Skin and PropPlacements read a pose directly,
 * while SkinBatch sorts its vertices once and then computes positions for any number of poses,
 * matching SkinPosition. InferParents works on the rest pose with the points that JointAnchors
 * estimates, settling bones in index order because each choice walks the parents already found.
 */
#include "skinning/Pose.h"

#include <algorithm>
#include <cmath>

#include "appmath/Rotation.h"

namespace vgfpreview {

V3 Normalised(V3 v) {
    const double length = std::sqrt(Dot(v, v));
    // Written as a negated comparison so that a NaN length is caught along with zero; either way
    // the division is avoided and a default vector comes back.
    if (!(length > 0.0))
        return {};
    return v * (1.0 / length);
}

V3 Placement::Apply(V3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Leaves out the fourth column, the translation that Apply adds, because directions turn with a
// bone but do not move with it.
V3 Placement::Rotate(V3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Placement FromParts(const vgfread::Vec3& translation, const vgfread::Quat& rotation) {
    Placement p;
    appmath::RotationOf(rotation.x, rotation.y, rotation.z, rotation.w, p.m);
    p.m[0][3] = translation.x;
    p.m[1][3] = translation.y;
    p.m[2][3] = translation.z;
    return p;
}

Placement FromTransform(const vgfread::Transform& t) {
    return FromParts(t.translation, t.rotation);
}

// The result applies b first and then a. The missing bottom row counts as 0 0 0 1, so a's own
// translation enters only in column 3. With no rotation, a moving by (1, 0, 0) and b by (0, 2, 0)
// give (1, 2, 0).
Placement Compose(const Placement& a, const Placement& b) {
    Placement r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            if (j == 3)
                s += a.m[i][3];
            r.m[i][j] = s;
        }
    }
    return r;
}

Pose RestPose(const vgfread::Model& model) {
    Pose pose;
    pose.reserve(model.bones.size());
    for (const vgfread::Transform& t : model.bones)
        pose.push_back(FromTransform(t));
    return pose;
}

// The pose has as many entries as the animation has bones, which need not be the model's count.
// That is why users of a pose check bone indices against its size.
Pose FramePose(const vgfread::Animation& animation, std::uint32_t frame) {
    Pose pose;
    pose.reserve(animation.boneCount);
    for (std::uint32_t b = 0; b < animation.boneCount; ++b)
        pose.push_back(FromTransform(animation.Key(frame, b)));
    return pose;
}

// The sum is not divided by the total weight, so the weights of the usable slots are expected to
// add up to 1. A slot that is empty or names a bone beyond the pose is skipped, and its weight is
// not shared out among the others.
V3 SkinPosition(const vgfread::Vertex& v, const Pose& pose) {
    const V3 p{v.position.x, v.position.y, v.position.z};
    V3 position;
    bool bound = false;
    for (int s = 0; s < 4; ++s) {
        const std::uint8_t bone = v.boneIndices[static_cast<std::size_t>(s)];
        if (bone == vgfread::kNoBone || bone >= pose.size())
            continue;
        const double w = v.weights[static_cast<std::size_t>(s)];
        position = position + pose[bone].Apply(p) * w;
        bound = true;
    }
    // With no usable slot the vertex stays at its stored position instead of falling to the
    // origin.
    return bound ? position : p;
}

// Where the system picks a function's version by the processor (ifunc), a
// version for AVX2 as well: twice the doubles a step. Without fused
// multiply-adds (AVX2 has none; the build does not contract) every lane does
// the same multiplications and additions in the same order, so the results
// are the same bits.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void AddPlaced(const double (&m)[3][4], std::size_t n, const double* __restrict x,
               const double* __restrict y, const double* __restrict z, const double* __restrict w,
               double* __restrict ax, double* __restrict ay, double* __restrict az) {
    const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m03 = m[0][3];
    const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
    const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
    // Adds onto ax, ay and az, so the caller must clear them before the first bone. The restrict
    // pointers promise that the outputs overlap no other array. Regrouping these sums could change
    // the last bits and break the match with SkinPosition.
    for (std::size_t i = 0; i < n; ++i) {
        ax[i] = ax[i] + (m00 * x[i] + m01 * y[i] + m02 * z[i] + m03) * w[i];
        ay[i] = ay[i] + (m10 * x[i] + m11 * y[i] + m12 * z[i] + m13) * w[i];
        az[i] = az[i] + (m20 * x[i] + m21 * y[i] + m22 * z[i] + m23) * w[i];
    }
}

// Copies the chosen vertices into separate arrays, sorted so that those with the same bones in the
// same slot order lie together as one run. Positions can then apply one bone to a whole run in a
// single call. Later changes to the vertices are not seen.
SkinBatch::SkinBatch(const std::vector<vgfread::Vertex>& vertices,
                     const std::vector<std::size_t>& chosen) {
    const std::size_t n = chosen.size();
    // Each vertex's slots that name a bone, in slot order.
    std::vector<Run> own(n);
    // Used slots are packed to the front: slots 7, empty, 3, empty give a count of 2 and bones 7,
    // 3.
    for (std::size_t i = 0; i < n; ++i) {
        const vgfread::Vertex& v = vertices[chosen[i]];
        for (std::size_t s = 0; s < 4; ++s)
            if (v.boneIndices[s] != vgfread::kNoBone)
                own[i].bones[own[i].count++] = v.boneIndices[s];
    }
    // Slot order counts, so bones 3, 7 and 7, 3 make different runs. Merging them would change the
    // order of summing, and with it possibly the last bits of the result.
    auto before = [](const Run& a, const Run& b) {
        return a.count != b.count ? a.count < b.count : a.bones < b.bones;
    };
    index_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        index_[i] = i;
    // Sorts places in chosen, not the vertices themselves; index_[r] then says which chosen entry
    // row r came from. Being stable, the sort keeps equal entries in their given order.
    std::stable_sort(index_.begin(), index_.end(),
                     [&](std::size_t a, std::size_t b) { return before(own[a], own[b]); });
    x_.resize(n);
    y_.resize(n);
    z_.resize(n);
    for (auto& w : weights_)
        w.assign(n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t i = index_[r];
        const vgfread::Vertex& v = vertices[chosen[i]];
        x_[r] = v.position.x;
        y_[r] = v.position.y;
        z_[r] = v.position.z;
        // Advances only on used slots, just as the packing above did, so weights_[k] always
        // belongs to bones[k] of the run.
        std::size_t k = 0;
        for (std::size_t s = 0; s < 4; ++s)
            if (v.boneIndices[s] != vgfread::kNoBone)
                weights_[k++][r] = v.weights[s];
        // Two entries match when neither comes before the other. Sorted rows with bones (2), (2),
        // (5), (2, 5) give the runs 0 to 2, 2 to 3 and 3 to 4, each end exclusive.
        if (runs_.empty() || before(runs_.back(), own[i]) || before(own[i], runs_.back())) {
            Run run = own[i];
            run.begin = r;
            runs_.push_back(run);
        }
        runs_.back().end = r + 1;
    }
    // Working space sized once and reused by each Positions call, so two calls on the same batch
    // must not run at the same time.
    ax_.resize(n);
    ay_.resize(n);
    az_.resize(n);
}

// Results come out in the order of chosen, not in the sorted order.
void SkinBatch::Positions(const Pose& pose, std::vector<V3>& out) {
    out.resize(index_.size());
    for (const Run& run : runs_) {
        const std::size_t begin = run.begin, length = run.end - run.begin;
        const double* x = x_.data() + begin;
        const double* y = y_.data() + begin;
        const double* z = z_.data() + begin;
        double* ax = ax_.data() + begin;
        double* ay = ay_.data() + begin;
        double* az = az_.data() + begin;
        bool bound = false;
        for (std::size_t r = 0; r < length; ++r)
            ax[r] = ay[r] = az[r] = 0.0;
        for (std::size_t s = 0; s < run.count; ++s) {
            // Bones are the same for the whole run, so this one test stands for the per-vertex
            // test in SkinPosition.
            if (run.bones[s] >= pose.size())
                continue;
            bound = true;
            // position + Apply(p) * w, as SkinPosition sums it.
            AddPlaced(pose[run.bones[s]].m, length, x, y, z, weights_[s].data() + begin, ax, ay,
                      az);
        }
        const std::size_t* index = index_.data() + begin;
        // Scatters the sorted rows back to their places in chosen. A run with no usable bone,
        // including the run of vertices that name none, gives the stored positions.
        for (std::size_t r = 0; r < length; ++r)
            out[index[r]] = bound ? V3{ax[r], ay[r], az[r]} : V3{x[r], y[r], z[r]};
    }
}

SkinnedMesh Skin(const vgfread::Model& model, const Pose& pose) {
    SkinnedMesh out;
    out.positions.reserve(model.vertices.size());
    out.normals.reserve(model.vertices.size());
    for (const vgfread::Vertex& v : model.vertices) {
        const V3 n{v.normal.x, v.normal.y, v.normal.z};
        V3 normal;
        bool bound = false;
        for (int s = 0; s < 4; ++s) {
            const std::uint8_t bone = v.boneIndices[static_cast<std::size_t>(s)];
            if (bone == vgfread::kNoBone || bone >= pose.size())
                continue;
            const double w = v.weights[static_cast<std::size_t>(s)];
            normal = normal + pose[bone].Rotate(n) * w;
            bound = true;
        }
        out.positions.push_back(SkinPosition(v, pose));
        // Blending shortens normals: two perpendicular unit normals at weight 0.5 each sum to a
        // length of about 0.71, so the result is scaled back to 1. An unbound vertex has its
        // stored normal normalised as well.
        out.normals.push_back(Normalised(bound ? normal : n));
    }
    return out;
}

std::vector<Placement> PropPlacements(const vgfread::Model& model, const Pose& pose) {
    std::vector<Placement> out;
    out.reserve(model.propPoints.size());
    for (const vgfread::PropPoint& prop : model.propPoints) {
        const Placement local = FromParts(prop.position, prop.rotation);
        // A prop's own placement is relative to its bone, so it is applied before the bone's.
        // Without a usable bone it is taken as it stands. One entry is written per prop, keeping
        // the indices aligned.
        out.push_back(prop.bone != vgfread::kNoBone && prop.bone < pose.size()
                          ? Compose(pose[prop.bone], local)
                          : local);
    }
    return out;
}

bool SharesRestPlacement(const vgfread::Model& model) {
    return vgfread::BonesShareRestPlacement(model);
}

// Estimates a point in bind space for each bone's joint from the vertices weighted to it. If the
// bones do not share a rest placement, all anchors keep their default value. A parent of -1, or a
// parents list too short for the bone, means no parent is known.
std::vector<V3> JointAnchors(const vgfread::Model& model, const std::vector<int>& parents) {
    const std::size_t n = model.bones.size();
    std::vector<V3> anchors(n);
    if (!SharesRestPlacement(model))
        return anchors;
    // Weighted sums of stored (bind-space) positions: with the parent, alone.
    std::vector<V3> withParent(n), own(n);
    std::vector<double> withParentWeight(n, 0.0), ownWeight(n, 0.0);
    for (const vgfread::Vertex& v : model.vertices) {
        const V3 p{v.position.x, v.position.y, v.position.z};
        for (std::size_t s = 0; s < 4; ++s) {
            const std::size_t b = v.boneIndices[s];
            const double w = v.weights[s];
            if (b >= n || !(w > 0.0))
                continue;
            own[b] = own[b] + p * w;
            ownWeight[b] += w;
            const int parent = b < parents.size() ? parents[b] : -1;
            for (std::size_t t = 0; t < 4 && parent >= 0; ++t) {
                if (v.boneIndices[t] != static_cast<std::size_t>(parent) || !(v.weights[t] > 0.0))
                    continue;
                // The smaller weight measures how strongly both bones hold the vertex: 0.5 and 0.5
                // count 0.5, while 0.9 and 0.1 count only 0.1. This draws the average towards the
                // seam between bone and parent.
                const double m = std::min(w, static_cast<double>(v.weights[t]));
                withParent[b] = withParent[b] + p * m;
                withParentWeight[b] += m;
            }
        }
    }
    std::vector<char> hasProp(n, 0);
    for (std::size_t b = 0; b < n; ++b) {
        // The seam with the parent is preferred, then the centre of the bone's own vertices, then
        // its first prop point; a bone with none of these keeps the default. Dividing by the
        // summed weight makes an average: x = 0 at weight 0.3 and x = 4 at 0.1 give 0.4 / 0.4 = 1.
        if (withParentWeight[b] > 0.0) {
            anchors[b] = withParent[b] * (1.0 / withParentWeight[b]);
        } else if (ownWeight[b] > 0.0) {
            anchors[b] = own[b] * (1.0 / ownWeight[b]);
        } else {
            for (const vgfread::PropPoint& prop : model.propPoints) {
                if (prop.bone == b) {
                    anchors[b] = {prop.position.x, prop.position.y, prop.position.z};
                    break;
                }
            }
        }
    }
    return anchors;
}

// A parent always has a lower index than its bone, so the result has no cycles, and bone 0 keeps
// -1. An empty model gives an empty list.
std::vector<int> InferParents(const vgfread::Model& model) {
    const Pose pose = RestPose(model);
    const std::size_t n = pose.size();
    // No parents are known yet, so these anchors come from each bone's own vertices or props.
    const std::vector<V3> anchors = JointAnchors(model, std::vector<int>(n, -1));
    // Blended vertices shared by each pair of bones (lower index first). A
    // vertex's slots name bones 0 to 254 only, so the pairs are those of the
    // first 255 bones: a table of at most 255 x 254 / 2 counts, whatever the
    // bone count.
    const std::size_t addressed = std::min<std::size_t>(n, vgfread::kNoBone);
    std::vector<std::vector<std::uint32_t>> shared(addressed);
    // Row b holds only the bones below b, so the table must be read with the higher index first.
    for (std::size_t b = 0; b < addressed; ++b)
        shared[b].assign(b, 0);
    for (const vgfread::Vertex& v : model.vertices)
        for (std::size_t s = 0; s < 4; ++s)
            for (std::size_t t = s + 1; t < 4; ++t) {
                const std::size_t a = v.boneIndices[s], b = v.boneIndices[t];
                // The limit never exceeds the empty-slot value, so this range test drops empty
                // slots too.
                if (a >= addressed || b >= addressed || a == b || v.weights[s] <= 0.0f ||
                    v.weights[t] <= 0.0f)
                    continue;
                ++shared[std::max(a, b)][std::min(a, b)];
            }
    // Callers pass a candidate c below i, which keeps it inside row i. Bones beyond the table
    // simply share nothing.
    auto sharedWith = [&](std::size_t i, int c) -> std::uint32_t {
        return i < addressed ? shared[i][static_cast<std::size_t>(c)] : 0;
    };
    std::vector<int> parents(n, -1);
    std::vector<int> candidates;
    std::vector<double> distance;
    for (std::size_t i = 1; i < n; ++i) {
        auto jointOf = [&](std::size_t b) { return pose[b].Apply(anchors[b]); };
        const V3 joint = jointOf(i);
        // Deepest first, and no more than kParentCandidates of them, so that a
        // skeleton of one long chain costs a bounded time per bone.
        candidates.clear();
        // Candidates are the previous bone and its ancestors, whose parents are already settled.
        // If 1 hangs from 0 and both 2 and 3 from 1, bone 4 may choose 3, 1 or 0, but not 2.
        for (int c = static_cast<int>(i) - 1; c >= 0 && candidates.size() < kParentCandidates;
             c = parents[static_cast<std::size_t>(c)])
            candidates.push_back(c);
        int best = -1;
        std::uint32_t bestShared = 0;
        // The strict comparison leaves a tie with the deeper bone: counts of 4, 9 and 9 pick the
        // second candidate.
        for (int c : candidates)
            if (sharedWith(i, c) > bestShared) {
                best = c;
                bestShared = sharedWith(i, c);
            }
        // No blended vertex links the bone to a candidate, so the distance between joints in the
        // rest pose decides.
        if (best < 0) {
            distance.clear();
            double nearest = 0.0;
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                const V3 d = jointOf(static_cast<std::size_t>(candidates[k])) - joint;
                distance.push_back(std::sqrt(Dot(d, d)));
                nearest = k == 0 ? distance[k] : std::min(nearest, distance[k]);
            }
            // Takes the deepest candidate within 1.5 times the nearest distance, not the nearest
            // itself. Distances 3, 2.5 and 2 set a limit of 3 and pick the first; 4, 2.5 and 2
            // pick the second.
            for (std::size_t k = 0; k < candidates.size() && best < 0; ++k)
                if (distance[k] <= 1.5 * nearest)
                    best = candidates[k];
        }
        parents[i] = best;
    }
    return parents;
}

} // namespace vgfpreview
