// The fast weld against the plain tree walk: same indices, same stored
// records bit for bit, on meshes in every face order, random meshes, meshes
// built to hold near-duplicates, and values that are not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testkit/CornerStreams.h"
#include "testkit/ReferenceWeld.h"
#include "vgfexp/Weld.h"

namespace {

using weldmesh::Order;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

bool SameBits(const MeshVertex& a, const MeshVertex& b) {
    return a.sourceIndex == b.sourceIndex && Bits(a.position.x) == Bits(b.position.x) &&
           Bits(a.position.y) == Bits(b.position.y) && Bits(a.position.z) == Bits(b.position.z) &&
           Bits(a.normal.x) == Bits(b.normal.x) && Bits(a.normal.y) == Bits(b.normal.y) &&
           Bits(a.normal.z) == Bits(b.normal.z) && Bits(a.u) == Bits(b.u) && Bits(a.v) == Bits(b.v);
}

struct Welded {
    std::vector<int32_t> indices;
    std::vector<MeshVertex> vertices;
    VertexWeld::Statistics stats;
};

// `treeWalkAt` >= 0 switches the fast weld to walking the tree before that
// corner.
Welded FastWeld(const std::vector<MeshVertex>& corners, long treeWalkAt = -1) {
    Welded w;
    VertexWeld weld(w.vertices, corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        if (static_cast<long>(i) == treeWalkAt)
            weld.UseTreeWalk();
        w.indices.push_back(weld.Insert(corners[i]));
    }
    w.stats = weld.Stats();
    return w;
}

Welded ReferenceWeld(const std::vector<MeshVertex>& corners) {
    Welded w;
    w.indices = reference::Weld(corners, w.vertices);
    return w;
}

// Empty when the two welds agree, else what first differs.
std::string Difference(const Welded& fast, const Welded& ref) {
    for (size_t i = 0; i < std::min(fast.indices.size(), ref.indices.size()); ++i) {
        if (fast.indices[i] != ref.indices[i])
            return "corner " + std::to_string(i) + ": index " + std::to_string(fast.indices[i]) +
                   ", the tree gives " + std::to_string(ref.indices[i]);
    }
    if (fast.vertices.size() != ref.vertices.size())
        return std::to_string(fast.vertices.size()) + " vertices, the tree gives " +
               std::to_string(ref.vertices.size());
    for (size_t i = 0; i < ref.vertices.size(); ++i) {
        if (!SameBits(fast.vertices[i], ref.vertices[i]))
            return "vertex " + std::to_string(i) + " differs";
    }
    return "";
}

void ExpectSameAsTree(const std::vector<MeshVertex>& corners, const std::string& what) {
    const Welded ref = ReferenceWeld(corners);
    const Welded fast = FastWeld(corners);
    EXPECT_EQ(Difference(fast, ref), "") << what;
    // Told the host positions, as the mesh builder tells it: each source
    // index's position is that of its first corner (a later corner of the
    // same index elsewhere ends the use of them), and indices no corner
    // uses stand at a far, unused place.
    std::vector<Vector3> host;
    for (const MeshVertex& c : corners) {
        if (c.sourceIndex < 0 || c.sourceIndex > 100000)
            continue;
        const size_t s = static_cast<size_t>(c.sourceIndex);
        if (s >= host.size())
            host.resize(s + 1, Vector3(-1e6f, 1e6f, 3.0f));
    }
    std::vector<bool> set(host.size(), false);
    for (const MeshVertex& c : corners) {
        if (c.sourceIndex < 0 || static_cast<size_t>(c.sourceIndex) >= host.size())
            continue;
        const size_t s = static_cast<size_t>(c.sourceIndex);
        if (!set[s])
            host[s] = c.position;
        set[s] = true;
    }
    Welded hosted;
    VertexWeld weld(hosted.vertices, corners.size(), host.data(), host.size());
    for (const MeshVertex& c : corners)
        hosted.indices.push_back(weld.Insert(c));
    EXPECT_EQ(Difference(hosted, ref), "") << what << ", told the host positions";
}

MeshVertex Record(int32_t source, Vector3 p, float u, float v, Vector3 n) {
    MeshVertex r;
    r.sourceIndex = source;
    r.position = p;
    r.normal = n;
    r.u = u;
    r.v = v;
    return r;
}

// Records crowded around a few centres: offsets within, at and around the
// tolerance in position and in texture coordinates, exact repeats, normals
// that differ only in the sign of a zero, distances that underflow.
std::vector<MeshVertex> NearDuplicates(uint32_t seed, int count, int centres, bool sorted) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const float offsets[] = {0.0f,        1e-30f,   1e-7f,   2e-5f,    5e-5f, 7e-5f, 9.9e-5f, 1e-4f,
                             1.00001e-4f, 1.01e-4f, 1.5e-4f, 1.99e-4f, 2e-4f, 3e-4f, 5e-4f};
    const Vector3 normals[] = {Vector3(0.0f, 1.0f, 0.0f),  Vector3(-0.0f, 1.0f, 0.0f),
                               Vector3(0.0f, 1.0f, -0.0f), Vector3(1.0f, 0.0f, 0.0f),
                               Vector3(0.6f, 0.8f, 0.0f),  Vector3(0.6f, 0.8f, 1e-8f)};
    std::vector<Vector3> centre;
    for (int c = 0; c < centres; ++c) {
        Vector3 p(static_cast<float>(static_cast<int>(pick(64)) - 32) / 32.0f,
                  static_cast<float>(static_cast<int>(pick(64)) - 32) / 32.0f,
                  static_cast<float>(static_cast<int>(pick(64)) - 32) / 32.0f);
        if (pick(5) == 0 && !centre.empty()) { // a centre right beside another
            p = centre[pick(centre.size())];
            p.x += offsets[pick(15)];
        }
        if (pick(8) == 0) { // far from the origin: coarse floats
            p.x += 1000.0f;
            p.z -= 3000.0f;
        }
        if (pick(6) == 0)
            p.y = -0.0f;
        centre.push_back(p);
    }
    std::vector<MeshVertex> out;
    for (int i = 0; i < count; ++i) {
        if (!out.empty() && pick(4) == 0) { // an exact repeat, perhaps of another source
            MeshVertex r = out[pick(out.size())];
            r.sourceIndex = static_cast<int32_t>(pick(1000));
            out.push_back(r);
            continue;
        }
        Vector3 p = centre[pick(centre.size())];
        const int moves = static_cast<int>(pick(3));
        for (int m = 0; m < moves; ++m) {
            const float o = (pick(2) != 0 ? -1.0f : 1.0f) * offsets[pick(15)];
            switch (pick(3)) {
            case 0:
                p.x += o;
                break;
            case 1:
                p.y += o;
                break;
            default:
                p.z += o;
                break;
            }
        }
        float u = static_cast<float>(pick(3)) * 0.25f, v = static_cast<float>(pick(2)) * 0.5f;
        if (pick(2) != 0)
            u += (pick(2) != 0 ? -1.0f : 1.0f) * offsets[pick(15)];
        if (pick(3) == 0)
            v += offsets[pick(15)];
        out.push_back(Record(static_cast<int32_t>(pick(1000)), p, u, v, normals[pick(6)]));
    }
    if (sorted) { // deep trees: records in position order, as a column walk gives them
        std::stable_sort(out.begin(), out.end(), [](const MeshVertex& a, const MeshVertex& b) {
            return a.position.x < b.position.x;
        });
    }
    return out;
}

