// Welding face corners into unique vertices.
//
// WHAT IS COMPUTED
//
// The weld tree is an unbalanced binary search tree. Each
// new record N walks from the root; at each node it is compared with the
// stored record S by CompareMeshVertices(S, N), which may overwrite N's
// position (and texture coordinates) with S's; 0 returns S's index, -1 goes
// left, +1 right, and where the child is missing N is appended, with the
// values it holds by then, and gets the next index. The tree is never
// rebalanced: a grid's corners taken column by column, or a long strip in
// order, make it a list, and welding becomes quadratic. VertexWeld hands out
// exactly the indices of that walk and appends exactly the same values, bit
// for bit, without walking the tree. Why that is so:
//
// 1. Repeats. A walk depends only on N's compared values (position, normal,
//    u, v, and with a skin table the entry of its host vertex, which
//    sourceIndex names) and on the stored records it meets,
//    which are the ancestors of where it ends. Ancestors never change: the
//    tree only grows at its leaves. So a record whose compared values are bit
//    for bit those of an earlier record retraces the earlier walk and ends at
//    the same stored record: the one the earlier record matched, or the one
//    it appended, which stands where that walk fell off and holds the very
//    values that walk left in N, so the comparison there returns 0. Most
//    corners are repeats of the last record of the same host vertex, or of
//    some earlier record (a hash table). Skipping the look-up is always
//    allowed: the walk below gives the same answer.
//
// 2. Keys. A record's key is its eight floats (position x, y, z, u, v,
//    normal x, y, z) in lexicographic order under float comparison (so -0 and
//    +0 are equal), followed, with a skin table, by the rank of its host
//    vertex's entry among the table's distinct entries (RankSkins), so that
//    ranks order as the comparison's last stage orders the entries; write <.
//    "Near" means the comparison's distance d = Length(S.position -
//    N.position), computed as it computes it, is not greater than the
//    tolerance. Every comparison compares keys, S against N
//    as it stands after the overwrites:
//    - d > tolerance: the positions differ in some component (equal
//      components give differences of +-0 and d = 0), so the x, y, z tests,
//      whose last case "anything else gives +1" then means S.z > N.z, order
//      S and N as their keys do; N is unchanged.
//    - d not greater: N takes S's position; then u, v are compared in the
//      same way (a distance above the tolerance again implies they differ),
//      or else N takes S's u and v and the normals decide exactly, and
//      after them the skin entries (exactly, as their ranks do).
//    With finite values -1 means key(S) < key(N), +1 key(S) > key(N), 0 equal
//    keys. (Not-a-number values break this, and infinities make d
//    not-a-number, so "near", for records far apart: see 7.)
//
// 3. The tree is a search tree of distinct keys (by induction with 5): left
//    holds the greater keys, right the smaller, and every node is older (has
//    a smaller index) than its descendants. Such a tree is fixed by its keys
//    and ages: it is the Cartesian tree ("treap") with the age as priority.
//    For a stored x let J(x) be the open interval between the greatest key
//    below key(x) and the least key above it among records older than x;
//    x's subtree holds exactly the keys in J(x). A walk with a fixed key k
//    passes x exactly when k lies in J(x), that is, when no record older
//    than x has its key between key(x) (excluded) and k (included); the nodes
//    of a walk come in order of age.
//
// 4. Two facts about the tree.
//    (a) No record in the subtree of x has a position near x's position but
//        different from it. Take the oldest such y. Its walk passed x. If y
//        was near x there, it took x's position, and its final position came
//        from a node met later: one in x's subtree, older than y, with y's
//        final position - an older such y. If it was not near x, its
//        position then is not its final one (that one is near x), so again
//        it took its final position from an older node in x's subtree.
//    (b) Likewise no record in the subtree of x with x's position has u, v
//        near x's but different (the same argument, using (a) for the
//        positions on the way).
//    So once a walk has been near some x, N has x's position, the rest of the
//    walk lies in x's subtree, and by (a) every near record there has that
//    very position: the walk goes on among the records of one position, a
//    "group". And when stored records share N's starting position, the oldest
//    of them lies on N's path (keys between two keys of one position have
//    that position, and none is older), so by (a) no near record of another
//    position comes before it: the whole walk stays in that group.
//
// 5. The walk, step by step. Records not near N only steer the walk (by 2,
//    as keys do) and leave N alone. So with k N's current key and x the last
//    record compared with (none at first), the next record compared with
//    that matters is the oldest near record younger than x whose J holds k.
//    Compare with it (N may change to k'): 0 ends the walk; otherwise it goes
//    on in that record's subtree on the side of k', which is the part below
//    it of the path of k' - provided k' is still in that record's J. By (a)
//    and (b) it is (a bound of J with the record's position is an ancestor
//    the walk was near, so N already took its u, v where they were near);
//    the weld checks it all the same after every comparison, and would
//    rebuild the tree and walk it itself from then on should it ever fail.
//    When no near record is left, the walk falls off at the gap of k among
//    the stored keys and N is appended there: k lies strictly between its
//    neighbours, which keeps 3 true.
//    Within a group the test "no older record between key(x) and k" looks at
//    the group's records only, since keys between two keys of one position
//    have that position. Only the first step from a position that no stored
//    record has, with stored records of other positions near it, needs all
//    stored keys: an ordered index (the keys in order, in blocks of a few
//    dozen that know their oldest record) answers "is any record older than
//    x between these keys" by a binary search and a short scan: the keys
//    between two near positions are few. It is built the first time it is
//    needed. Groups of more than kGroupWalkLimit records use it as well.
//
// 6. Finding near records. Groups sit in a grid of cubes of side 1/128 (for
//    a small, dense mesh whose host positions are known, a smaller power of
//    two, down to 1/4096; c * 128 stands for c times that scale below). A
//    near record differs from p by less than m = 1.001e-4 in each coordinate
//    (d is within a few roundings of the true distance), and the cube
//    coordinates, floor((c -+ m) * 128) in double, are monotonic in c, so the
//    cubes meeting [p - m, p + m] (at most two per axis) hold every near
//    group; d is then computed exactly as the comparison does. Where p lies
//    farther than m from both faces of its cube along an axis, that axis
//    has just p's own cube, with no rounding to argue: c * 128 is exact in
//    double, and so is its distance from the cube's integer bound.
//
// 7. Values that are not finite. A record with an infinity or a
//    not-a-number switches the weld to walking the tree itself: the
//    plain tree walk. The tree is rebuilt from the stored keys as the
//    Cartesian tree by age (3), in O(n log n), and grows by plain walks.
//
// 8. Host positions. The mesh builder's records take their positions from
//    the host vertices, and a walk only ever gives N the position of a
//    stored record, so every stored position is a host position. A host
//    position with no other host position near it ("isolated") therefore
//    has no stored position near it but its own, at any time: NearGroups
//    would find at most the group of that very position (positions equal
//    as floats, -0 and +0 alike, share a group, and are equally near to
//    everything). Nearness is symmetric (the difference of two floats is
//    the other difference negated, exactly), so no other position is ever
//    near an isolated one either: the groups of isolated positions can stay
//    out of the grid. Which positions are isolated is found once, before
//    the first record, from all host positions (more positions can only
//    make fewer isolated: the test errs on the safe side, and so do crowded
//    cubes, whose positions simply count as not isolated). A record whose
//    position is not its host vertex's breaks the premise: from then on
//    every group is put into the grid and every record is searched there.
//
// Cost: a look-up per corner; for each new record a few grid cubes and the
// near records found; one ordered query per near record where positions
// differ. Independent of the order of the corners: about O(n) for a clean
// mesh, O(n log n) with near-duplicates.
#include "vgfexp/Weld.h"

