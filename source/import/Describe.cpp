/*
 * Turns the prepared node tree into the description's flat list of nodes. DescribeNodes walks down
 * from the top-level nodes; each visit appends one entry, fills it, hands its meshes to that entry
 * or to an extra child, and then recurses, so a parent stands before its children. Ids are given
 * out before the walk begins, because a mesh is described with the ids of the whole tree,
 * including nodes the walk has not reached. The walk appends to the caller's ImportResult and adds
 * to its counters, so it expects a fresh result.
 */
#include "import/Describe.h"

#include <assimp/scene.h>

#include "import/Axes.h"
#include "import/Clips.h"
#include "import/MeshMemo.h"
#include "import/Meshes.h"
#include "import/Nodes.h"
#include "import/Props.h"
#include "import/Warnings.h"

namespace vgfimport {

scenefile::Vec3 ToDesc(const Vec3d& v) {
    return {v.x, v.y, v.z};
}

scenefile::TransformDesc MatrixDesc(const Mat4& m) {
    scenefile::TransformDesc t;
    const auto rows = HostRows(m);
    std::array<scenefile::Vec3, 4> out{};
    for (std::size_t r = 0; r < 4; ++r)
        out[r] = {rows[r][0], rows[r][1], rows[r][2]};
    t.matrix = out;
    return t;
}

// The quaternion goes over with its scalar part last (x, y, z, w). All four are plain numbers, so
// a changed order would still compile and give wrong rotations.
scenefile::TransformDesc TrsDesc(const Vec3d& p, const Quatd& q, const Vec3d& s) {
    scenefile::TransformDesc t;
    t.position = ToDesc(p);
    t.rotation = scenefile::RotationDesc::Quat(q.x, q.y, q.z, q.w);
    t.scale = ToDesc(s);
    return t;
}

namespace {

class Walk {
public:
    Walk(const DescribeInput& in, Warnings& warnings, ImportResult& result)
        : in_(in), tree_(*in.tree), warnings_(warnings), result_(result), names_(tree_) {
        // One slot per tree node, so that a tree index finds its id directly; the slot of a node
        // that is not emitted stays empty.
        ids_.resize(tree_.nodes.size());
        for (std::size_t i = 0; i < tree_.nodes.size(); ++i)
            if (tree_.nodes[i].emitted)
                ids_[i] = names_.Unique(tree_.nodes[i].name);
    }

    // n counts in the tree, descParent in result_.desc.nodes (-1 for a top-level node). The two
    // numberings drift apart as soon as a mesh holder is inserted.
    void Node(int n, int descParent) {
        const SrcNode& node = tree_[n];
        const int root = in_.skeleton->root;
        const std::size_t index = result_.desc.nodes.size();
        result_.desc.nodes.emplace_back();
        Mat4 local0;
        {
            // d refers into a vector that may move when it grows. This block ends its use before
            // the holder below is appended; after that, entries are found again by index.
            scenefile::NodeDesc& d = result_.desc.nodes[index];
            d.id = ids_[static_cast<std::size_t>(n)];
            d.name = node.name;
            if (descParent >= 0)
                d.parent = scenefile::NodeRef{
                    result_.desc.nodes[static_cast<std::size_t>(descParent)].id, -1};
            local0 = DescribeTransform(tree_, n, in_.hostAxes, in_.unitChange, *in_.timing,
                                       warnings_, d);
            if (node.bone) {
                scenefile::ControllerDesc c;
                c.kind = n == root ? scenefile::ControllerDesc::Kind::BipedBody
                                   : scenefile::ControllerDesc::Kind::BipedSlave;
                d.controller = c;
                ++result_.boneCount;
                // The description's index, not the tree's: ShareBoneFrames later takes it as a
                // node of the description.
                if (n == root)
                    result_.skeletonRoot = static_cast<int>(index);
            }
            if (node.prop)
                d.object.kind = scenefile::ObjectDesc::Kind::Prop;
        }
        if (node.ai != nullptr && node.ai->mNumMeshes > 0) {
            std::size_t holder = index;
            if (node.bone || node.prop || node.turnAxes) {
                holder = result_.desc.nodes.size();
                result_.desc.nodes.emplace_back();
                scenefile::NodeDesc& m = result_.desc.nodes[holder];
                m.name = node.name + "_mesh";
                // Emitted nodes got their ids in the constructor, so a holder takes what is left:
                // beside a file node already called "Arm_mesh", the holder of "Arm" is the one
                // that has to differ.
                m.id = names_.Unique(m.name);
                m.parent = scenefile::NodeRef{result_.desc.nodes[index].id, -1};
                m.transform = MatrixDesc(HolderTransform(n, local0));
            }
            const bool hasSkeleton = root >= 0;
            const int rigidBone = hasSkeleton ? NearestBone(tree_, n) : -1;
            DescribedMesh mesh = in_.meshMemo != nullptr
                                     ? in_.meshMemo->Describe(
                                           in_.scene, tree_, n, *in_.skins, hasSkeleton, rigidBone,
                                           ids_, in_.smoothingToleranceDegrees, warnings_,
                                           result_.warnings, result_.desc.nodes[holder])
                                     : DescribeMesh(in_.scene, tree_, n, *in_.skins, hasSkeleton,
                                                    rigidBone, ids_, in_.smoothingToleranceDegrees,
                                                    warnings_, result_.desc.nodes[holder]);
            // The describing calls see only the node itself, not its place in the list, so the
            // index is filled in here, for both ways of getting the mesh.
            mesh.record.node = holder;
            result_.expectedVertices += mesh.expectedVertices;
            result_.meshes.push_back(std::move(mesh.record));
        }
        // Children hang on the node, not on its mesh holder. A node at 5 with a holder at 6 has
        // its first child at 7, and that child's parent is 5.
        for (int c : node.hostChildren)
            Node(c, static_cast<int>(index));
    }

private:
    // The mesh holder's transform under node n (whose transform at time 0
    // is local0): where the file's node frame is, which the mesh's vertices
    // are in. That is n's own frame unless n's axes are turned (MarkPropAxes)
    // or n is a prop whose offset was scaled (PropOffsetScale).
    Mat4 HolderTransform(int n, const Mat4& local0) const {
        const SrcNode& node = tree_[n];
        Mat4 h;
        const Mat4 offset = PropOffsetScale(tree_, n, in_.hostAxes, in_.unitChange);
        // Under the node this gives local0 * h = Inverse(offset) * local0, which takes the scaling
        // off on the parent's side. If the offset doubles and the node stands at 10, the holder's
        // origin comes to 5.
        if (!offset.IsIdentity())
            h = Inverse(local0) * Inverse(offset) * local0;
        // Multiplied on the right, so the turn acts on the vertices first, in the node's own axes.
        if (node.turnAxes)
            h = h * AxesTurn(in_.hostAxes);
        return h;
    }

    const DescribeInput& in_;
    const NodeTree& tree_;
    Warnings& warnings_;
    ImportResult& result_;
    // Built from tree_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    NodeIds names_;
    std::vector<std::string> ids_; // per node, its description id
};

} // namespace

void DescribeNodes(const DescribeInput& in, Warnings& warnings, ImportResult& result) {
    Walk walk(in, warnings, result);
    for (int t : in.top)
        walk.Node(t, -1);
}

} // namespace vgfimport
