/*
 * Finds which triangles shade smoothly into each other from their corner normals, and gives each
 * triangle one of 32 smoothing group bits. Faces whose normals agree at both ends of a shared edge
 * are joined into regions. Regions that share a vertex are then given different bits where
 * possible, those with the most neighbours first. A region left without a free bit takes the one
 * that conflicts least, and its first face is reported in overflowFaces. Vertex indices must be
 * below vertexCount, and normals must have unit length.
 */
#include "import/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace vgfimport {

namespace {

// Sets of faces as parent links; a face that is its own parent represents its set, and is the
// lowest face index in it.
class UnionFind {
public:
    explicit UnionFind(std::size_t n) : parent_(n) {
        std::iota(parent_.begin(), parent_.end(), 0u);
    }
    std::uint32_t Find(std::uint32_t a) {
        while (parent_[a] != a) {
            // Each step links a node to its grandparent, which shortens the path for later calls
            // without a second pass.
            parent_[a] = parent_[parent_[a]];
            a = parent_[a];
        }
        return a;
    }
    void Join(std::uint32_t a, std::uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a == b)
            return;
        // The smaller face index stays the representative.
        if (b < a)
            std::swap(a, b);
        parent_[b] = a;
    }

private:
    std::vector<std::uint32_t> parent_;
};

// The corner of face f at host vertex v, or -1.
int CornerAt(const std::array<std::uint32_t, 3>& face, std::uint32_t v) {
    for (int c = 0; c < 3; ++c)
        if (face[static_cast<std::size_t>(c)] == v)
            return c;
    return -1;
}

} // namespace