#include "vgfexp/LaneClones.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Grid cubes: side 1/128 by default, a power of two so scaling by it is
// exact. Told the host positions, the weld takes smaller cubes for a small,
// dense mesh (down to 1/4096, still wider than twice the reach, so a near
// search meets at most two cubes per axis), keeping a few positions a cube.
constexpr double kCellsPerUnit = 128.0;
constexpr double kMaxCellsPerUnit = 4096.0;
// More than any coordinate difference of two near positions.
constexpr double kNearReach = 1.001e-4;
// Cube coordinates are clamped here (8 million units out at 128 cubes a
// unit, 262,144 at 4096); the clamp
// keeps the order, so positions beyond it only share border cubes.
constexpr double kCellLimit = 1073741824.0;
// Groups with more records than this use the ordered index: the test within
// a group costs the square of its size.
constexpr int32_t kGroupWalkLimit = 32;
// Half the largest block of the ordered index.
constexpr size_t kOrderBlock = 64;
// Host vertex indices up to this have a slot for the record last seen there.
constexpr int32_t kSourceCacheLimit = 1 << 24;
// Marks a host vertex's slot that names a stored record rather than a Seen.
constexpr uint32_t kStoredAsOffered = 0x80000000u;

// The eight compared floats of 2: -1, 0 or +1 for a < b, equal, a > b.
int FloatKeyCompare(const MeshVertex& a, const MeshVertex& b) {
    const float ka[8] = {a.position.x, a.position.y, a.position.z, a.u,
                         a.v,          a.normal.x,   a.normal.y,   a.normal.z};
    const float kb[8] = {b.position.x, b.position.y, b.position.z, b.u,
                         b.v,          b.normal.x,   b.normal.y,   b.normal.z};
    for (int i = 0; i < 8; ++i) {
        if (ka[i] < kb[i])
            return -1;
        if (ka[i] > kb[i])
            return 1;
    }
    return 0;
}

const SkinWeights kEmptySkin{};

// Stage 4 of the comparison: S's entry against N's, bone indices then weights.
int CompareSkins(const SkinWeights& s, const SkinWeights& n) {
    for (size_t k = 0; k < vgflimits::kMaxInfluences; ++k) {
        if (s.boneIndices[k] != n.boneIndices[k])
            return s.boneIndices[k] < n.boneIndices[k] ? -1 : 1;
    }
    for (size_t k = 0; k < vgflimits::kMaxInfluences; ++k) {
        if (s.weights[k] < n.weights[k])
            return -1;
        if (s.weights[k] > n.weights[k])
            return 1;
    }
    return 0;
}

const SkinWeights& SkinOf(const SkinWeights* skin, size_t count, int32_t sourceIndex) {
    return sourceIndex >= 0 && static_cast<size_t>(sourceIndex) < count
               ? skin[static_cast<size_t>(sourceIndex)]
               : kEmptySkin;
}

bool IsFiniteSkin(const SkinWeights& e) {
    for (float w : e.weights) {
        if (!std::isfinite(w))
            return false;
    }
    return true;
}

// A float as a word that orders as the float does, -0 and +0 alike.
uint64_t OrderWord(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (bits == 0x80000000u)
        bits = 0;
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

int CompareOrderKeys(const uint64_t* a, const uint64_t* b) {
    for (int i = 0; i < 5; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

bool IsFiniteRecord(const MeshVertex& r) {
    return std::isfinite(r.position.x) && std::isfinite(r.position.y) &&
           std::isfinite(r.position.z) && std::isfinite(r.u) && std::isfinite(r.v) &&
           std::isfinite(r.normal.x) && std::isfinite(r.normal.y) && std::isfinite(r.normal.z);
}

// Near as the comparison decides it: the same float operations.
bool IsNear(const Vector3& s, const Vector3& n) {
    return !((s - n).Length() > kWeldTolerance);
}

uint64_t Mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

uint32_t HashWords(const uint32_t* w, int count) {
    uint64_t h = 0x243f6a8885a308d3ull;
    for (int i = 0; i < count; i += 2) {
        const uint64_t pair = w[i] | (i + 1 < count ? static_cast<uint64_t>(w[i + 1]) << 32 : 0);
        h = (h ^ pair) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
    }
    return static_cast<uint32_t>(Mix64(h) >> 32);
}

// floor(c * cellsPerUnit), clamped; monotonic in c. cellsPerUnit is a power
// of two, so the product is exact.
int32_t CellCoordinate(double c, double cellsPerUnit) {
    double t = c * cellsPerUnit;
    if (!(t > -kCellLimit))
        t = -kCellLimit;
    if (t > kCellLimit)
        t = kCellLimit;
    const int32_t i = static_cast<int32_t>(t); // toward zero
    // One below where truncation went up (negative fractions); written as
    // arithmetic, since the sign of a coordinate is no pattern to predict.
    return i - static_cast<int32_t>(static_cast<double>(i) > t);
}

// Cubes for n positions: about one position per cube over a surface across
// the positions' largest extent (side extent / sqrt(n)), as a power of two
// between kCellsPerUnit and kMaxCellsPerUnit cubes a unit.
double CellsPerUnitFor(const Vector3* p, size_t n) {
    // NaNs compare false and drop out; an infinity makes the extent infinite
    // and leaves the default cubes.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (size_t s = 0; s < n; ++s) {
        lo[0] = p[s].x < lo[0] ? p[s].x : lo[0];
        lo[1] = p[s].y < lo[1] ? p[s].y : lo[1];
        lo[2] = p[s].z < lo[2] ? p[s].z : lo[2];
        hi[0] = p[s].x > hi[0] ? p[s].x : hi[0];
        hi[1] = p[s].y > hi[1] ? p[s].y : hi[1];
        hi[2] = p[s].z > hi[2] ? p[s].z : hi[2];
    }
    double extent = 0.0;
    for (int a = 0; a < 3; ++a)
        extent = std::max(extent, static_cast<double>(hi[a]) - static_cast<double>(lo[a]));
    double cells = kCellsPerUnit;
    const double wanted = std::sqrt(static_cast<double>(n)) / extent; // inf for one point
    while (cells < wanted && cells < kMaxCellsPerUnit)
        cells *= 2.0;
    return cells;
}

// The compared values (position, normal, u, v) lie side by side in a record.
static_assert(offsetof(MeshVertex, normal) == offsetof(MeshVertex, position) + 12 &&
                  offsetof(MeshVertex, u) == offsetof(MeshVertex, position) + 24 &&
                  offsetof(MeshVertex, v) == offsetof(MeshVertex, position) + 28,
              "the compared values of a record are contiguous");

// Bit for bit the same compared values: 32 bytes laid out as a record's,
// from its position on.
bool SameValues(const void* values, const MeshVertex& r) {
    return std::memcmp(values, &r.position, 32) == 0;
}

uint32_t HashValues(const MeshVertex& r) {
    uint32_t words[8];
    std::memcpy(words, &r.position, sizeof words);
    return HashWords(words, 8);
}
} // namespace

// ---------------------------------------------------------------------------
// The comparison and the tree

int CompareMeshVertices(const MeshVertex& s, MeshVertex& n, const SkinWeights* skin,
                        size_t skinCount) {
    const float d = (s.position - n.position).Length();
    if (d > kWeldTolerance) {
        if (s.position.x < n.position.x)
            return -1;
        if (s.position.x > n.position.x)
            return 1;
        if (s.position.y < n.position.y)
            return -1;
        if (s.position.y > n.position.y)
            return 1;
        return s.position.z < n.position.z ? -1 : 1;
    }
    n.position = s.position;
    const float duv = Vector3(s.u - n.u, s.v - n.v, 0.0f).Length();
    if (duv > kWeldTolerance) {
        if (s.u < n.u)
            return -1;
        if (s.u > n.u)
            return 1;
        return s.v < n.v ? -1 : 1;
    }
    n.u = s.u;
    n.v = s.v;
    const float a[3] = {s.normal.x, s.normal.y, s.normal.z};
    const float b[3] = {n.normal.x, n.normal.y, n.normal.z};
    for (int k = 0; k < 3; ++k) {
        if (a[k] < b[k])
            return -1;
        if (a[k] > b[k])
            return 1;
    }
    if (skin == nullptr)
        return 0;
    return CompareSkins(SkinOf(skin, skinCount, s.sourceIndex),
                        SkinOf(skin, skinCount, n.sourceIndex));
}

// ---------------------------------------------------------------------------
// Hash table of ids

void VertexWeld::IdTable::Reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    if (capacity <= slots_.size())
        return;
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(capacity, ~0ull);
    used_ = 0;
    for (uint64_t s : old) {
        if (s != ~0ull)
            Insert(static_cast<uint32_t>(s >> 32), static_cast<uint32_t>(s));
    }
}

