/*
 * Picks the prop points among the file nodes and adapts the bones, axes and offset scales around
 * them. FindProps sets the flag that the other tree functions read; MarkPropParents, which needs
 * host parents, may still clear it where a prop turns out to be a bone. PropOffsetScale needs the
 * bind placements as well.
 */
#include "import/Props.h"

#include <assimp/scene.h>

#include "import/Nodes.h"
#include "import/Source.h"
#include "import/Warnings.h"
#include "import/Xform.h"

namespace vgfimport {

// Matches only at the start: "Prop_Hand" counts, "my_prop_hand" does not.
bool IsPropName(const std::string& name) {
    const std::string l = Lower(name);
    return l.rfind("prop_", 0) == 0 || l.rfind("attach_", 0) == 0;
}

bool IsMarkedProp(const std::string& name, const aiMetadata* meta) {
    return IsPropName(name) || MetaTruth(meta, "vgf_prop") ||
           UserPropertyTruth(MetaString(meta, "UserProperties"), "vgf_prop");
}

// Reads ai of every node it visits, so it has to run before BuildSkeleton can append a root whose
// ai is null.
void FindProps(NodeTree& tree) {
    for (int i = 1; i < tree.size(); ++i)
        tree[i].prop = IsMarkedProp(tree[i].name, tree[i].ai->mMetaData);
}

void MarkPropAxes(NodeTree& tree, const std::string& format, const std::string& generator) {
    if (format != "glTF" || generator.rfind("Khronos glTF Blender I/O", 0) != 0)
        return;
    for (SrcNode& n : tree.nodes)
        n.turnAxes = n.prop;
    // A separate loop, since the one above assigns every node's flag and would overwrite a
    // parent's mark.
    for (const SrcNode& n : tree.nodes) {
        if (!n.prop || n.hostParent < 0)
            continue;
        SrcNode& parent = tree[n.hostParent];
        if (parent.ai != nullptr && !parent.bone)
            parent.turnAxes = true;
    }
}

Mat4 PropOffsetScale(const NodeTree& tree, int n, const Mat4& hostAxes, double unitChange) {
    const SrcNode& node = tree[n];
    if (!node.prop || node.hostParent < 0)
        return Mat4();
    const SrcNode& parent = tree[node.hostParent];
    Mat4 fix;
    if (parent.bone) {
        // The parent's host placement W = T R S (a bone's axes are never
        // turned): the offset measured in T R is S times the one in W.
        const Mat4 world = hostAxes * parent.bindWorld;
        const TRSd w = Decompose(world);
        // Inverse(T R) times T R S leaves S: under a parent scaled by 2, an offset of 3 becomes 6.
        // Both factors share the position, so the translation cleared next is only rounding
        // residue.
        fix = Inverse(Mat4::Compose(w.position, w.rotation, Vec3d{1.0, 1.0, 1.0})) * world;
        fix.m[0][3] = fix.m[1][3] = fix.m[2][3] = 0.0;
    } else {
        fix = Mat4::Scale(unitChange);
    }
    // Float noise in a scale of 1 is no scale (the file's own placements are
    // kept as they are).
    return MaxDifference(fix, Mat4()) > 1e-6 ? fix : Mat4();
}

void MarkPropParents(NodeTree& tree, const SkeletonPlace& skeleton, Warnings& warnings) {
    const int root = skeleton.root;
    if (root < 0)
        return;
    auto insideSkeleton = [&](int n) {
        for (; n >= 0; n = tree[n].hostParent)
            if (n == root)
                return true;
        return false;
    };
    for (const SrcNode& n : tree.nodes) {
        if (!n.prop || n.bone || !n.emitted || n.hostParent < 0)
            continue;
        const int p = n.hostParent;
        if (tree[p].bone || tree[p].prop || !insideSkeleton(p))
            continue;
        // Ends at the skeleton root at the latest, which BuildSkeleton made a bone.
        for (int a = p; a >= 0 && !tree[a].bone; a = tree[a].hostParent)
            tree[a].bone = true;
    }
    // Runs after all promotions, because the loop above can turn a prop it has already passed into
    // a bone: with prop P, plain node X below it and prop Q below X, Q makes both X and P bones.
    for (SrcNode& n : tree.nodes)
        if (n.prop && n.bone) {
            warnings.PropIsBone(n.name);
            n.prop = false;
        }
}

} // namespace vgfimport
