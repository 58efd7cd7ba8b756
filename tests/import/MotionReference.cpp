// The measure of an export's skinning as it was first written: every clip
// redoing the whole setup, one source vertex at a time, with std::map
// weights. Kept as the reference the present measure (tools/cli/Fidelity.cpp)
// must equal in every field, bit for bit.
#ifdef VGFEXP_HAVE_CLI

#include "MotionReference.h"

#include <cstdint>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_map>

#include "import/BoneFrames.h"
#include "import/Warnings.h"
#include "import/Xform.h"
#include "read/Animation.h"
#include "read/Diagnostics.h"
#include "read/Model.h"
#include "skinning/Pose.h"

namespace importtest {

using vgfexpcli::FidelityInput;
using vgfexpcli::MotionFidelity;

namespace {

// Above this share of the height the measure is the warning "motion-error".
constexpr double kWarnAbove = 0.01;
// The cells of the search for a written vertex's source vertex, per height.
constexpr double kCellsPerHeight = 64.0;

using vgfimport::Mat4;
using vgfimport::Vec3d;

// A node with another controller, or with none, is no bone and ends the chain below it in
// BoneNodes.
bool IsBipedBone(const scenefile::NodeDesc& node) {
    return node.controller &&
           (node.controller->kind == scenefile::ControllerDesc::Kind::BipedBody ||
            node.controller->kind == scenefile::ControllerDesc::Kind::BipedSlave);
}

// The description's nodes of the files' bones, in the files' bone order: the
// skeleton's root (the first body-controller node in the scene's depth-first
// order), then each bone followed by the bones below it, in child order.
std::vector<int> BoneNodes(const scenefile::SceneDesc& desc) {
    // A position in the returned list is a bone index of the files, which is how the measure gets
    // from a vertex's bone index to a node. The list is empty if no node has a body controller.
    const std::size_t count = desc.nodes.size();
    std::vector<std::vector<int>> children(count);
    std::vector<int> top;
    for (std::size_t i = 0; i < count; ++i) {
        // A parent index outside the node list counts as no parent, so such a node is walked as a
        // top one.
        const auto& parent = desc.nodes[i].parent;
        if (parent && parent->index >= 0 && static_cast<std::size_t>(parent->index) < count)
            children[static_cast<std::size_t>(parent->index)].push_back(static_cast<int>(i));
        else
            top.push_back(static_cast<int>(i));
    }
    int root = -1;
    // Filled in reverse because the stack is popped from its end: top nodes 0 and 3 are pushed as
    // 3, 0, and 0 is visited first.
    std::vector<int> stack(top.rbegin(), top.rend());
    while (!stack.empty() && root < 0) {
        const int n = stack.back();
        stack.pop_back();
        const auto& c = desc.nodes[static_cast<std::size_t>(n)].controller;
        if (c && c->kind == scenefile::ControllerDesc::Kind::BipedBody) {
            root = n;
            break;
        }
        const auto& below = children[static_cast<std::size_t>(n)];
        // Also reversed, so the first child and its whole subtree come before the second child.
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    std::vector<int> bones;
    if (root < 0)
        return bones;
    stack = {root};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        // The children are not pushed either, so a bone below a node that is no bone stays out of
        // the list.
        if (!IsBipedBone(desc.nodes[static_cast<std::size_t>(n)]))
            continue;
        bones.push_back(n);
        const auto& below = children[static_cast<std::size_t>(n)];
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    return bones;
}

// A host vertex of an exported skinned mesh, as the source skins it.
struct SourceVertex {
    // An index into desc.nodes, as are the joints of the influences.
    int node = 0;                                   // the mesh node
    std::size_t vertex;                             // in the node's host mesh
    Vec3d rest;                                     // host axes
    // A joint may stand here more than once: repeated entries of a blend are not merged, so
    // readers have to add them up.
    std::vector<std::pair<int, double>> influences; // joint node, weight summing to 1
};

// Swaps y and z, so (1, 2, 3) becomes (1, 3, 2). Source positions stay in host axes until they are
// compared with the file's.
vgfpreview::V3 FileAxes(const Vec3d& p) {
    return {p.x, p.z, p.y};
}

double Distance(const vgfpreview::V3& a, const vgfpreview::V3& b) {
    const vgfpreview::V3 d = a - b;
    return std::sqrt(Dot(d, d));
}

// Whether the 3x3 part of m is a rotation (within 1e-5).
bool Rigid(const Mat4& m) {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // The dot product of columns a and b, which for a rotation is 1 where a equals b and
            // else 0. An even scale of 1.1 gives 1.21 on the diagonal and fails.
            double d = 0.0;
            for (int c = 0; c < 3; ++c)
                d += m.m[c][a] * m.m[c][b];
            if (std::fabs(d - (a == b ? 1.0 : 0.0)) > 1e-5)
                return false;
        }
    return true;
}

// Whether the 3x3 part of m scales every direction alike (within 1e-5).
bool EvenScale(const Mat4& m) {
    // Holds the dot products of the columns, thus squared scales. An even scale of 2 gives 4, 4, 4
    // on the diagonal and passes; scales of 1, 2, 1 give 1, 4, 1 with mean 2 and fail.
    double metric[3][3] = {};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                metric[a][b] += m.m[c][a] * m.m[c][b];
    const double mean = (metric[0][0] + metric[1][1] + metric[2][2]) / 3.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (std::fabs(metric[a][b] - (a == b ? mean : 0.0)) > 1e-5 * mean)
                return false;
    return true;
}

// Signed, since positions on the negative side of an axis give negative cells.
struct CellKey {
    long long x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CellHash {
    std::size_t operator()(const CellKey& k) const {
        std::size_t h = 0;
        // Multiplying before each coordinate is mixed in makes the order of the coordinates count.
        // Negative ones wrap round in the unsigned cast, which is well defined.
        for (long long v : {k.x, k.y, k.z})
            h = h * 1000003u ^ static_cast<std::size_t>(v);
        return h;
    }
};

} // namespace

// Pairs each written vertex with a source vertex at rest, then skins both sides at each frame and
// keeps the largest distance. A return before the end gives its reason in skipped and does not set
// measured; fields filled by then, such as height or vertices, keep their values. Nothing is kept
// between calls, as both files are read and the scene is built again each time.
MotionFidelity ReferenceMeasureMotion(const FidelityInput& in) {
    MotionFidelity out;
    const scenefile::SceneDesc& desc = *in.desc;
    vgfread::Model model;
    vgfread::Animation animation;
    vgfread::Diagnostics diagnostics;
    if (vgfread::LoadModel(in.modelPath, model, diagnostics) != vgfread::Result::Success) {
        out.skipped = "the model does not read back";
        return out;
    }
    // An empty animation path means the model alone, measured at rest as a single frame.
    const bool animated = !in.animationPath.empty();
    if (animated && vgfread::LoadAnimation(in.animationPath, animation, diagnostics) !=
                        vgfread::Result::Success) {
        out.skipped = "the animation does not read back";
        return out;
    }
    const std::vector<int> boneNodes = BoneNodes(desc);
    // The file's bones are mapped to nodes by position alone, so with another count the mapping
    // would not hold.
    if (boneNodes.empty() || boneNodes.size() != model.bones.size()) {
        out.skipped = "no skeleton to measure";
        return out;
    }

    // The host, placing the nodes as the file gives them.
    scenefile::SceneDesc placements = in.imported->sourcePlacements;
    scene::Scene scene;
    // Placements that cannot be built are reported as a skipped measure, not passed on to the
    // caller as an exception.
    try {
        scenefile::CheckScene(placements, "");
        scenefile::BuildScene(placements, scene);
    } catch (const std::exception&) {
        out.skipped = "the source's placements do not build";
        return out;
    }
    const std::vector<scene::Node*> hostNodes = scene.Nodes();
    // Host nodes are found by the index of their description node, which needs the two lists to be
    // equally long.
    if (hostNodes.size() != desc.nodes.size()) {
        out.skipped = "the source's placements do not match the scene";
        return out;
    }
    auto host = [&](int n) { return static_cast<INode*>(hostNodes[static_cast<std::size_t>(n)]); };

    // The source's vertices: every host vertex of an exported skinned mesh.
    std::vector<SourceVertex> source;
    // Start the wrong way round so that the first vertex sets both. With no vertex the height
    // comes out negative and the check after the loop turns it away.
    double lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < desc.nodes.size(); ++i) {
        const scenefile::NodeDesc& node = desc.nodes[i];
        const auto kind = node.object.kind;
        if ((kind != scenefile::ObjectDesc::Kind::Mesh &&
             kind != scenefile::ObjectDesc::Kind::Convertible) ||
            !node.object.modifiers || (in.selectedOnly && !node.selected))
            continue;
        const scenefile::ModifierDesc* physique = nullptr;
        // There is no break, so of several Physique modifiers the last one counts.
        for (const scenefile::ModifierDesc& m : *node.object.modifiers)
            if (m.kind == scenefile::ModifierDesc::Kind::Physique)
                physique = &m;
        if (physique == nullptr)
            continue;
        // Taken at time 0, the same time as the joints' rest placements below, so that a joint's
        // motion from rest applies to these positions directly.
        const Mat4 object = vgfimport::FromHost(host(static_cast<int>(i))->GetObjectTM(0));
        const auto& vertices = node.object.mesh.vertices;
        // Stops at the shorter of the two lists; a vertex without skinning data, or the reverse,
        // is left out.
        for (std::size_t v = 0; v < vertices.size() && v < physique->vertices.size(); ++v) {
            const scenefile::PhysiqueVertexDesc& pv = physique->vertices[v];
            SourceVertex s;
            s.node = static_cast<int>(i);
            s.vertex = v;
            s.rest =
                vgfimport::TransformPoint(object, {vertices[v][0], vertices[v][1], vertices[v][2]});
            if (pv.kind == scenefile::PhysiqueVertexDesc::Kind::Rigid && pv.rigid &&
                pv.rigid->index >= 0)
                s.influences.push_back({pv.rigid->index, 1.0});
            // Stays 0 for a rigid vertex, whose single weight is already 1.
            double total = 0.0;
            if (pv.kind == scenefile::PhysiqueVertexDesc::Kind::Blended)
                for (const auto& [ref, w] : pv.blended)
                    if (ref.index >= 0 && w > 0.0) {
                        s.influences.push_back({ref.index, w});
                        total += w;
                    }
            // A vertex that follows no joint is neither a candidate for matching nor part of the
            // height.
            if (s.influences.empty())
                continue;
            // Brings the rest to a sum of 1: 0.6 and 0.2 have a total of 0.8 and become 0.75 and
            // 0.25. A rigid vertex skips this, which would divide by zero.
            if (total > 0.0)
                for (auto& [joint, w] : s.influences)
                    w /= total;
            lo = std::min(lo, s.rest.z);
            hi = std::max(hi, s.rest.z);
            source.push_back(std::move(s));
        }
    }
    out.height = hi - lo;
    // The height divides both the cell size and the final result, so a flat mesh is not measured.
    // Written as a negation, the test also turns away a height that is not a number.
    if (source.empty() || !(out.height > 0.0)) {
        out.skipped = "no skinned mesh to measure";
        return out;
    }