template <typename Equal>
uint32_t VertexWeld::IdTable::Find(uint32_t hash, const Equal& equal) const {
    if (slots_.empty())
        return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t s = slots_[i];
        if (s == ~0ull)
            return kNone;
        if (static_cast<uint32_t>(s >> 32) == hash && equal(static_cast<uint32_t>(s)))
            return static_cast<uint32_t>(s);
    }
}

void VertexWeld::IdTable::Insert(uint32_t hash, uint32_t id) {
    if (2 * (used_ + 1) > slots_.size())
        Grow();
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != ~0ull)
        i = (i + 1) & mask;
    slots_[i] = static_cast<uint64_t>(hash) << 32 | id;
    ++used_;
}

void VertexWeld::IdTable::Grow() {
    Reserve(slots_.empty() ? 8 : slots_.size());
}

// ---------------------------------------------------------------------------
// Grid of cubes

namespace {

// The three low bits of v spread to bits 0, 3 and 6.
uint64_t Spread3(int32_t v) {
    const uint64_t b = static_cast<uint32_t>(v) & 7u;
    return (b & 1u) | (b & 2u) << 2 | (b & 4u) << 4;
}

} // namespace

size_t VertexWeld::CellGrid::Index(int32_t x, int32_t y, int32_t z) const {
    // Blocks of 8 x 8 x 8 cubes take 512 consecutive slots, in Morton order.
    const uint64_t block = Mix64(static_cast<uint64_t>(static_cast<uint32_t>(x >> 3)) << 32 ^
                                 static_cast<uint64_t>(static_cast<uint32_t>(y >> 3)) << 16 ^
                                 static_cast<uint64_t>(static_cast<uint32_t>(z >> 3)));
    const uint64_t offset = Spread3(x) | Spread3(y) << 1 | Spread3(z) << 2;
    return static_cast<size_t>(block + offset) & (slots_.size() - 1);
}

void VertexWeld::CellGrid::Reserve(size_t cells) {
    size_t capacity = 1024;
    while (capacity < 2 * cells)
        capacity *= 2;
    if (capacity <= slots_.size())
        return;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{0, 0, 0, -1});
    used_ = 0;
    for (const Slot& s : old) {
        if (s.first >= 0)
            Head(s.x, s.y, s.z) = s.first;
    }
}

void VertexWeld::CellGrid::Clear() {
    std::vector<Slot>().swap(slots_);
    used_ = 0;
}

int32_t VertexWeld::CellGrid::Find(int32_t x, int32_t y, int32_t z) const {
    if (slots_.empty())
        return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Index(x, y, z);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.first < 0)
            return -1;
        if (s.x == x && s.y == y && s.z == z)
            return s.first;
    }
}

size_t VertexWeld::CellGrid::Locate(int32_t x, int32_t y, int32_t z) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Index(x, y, z);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.first < 0 || (s.x == x && s.y == y && s.z == z))
            return i;
    }
}

int32_t& VertexWeld::CellGrid::HeadAt(size_t slot, int32_t x, int32_t y, int32_t z) {
    Slot& s = slots_[slot];
    if (s.first >= 0)
        return s.first;
    if (2 * (used_ + 1) > slots_.size())
        return Head(x, y, z); // grows first
    s = Slot{x, y, z, -1};
    ++used_;
    return s.first;
}

int32_t& VertexWeld::CellGrid::Head(int32_t x, int32_t y, int32_t z) {
    if (2 * (used_ + 1) > slots_.size())
        Reserve(used_ + 1);
    const size_t mask = slots_.size() - 1;
    for (size_t i = Index(x, y, z);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.first < 0) {
            s = Slot{x, y, z, -1};
            ++used_;
            return s.first;
        }
        if (s.x == x && s.y == y && s.z == z)
            return s.first;
    }
}

// ---------------------------------------------------------------------------
// The weld

VertexWeld::VertexWeld(std::vector<MeshVertex>& vertices, size_t maxRecords,
                       const Vector3* hostPositions, size_t hostCount, const SkinWeights* skin,
                       size_t skinCount)
    : vertices_(vertices), base_(vertices.size()), cellsPerUnit_(kCellsPerUnit) {
    vertices_.reserve(vertices_.size() + maxRecords);
    if (hostPositions == nullptr || hostCount > static_cast<size_t>(kSourceCacheLimit))
        hostCount = 0;
    // Positions come from host vertices, so there are at most as many
    // position groups as host vertices. Without them, a closed mesh has
    // about one vertex per two faces, so per six corners.
    const size_t expected =
        hostCount > 0 ? std::min(hostCount, maxRecords) + 16 : maxRecords / 6 + 16;
    seen_.reserve(expected);
    groups_.reserve(expected);
    groupOf_.reserve(expected);
    nextInGroup_.reserve(expected);
    size_t inGrid = expected;
    if (hostCount > 0) {
        host_ = hostPositions;
        hostCount_ = hostCount;
        hostMode_ = true;
        lastSeen_.assign(hostCount, IdTable::kNone);
        cellsPerUnit_ = CellsPerUnitFor(hostPositions, hostCount);
        FindIsolatedPositions();
        inGrid = 16;
        for (int32_t first : isolatedAs_)
            inGrid += first < 0 ? 1 : 0;
    }
    grid_.Reserve(inGrid);
    if (skin != nullptr)
        RankSkins(skin, skinCount);
}

