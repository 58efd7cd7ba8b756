/*
 * Flattens the scene library's node hierarchy into one vector and then, pass by pass, settles
 * which entries are bones and how they hang in the host. Nodes refer to each other by index, and
 * since a file parent sits before its children, single sweeps up or down the vector can carry
 * results along the hierarchy. The passes share flags on the nodes: the skeleton is built from the
 * joint, animated and emitted marks, the host tree from the bone and emitted marks, and the bind
 * placements from the skins' binds.
 */
#include "import/Nodes.h"

#include <assimp/scene.h>

#include <algorithm>
#include <vector>

#include "import/Source.h"
#include "import/Warnings.h"

namespace vgfimport {

namespace {

// The index is taken before the push, so it is the node's own position, and the parent is already
// stored when its children multiply by its restGlobal.
void Collect(NodeTree& tree, const aiNode* node, int parent, int depth) {
    const int index = tree.size();
    SrcNode n;
    n.ai = node;
    n.name = node->mName.C_Str();
    n.parent = parent;
    n.depth = depth;
    n.restLocal = FromAi(node->mTransformation);
    n.restGlobal = parent >= 0 ? tree[parent].restGlobal * n.restLocal : n.restLocal;
    tree.nodes.push_back(n);
    tree.byName[n.name].push_back(index);
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        Collect(tree, node->mChildren[c], index, depth + 1);
}

} // namespace

NodeTree CollectNodes(const aiNode* top) {
    NodeTree tree;
    Collect(tree, top, -1, 0);
    return tree;
}

std::set<int> FindStrayJoints(const aiScene* scene, const NodeTree& tree, Warnings& warnings) {
    std::set<int> stray;
    // Every joint, with the number of vertices it weighs and how many of
    // those carry another weight too.
    std::map<int, std::size_t> shared;
    std::set<int> joints;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Counts the positive weights on each vertex over all bones of the mesh, which has to be
        // finished before the second bone loop can tell shared vertices. A vertex weighted by
        // bones A and B holds 2 and raises `shared` for both; one weighted by A alone holds 1 and
        // raises nothing.
        std::vector<unsigned> weights(mesh->mNumVertices, 0);
        for (unsigned b = 0; b < mesh->mNumBones; ++b)
            for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
                const aiVertexWeight& vw = mesh->mBones[b]->mWeights[w];
                if (vw.mVertexId < mesh->mNumVertices && vw.mWeight > 0.0f)
                    ++weights[vw.mVertexId];
            }
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            const auto found = tree.byName.find(bone->mName.C_Str());
            // A bone that names no node is no candidate, yet its weights were counted above, so a
            // vertex it shares still counts as shared for the other joint.
            if (found == tree.byName.end())
                continue;
            const int n = found->second.front();
            joints.insert(n);
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& vw = bone->mWeights[w];
                if (vw.mVertexId < mesh->mNumVertices && vw.mWeight > 0.0f &&
                    weights[vw.mVertexId] > 1)
                    ++shared[n];
            }
        }
    }
    if (joints.size() < 2)
        return stray;
    std::set<std::string> animated;
    for (unsigned a = 0; a < scene->mNumAnimations; ++a)
        for (unsigned c = 0; c < scene->mAnimations[a]->mNumChannels; ++c)
            animated.insert(scene->mAnimations[a]->mChannels[c]->mNodeName.C_Str());
    // Strict ancestry over the file's parents: a node is not below itself.
    auto below = [&](int n, int ancestor) {
        for (int p = tree[n].parent; p >= 0; p = tree[p].parent)
            if (p == ancestor)
                return true;
        return false;
    };
    for (int j : joints) {
        if (shared[j] != 0 || animated.count(tree[j].name) != 0)
            continue;
        bool alone = true;
        for (int k : joints)
            if (k != j && (below(k, j) || below(j, k)))
                alone = false;
        if (alone)
            stray.insert(j);
    }
    // One stray joint beside a rig; several unrelated joints (a rig of
    // root joints, as some files have) are each a part of it.
    if (stray.size() != 1 || joints.size() - stray.size() < 2) {
        // Reached unless there is exactly one candidate and at least two other joints. With three
        // joints and one candidate, 3 - 1 = 2 and it stays stray; with two joints, 2 - 1 = 1 and
        // both remain in the rig.
        stray.clear();
        return stray;
    }
    for (int j : stray)
        warnings.StrayJoint(tree[j].name);
    return stray;
}