    // The frames: the rest pose for a model, the animation's sample times.
    std::vector<int32_t> times{0};
    if (animated) {
        times = vgfimport::AnimationFrameTimes(desc.rangeStart, desc.rangeEnd,
                                               animation.frameCount + 1);
        // The frame loop sets the host at times[k] against frame k of the file, so the two have to
        // run in step; the bones must also be those of the model.
        if (times.size() != animation.frameCount || animation.boneCount != model.bones.size()) {
            out.skipped = "the animation's frames do not match the scene's range";
            return out;
        }
    }

    // Each written vertex that follows a bone, matched to its source vertex.
    const vgfpreview::Pose restPose = vgfpreview::RestPose(model);
    // With a height of 128 a cell is 2 wide. Points no farther apart than one cell lie in the same
    // or in neighbouring cells, so the 27 cells searched below hold them.
    const double cell = out.height / kCellsPerHeight;
    // Rounds down rather than towards zero: -0.5 and 0.5 cells fall into -1 and 0, where a plain
    // cast would put both into 0 and make that cell twice as wide.
    auto cellOf = [&](const vgfpreview::V3& p) {
        return CellKey{static_cast<long long>(std::floor(p.x / cell)),
                       static_cast<long long>(std::floor(p.y / cell)),
                       static_cast<long long>(std::floor(p.z / cell))};
    };
    // Lists the source vertices of each cell by index, in the file's axes, where the written
    // positions are.
    std::unordered_map<CellKey, std::vector<std::size_t>, CellHash> grid;
    for (std::size_t s = 0; s < source.size(); ++s)
        grid[cellOf(FileAxes(source[s].rest))].push_back(s);
    // Indices into model.vertices and into source.
    struct Pair {
        std::size_t written, source;
    };
    std::vector<Pair> pairs;
    std::vector<std::size_t> near;
    for (std::size_t v = 0; v < model.vertices.size(); ++v) {
        const vgfread::Vertex& vertex = model.vertices[v];
        std::map<int, double> weights; // joint node, written weight
        // Slots without a bone, without weight or with an index beyond the skeleton are passed
        // over; a bone named in two slots has its weights added.
        for (int k = 0; k < 4; ++k)
            if (vertex.boneIndices[k] != vgfread::kNoBone && vertex.weights[k] != 0.0f &&
                vertex.boneIndices[k] < boneNodes.size())
                weights[boneNodes[vertex.boneIndices[k]]] += vertex.weights[k];
        // Such a vertex gets no pair, so it counts neither in vertices nor in unmatched.
        if (weights.empty())
            continue;
        // Whether the source vertex has every bone the written one keeps.
        auto holds = [&](std::size_t s) {
            // The source vertex may have more joints than the written one, as it does where the
            // file dropped some.
            for (const auto& [joint, w] : weights) {
                bool found = false;
                for (const auto& [j, iw] : source[s].influences)
                    found = found || j == joint;
                if (!found)
                    return false;
            }
            return true;
        };
        // The file's own skinning at rest, already in the file's axes.
        const vgfpreview::V3 at = vgfpreview::SkinPosition(vertex, restPose);
        near.clear();
        const CellKey c = cellOf(at);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    const auto found = grid.find({c.x + dx, c.y + dy, c.z + dz});
                    if (found == grid.end())
                        continue;
                    for (std::size_t s : found->second)
                        if (holds(s))
                            near.push_back(s);
                }
        // Not near where the game draws it at rest (a blend that cannot be
        // inverted): of every source vertex with its bones; else of all.
        bool matched = true;
        if (near.empty()) {
            // Searches the full list, so a vertex drawn far from its source at rest can still be
            // paired by its bones.
            for (std::size_t s = 0; s < source.size(); ++s)
                if (holds(s))
                    near.push_back(s);
        }
        if (near.empty()) {
            // The vertex is counted as unmatched but still paired, with the nearest source vertex
            // of whatever joints, and so takes part in the worst distance. As source is not empty
            // here, near has at least one entry from now on.
            matched = false;
            for (std::size_t s = 0; s < source.size(); ++s)
                near.push_back(s);
        }
        double best = 1e300;
        for (std::size_t s : near)
            best = std::min(best, Distance(at, FileAxes(source[s].rest)));
        // Of the nearest (within float rounding), the one of the nearest
        // weights: vertices of one place and bones but other weights.
        const double tie = best + 1e-6 * out.height;
        // Only a starting value: the nearest candidate lies within the tie distance and its
        // difference is below 1e300, so the loop always chooses one itself.
        std::size_t chosen = near.front();
        double chosenWeights = 1e300;
        for (std::size_t s : near) {
            if (Distance(at, FileAxes(source[s].rest)) > tie)
                continue;
            // Sums over the joints the written vertex keeps. For written weights of 0.5 and 0.5, a
            // source with 0.8 and 0.2 differs by 0.3 + 0.3 = 0.6, and one with the same weights by
            // 0.
            double diff = 0.0;
            for (const auto& [joint, w] : weights) {
                double sw = 0.0;
                for (const auto& [j, iw] : source[s].influences)
                    sw += j == joint ? iw : 0.0;
                diff += std::fabs(w - sw);
            }
            // Strictly less, so between equals the one put into near first stays chosen; the order
            // of the search is part of the result.
            if (diff < chosenWeights) {
                chosenWeights = diff;
                chosen = s;
            }
        }
        out.unmatched += matched ? 0 : 1;
        pairs.push_back({v, chosen});
    }
    out.vertices = pairs.size();
    if (pairs.empty()) {
        out.skipped = "no written vertex follows a bone";
        return out;
    }