// The skin stage as a rank: the table's distinct entries in the order
// CompareSkins gives, equal entries sharing a rank, so that comparing ranks
// is comparing entries. A weight that is not finite has no place in such an
// order (a NaN equals everything): then the weld walks the tree itself, which
// compares the entries.
void VertexWeld::RankSkins(const SkinWeights* skin, size_t skinCount) {
    skin_ = skin;
    skinCount_ = skinCount;
    for (size_t s = 0; s < skinCount; ++s) {
        if (!IsFiniteSkin(skin[s])) {
            // Repeats are then repeats of one host vertex (or of the empty
            // entry): each gets a rank of its own.
            UseTreeWalk();
            skinRank_.resize(skinCount + 1);
            for (size_t i = 0; i <= skinCount; ++i)
                skinRank_[i] = static_cast<uint32_t>(i);
            return;
        }
    }
    // Host vertices, then the empty entry (index skinCount).
    auto entry = [&](uint32_t i) -> const SkinWeights& {
        return i < skinCount ? skin[i] : kEmptySkin;
    };
    std::vector<uint32_t> order(skinCount + 1);
    for (size_t i = 0; i <= skinCount; ++i)
        order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return CompareSkins(entry(a), entry(b)) < 0; });
    skinRank_.assign(skinCount + 1, 0);
    uint32_t rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && CompareSkins(entry(order[k - 1]), entry(order[k])) != 0)
            ++rank;
        skinRank_[order[k]] = rank;
    }
}