SmoothingResult AssignSmoothingGroups(const std::vector<std::array<std::uint32_t, 3>>& faces,
                                      const std::vector<std::array<Vec3d, 3>>& normals,
                                      std::size_t vertexCount, double toleranceDegrees) {
    const std::size_t faceCount = faces.size();
    // Angles are compared by cosine, which falls as the angle grows: a tolerance of 60 degrees
    // gives 0.5, and a dot product of 0.5 or more agrees.
    const double minCos = std::cos(toleranceDegrees * 3.14159265358979323846 / 180.0);
    auto agree = [&](std::uint32_t f, std::uint32_t g, std::uint32_t v) {
        const int cf = CornerAt(faces[f], v);
        const int cg = CornerAt(faces[g], v);
        if (cf < 0 || cg < 0)
            return false;
        return Dot(normals[f][static_cast<std::size_t>(cf)],
                   normals[g][static_cast<std::size_t>(cg)]) >= minCos;
    };

    // Edges: (lower vertex, higher vertex, face), sorted so that the faces
    // of one edge are neighbours in the list.
    struct EdgeUse {
        std::uint32_t a, b, face;
        bool operator<(const EdgeUse& o) const {
            return a != o.a ? a < o.a : b != o.b ? b < o.b : face < o.face;
        }
    };
    // A counting sort by the lower vertex, then each vertex's few edges by
    // (higher vertex, face): a comparison sort of them all degenerates on
    // the orders meshes come in.
    auto edgeAt = [&](std::uint32_t f, int c, std::uint32_t& a, std::uint32_t& b) {
        // The lower vertex goes first, so two faces that run along an edge in opposite directions
        // give the same pair. Face (7, 3, 9) gives (3, 7), (3, 9) and (7, 9). An edge from a
        // vertex to itself is refused.
        a = faces[f][static_cast<std::size_t>(c)];
        b = faces[f][static_cast<std::size_t>((c + 1) % 3)];
        if (b < a)
            std::swap(a, b);
        return a != b;
    };
    // Counts go one slot up, so that the running sum makes start[v] the first position of v's
    // edges and start[v + 1] their end. Counts of 2, 1 and 0 are held as 0, 2, 1, 0 and become 0,
    // 2, 3, 3.
    std::vector<std::uint32_t> start(vertexCount + 1, 0);
    for (std::uint32_t f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c) {
            std::uint32_t a, b;
            if (edgeAt(f, c, a, b))
                ++start[a + 1];
        }
    for (std::size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    std::vector<EdgeUse> edges(start[vertexCount]);
    {
        // A copy to advance while filling, as `start` is still needed for the sorts below.
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::uint32_t f = 0; f < faceCount; ++f)
            for (int c = 0; c < 3; ++c) {
                std::uint32_t a, b;
                if (edgeAt(f, c, a, b))
                    edges[next[a]++] = {a, b, f};
            }
    }
    for (std::size_t v = 0; v < vertexCount; ++v)
        std::sort(edges.begin() + start[v], edges.begin() + start[v + 1]);

    UnionFind regions(faceCount);
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i;
        while (j < edges.size() && edges[j].a == edges[i].a && edges[j].b == edges[i].b)
            ++j;
        // Every pair is tried, since more than two faces may share an edge. Joining is transitive:
        // two faces of a region need not agree directly if others link them.
        for (std::size_t p = i; p < j; ++p)
            for (std::size_t q = p + 1; q < j; ++q) {
                const std::uint32_t f = edges[p].face, g = edges[q].face;
                // A face can list one edge twice, as (1, 2, 1) does, hence f != g. Agreement at
                // one end alone does not join.
                if (f != g && agree(f, g, edges[i].a) && agree(f, g, edges[i].b))
                    regions.Join(f, g);
            }
        i = j;
    }

    SmoothingResult result;
    result.region.assign(faceCount, 0);
    std::vector<std::uint32_t> regionOfRoot(faceCount, UINT32_MAX);
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::uint32_t root = regions.Find(f);
        // Regions are numbered from 0 in the order of their lowest face.
        if (regionOfRoot[root] == UINT32_MAX)
            regionOfRoot[root] = static_cast<std::uint32_t>(result.regionCount++);
        result.region[f] = regionOfRoot[root];
    }
    const std::size_t regionCount = result.regionCount;

    // Regions at each vertex, then neighbour pairs with the number of
    // vertices they share.
    // The regions at each vertex: its corners' regions grouped by vertex (a
    // counting sort), each vertex's few made distinct.
    std::vector<std::uint32_t> corner(vertexCount + 1, 0);
    for (std::uint32_t f = 0; f < faceCount; ++f)
        for (std::uint32_t v : faces[f])
            ++corner[v + 1];
    for (std::size_t v = 0; v < vertexCount; ++v)
        corner[v + 1] += corner[v];
    std::vector<std::uint32_t> regionsAt(corner[vertexCount]);
    {
        std::vector<std::uint32_t> next(corner.begin(), corner.end() - 1);
        for (std::uint32_t f = 0; f < faceCount; ++f)
            for (std::uint32_t v : faces[f])
                regionsAt[next[v]++] = result.region[f];
    }
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> neighbours(regionCount);
    {
        // (region, neighbour) as one number each, so that sorting them
        // orders by region, then neighbour.
        std::vector<std::uint64_t> pairs;
        for (std::size_t v = 0; v < vertexCount; ++v) {
            const auto first = regionsAt.begin() + corner[v];
            auto last = regionsAt.begin() + corner[v + 1];
            std::sort(first, last);
            // Without this, a region with several faces at the vertex would count that vertex more
            // than once.
            last = std::unique(first, last);
            for (auto p = first; p != last; ++p)
                for (auto q = first; q != last; ++q)
                    if (p != q)
                        pairs.push_back(static_cast<std::uint64_t>(*p) << 32 | *q);
        }
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t i = 0; i < pairs.size();) {
            std::size_t j = i;
            while (j < pairs.size() && pairs[j] == pairs[i])
                ++j;
            neighbours[static_cast<std::size_t>(pairs[i] >> 32)].emplace_back(
                static_cast<std::uint32_t>(pairs[i] & 0xffffffffu),
                static_cast<std::uint32_t>(j - i));
            i = j;
        }
    }

    std::vector<std::uint32_t> order(regionCount);
    std::iota(order.begin(), order.end(), 0u);
    // Regions with many neighbours are the hardest to place, so they choose first. The stable sort
    // settles ties by region number, which keeps the result repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return neighbours[a].size() > neighbours[b].size();
    });
    std::vector<int> bit(regionCount, -1);
    std::vector<std::uint32_t> firstFace(regionCount, UINT32_MAX);
    for (std::uint32_t f = 0; f < faceCount; ++f)
        firstFace[result.region[f]] = std::min(firstFace[result.region[f]], f);
    for (std::uint32_t r : order) {
        std::array<std::uint64_t, 32> shared{};
        std::uint32_t used = 0;
        // Neighbours still at -1 have no bit yet and are skipped; they will avoid this region's
        // bit when their turn comes.
        for (const auto& [other, count] : neighbours[r])
            if (bit[other] >= 0) {
                used |= 1u << bit[other];
                shared[static_cast<std::size_t>(bit[other])] += count;
            }
        int chosen = -1;
        for (int b = 0; b < 32 && chosen < 0; ++b)
            if ((used & (1u << b)) == 0)
                chosen = b;
        // All 32 bits are in use around this region. It takes the bit whose holders share the
        // fewest vertices with it, the lowest bit on a tie.
        if (chosen < 0) {
            chosen = 0;
            for (int b = 1; b < 32; ++b)
                if (shared[static_cast<std::size_t>(b)] < shared[static_cast<std::size_t>(chosen)])
                    chosen = b;
            result.overflowFaces.push_back(firstFace[r]);
        }
        bit[r] = chosen;
    }
    // Regions were visited by neighbour count, so their faces need sorting here.
    std::sort(result.overflowFaces.begin(), result.overflowFaces.end());
    result.groups.resize(faceCount);
    for (std::uint32_t f = 0; f < faceCount; ++f)
        result.groups[f] = 1u << bit[result.region[f]];
    return result;
}

} // namespace vgfimport