// ---------------------------------------------------------------------------

// CompareMeshVertices(S, N), the rule the weld applies at every step of its
// walk: positions first (within the tolerance N takes S's position and the
// comparison goes on; beyond it x, then y, then z decide, z's "otherwise"
// being +1), then u, v the same way, then the normals exactly. Each row gives
// the result and the N the comparison leaves.
TEST(Weld, CompareMeshVerticesCases) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float t = kWeldTolerance;
    const float beyond = std::nextafter(t, 1.0f);
    const Vector3 p(1.0f, 2.0f, 3.0f), up(0.0f, 1.0f, 0.0f), o(0.0f, 0.0f, 0.0f);
    const MeshVertex s = Record(0, p, 0.5f, 0.25f, up);
    const MeshVertex origin = Record(0, o, 0.0f, 0.0f, up);
    struct Case {
        const char* what;
        MeshVertex s, n;
        int result;
        MeshVertex after; // N as the comparison leaves it
    };
    auto N = [](Vector3 q, float u, float v, Vector3 n) { return Record(1, q, u, v, n); };
    const Case cases[] = {
        // Positions beyond the tolerance: x, then y, then z; N is left alone.
        {"x less", s, N({1.5f, 2, 3}, 0.5f, 0.25f, up), -1, N({1.5f, 2, 3}, 0.5f, 0.25f, up)},
        {"x greater", s, N({0.5f, 2, 3}, 0.5f, 0.25f, up), 1, N({0.5f, 2, 3}, 0.5f, 0.25f, up)},
        {"x before y", s, N({1.5f, 1, 3}, 0.5f, 0.25f, up), -1, N({1.5f, 1, 3}, 0.5f, 0.25f, up)},
        {"y less", s, N({1, 2.5f, 3}, 0.5f, 0.25f, up), -1, N({1, 2.5f, 3}, 0.5f, 0.25f, up)},
        {"y greater", s, N({1, 1.5f, 2}, 0.5f, 0.25f, up), 1, N({1, 1.5f, 2}, 0.5f, 0.25f, up)},
        {"z less", s, N({1, 2, 3.5f}, 0.5f, 0.25f, up), -1, N({1, 2, 3.5f}, 0.5f, 0.25f, up)},
        {"z greater", s, N({1, 2, 2.5f}, 0.5f, 0.25f, up), 1, N({1, 2, 2.5f}, 0.5f, 0.25f, up)},
        {"position before u and normal", s, N({1, 2, 3.5f}, 0.0f, 0.0f, {1, 0, 0}), -1,
         N({1, 2, 3.5f}, 0.0f, 0.0f, {1, 0, 0})},
        {"just beyond the tolerance", origin, N({beyond, 0, 0}, 0, 0, up), -1,
         N({beyond, 0, 0}, 0, 0, up)},
        // Within the tolerance N takes S's position, then u, v decide.
        {"at the tolerance", origin, N({t, 0, 0}, 0, 0, up), 0, N(o, 0, 0, up)},
        {"within, aslant", s, N({1.00005f, 2.00005f, 3}, 0.5f, 0.25f, up), 0,
         N(p, 0.5f, 0.25f, up)},
        {"within, u less", s, N({1.00005f, 2, 3}, 0.75f, 0.25f, up), -1, N(p, 0.75f, 0.25f, up)},
        {"within, u greater", s, N({1.00005f, 2, 3}, 0.25f, 0.25f, up), 1, N(p, 0.25f, 0.25f, up)},
        {"u before v", s, N(p, 0.75f, 0.0f, up), -1, N(p, 0.75f, 0.0f, up)},
        {"v less", s, N(p, 0.5f, 0.5f, up), -1, N(p, 0.5f, 0.5f, up)},
        {"v greater", s, N(p, 0.5f, 0.0f, up), 1, N(p, 0.5f, 0.0f, up)},
        {"u, v just beyond", origin, N(o, beyond, 0, up), -1, N(o, beyond, 0, up)},
        // Within in u, v too: N takes S's u and v, and the normals decide
        // with no tolerance, x, then y, then z.
        {"u, v at the tolerance", origin, N(o, 0, t, up), 0, N(o, 0, 0, up)},
        {"u, v within", s, N(p, 0.50005f, 0.25005f, up), 0, N(p, 0.5f, 0.25f, up)},
        {"normal x less", s, N(p, 0.5f, 0.25f, {0.5f, 1, 0}), -1, N(p, 0.5f, 0.25f, {0.5f, 1, 0})},
        {"normal x greater", s, N(p, 0.5f, 0.25f, {-0.5f, 1, 0}), 1,
         N(p, 0.5f, 0.25f, {-0.5f, 1, 0})},
        {"normal x before y", s, N(p, 0.5f, 0.25f, {0.5f, 0, 0}), -1,
         N(p, 0.5f, 0.25f, {0.5f, 0, 0})},
        {"normal y", s, N(p, 0.5f, 0.25f, {0, 0.5f, 0}), 1, N(p, 0.5f, 0.25f, {0, 0.5f, 0})},
        {"normal z less", s, N(p, 0.5f, 0.25f, {0, 1, 1e-7f}), -1,
         N(p, 0.5f, 0.25f, {0, 1, 1e-7f})},
        {"normal z greater", s, N(p, 0.5f, 0.25f, {0, 1, -1e-7f}), 1,
         N(p, 0.5f, 0.25f, {0, 1, -1e-7f})},
        {"u equal, v beyond: before normals", s, N({1.00005f, 2, 3}, 0.5f, 0.3f, {0, 1, 1e-7f}), -1,
         N(p, 0.5f, 0.3f, {0, 1, 1e-7f})},
        // The sign of zero: positions and u, v take S's bits; normals compare
        // -0 equal to +0 and keep N's own.
        {"minus zero position", origin, N({-0.0f, -0.0f, -0.0f}, 0, 0, up), 0, N(o, 0, 0, up)},
        {"minus zero u, v", origin, N(o, -0.0f, -0.0f, up), 0, N(o, 0, 0, up)},
        {"minus zero normal", origin, N(o, 0, 0, {-0.0f, 1, -0.0f}), 0,
         N(o, 0, 0, {-0.0f, 1, -0.0f})},
        // Values that are not numbers compare neither less nor greater: a NaN
        // distance counts as near, a NaN normal component as equal.
        {"NaN position is near", s, N({nan, 7, 7}, 0.5f, 0.25f, up), 0, N(p, 0.5f, 0.25f, up)},
        {"NaN u is near", s, N(p, nan, 9, up), 0, N(p, 0.5f, 0.25f, up)},
        {"NaN normal is equal", s, N(p, 0.5f, 0.25f, {nan, 1, 0}), 0,
         N(p, 0.5f, 0.25f, {nan, 1, 0})},
        {"NaN normal, then y", s, N(p, 0.5f, 0.25f, {nan, 2, 0}), -1,
         N(p, 0.5f, 0.25f, {nan, 2, 0})},
        // Infinities: an infinite distance is beyond; equal infinities give
        // inf - inf, a NaN distance, near.
        {"infinite against finite", origin, N({inf, 0, 0}, 0, 0, up), -1, N({inf, 0, 0}, 0, 0, up)},
        {"minus infinity", origin, N({-inf, 0, 0}, 0, 0, up), 1, N({-inf, 0, 0}, 0, 0, up)},
        {"equal infinities are near", Record(0, {inf, 0, 0}, 0, 0, up), N({inf, 5, 5}, 0, 0, up), 0,
         N({inf, 0, 0}, 0, 0, up)},
    };
    // The rows at the tolerance rest on the distance coming out exactly so.
    ASSERT_EQ(Bits((Vector3(t, 0, 0) - o).Length()), Bits(t));
    ASSERT_EQ(Bits(Vector3(0 - 0.0f, 0 - t, 0.0f).Length()), Bits(t));
    ASSERT_GT((Vector3(beyond, 0, 0) - o).Length(), t);
    for (const Case& c : cases) {
        MeshVertex n = c.n;
        EXPECT_EQ(CompareMeshVertices(c.s, n), c.result) << c.what;
        EXPECT_TRUE(SameBits(n, c.after)) << c.what;
    }
}