int VertexWeld::KeyCompare(const MeshVertex& a, const MeshVertex& b) const {
    const int c = FloatKeyCompare(a, b);
    if (c != 0 || skinRank_.empty())
        return c;
    const uint32_t ra = SkinRankOf(a.sourceIndex), rb = SkinRankOf(b.sourceIndex);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// Insert in steps, cheapest first: the memo of the record's host vertex
// (MemoOf); a repeat of that memo (RepeatsMemo); the first record of a host
// vertex at an isolated position, appended straight (AppendIfIsolated); and
// otherwise a repeat of any earlier record or the weld itself, remembered
// (WeldAndRemember).
int32_t VertexWeld::Insert(const MeshVertex& record) {
    ++stats_.inserts;
    uint32_t* memo = MemoOf(record.sourceIndex);
    if (memo != nullptr) {
        int32_t index;
        if (*memo != IdTable::kNone) {
            if (RepeatsMemo(*memo, record, index))
                return index;
        } else if (AppendIfIsolated(record, *memo, index)) {
            return index;
        }
    }
    return WeldAndRemember(record, memo);
}

// The slot remembering the record last seen for the host vertex (most often
// the next record of that vertex is the same), or null for a host vertex
// index without one.
inline uint32_t* VertexWeld::MemoOf(int32_t sourceIndex) {
    if (sourceIndex < 0 || sourceIndex >= kSourceCacheLimit)
        return nullptr;
    const size_t source = static_cast<size_t>(sourceIndex);
    if (source >= lastSeen_.size())
        lastSeen_.resize(std::max(source + 1, 2 * lastSeen_.size()), IdTable::kNone);
    return &lastSeen_[source];
}

// True, with the memo's index, when the memo holds the record's values bit
// for bit (1 in the notes at the top).
inline bool VertexWeld::RepeatsMemo(uint32_t memo, const MeshVertex& record, int32_t& index) {
    if ((memo & kStoredAsOffered) != 0) {
        const int32_t id = static_cast<int32_t>(memo & ~kStoredAsOffered);
        if (!SameValues(&Stored(id).position, record))
            return false;
        index = static_cast<int32_t>(base_) + id;
    } else {
        if (!SameValues(seen_[memo].values, record))
            return false;
        index = seen_[memo].index;
    }
    ++stats_.repeats;
    return true;
}

// The first record of a host vertex, at its host position, which no other
// position is near and no record holds yet: Weld would append it as it is,
// in a group of its own, and it would serve as its own memo. Most vertices
// of a clean mesh come this way. True, with the index and the memo set,
// when the record was such a one and is appended.
inline bool VertexWeld::AppendIfIsolated(const MeshVertex& record, uint32_t& memo, int32_t& index) {
    const size_t source = static_cast<size_t>(record.sourceIndex);
    if (!hostMode_ || stats_.treeWalk || source >= hostCount_)
        return false;
    const int32_t first = isolatedAs_[source];
    if (first < 0 || groupOfIsolated_[static_cast<size_t>(first)] >= 0 ||
        std::memcmp(&record.position, &host_[source], sizeof(Vector3)) != 0 ||
        !IsFiniteRecord(record))
        return false;
    index = AppendIsolated(record, first);
    memo = static_cast<uint32_t>(StoredCount() - 1) | kStoredAsOffered;
    return true;
}

int32_t VertexWeld::WeldAndRemember(const MeshVertex& record, uint32_t* memo) {
    // The first record of a host vertex is not looked up, nor entered in the
    // table: later corners of that vertex find it through the memo. Should
    // the same values come again from elsewhere, they are welded afresh, to
    // the same result (a repeat merely saves the work).
    const bool firstOfSource = memo != nullptr && *memo == IdTable::kNone;
    uint32_t hash = 0;
    if (!firstOfSource) {
        hash = HashValues(record);
        const uint32_t rank = SkinRankOf(record.sourceIndex);
        const uint32_t found = seenTable_.Find(hash, [&](uint32_t id) {
            return SameValues(seen_[id].values, record) && seen_[id].skinRank == rank;
        });
        if (found != IdTable::kNone) {
            ++stats_.repeats;
            if (memo != nullptr)
                *memo = found;
            return seen_[found].index;
        }
    }
    const size_t storedBefore = vertices_.size();
    const int32_t index = Weld(record);
    if (firstOfSource && vertices_.size() > storedBefore &&
        SameValues(&vertices_.back().position, record)) {
        // Stored exactly as offered: the stored record serves as the memo.
        *memo = static_cast<uint32_t>(StoredCount() - 1) | kStoredAsOffered;
        return index;
    }
    Seen seen;
    std::memcpy(seen.values, &record.position, sizeof seen.values);
    seen.index = index;
    seen.skinRank = SkinRankOf(record.sourceIndex);
    const uint32_t id = static_cast<uint32_t>(seen_.size());
    if (!firstOfSource)
        seenTable_.Insert(hash, id);
    seen_.push_back(seen);
    if (memo != nullptr)
        *memo = id;
    return index;
}

int32_t VertexWeld::Weld(const MeshVertex& record) {
    if (stats_.treeWalk)
        return TreeInsert(record);
    if (!IsFiniteRecord(record)) {
        UseTreeWalk();
        return TreeInsert(record);
    }
    if (hostMode_) {
        const int32_t source = record.sourceIndex;
        if (source < 0 || static_cast<size_t>(source) >= hostCount_ ||
            std::memcmp(&record.position, &host_[source], sizeof(Vector3)) != 0) {
            LeaveHostMode();
        } else if (const int32_t first = isolatedAs_[static_cast<size_t>(source)]; first >= 0) {
            // No other position is near: the group of this very position,
            // if there is one yet, is all NearGroups would find.
            const int32_t group = groupOfIsolated_[static_cast<size_t>(first)];
            if (group >= 0)
                return WeldInGroup(record, record, group, -1);
            return AppendIsolated(record, first);
        }
    }
    int32_t exact = -1;
    NearGroups(record.position, near_, exact);
    if (exact >= 0)
        return WeldInGroup(record, record, exact, -1);
    if (near_.empty())
        return Append(record, -1);
    return WeldNearby(record);
}

int32_t VertexWeld::WeldNearby(const MeshVertex& record) {
    ++stats_.orderWalks;
    if (!ordered_)
        BuildOrder();
    // The oldest near record on the path of the record's key.
    int32_t first = -1;
    for (int32_t group : near_) {
        for (int32_t x = groups_[static_cast<size_t>(group)].first; x >= 0;
             x = nextInGroup_[static_cast<size_t>(x)]) {
            if (first >= 0 && x >= first)
                break;
            if (OnPath(x, record)) {
                first = x;
                break;
            }
        }
    }
    if (first < 0)
        return Append(record, -1);
    ++stats_.visits;
    MeshVertex n = record;
    if (CompareMeshVertices(Stored(first), n, skin_, skinCount_) == 0)
        return static_cast<int32_t>(base_) + first;
    if (!OnPath(first, n)) {
        UseTreeWalk();
        return TreeInsert(record);
    }
    // n has taken the position of `first`: the rest of the walk stays among
    // the records of that position.
    return WeldInGroup(record, n, groupOf_[static_cast<size_t>(first)], first);
}

int32_t VertexWeld::WeldInGroup(const MeshVertex& record, const MeshVertex& from, int32_t group,
                                int32_t last) {
    ++stats_.groupWalks;
    MeshVertex n = from;
    const Group& g = groups_[static_cast<size_t>(group)];
    // The test within the group costs its size per record tested.
    const bool large = g.count > kGroupWalkLimit;
    if (large && !ordered_)
        BuildOrder();
    for (;;) {
        // The oldest record of the group younger than `last` on the path of
        // n's key.
        int32_t next = -1;
        for (int32_t x = g.first; x >= 0; x = nextInGroup_[static_cast<size_t>(x)]) {
            if (x > last && (large ? OnPath(x, n) : OnPathInGroup(group, x, n))) {
                next = x;
                break;
            }
        }
        if (next < 0)
            return Append(n, group);
        ++stats_.visits;
        if (CompareMeshVertices(Stored(next), n, skin_, skinCount_) == 0)
            return static_cast<int32_t>(base_) + next;
        if (!(large ? OnPath(next, n) : OnPathInGroup(group, next, n))) {
            UseTreeWalk();
            return TreeInsert(record);
        }
        last = next;
    }
}

int32_t VertexWeld::Append(const MeshVertex& n, int32_t group) {
    const int32_t id = StoredCount();
    vertices_.push_back(n);
    ++stats_.appended;
    if (group < 0)
        group = NewGroup(n.position);
    Group& g = groups_[static_cast<size_t>(group)];
    groupOf_.push_back(group);
    nextInGroup_.push_back(-1);
    if (g.last >= 0)
        nextInGroup_[static_cast<size_t>(g.last)] = id;
    else
        g.first = id;
    g.last = id;
    ++g.count;
    if (ordered_)
        OrderAdd(id);
    return static_cast<int32_t>(base_) + id;
}

// ---------------------------------------------------------------------------
// Positions

void VertexWeld::NearGroups(const Vector3& p, std::vector<int32_t>& out, int32_t& exact) {
    out.clear();
    exact = -1;
    const double c[3] = {p.x, p.y, p.z};
    int32_t lo[3], hi[3];
    int32_t own[3];
    for (int a = 0; a < 3; ++a) {
        own[a] =
            CellCoordinate(c[a], cellsPerUnit_); // between lo and hi: the function is monotonic
        // Most positions lie well inside their cube: then every coordinate
        // within the reach has the same cube (c * 128 is exact in double, and
        // so is its distance from the cube's lower bound).
        const double t = c[a] * cellsPerUnit_;
        const double inside = t - static_cast<double>(own[a]);
        const double kMargin = kNearReach * cellsPerUnit_ * 1.001;
        if (t > -kCellLimit && t < kCellLimit && inside > kMargin && 1.0 - inside > kMargin) {
            lo[a] = hi[a] = own[a];
        } else {
            lo[a] = CellCoordinate(c[a] - kNearReach, cellsPerUnit_);
            hi[a] = CellCoordinate(c[a] + kNearReach, cellsPerUnit_);
        }
    }
    ownCell_.position = p;
    ownCell_.x = own[0];
    ownCell_.y = own[1];
    ownCell_.z = own[2];
    ownCell_.used = ~size_t(0);
    for (int32_t x = lo[0]; x <= hi[0]; ++x) {
        for (int32_t y = lo[1]; y <= hi[1]; ++y) {
            for (int32_t z = lo[2]; z <= hi[2]; ++z) {
                int32_t first;
                if (x == own[0] && y == own[1] && z == own[2] && !grid_.Empty()) {
                    ownCell_.slot = grid_.Locate(x, y, z);
                    ownCell_.used = grid_.Used();
                    first = grid_.FirstAt(ownCell_.slot);
                } else {
                    first = grid_.Find(x, y, z);
                }
                for (int32_t g = first; g >= 0; g = groups_[static_cast<size_t>(g)].nextInCell) {
                    const Vector3& q = groups_[static_cast<size_t>(g)].position;
                    if (!IsNear(q, p))
                        continue;
                    out.push_back(g);
                    if (q == p)
                        exact = g;
                }
            }
        }
    }
}

int32_t VertexWeld::NewGroup(const Vector3& p) {
    const int32_t id = static_cast<int32_t>(groups_.size());
    groups_.emplace_back();
    groups_.back().position = p;
    const bool located =
        ownCell_.used == grid_.Used() && std::memcmp(&ownCell_.position, &p, sizeof p) == 0;
    int32_t& head =
        located ? grid_.HeadAt(ownCell_.slot, ownCell_.x, ownCell_.y, ownCell_.z)
                : grid_.Head(CellCoordinate(p.x, cellsPerUnit_), CellCoordinate(p.y, cellsPerUnit_),
                             CellCoordinate(p.z, cellsPerUnit_));
    groups_.back().nextInCell = head;
    groups_.back().inGrid = true;
    head = id;
    return id;
}

int32_t VertexWeld::AppendIsolated(const MeshVertex& record, int32_t first) {
    const int32_t group = static_cast<int32_t>(groups_.size());
    groups_.emplace_back();
    groups_.back().position = record.position;
    groupOfIsolated_[static_cast<size_t>(first)] = group;
    return Append(record, group);
}

void VertexWeld::LeaveHostMode() {
    hostMode_ = false;
    for (size_t g = 0; g < groups_.size(); ++g) {
        Group& group = groups_[g];
        if (group.inGrid)
            continue;
        const Vector3& p = group.position;
        int32_t& head =
            grid_.Head(CellCoordinate(p.x, cellsPerUnit_), CellCoordinate(p.y, cellsPerUnit_),
                       CellCoordinate(p.z, cellsPerUnit_));
        group.nextInCell = head;
        group.inGrid = true;
        head = static_cast<int32_t>(g);
    }
    std::vector<int32_t>().swap(isolatedAs_);
    std::vector<int32_t>().swap(groupOfIsolated_);
}

namespace {

// A cube's bucket in the table of host positions.
size_t CubeBucket(int32_t x, int32_t y, int32_t z, size_t mask) {
    const uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x9e3779b97f4a7c15ull ^
                       static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0xc2b2ae3d27d4eb4full ^
                       static_cast<uint64_t>(static_cast<uint32_t>(z)) * 0x165667b19e3779f9ull;
    return static_cast<size_t>(h ^ (h >> 29)) & mask;
}

} // namespace

namespace {

constexpr size_t kCubeLanes = 8;

// The cubes of up to kCubeLanes positions, as CellCoordinate gives them, and
// whether each lies farther than the reach from every face of its cube
// (0 where unsure; lanes with values that are not finite are to be
// ignored). Single precision gives the same cubes: c times the scale (a
// power of two) is exact in float as in double, or overflows to an
// infinity that the clamp catches as it catches the double; the floor and
// the distance to the cube's integer bound are exact too; and the margin is
// taken a little wider than the double one.
VGFEXP_LANE_CLONES void CubesOfLanes(const Vector3* p, size_t count, float cellsPerUnit,
                                     int32_t (&own)[3][kCubeLanes], int (&within)[kCubeLanes]) {
    float c[3][kCubeLanes];
    for (size_t l = 0; l < kCubeLanes; ++l) {
        const Vector3& q = p[l < count ? l : 0];
        c[0][l] = q.x;
        c[1][l] = q.y;
        c[2][l] = q.z;
    }
    constexpr float kLimit = static_cast<float>(kCellLimit);
    const float margin = static_cast<float>(kNearReach) * cellsPerUnit * 1.002f;
    int ok[kCubeLanes];
    for (size_t l = 0; l < kCubeLanes; ++l)
        ok[l] = 1;
    for (int a = 0; a < 3; ++a) {
        for (size_t l = 0; l < kCubeLanes; ++l) {
            const float scaled = c[a][l] * cellsPerUnit;
            const int inRange =
                static_cast<int>(scaled > -kLimit) & static_cast<int>(scaled < kLimit);
            const float t = inRange != 0 ? scaled : (scaled > 0.0f ? kLimit : -kLimit); // NaN too
            const int32_t i = static_cast<int32_t>(t);
            const int32_t cell = i - static_cast<int32_t>(static_cast<float>(i) > t);
            const float inside = t - static_cast<float>(cell);
            own[a][l] = cell;
            ok[l] &= inRange & static_cast<int>(inside > margin) &
                     static_cast<int>(1.0f - inside > margin);
        }
    }
    for (size_t l = 0; l < kCubeLanes; ++l)
        within[l] = ok[l];
}

} // namespace

namespace {

// Finding the isolated host positions (8 in the notes at the top), in four
// steps:
//
// 1. CountCubes, a cheap pass: the positions of each cube are counted, up to
//    two, in two bitmaps by the cube's hash. A position alone in its count,
//    and farther than the reach from every face of its cube, is isolated (a
//    shared count, from another cube or an equal position, only sends a
//    position on to the full test); so is one alone in its count whose
//    reach ends in cubes whose counts are empty (a position on a face of
//    the grid, such as the plane z = 0, with nothing on the other side).
//    The rest are the candidates: any position near a candidate is one
//    itself (it shares the cube and the count, or lies within reach of the
//    face between them, so that the cube across is not empty).
// 2. BucketByCube sorts the candidates into buckets by cube (a counting
//    sort, host vertex order kept within a bucket).
// 3. MarkNearInCubes compares the positions of one cube pairwise: equal
//    positions share the first of them, near positions mark each other.
// 4. MarkNearAcrossFaces compares a position within reach of a face of its
//    cube with the positions of the cubes across.
//
// A bucket with more than kCrowd positions is not searched: its positions,
// and those reaching into it, count as having near neighbours (the grid
// serves them as before). A position counts as isolated only when no other
// position is near it, nearness decided as the comparison decides it.
constexpr uint32_t kCrowd = 64;

// A candidate's cube and host vertex.
struct CubeEntry {
    int32_t x, y, z;
    int32_t source;
};

// Per host vertex, while the isolated positions are found.
constexpr uint8_t kNotFinite = 1, kReaches = 2, kNear = 4;

// Calls `visit(x, y, z)` for each cube other than p's own that lies within
// the weld's reach of p, until a call answers true; answers whether one did.
template <typename Visit> bool AnyReachedCube(const Vector3& p, double cellsPerUnit, Visit visit) {
    const double c[3] = {p.x, p.y, p.z};
    int32_t lo[3], hi[3], own[3];
    for (int a = 0; a < 3; ++a) {
        own[a] = CellCoordinate(c[a], cellsPerUnit);
        lo[a] = CellCoordinate(c[a] - kNearReach, cellsPerUnit);
        hi[a] = CellCoordinate(c[a] + kNearReach, cellsPerUnit);
    }
    for (int32_t x = lo[0]; x <= hi[0]; ++x) {
        for (int32_t y = lo[1]; y <= hi[1]; ++y) {
            for (int32_t z = lo[2]; z <= hi[2]; ++z) {
                if (x == own[0] && y == own[1] && z == own[2])
                    continue;
                if (visit(x, y, z))
                    return true;
            }
        }
    }
    return false;
}

// True when a cube other than p's own that p reaches (the cubes that
// NearAcrossFaces searches) has some position in `once`, the bitmap of
// CountCubes by the cube's hash.
bool ReachesOccupiedCube(const Vector3& p, double cellsPerUnit, const std::vector<uint64_t>& once,
                         size_t mask) {
    return AnyReachedCube(p, cellsPerUnit, [&](int32_t x, int32_t y, int32_t z) {
        const size_t slot = CubeBucket(x, y, z, mask);
        return (once[slot / 64] & uint64_t{1} << (slot % 64)) != 0;
    });
}

// Step 1. Fills `cube` and `state` for every host vertex, sets `isolatedAs`
// of every finite position to itself, and returns the candidates, in host
// vertex order. `cube` is left unset where the position is not finite.
std::vector<uint32_t> CountCubes(const Vector3* host, size_t n, double cellsPerUnit,
                                 CubeEntry* cube, std::vector<uint8_t>& state,
                                 std::vector<int32_t>& isolatedAs) {
    // Scratch written in full before it is read: left uninitialised.
    std::unique_ptr<uint32_t[]> slotOf(new uint32_t[n]);
    size_t slots = 1024;
    while (slots < 16 * n)
        slots *= 2;
    // once: some position has the slot; twice: more than one has it.
    std::vector<uint64_t> once(slots / 64, 0), twice(slots / 64, 0);
    for (size_t first = 0; first < n; first += kCubeLanes) {
        const size_t lanes = std::min(kCubeLanes, n - first);
        int32_t own[3][kCubeLanes];
        int within[kCubeLanes];
        CubesOfLanes(&host[first], lanes, static_cast<float>(cellsPerUnit), own, within);
        for (size_t l = 0; l < lanes; ++l) {
            const size_t s = first + l;
            const Vector3& p = host[s];
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
                state[s] = kNotFinite; // never isolated
                continue;
            }
            state[s] = within[l] != 0 ? 0 : kReaches;
            cube[s] = CubeEntry{own[0][l], own[1][l], own[2][l], static_cast<int32_t>(s)};
            const size_t slot = CubeBucket(own[0][l], own[1][l], own[2][l], slots - 1);
            slotOf[s] = static_cast<uint32_t>(slot);
            const uint64_t bit = uint64_t{1} << (slot % 64);
            twice[slot / 64] |= once[slot / 64] & bit;
            once[slot / 64] |= bit;
        }
    }
    std::vector<uint32_t> candidates;
    for (size_t s = 0; s < n; ++s) {
        if (state[s] == kNotFinite)
            continue;
        isolatedAs[s] = static_cast<int32_t>(s);
        const size_t slot = slotOf[s];
        if ((twice[slot / 64] & uint64_t{1} << (slot % 64)) != 0) {
            candidates.push_back(static_cast<uint32_t>(s));
        } else if (state[s] != 0) {
            // Alone in its count but within reach of a face: only a position
            // in a cube across can be near it, and a cube whose count is
            // empty holds none.
            if (ReachesOccupiedCube(host[s], cellsPerUnit, once, slots - 1))
                candidates.push_back(static_cast<uint32_t>(s));
        }
    }
    return candidates;
}

// The candidates in buckets by cube: bucket b holds sorted[start[b] ..
// start[b + 1]), in host vertex order.
struct CubeBuckets {
    size_t mask = 0; // buckets - 1
    std::vector<uint32_t> start;
    std::unique_ptr<CubeEntry[]> sorted;

    uint32_t Size(size_t b) const { return start[b + 1] - start[b]; }
};

// Step 2.
CubeBuckets BucketByCube(const std::vector<uint32_t>& candidates, const CubeEntry* cube) {
    // About eight candidates a bucket: the bucket tables stay small enough
    // to be read and counted into at random without waiting on memory.
    size_t buckets = 256;
    while (8 * buckets < candidates.size())
        buckets *= 2;
    CubeBuckets out;
    out.mask = buckets - 1;
    out.start.assign(buckets + 1, 0);
    for (uint32_t s : candidates) {
        const CubeEntry& e = cube[s];
        ++out.start[CubeBucket(e.x, e.y, e.z, out.mask) + 1];
    }
    for (size_t b = 0; b < buckets; ++b)
        out.start[b + 1] += out.start[b];
    out.sorted.reset(new CubeEntry[candidates.size()]);
    std::vector<uint32_t> next(out.start.begin(), out.start.end() - 1);
    for (uint32_t s : candidates) {
        const CubeEntry& e = cube[s];
        out.sorted[next[CubeBucket(e.x, e.y, e.z, out.mask)]++] = e;
    }
    return out;
}

// Step 3. Within each cube: a position equal to an earlier one takes that
// one's isolatedAs, and near positions get kNear.
void MarkNearInCubes(const CubeBuckets& cubes, const Vector3* host, std::vector<uint8_t>& state,
                     std::vector<int32_t>& isolatedAs) {
    for (size_t b = 0; b <= cubes.mask; ++b) {
        const uint32_t begin = cubes.start[b], end = cubes.start[b + 1];
        if (end - begin < 2)
            continue;
        const bool full = end - begin > kCrowd;
        for (uint32_t i = begin; i < end; ++i) {
            const CubeEntry& e = cubes.sorted[i];
            const size_t s = static_cast<size_t>(e.source);
            if (full) {
                state[s] |= kNear;
                continue;
            }
            for (uint32_t j = begin; j < i; ++j) {
                const CubeEntry& f = cubes.sorted[j];
                if (f.x != e.x || f.y != e.y || f.z != e.z)
                    continue;
                const size_t t = static_cast<size_t>(f.source);
                if (host[t] == host[s]) {
                    if (isolatedAs[s] == e.source)
                        isolatedAs[s] = isolatedAs[t];
                } else if (IsNear(host[t], host[s])) {
                    state[s] |= kNear;
                    state[t] |= kNear;
                }
            }
        }
    }
}

// True when a position in one of the cubes around p's own, within the reach
// of p, is near p (or such a cube is crowded).
bool NearAcrossFaces(const CubeBuckets& cubes, const Vector3* host, const Vector3& p,
                     double cellsPerUnit) {
    return AnyReachedCube(p, cellsPerUnit, [&](int32_t x, int32_t y, int32_t z) {
        const size_t b = CubeBucket(x, y, z, cubes.mask);
        if (cubes.Size(b) > kCrowd)
            return true;
        for (uint32_t j = cubes.start[b]; j < cubes.start[b + 1]; ++j) {
            const CubeEntry& f = cubes.sorted[j];
            if (f.x == x && f.y == y && f.z == z && IsNear(host[static_cast<size_t>(f.source)], p))
                return true;
        }
        return false;
    });
}

// Step 4, which also settles every candidate: one marked near is not
// isolated, nor is one near a position across a face of its cube.
void MarkNearAcrossFaces(const std::vector<uint32_t>& candidates, const CubeBuckets& cubes,
                         const Vector3* host, double cellsPerUnit,
                         const std::vector<uint8_t>& state, std::vector<int32_t>& isolatedAs) {
    for (uint32_t s : candidates) {
        if ((state[s] & kNear) != 0) {
            isolatedAs[s] = -1;
            continue;
        }
        if (state[s] != kReaches)
            continue;
        if (NearAcrossFaces(cubes, host, host[s], cellsPerUnit))
            isolatedAs[s] = -1;
    }
}

} // namespace

