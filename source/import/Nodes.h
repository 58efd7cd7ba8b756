// The file's node tree and the host tree made of it: which nodes become
// bones of the one Biped skeleton, which node is the host's root, where each
// node stands at time 0 (the bind pose), and the ids of the nodes in the
// scene description.
//
// The steps run in this order, each on the tree the one before left:
//   CollectNodes      the file's nodes in pre-order (a parent before its
//                     children), with rest transforms and the name index;
//   (props, skins and the clip mark nodes: prop, joint + bind, channel)
//   DecideFileRoot    the file's top node is dropped when it only contains
//                     (identity, no mesh, no joint, no channel, no prop);
//   BuildSkeleton     the joints' nearest common ancestor is the Biped root,
//                     and every node from a joint up to it a bone; when that
//                     ancestor is the dropped top, a root "Bip01" (made
//                     unique with '_') is added;
//   BuildHostTree     host parents and children, and the host's top-level
//                     nodes; an added root takes the place of the first
//                     top-level branch holding a bone, and every such branch
//                     moves below it;
//   (props: MarkPropParents)
//   ComputeBindWorlds each node's world placement at time 0: a joint's bind
//                     placement from the skin, any other node its parent's
//                     times its rest local transform.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/Xform.h"

struct aiNode;
struct aiNodeAnim;
struct aiScene;

namespace vgfimport {

class Warnings;

struct SrcNode {
    const aiNode* ai = nullptr; // null for a root the importer adds
    std::string name;
    int parent = -1; // in the file
    int depth = 0;
    Mat4 restLocal;
    Mat4 restGlobal;
    bool joint = false;   // a skin names it
    bool hasBind = false; // bind set from a skin
    Mat4 bind;            // world placement from the skin
    bool bone = false;
    bool prop = false;
    bool turnAxes = false;               // a prop whose own axes turn with the file's (glTF)
    bool animated = false;               // some clip of the file animates it
    const aiNodeAnim* channel = nullptr; // the chosen clip's channel, if any
    bool emitted = true;                 // false for the file's own top when it is the host's root
    // Host tree.
    int hostParent = -1;
    std::vector<int> hostChildren;
    Mat4 bindWorld; // time 0, file axes
};

struct NodeTree {
    std::vector<SrcNode> nodes;                     // file nodes in pre-order, then an added root
    std::map<std::string, std::vector<int>> byName; // file nodes only

    SrcNode& operator[](int n) { return nodes[static_cast<std::size_t>(n)]; }
    const SrcNode& operator[](int n) const { return nodes[static_cast<std::size_t>(n)]; }
    int size() const { return static_cast<int>(nodes.size()); }
};

// The skeleton's place in the tree.
struct SkeletonPlace {
    int root = -1; // the Biped root, a node index; -1 without joints
    int lca = -1;  // the joints' common ancestor in the file
    bool Added(const NodeTree& tree) const { return root >= 0 && tree[root].ai == nullptr; }
};

NodeTree CollectNodes(const aiNode* top);

// Joints that stand for "no weight" rather than for a part of the rig (as
// the joint "neutral_bone" that Blender's glTF exporter binds unweighted
// vertices to): a joint with no joint above or below it, beside other joints
// that hang together elsewhere, that no clip of the file animates, and whose
// vertices carry no other weight. Each is reported ("stray-joint"); the
// skins leave it out, so its vertices count as unweighted, and it stays a
// plain node.
std::set<int> FindStrayJoints(const aiScene* scene, const NodeTree& tree, Warnings& warnings);

// The first file node of that name, or -1. Several of that name: reported
// ("duplicate-name", once per name).
int FindNode(const NodeTree& tree, const std::string& name, Warnings& warnings);

void DecideFileRoot(NodeTree& tree);
// Marks the nodes that some clip of the file animates.
void MarkAnimatedNodes(const aiScene* scene, NodeTree& tree);
// A node that some clip animates, hung from a bone and not a prop, is a bone
// too (COLLADA readers list only joints that weigh vertices, so a joint
// without weights would otherwise drop out of the skeleton).
SkeletonPlace BuildSkeleton(NodeTree& tree);
// Returns the host's top-level nodes, in order.
std::vector<int> BuildHostTree(NodeTree& tree, const SkeletonPlace& skeleton);
void ComputeBindWorlds(NodeTree& tree);

// The node itself or its nearest host ancestor that is a bone, or -1.
int NearestBone(const NodeTree& tree, int n);

// Ids of the scene description: a node's name when that is unique among the
// file's nodes and not taken yet; otherwise name#1, name#2, ... (the first
// that is neither taken nor a file node's name). Ids are handed out in the
// order asked.
class NodeIds {
public:
    explicit NodeIds(const NodeTree& tree);
    std::string Unique(const std::string& name);

private:
    const NodeTree& tree_;
    std::map<std::string, int> nameUses_;
    std::set<std::string> used_;
};

} // namespace vgfimport