// Told the host positions, the weld keeps the groups of positions with no
// near neighbour out of its grid. A record whose position is not its host
// vertex's (here one moved within the tolerance of another vertex, and one
// from an index beyond the host list) must still find them.
TEST(Weld, RecordsAwayFromTheirHostPositions) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const std::vector<Vector3> host = {Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f),
                                       Vector3(2.0f, 0.5f, 0.0f)};
    const std::vector<std::vector<MeshVertex>> cases = {
        {Record(0, host[0], 0, 0, up), Record(1, host[1], 0, 0, up),
         Record(2, Vector3(5e-5f, 0.0f, 0.0f), 0, 0, up), Record(1, host[1], 0, 0, up)},
        {Record(0, host[0], 0, 0, up), Record(2, host[2], 0, 0, up),
         Record(7, Vector3(2.0f, 0.50005f, 0.0f), 0, 0, up), Record(0, host[0], 0, 0, up)},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Welded ref = ReferenceWeld(cases[k]);
        Welded hosted;
        VertexWeld weld(hosted.vertices, cases[k].size(), host.data(), host.size());
        for (const MeshVertex& c : cases[k])
            hosted.indices.push_back(weld.Insert(c));
        EXPECT_EQ(Difference(hosted, ref), "") << "case " << k;
        EXPECT_EQ(ref.vertices.size(), 2u) << "case " << k; // the moved record welds
    }
}