void VertexWeld::FindIsolatedPositions() {
    const size_t n = hostCount_;
    isolatedAs_.assign(n, -1);
    groupOfIsolated_.assign(n, -1);
    // Scratch written in full before it is read: left uninitialised.
    std::unique_ptr<CubeEntry[]> cube(new CubeEntry[n]);
    std::vector<uint8_t> state(n, 0);
    const std::vector<uint32_t> candidates =
        CountCubes(host_, n, cellsPerUnit_, cube.get(), state, isolatedAs_);
    if (candidates.empty())
        return;
    const CubeBuckets cubes = BucketByCube(candidates, cube.get());
    cube.reset();
    MarkNearInCubes(cubes, host_, state, isolatedAs_);
    MarkNearAcrossFaces(candidates, cubes, host_, cellsPerUnit_, state, isolatedAs_);
}

// ---------------------------------------------------------------------------
// Paths

bool VertexWeld::OnPathInGroup(int32_t group, int32_t x, const MeshVertex& k) const {
    const MeshVertex& kx = Stored(x);
    const int side = KeyCompare(k, kx);
    if (side == 0)
        return true;
    for (int32_t y = groups_[static_cast<size_t>(group)].first; y >= 0 && y < x;
         y = nextInGroup_[static_cast<size_t>(y)]) {
        const MeshVertex& ky = Stored(y);
        const bool between = side > 0 ? KeyCompare(ky, kx) > 0 && KeyCompare(ky, k) <= 0
                                      : KeyCompare(ky, k) >= 0 && KeyCompare(ky, kx) < 0;
        if (between)
            return false;
    }
    return true;
}

