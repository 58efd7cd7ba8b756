// What the game's skinning computes from a .vgf model and a pose: the rest
// pose of the model file or one frame of a .vak animation.
//
// Every vertex is its stored bind-space position times the weighted blend of
// its bones' placements; a prop point on a bone follows that bone's
// placement. Nothing here looks at the scene the files were made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/Animation.h"
#include "read/Model.h"

namespace vgfpreview {

struct V3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Normalised(V3 v); // (0, 0, 0) stays (0, 0, 0)

// A rigid placement as a 3x4 matrix: rows of [R | t], applied as R p + t.
struct Placement {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    V3 Apply(V3 p) const;  // R p + t
    V3 Rotate(V3 v) const; // R v
    V3 Translation() const { return {m[0][3], m[1][3], m[2][3]}; }
};

// [R(q) | t] of a stored bone, key or prop point. The quaternion is
// normalised first; an all-zero one means no rotation.
Placement FromTransform(const vgfread::Transform& t);
Placement FromParts(const vgfread::Vec3& translation, const vgfread::Quat& rotation);
Placement Compose(const Placement& a, const Placement& b); // a · b

// The bone placements of a pose, by bone index.
using Pose = std::vector<Placement>;
Pose RestPose(const vgfread::Model& model);
// Frame f (< frameCount) of the animation, one placement per key bone.
Pose FramePose(const vgfread::Animation& animation, std::uint32_t frame);

struct SkinnedMesh {
    std::vector<V3> positions;
    std::vector<V3> normals; // unit length, or 0 where the blend cancels
};

// position = Σ wᵢ · Mᵢ · p, normal = normalise(Σ wᵢ · Rᵢ · n) over the slots
// whose bone index is not 255, with the weights as stored. A vertex with no
// such slot stays where it is stored. A slot naming a bone the pose does not
// have is left out.
SkinnedMesh Skin(const vgfread::Model& model, const Pose& pose);
// The position of one vertex as Skin places it (for measures that need a
// few vertices, not the whole mesh).
V3 SkinPosition(const vgfread::Vertex& v, const Pose& pose);

// For each of n points side by side, a[i] = a[i] + (m p_i) * w[i] per axis,
// m p being Placement::Apply's arithmetic (each row's products summed left to
// right, then its translation), for skinning many points by one placement at
// a time. The arrays do not overlap.
void AddPlaced(const double (&m)[3][4], std::size_t n, const double* x, const double* y,
               const double* z, const double* w, double* ax, double* ay, double* az);

// The positions of chosen vertices of a model under one pose after another,
// each as SkinPosition places it (the same arithmetic in the same order, so
// the same doubles). The vertices' stored values are converted and their
// empty slots dropped once, and the vertices that name the same bones in the
// same slots are kept side by side, so that each bone's placement is applied
// to a run of them at a time (a loop the compiler can vectorise).
class SkinBatch {
public:
    SkinBatch() = default;
    // chosen: indices into vertices, each below vertices.size().
    SkinBatch(const std::vector<vgfread::Vertex>& vertices, const std::vector<std::size_t>& chosen);
    std::size_t size() const { return index_.size(); }
    // out[i] (out resized to size()): where the pose places vertex chosen[i].
    void Positions(const Pose& pose, std::vector<V3>& out);

private:
    // Vertices [begin, end) of the batch's order name these bones in their
    // slots that name a bone, in slot order.
    struct Run {
        std::size_t begin = 0, end = 0;
        std::size_t count = 0;
        std::array<std::uint8_t, 4> bones{};
    };
    std::vector<Run> runs_;
    std::vector<std::size_t> index_;             // batch order to the place in `chosen`
    std::vector<double> x_, y_, z_;              // stored positions, batch order
    std::array<std::vector<double>, 4> weights_; // by slot, batch order
    std::vector<double> ax_, ay_, az_;           // sums of a pose, batch order
};

// Where each prop point is: its bone's placement times its own local
// placement, or its local placement alone when it is on no bone.
std::vector<Placement> PropPlacements(const vgfread::Model& model, const Pose& pose);

// The files keep no parent links, only the pre-order of the bones: the parent
// of bone i is bone i - 1 or one of its ancestors. Of those candidates this
// takes the one that shares the most blended vertices with bone i (skins
// blend a bone with its neighbours); when none shares any, the deepest whose
// joint lies within 1.5 times the distance of the nearest candidate's joint
// (in the rest pose), so that a chain runs on unless its next joint is far
// away. -1 for bone 0. A picture or a glTF tree made from these parents keeps
// the bone order; the bone placements do not depend on them. Only the
// kParentCandidates deepest candidates are weighed (every one in a skeleton
// that vertices can address, whose chains are at most 255 bones deep), so the
// time and memory are linear in the bone count.
//
// When the bones share one rest placement (SharesRestPlacement), their
// joints lie nowhere near it: the distances are taken between the centres
// of the vertices each bone moves (JointAnchors without parents).
inline constexpr std::size_t kParentCandidates = 256;
std::vector<int> InferParents(const vgfread::Model& model);

// Whether the model has more than one bone and every bone rests at the very
// same placement (the importer's shared bone frames): then a bone's origin
// says nothing of where its joint is.
bool SharesRestPlacement(const vgfread::Model& model);

// Where each bone's joint is drawn, as a point in the bone's own frame (so
// that a pose places it: pose[i].Apply(anchor)). For bones that rest at
// their own placements, the bone's origin. For bones sharing one rest
// placement, in this order of choice: the centre of the vertices that the
// bone blends with its parent (each counted by the smaller of the two
// weights: the joint between them), the centre of the vertices it moves (by
// weight), its first prop point, its origin.
std::vector<V3> JointAnchors(const vgfread::Model& model, const std::vector<int>& parents);

} // namespace vgfpreview