// A position on a corner of the grid of cubes (the origin lies on one at
// every scale) with another position in each cube around it: near (within
// the tolerance, welding to it) or not, with and without a far position that
// changes the cubes' scale, in either order. A position whose reach ends in
// empty cubes needs no search; one in any cube it reaches, diagonally
// across included, must still be found.
TEST(Weld, PositionsOnTheFacesOfTheCubes) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 p(0.0f, 0.0f, 0.0f);
    struct Offset {
        const char* what;
        float step; // along each axis with a nonzero sign
        bool near;
    };
    const Offset offsets[] = {{"near", 4e-5f, true}, {"not near", 2e-4f, false}};
    for (const Offset& o : offsets) {
        for (int sx = -1; sx <= 1; ++sx) {
            for (int sy = -1; sy <= 1; ++sy) {
                for (int sz = -1; sz <= 1; ++sz) {
                    if (sx == 0 && sy == 0 && sz == 0)
                        continue;
                    const Vector3 q(o.step * static_cast<float>(sx),
                                    o.step * static_cast<float>(sy),
                                    o.step * static_cast<float>(sz));
                    for (bool far : {false, true}) {
                        for (bool pFirst : {true, false}) {
                            std::vector<MeshVertex> corners = {Record(0, p, 0, 0, up),
                                                               Record(1, q, 0, 0, up)};
                            if (!pFirst)
                                std::swap(corners[0], corners[1]);
                            if (far)
                                corners.push_back(Record(2, Vector3(1.0f, 1.0f, 1.0f), 0, 0, up));
                            const std::string what =
                                std::string(o.what) + " (" + std::to_string(sx) + ", " +
                                std::to_string(sy) + ", " + std::to_string(sz) + ")" +
                                (far ? ", a far position too" : "") +
                                (pFirst ? "" : ", the other first");
                            ExpectSameAsTree(corners, what);
                            const size_t expected = (o.near ? 1u : 2u) + (far ? 1u : 0u);
                            EXPECT_EQ(ReferenceWeld(corners).vertices.size(), expected) << what;
                        }
                    }
                }
            }
        }
    }
}