bool VertexWeld::OnPath(int32_t x, const MeshVertex& k) const {
    const OrderKey key = MakeOrderKey(k);
    const OrderKey& kx = keys_[static_cast<size_t>(x)];
    const int side = CompareOrderKeys(key.w, kx.w);
    if (side == 0)
        return true;
    if (side > 0)
        return !AnyOlderWithin(kx, false, key, true, x);
    return !AnyOlderWithin(key, true, kx, false, x);
}

// The key of 2 in five words: (x, y), (z, u), (v, normal x), (normal y, z),
// the skin rank.
VertexWeld::OrderKey VertexWeld::MakeOrderKey(const MeshVertex& r) const {
    OrderKey k;
    k.w[4] = SkinRankOf(r.sourceIndex);
    k.w[0] = OrderWord(r.position.x) << 32 | OrderWord(r.position.y);
    k.w[1] = OrderWord(r.position.z) << 32 | OrderWord(r.u);
    k.w[2] = OrderWord(r.v) << 32 | OrderWord(r.normal.x);
    k.w[3] = OrderWord(r.normal.y) << 32 | OrderWord(r.normal.z);
    return k;
}

void VertexWeld::BuildOrder() {
    ordered_ = true;
    const int32_t count = StoredCount();
    order_.clear();
    orderFirst_.clear();
    keys_.clear();
    keys_.reserve(static_cast<size_t>(count) * 2 + 16);
    for (int32_t id = 0; id < count; ++id)
        OrderAdd(id);
}