int FindNode(const NodeTree& tree, const std::string& name, Warnings& warnings) {
    const auto found = tree.byName.find(name);
    if (found == tree.byName.end())
        return -1;
    if (found->second.size() > 1)
        warnings.DuplicateName(name, found->second.size());
    return found->second.front();
}

// Looks at every clip, not just the chosen one. A channel marks only the first node of its name,
// and one that names no node is ignored. BuildSkeleton reads the mark, so this has to come before
// it.
void MarkAnimatedNodes(const aiScene* scene, NodeTree& tree) {
    for (unsigned a = 0; a < scene->mNumAnimations; ++a)
        for (unsigned c = 0; c < scene->mAnimations[a]->mNumChannels; ++c) {
            const auto found =
                tree.byName.find(scene->mAnimations[a]->mChannels[c]->mNodeName.C_Str());
            if (found != tree.byName.end())
                tree[found->second.front()].animated = true;
        }
}

void DecideFileRoot(NodeTree& tree) {
    SrcNode& top = tree[0];
    top.emitted = !(top.restLocal.IsIdentity() && top.ai->mNumMeshes == 0 && !top.joint &&
                    top.channel == nullptr && !top.prop);
}

// The common ancestor is the last entry of the prefix that all root-to-joint chains share: chains
// 0-1-2-3 and 0-1-4 leave 0-1, so node 1. A single joint is its own ancestor and thus the root.
SkeletonPlace BuildSkeleton(NodeTree& tree) {
    SkeletonPlace place;
    std::vector<int> joints;
    for (int i = 0; i < tree.size(); ++i)
        if (tree[i].joint)
            joints.push_back(i);
    if (joints.empty())
        return place;
    auto chain = [&](int n) {
        std::vector<int> c;
        for (; n >= 0; n = tree[n].parent)
            c.push_back(n);
        std::reverse(c.begin(), c.end());
        return c;
    };
    std::vector<int> common = chain(joints[0]);
    for (std::size_t j = 1; j < joints.size(); ++j) {
        const std::vector<int> c = chain(joints[j]);
        std::size_t k = 0;
        while (k < common.size() && k < c.size() && common[k] == c[k])
            ++k;
        common.resize(k);
    }
    // The prefix is never empty, because every chain starts at node 0.
    place.lca = common.back();
    if (tree[place.lca].emitted) {
        place.root = place.lca;
    } else {
        // The joints hang from the file's top, which is the host's root: a
        // root is added for them.
        SrcNode added;
        added.name = "Bip01";
        while (tree.byName.count(added.name) != 0)
            added.name += "_";
        added.parent = -1;
        // Appending keeps all existing indices valid but may move the nodes, so no SrcNode
        // reference may be held across it. The new node is not entered in byName, and its null ai
        // is what Added tests.
        tree.nodes.push_back(added);
        place.root = tree.size() - 1;
    }
    tree[place.root].bone = true;
    // Stops short of the common ancestor, so a dropped file top does not become a bone when a root
    // was added in its place.
    for (int j : joints)
        for (int n = j; n >= 0 && n != place.lca; n = tree[n].parent)
            tree[n].bone = true;
    // Pre-order: a parent is decided before its children.
    for (int i = 0; i < tree.size(); ++i) {
        // One sweep also covers chains: an animated child of a node that has just become a bone
        // becomes one too.
        SrcNode& n = tree[i];
        if (n.ai != nullptr && !n.bone && n.animated && !n.prop && n.parent >= 0 &&
            tree[n.parent].bone)
            n.bone = true;
    }
    return place;
}