TEST(Weld, ToleranceEdgesAreStrict) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const MeshVertex stored = Record(0, Vector3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f, up);
    struct Case {
        const char* what;
        MeshVertex record;
        int32_t index;
        Vector3 position; // of the record stored for it
        float u;
    };
    const Case cases[] = {
        {"position within", Record(1, Vector3(0.00005f, 0, 0), 0, 0, up), 0, Vector3(0, 0, 0), 0},
        {"within, other u", Record(1, Vector3(0.00005f, 0, 0), 0.5f, 0, up), 1, Vector3(0, 0, 0),
         0.5f},
        {"within, below", Record(1, Vector3(-0.000095f, 0, 0), 0, 0, up), 0, Vector3(0, 0, 0), 0},
        {"within, aslant", Record(1, Vector3(-0.00007f, 0.00007f, 0), 0, 0, up), 0,
         Vector3(0, 0, 0), 0},
        {"u within", Record(1, Vector3(0, 0, 0), 0.00009f, 0, up), 0, Vector3(0, 0, 0), 0},
        {"beyond", Record(1, Vector3(0.0002f, 0, 0), 0, 0, up), 1, Vector3(0.0002f, 0, 0), 0},
        {"other normal", Record(1, Vector3(0, 0, 0), 0, 0, Vector3(1, 0, 0)), 1, Vector3(0, 0, 0),
         0},
        {"minus zero normal", Record(1, Vector3(0, 0, 0), 0, 0, Vector3(-0.0f, 1, 0)), 0,
         Vector3(0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        std::vector<MeshVertex> vertices;
        VertexWeld weld(vertices, 2);
        weld.Insert(stored);
        EXPECT_EQ(weld.Insert(c.record), c.index) << c.what;
        ASSERT_EQ(vertices.size(), static_cast<size_t>(c.index + 1)) << c.what;
        EXPECT_TRUE(vertices.back().position == c.position) << c.what;
        EXPECT_EQ(vertices.back().u, c.u) << c.what;
        ExpectSameAsTree({stored, c.record}, c.what);
    }
}

TEST(Weld, EveryFaceOrderOfAGrid) {
    for (Order order : {Order::Rows, Order::Shuffled, Order::Columns}) {
        const auto corners = weldmesh::Corners(weldmesh::MakeGrid(48, 40, order));
        ExpectSameAsTree(corners, std::string("grid ") + weldmesh::OrderName(order));
        const Welded fast = FastWeld(corners);
        EXPECT_EQ(fast.vertices.size(), 48u * 40u);
        EXPECT_FALSE(fast.stats.treeWalk);
        EXPECT_EQ(fast.stats.orderWalks, 0u); // no near-duplicates: the ordered index is not built
    }
}

TEST(Weld, LongStrip) {
    ExpectSameAsTree(weldmesh::Corners(weldmesh::MakeStrip(1500)), "strip");
}

TEST(Weld, SeamsLeftUnweldedByFloatNoise) {
    for (Order order : {Order::Rows, Order::Shuffled, Order::Columns}) {
        for (float noise : {1e-6f, 4e-5f, 9e-5f}) {
            const auto corners =
                weldmesh::Corners(weldmesh::MakeGrid(40, 36, order, 0.01f, 5, noise, 3));
            const std::string what = std::string("seams ") + weldmesh::OrderName(order) +
                                     " noise " + std::to_string(noise);
            ExpectSameAsTree(corners, what);
            const Welded fast = FastWeld(corners);
            EXPECT_FALSE(fast.stats.treeWalk) << what;
            EXPECT_GT(fast.stats.orderWalks, 0u) << what;
        }
    }
    // A spacing close to the tolerance: every vertex has neighbours within it.
    ExpectSameAsTree(weldmesh::Corners(weldmesh::MakeGrid(30, 30, Order::Columns, 0.00007f)),
                     "grid finer than the tolerance");
    // Small, dense meshes, where the weld told the host positions takes
    // smaller grid cubes: just wider than the tolerance, with seams of noise
    // within it, in both orders.
    for (Order order : {Order::Rows, Order::Columns}) {
        ExpectSameAsTree(weldmesh::Corners(weldmesh::MakeGrid(40, 40, order, 0.00015f)),
                         std::string("dense grid ") + weldmesh::OrderName(order));
        ExpectSameAsTree(
            weldmesh::Corners(weldmesh::MakeGrid(40, 40, order, 0.00025f, 4, 0.00004f, 9)),
            std::string("dense seamed grid ") + weldmesh::OrderName(order));
    }
}

TEST(Weld, RandomMeshes) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const int vertexCount = 3 + static_cast<int>(random() % 300);
        weldmesh::SourceMesh m;
        for (int i = 0; i < vertexCount; ++i) {
            auto coordinate = [&] { return static_cast<float>(random() % 16) * 0.125f; };
            m.positions.push_back(Vector3(coordinate(), coordinate(), coordinate()));
            m.normals.push_back(random() % 2 != 0 ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
            m.u.push_back(static_cast<float>(random() % 4) * 0.25f);
            m.v.push_back(static_cast<float>(random() % 2));
        }
        const int faceCount = 1 + static_cast<int>(random() % 600);
        for (int f = 0; f < faceCount; ++f) {
            m.faces.push_back(
                {static_cast<int32_t>(random() % static_cast<uint32_t>(vertexCount)),
                 static_cast<int32_t>(random() % static_cast<uint32_t>(vertexCount)),
                 static_cast<int32_t>(random() % static_cast<uint32_t>(vertexCount))});
        }
        ExpectSameAsTree(weldmesh::Corners(m), "random mesh " + std::to_string(seed));
    }
}

