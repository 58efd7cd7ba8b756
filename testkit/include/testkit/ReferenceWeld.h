// The weld as a plain binary search tree walk, written out step by step with
// no shortcut: the reference the fast weld is checked against (tests) and
// timed against (benchmarks). Each insertion walks from the root; the tree
// is never rebalanced, so its depth follows the order the records arrive in.
#pragma once

#include <cstdint>
#include <vector>

#include "vgfexp/Weld.h"

namespace reference {

constexpr float kTolerance = 0.0001f;

// The skin entries of the host vertices, indexed by sourceIndex (none: no
// skeleton, the stage is skipped); an index outside counts as empty.
struct SkinTable {
    const SkinWeights* entries = nullptr;
    size_t count = 0;
    const SkinWeights& Of(int32_t source) const {
        static const SkinWeights empty{};
        return source >= 0 && static_cast<size_t>(source) < count
                   ? entries[static_cast<size_t>(source)]
                   : empty;
    }
};

// Orders stored record s against new record n; may overwrite n's position and
// texture coordinates with s's.
inline int Compare(const MeshVertex& s, MeshVertex& n, const SkinTable& skin = {}) {
    const float d = (s.position - n.position).Length();
    if (d > kTolerance) {
        if (s.position.x < n.position.x)
            return -1;
        if (s.position.x > n.position.x)
            return 1;
        if (s.position.y < n.position.y)
            return -1;
        if (s.position.y > n.position.y)
            return 1;
        if (s.position.z < n.position.z)
            return -1;
        return 1;
    }
    n.position = s.position;
    const float duv = Vector3(s.u - n.u, s.v - n.v, 0.0f).Length();
    if (duv > kTolerance) {
        if (s.u < n.u)
            return -1;
        if (s.u > n.u)
            return 1;
        if (s.v < n.v)
            return -1;
        return 1;
    }
    n.u = s.u;
    n.v = s.v;
    if (s.normal.x < n.normal.x)
        return -1;
    if (s.normal.x > n.normal.x)
        return 1;
    if (s.normal.y < n.normal.y)
        return -1;
    if (s.normal.y > n.normal.y)
        return 1;
    if (s.normal.z < n.normal.z)
        return -1;
    if (s.normal.z > n.normal.z)
        return 1;
    if (skin.entries == nullptr)
        return 0;
    const SkinWeights& a = skin.Of(s.sourceIndex);
    const SkinWeights& b = skin.Of(n.sourceIndex);
    for (int k = 0; k < 4; ++k) {
        if (a.boneIndices[k] < b.boneIndices[k])
            return -1;
        if (a.boneIndices[k] > b.boneIndices[k])
            return 1;
    }
    for (int k = 0; k < 4; ++k) {
        if (a.weights[k] < b.weights[k])
            return -1;
        if (a.weights[k] > b.weights[k])
            return 1;
    }
    return 0;
}

class WeldTree {
public:
    // Reserves room for `maxRecords` appends so stored records never move.
    WeldTree(std::vector<MeshVertex>& vertices, size_t maxRecords, SkinTable skin = {})
        : vertices_(vertices), skin_(skin) {
        vertices_.reserve(vertices_.size() + maxRecords);
        nodes_.reserve(maxRecords);
    }

    int32_t Insert(const MeshVertex& record) {
        MeshVertex n = record;
        if (nodes_.empty())
            return Append(n, nullptr);
        Node* at = &nodes_[0];
        for (;;) {
            ++comparisons_;
            const int result = Compare(*at->stored, n, skin_);
            if (result == 0)
                return at->index;
            int32_t& child = result < 0 ? at->left : at->right;
            if (child < 0)
                return Append(n, &child);
            at = &nodes_[static_cast<size_t>(child)];
        }
    }

    // Number of comparisons made so far (the length of all walks).
    uint64_t Comparisons() const { return comparisons_; }

private:
    struct Node {
        int32_t index;
        const MeshVertex* stored;
        int32_t left = -1;
        int32_t right = -1;
    };

    int32_t Append(const MeshVertex& n, int32_t* link) {
        vertices_.push_back(n);
        const int32_t index = static_cast<int32_t>(vertices_.size() - 1);
        if (link != nullptr)
            *link = static_cast<int32_t>(nodes_.size()); // before push_back may move nodes_
        nodes_.push_back(Node{index, &vertices_.back()});
        return index;
    }

    std::vector<MeshVertex>& vertices_;
    SkinTable skin_;
    std::vector<Node> nodes_; // nodes_[0] is the root
    uint64_t comparisons_ = 0;
};

// Welds a corner stream with the reference tree: the index of every corner.
inline std::vector<int32_t> Weld(const std::vector<MeshVertex>& corners,
                                 std::vector<MeshVertex>& vertices, SkinTable skin = {}) {
    WeldTree tree(vertices, corners.size(), skin);
    std::vector<int32_t> indices;
    indices.reserve(corners.size());
    for (const MeshVertex& c : corners)
        indices.push_back(tree.Insert(c));
    return indices;
}

} // namespace reference