    // The joints the source vertices follow, placed at rest.
    std::vector<int> joints;
    for (const SourceVertex& s : source)
        for (const auto& [joint, w] : s.influences)
            joints.push_back(joint);
    // Gives each joint one slot in the per-joint arrays below, however many vertices follow it.
    std::sort(joints.begin(), joints.end());
    joints.erase(std::unique(joints.begin(), joints.end()), joints.end());
    // From node index to joint slot. A node that is no joint also reads 0, so this is to be asked
    // for joints of source vertices only.
    std::vector<std::size_t> slotOf(desc.nodes.size(), 0);
    std::vector<Mat4> restInverse(joints.size());
    for (std::size_t j = 0; j < joints.size(); ++j) {
        slotOf[static_cast<std::size_t>(joints[j])] = j;
        restInverse[j] = vgfimport::Inverse(vgfimport::FromHost(host(joints[j])->GetNodeTM(0)));
    }

    // The source vertices some written vertex is matched to, each skinned
    // once a frame.
    std::vector<std::size_t> used;
    // The position in used, meaningful only for source vertices that have a pair.
    std::vector<std::size_t> usedSlot(source.size(), 0);
    {
        std::vector<char> seen(source.size(), 0);
        for (const Pair& p : pairs)
            if (!seen[p.source]) {
                seen[p.source] = 1;
                usedSlot[p.source] = used.size();
                used.push_back(p.source);
            }
    }
    std::vector<vgfpreview::V3> want(used.size());
    std::vector<double> worstOf(pairs.size(), 0.0);
    std::vector<Mat4> motion(joints.size());
    std::vector<char> scaled(joints.size(), 0);
    std::vector<char> worstScaled; // at the worst frame, per joint slot
    std::size_t worstPair = 0;
    // Below any distance, so that even a perfect export, with 0 throughout, sets the worst pair
    // and frame.
    double worst = -1.0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        for (std::size_t j = 0; j < joints.size(); ++j) {
            const Mat4 world = vgfimport::FromHost(host(joints[j])->GetNodeTM(times[k]));
            // The joint's movement since rest: at time 0 it is the identity, within rounding, and
            // leaves the rest positions where they are.
            motion[j] = world * restInverse[j];
            // Two ways of being scaled: a size that changes from rest, and a placement stretched
            // unevenly, even if it never changes. A joint evenly scaled by 2 throughout is
            // neither, since the factor cancels in the motion; one growing from 1 to 1.5 fails
            // Rigid with 2.25.
            scaled[j] = !Rigid(motion[j]) || !EvenScale(world) ? 1 : 0;
        }
        for (std::size_t u = 0; u < used.size(); ++u) {
            const SourceVertex& s = source[used[u]];
            Vec3d sum{0.0, 0.0, 0.0};
            // Each joint moves the rest position on its own and the results are blended by weight:
            // two joints of 0.5 that take it to x = 0 and x = 4 put it at x = 2.
            for (const auto& [joint, w] : s.influences)
                sum = sum + vgfimport::TransformPoint(
                                motion[slotOf[static_cast<std::size_t>(joint)]], s.rest) *
                                w;
            want[u] = FileAxes(sum);
        }
        // Without an animation the one frame is the rest pose that also served for the matching.
        const vgfpreview::Pose pose =
            animated ? vgfpreview::FramePose(animation, static_cast<uint32_t>(k)) : restPose;
        bool worse = false;
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const vgfpreview::V3 got =
                vgfpreview::SkinPosition(model.vertices[pairs[p].written], pose);
            const double d = Distance(want[usedSlot[pairs[p].source]], got);
            // Kept per pair over the frames, to count afterwards how many vertices were ever too
            // far off.
            worstOf[p] = std::max(worstOf[p], d);
            // Strictly greater, so the earliest frame, and in it the first pair, is reported when
            // distances are equal.
            if (d > worst) {
                worst = d;
                worstPair = p;
                // For a model alone there is no frame to name, and -1 says so.
                out.frame = animated ? static_cast<long long>(k) : -1;
                worse = true;
            }
        }
        // Copied after the pairs because scaled is overwritten at the next frame, while the cause
        // below needs the state at the worst one.
        if (worse)
            worstScaled = scaled;
    }
    out.measured = true;
    out.frames = static_cast<std::uint32_t>(times.size());
    // As a share of the height: 0.03 off on a height of 2 gives 0.015, which is above the 0.01 of
    // kWarnAbove.
    out.worst = worst / out.height;
    // Counts a written vertex once, in however many frames it is too far off. These distances are
    // not yet divided by the height, so the limit is multiplied by it.
    for (double w : worstOf)
        out.over += w > kWarnAbove * out.height ? 1 : 0;
    const Pair& at = pairs[worstPair];
    // The node and host vertex reported are those of the matched source vertex, while vertex and
    // bones come from the written one.
    const SourceVertex& s = source[at.source];
    out.vertex = static_cast<long long>(at.written);
    out.node = desc.nodes[static_cast<std::size_t>(s.node)].name;
    out.hostVertex = static_cast<long long>(s.vertex);
    const vgfread::Vertex& vertex = model.vertices[at.written];
    // The same slots as in the matching count here, so a bone that carries no weight is not named.
    for (int k = 0; k < 4; ++k)
        if (vertex.boneIndices[k] != vgfread::kNoBone && vertex.weights[k] != 0.0f &&
            vertex.boneIndices[k] < boneNodes.size())
            out.bones.push_back(
                desc.nodes[static_cast<std::size_t>(boneNodes[vertex.boneIndices[k]])].name);

    // What causes the worst deviation, the first that applies.
    if (s.influences.size() > out.bones.size()) {
        // Six influences against four bones read "at most four"; three against two read "2, the
        // lightest left out", since there the limit of four is not the reason.
        out.cause = "influences dropped (the source blends " + std::to_string(s.influences.size()) +
                    " bones here; the file keeps " +
                    (s.influences.size() > 4
                         ? std::string("at most four")
                         : std::to_string(out.bones.size()) + ", the lightest left out") +
                    ")";
    } else {
        // Names the joints this vertex follows that were scaled at the worst frame; scaled joints
        // elsewhere in the skeleton do not explain its deviation.
        std::string scaledJoints;
        for (const auto& [joint, w] : s.influences)
            if (!worstScaled.empty() && worstScaled[slotOf[static_cast<std::size_t>(joint)]])
                scaledJoints += (scaledJoints.empty() ? "" : ", ") +
                                vgfimport::Quote(desc.nodes[static_cast<std::size_t>(joint)].name);
        // Comes before the test of the bones' own frames, so a vertex to which both apply is put
        // down to the scale.
        if (!scaledJoints.empty())
            out.cause =
                "animated or uneven joint scale of " + scaledJoints + " (the files carry no scale)";
        else if (!in.imported->sharedBoneFrames && out.bones.size() > 1)
            out.cause = "the bones' own frames (--bone-frames source: the blended bones rest at "
                        "different placements, which the game blends otherwise than the source; "
                        "the default shared frames do not)";
        else
            out.cause = "other (not more than four influences, joint scale or the bones' own "
                        "frames)";
    }
    return out;
}

} // namespace importtest

#endif // VGFEXP_HAVE_CLI