TEST(Weld, NearDuplicates) {
    uint64_t treeWalks = 0, orderWalks = 0;
    for (uint32_t seed = 1; seed <= 250; ++seed) {
        const int count = 20 + static_cast<int>(seed * 37 % 1500);
        const int centres = 1 + static_cast<int>(seed % 23);
        for (bool sorted : {false, true}) {
            const auto corners = NearDuplicates(seed, count, centres, sorted);
            const Welded ref = ReferenceWeld(corners);
            const Welded fast = FastWeld(corners);
            ASSERT_EQ(Difference(fast, ref), "") << "seed " << seed << (sorted ? " sorted" : "");
            treeWalks += fast.stats.treeWalk ? 1 : 0;
            orderWalks += fast.stats.orderWalks;
        }
    }
    EXPECT_GT(orderWalks, 0u);
    // Not needed for the result (the weld would walk the tree itself), but
    // the shortcut's check has never been seen to fail.
    EXPECT_EQ(treeWalks, 0u);
}

// Skin entries for host vertices 0 to 999: a few distinct ones, some equal
// but for the sign of a zero weight, so that many records meet with the same
// position, texture coordinates and normal but other bones.
std::vector<SkinWeights> FewSkins(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<SkinWeights> kinds(5);
    kinds[1].boneIndices[0] = 3;
    kinds[1].weights[0] = 1.0f;
    kinds[2].boneIndices[0] = 3;
    kinds[2].boneIndices[1] = 4;
    kinds[2].weights[0] = 0.5f;
    kinds[2].weights[1] = 0.5f;
    kinds[3] = kinds[2];
    kinds[3].weights[0] = 0.75f;
    kinds[3].weights[1] = 0.25f;
    kinds[4] = kinds[1];
    kinds[4].weights[2] = -0.0f; // equal to kinds[1]
    std::vector<SkinWeights> table(1000);
    for (SkinWeights& e : table)
        e = kinds[random() % kinds.size()];
    return table;
}