// The block whose range holds `key`: the last one whose first key is not
// greater (the first block for keys below all).
size_t VertexWeld::OrderBlockOf(const OrderKey& key) const {
    size_t lo = 0, hi = orderFirst_.size(); // the answer is below hi
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (CompareOrderKeys(orderFirst_[mid].w, key.w) <= 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void VertexWeld::OrderAdd(int32_t id) {
    const OrderKey key = MakeOrderKey(Stored(id));
    keys_.push_back(key);
    if (order_.empty()) {
        order_.push_back(OrderBlock{{OrderEntry{key, id}}, id});
        orderFirst_.push_back(key);
        return;
    }
    const size_t b = OrderBlockOf(key);
    OrderBlock& block = order_[b];
    auto at = std::upper_bound(
        block.entries.begin(), block.entries.end(), key,
        [](const OrderKey& k, const OrderEntry& e) { return CompareOrderKeys(k.w, e.key.w) < 0; });
    block.entries.insert(at, OrderEntry{key, id});
    block.oldest = std::min(block.oldest, id);
    orderFirst_[b] = block.entries.front().key;
    if (block.entries.size() < 2 * kOrderBlock)
        return;
    // Split the full block in two.
    OrderBlock upper;
    upper.entries.assign(block.entries.begin() + kOrderBlock, block.entries.end());
    block.entries.resize(kOrderBlock);
    auto oldestOf = [](const OrderBlock& k) {
        int32_t oldest = k.entries.front().id;
        for (const OrderEntry& e : k.entries)
            oldest = std::min(oldest, e.id);
        return oldest;
    };
    block.oldest = oldestOf(block);
    upper.oldest = oldestOf(upper);
    const OrderKey upperFirst = upper.entries.front().key;
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
    orderFirst_.insert(orderFirst_.begin() + static_cast<std::ptrdiff_t>(b) + 1, upperFirst);
}

bool VertexWeld::AnyOlderWithin(const OrderKey& lo, bool loIncluded, const OrderKey& hi,
                                bool hiIncluded, int32_t before) const {
    const size_t first = OrderBlockOf(lo), last = OrderBlockOf(hi);
    for (size_t b = first; b <= last; ++b) {
        const OrderBlock& block = order_[b];
        if (block.oldest >= before)
            continue;
        // The blocks between hold only keys strictly between lo and hi.
        if (b != first && b != last)
            return true;
        auto e = block.entries.begin();
        if (b == first) {
            e = std::lower_bound(block.entries.begin(), block.entries.end(), lo,
                                 [](const OrderEntry& x, const OrderKey& k) {
                                     return CompareOrderKeys(x.key.w, k.w) < 0;
                                 });
            if (!loIncluded && e != block.entries.end() && CompareOrderKeys(e->key.w, lo.w) == 0)
                ++e;
        }
        for (; e != block.entries.end(); ++e) {
            const int c = CompareOrderKeys(e->key.w, hi.w);
            if (c > 0 || (c == 0 && !hiIncluded))
                break;
            if (e->id < before)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Walking the tree itself

void VertexWeld::UseTreeWalk() {
    if (stats_.treeWalk)
        return;
    stats_.treeWalk = true;
    hostMode_ = false;
    std::vector<int32_t>().swap(isolatedAs_);
    std::vector<int32_t>().swap(groupOfIsolated_);
    const int32_t count = StoredCount();
    treeLeft_.assign(static_cast<size_t>(count), -1);
    treeRight_.assign(static_cast<size_t>(count), -1);
    treeRoot_ = -1;
    if (count > 0) {
        // The tree of 3: keys in order, each subtree rooted at its oldest
        // record. Left holds the greater keys.
        std::vector<int32_t> sorted(static_cast<size_t>(count));
        for (int32_t id = 0; id < count; ++id)
            sorted[static_cast<size_t>(id)] = id;
        std::sort(sorted.begin(), sorted.end(),
                  [this](int32_t a, int32_t b) { return KeyCompare(Stored(a), Stored(b)) < 0; });
        std::vector<int32_t> spine; // the right edge (greatest keys) of the tree so far
        for (int32_t id : sorted) {
            int32_t popped = -1;
            while (!spine.empty() && spine.back() > id) {
                popped = spine.back();
                spine.pop_back();
            }
            treeRight_[static_cast<size_t>(id)] = popped; // the smaller keys below id
            if (!spine.empty())
                treeLeft_[static_cast<size_t>(spine.back())] = id;
            spine.push_back(id);
        }
        treeRoot_ = spine.front();
    }
    // The position groups and the ordered index are no longer kept.
    std::vector<Group>().swap(groups_);
    std::vector<int32_t>().swap(groupOf_);
    std::vector<int32_t>().swap(nextInGroup_);
    grid_.Clear();
    std::vector<OrderBlock>().swap(order_);
    std::vector<OrderKey>().swap(orderFirst_);
    std::vector<OrderKey>().swap(keys_);
    ordered_ = false;
}

int32_t VertexWeld::TreeInsert(const MeshVertex& record) {
    MeshVertex n = record;
    const int32_t id = StoredCount();
    if (treeRoot_ < 0) {
        treeRoot_ = id;
    } else {
        int32_t at = treeRoot_;
        for (;;) {
            ++stats_.treeSteps;
            const int result = CompareMeshVertices(Stored(at), n, skin_, skinCount_);
            if (result == 0)
                return static_cast<int32_t>(base_) + at;
            int32_t& child = result < 0 ? treeLeft_[static_cast<size_t>(at)]
                                        : treeRight_[static_cast<size_t>(at)];
            if (child < 0) {
                child = id; // before the vectors grow
                break;
            }
            at = child;
        }
    }
    vertices_.push_back(n);
    treeLeft_.push_back(-1);
    treeRight_.push_back(-1);
    ++stats_.appended;
    return static_cast<int32_t>(base_) + id;
}
