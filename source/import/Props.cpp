#include "import/Props.h"

#include <assimp/scene.h>

#include "import/Nodes.h"
#include "import/Source.h"
#include "import/Warnings.h"

namespace vgfimport {

bool IsPropName(const std::string& name) {
    const std::string l = Lower(name);
    return l.rfind("prop_", 0) == 0 || l.rfind("attach_", 0) == 0;
}

bool IsMarkedProp(const std::string& name, const aiMetadata* meta) {
    return IsPropName(name) || MetaTruth(meta, "vgf_prop") ||
           UserPropertyTruth(MetaString(meta, "UserProperties"), "vgf_prop");
}

void FindProps(NodeTree& tree) {
    for (int i = 1; i < tree.size(); ++i)
        tree[i].prop = IsMarkedProp(tree[i].name, tree[i].ai->mMetaData);
}

void MarkPropAxes(NodeTree& tree, const std::string& format, const std::string& generator) {
    if (format != "glTF" || generator.rfind("Khronos glTF Blender I/O", 0) != 0)
        return;
    for (SrcNode& n : tree.nodes)
        n.turnAxes = n.prop;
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
        for (int a = p; a >= 0 && !tree[a].bone; a = tree[a].hostParent)
            tree[a].bone = true;
    }
    for (SrcNode& n : tree.nodes)
        if (n.prop && n.bone) {
            warnings.PropIsBone(n.name);
            n.prop = false;
        }
}

} // namespace vgfimport