std::vector<int> BuildHostTree(NodeTree& tree, const SkeletonPlace& skeleton) {
    const int root = skeleton.root;
    // An added root is the last node and has no file parent, so the loops over file nodes leave it
    // out.
    const int fileNodes = tree.size() - (skeleton.Added(tree) ? 1 : 0);
    for (int i = 0; i < fileNodes; ++i) {
        SrcNode& n = tree[i];
        // Children of a dropped top become top-level. Ascending indices keep siblings in file
        // order.
        n.hostParent = (n.parent == 0 && !tree[0].emitted) ? -1 : n.parent;
        if (n.parent >= 0 && n.emitted && n.hostParent >= 0)
            tree[n.hostParent].hostChildren.push_back(i);
    }
    std::vector<int> top;
    if (tree[0].emitted)
        top.push_back(0);
    else
        for (int i = 1; i < fileNodes; ++i)
            if (tree[i].parent == 0)
                top.push_back(i);
    if (!skeleton.Added(tree))
        return top;
    std::vector<bool> holdsBone(static_cast<std::size_t>(fileNodes), false);
    // Running backwards meets children before parents, so a single sweep carries the flag up to
    // the top-level branches.
    for (int i = fileNodes - 1; i >= 0; --i) {
        if (tree[i].bone)
            holdsBone[static_cast<std::size_t>(i)] = true;
        if (holdsBone[static_cast<std::size_t>(i)] && tree[i].parent >= 0)
            holdsBone[static_cast<std::size_t>(tree[i].parent)] = true;
    }
    std::vector<int> kept;
    bool placed = false;
    // With top-level branches A, B, C, D and bones in B and D, the result is A, root, C, with B
    // and D as the root's children.
    for (int t : top) {
        if (!holdsBone[static_cast<std::size_t>(t)]) {
            kept.push_back(t);
            continue;
        }
        if (!placed) {
            kept.push_back(root);
            placed = true;
        }
        tree[t].hostParent = root;
        tree[root].hostChildren.push_back(t);
    }
    return kept;
}

void ComputeBindWorlds(NodeTree& tree) {
    // File nodes come in pre-order, so a parent is done before its children.
    for (SrcNode& n : tree.nodes) {
        if (n.ai == nullptr) {
            n.bindWorld = Mat4();
            continue;
        }
        // A bound joint restarts the chain from its skin's placement, so unbound nodes below it
        // follow the bind pose rather than the file's rest pose.
        if (n.joint && n.hasBind)
            n.bindWorld = n.bind;
        else
            n.bindWorld = (n.parent >= 0 ? tree[n.parent].bindWorld : Mat4()) * n.restLocal;
    }
}

// Climbs host parents, so it needs BuildHostTree first and can end at an added root.
int NearestBone(const NodeTree& tree, int n) {
    for (int a = n; a >= 0; a = tree[a].hostParent)
        if (tree[a].bone)
            return a;
    return -1;
}

// Keeps a reference, so the tree must outlive this object. The counts are taken once and, unlike
// byName, include an added root.
NodeIds::NodeIds(const NodeTree& tree) : tree_(tree) {
    for (const SrcNode& n : tree.nodes)
        ++nameUses_[n.name];
}

// With two nodes "Arm" and one "Arm#1", the two get "Arm#2" and "Arm#3", as "Arm#1" is a file
// name. An empty name gives "#1" onwards.
std::string NodeIds::Unique(const std::string& name) {
    std::string id = name;
    const auto uses = nameUses_.find(name);
    if (id.empty() || (uses != nameUses_.end() && uses->second > 1) || used_.count(id) != 0) {
        int k = 1;
        do {
            id = name + "#" + std::to_string(k++);
        } while (used_.count(id) != 0 || tree_.byName.count(id) != 0);
    }
    used_.insert(id);
    return id;
}

} // namespace vgfimport