// The last stage of the comparison, the skin entries of the two host
// vertices: bone indices in slot order, then weights; without a table it is
// skipped.
TEST(Weld, SkinEntriesDecideLast) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    std::vector<SkinWeights> skin(3);
    skin[0].boneIndices[0] = 1;
    skin[0].weights[0] = 1.0f;
    skin[1].boneIndices[0] = 2;
    skin[1].weights[0] = 1.0f;
    skin[2] = skin[0];
    skin[2].weights[0] = 0.5f;
    const MeshVertex s = Record(0, Vector3(1, 2, 3), 0.5f, 0.5f, up);
    struct Case {
        int32_t source;
        int withTable, without;
    } cases[] = {{0, 0, 0}, {1, -1, 0}, {2, 1, 0}, {-1, -1, 0}, {7, -1, 0}};
    for (const Case& c : cases) {
        MeshVertex n = Record(c.source, Vector3(1, 2, 3.00005f), 0.5f, 0.5f, up);
        EXPECT_EQ(CompareMeshVertices(s, n, skin.data(), skin.size()), c.withTable) << c.source;
        EXPECT_EQ(n.position.z, 3.0f); // the earlier stages ran as before
        MeshVertex m = Record(c.source, Vector3(1, 2, 3), 0.5f, 0.5f, up);
        EXPECT_EQ(CompareMeshVertices(s, m), c.without) << c.source;
    }
}

// With skin tables, every fast path gives the tree's indices and records.
TEST(Weld, NearDuplicatesWithSkins) {
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        const int count = 20 + static_cast<int>(seed * 37 % 1500);
        const int centres = 1 + static_cast<int>(seed % 23);
        const std::vector<SkinWeights> skin = FewSkins(seed);
        const reference::SkinTable table{skin.data(), skin.size()};
        for (bool sorted : {false, true}) {
            const auto corners = NearDuplicates(seed, count, centres, sorted);
            Welded ref;
            ref.indices = reference::Weld(corners, ref.vertices, table);
            Welded fast;
            VertexWeld weld(fast.vertices, corners.size(), nullptr, 0, skin.data(), skin.size());
            for (const MeshVertex& c : corners)
                fast.indices.push_back(weld.Insert(c));
            ASSERT_EQ(Difference(fast, ref), "") << "seed " << seed << (sorted ? " sorted" : "");
            // Told host positions (each index at its first corner's), and
            // walking the tree from halfway on.
            std::vector<Vector3> host(1000, Vector3(-1e6f, 1e6f, 3.0f));
            std::vector<bool> set(host.size(), false);
            for (const MeshVertex& c : corners) {
                if (!set[static_cast<size_t>(c.sourceIndex)])
                    host[static_cast<size_t>(c.sourceIndex)] = c.position;
                set[static_cast<size_t>(c.sourceIndex)] = true;
            }
            Welded hosted;
            VertexWeld hostWeld(hosted.vertices, corners.size(), host.data(), host.size(),
                                skin.data(), skin.size());
            for (size_t i = 0; i < corners.size(); ++i) {
                if (i == corners.size() / 2 && seed % 3 == 0)
                    hostWeld.UseTreeWalk();
                hosted.indices.push_back(hostWeld.Insert(corners[i]));
            }
            ASSERT_EQ(Difference(hosted, ref), "")
                << "seed " << seed << (sorted ? " sorted" : "") << ", told the host positions";
        }
    }
}

// A weight that is not finite (a NaN equals every weight) leaves the
// ranking to the tree's own walk, which gives the rule's answer.
TEST(Weld, SkinWeightsThatAreNotFinite) {
    std::vector<SkinWeights> skin = FewSkins(9);
    skin[17].weights[1] = std::numeric_limits<float>::quiet_NaN();
    const reference::SkinTable table{skin.data(), skin.size()};
    const auto corners = NearDuplicates(9, 800, 5, false);
    Welded ref;
    ref.indices = reference::Weld(corners, ref.vertices, table);
    Welded fast;
    VertexWeld weld(fast.vertices, corners.size(), nullptr, 0, skin.data(), skin.size());
    for (const MeshVertex& c : corners)
        fast.indices.push_back(weld.Insert(c));
    EXPECT_TRUE(weld.Stats().treeWalk);
    EXPECT_EQ(Difference(fast, ref), "");
}

TEST(Weld, DuplicatePositionsWithOtherNormalsAndTextureCoordinates) {
    // Many records on a few exact positions: the walk stays within one group.
    std::vector<MeshVertex> corners;
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i) {
        const float p = static_cast<float>(random() % 7);
        const Vector3 n(static_cast<float>(random() % 5) * 0.2f, 1.0f, 0.0f);
        corners.push_back(Record(i, Vector3(p, -p, 0.5f), static_cast<float>(random() % 9) * 0.1f,
                                 static_cast<float>(random() % 3) * 0.00004f, n));
    }
    ExpectSameAsTree(corners, "crowded positions");
    std::sort(corners.begin(), corners.end(),
              [](const MeshVertex& a, const MeshVertex& b) { return a.u < b.u; });
    ExpectSameAsTree(corners, "crowded positions by u");
}

TEST(Weld, ValuesThatAreNotFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto base = NearDuplicates(9, 600, 5, false);
    const float bad[] = {inf, -inf, nan};
    for (int field = 0; field < 8; ++field) {
        for (float value : bad) {
            std::vector<MeshVertex> corners = base;
            for (size_t at : {size_t(150), size_t(151), size_t(400)}) {
                MeshVertex& r = corners[at];
                float* f[8] = {&r.position.x, &r.position.y, &r.position.z, &r.u,
                               &r.v,          &r.normal.x,   &r.normal.y,   &r.normal.z};
                *f[field] = value;
            }
            const Welded ref = ReferenceWeld(corners);
            const Welded fast = FastWeld(corners);
            EXPECT_EQ(Difference(fast, ref), "") << "field " << field << " value " << value;
            EXPECT_TRUE(fast.stats.treeWalk);
        }
    }
    // On a clean grid, told the host positions, the bad value lands on the
    // first record of a host vertex whose position nothing else is near.
    const auto grid = weldmesh::MakeGrid(12, 9, Order::Rows);
    const auto clean = weldmesh::Corners(grid);
    size_t firstOfItsVertex = 40;
    while (std::any_of(
        clean.begin(), clean.begin() + static_cast<long>(firstOfItsVertex),
        [&](const MeshVertex& c) { return c.sourceIndex == clean[firstOfItsVertex].sourceIndex; }))
        ++firstOfItsVertex;
    for (int field = 0; field < 8; ++field) {
        for (float value : bad) {
            std::vector<MeshVertex> corners = clean;
            MeshVertex& r = corners[firstOfItsVertex];
            float* f[8] = {&r.position.x, &r.position.y, &r.position.z, &r.u,
                           &r.v,          &r.normal.x,   &r.normal.y,   &r.normal.z};
            *f[field] = value;
            const std::string what =
                "clean grid, field " + std::to_string(field) + " value " + std::to_string(value);
            ExpectSameAsTree(corners, what);
            std::vector<MeshVertex> stored;
            VertexWeld weld(stored, corners.size(), grid.positions.data(), grid.positions.size());
            for (const MeshVertex& c : corners)
                weld.Insert(c);
            EXPECT_TRUE(weld.Stats().treeWalk) << what;
        }
    }
}

TEST(Weld, TreeRebuiltFromStoredRecords) {
    const auto grid =
        weldmesh::Corners(weldmesh::MakeGrid(30, 20, Order::Columns, 0.01f, 4, 3e-5f));
    const auto near = NearDuplicates(21, 2000, 9, false);
    for (long at : {0L, 1L, 7L, 500L, 1700L}) {
        EXPECT_EQ(Difference(FastWeld(grid, at), ReferenceWeld(grid)), "") << "grid from " << at;
        EXPECT_EQ(Difference(FastWeld(near, at), ReferenceWeld(near)), "") << "near from " << at;
    }
}

TEST(Weld, RepeatsAreAnsweredWithoutAWalk) {
    const auto corners = weldmesh::Corners(weldmesh::MakeGrid(20, 20, Order::Rows));
    const Welded fast = FastWeld(corners);
    EXPECT_EQ(fast.stats.inserts, corners.size());
    EXPECT_EQ(fast.stats.repeats, corners.size() - 400u);
    EXPECT_EQ(fast.stats.appended, 400u);
    EXPECT_EQ(fast.stats.visits, 0u);
}

TEST(Weld, EmptyAndSingle) {
    ExpectSameAsTree({}, "empty");
    ExpectSameAsTree({Record(3, Vector3(1, 2, 3), 0, 0, Vector3(0, 1, 0))}, "single");
}

} // namespace
