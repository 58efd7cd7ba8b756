// The weld: face corners become unique vertices.
//
// Each corner of a host face gives a record (MeshVertex): its host vertex,
// its position, its normal and its texture coordinates. Records that the
// rule below calls equal share one vertex of the file; the rest are stored
// in the order they first come.
//
// The rule is CompareMeshVertices applied as an unbalanced binary search
// tree would apply it: a new record walks from the first record
// stored, is compared at each step with the stored record S there, goes
// left on -1 and right on +1, takes S's index on 0, and is stored where the
// walk falls off. The comparison may give the new record S's position (and
// then S's texture coordinates) on the way, so which stored record a record
// welds to, and the values a new vertex keeps, depend on the walk.
//
// VertexWeld gives the walk's result, indices and stored values bit for
// bit, without walking: Weld.cpp sets out why that is the same, and
// docs/welding.md the measurements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vgfexp/core/Math.h"
#include "vgfexp/core/Model.h"

// One face corner as the weld sees it.
struct MeshVertex {
    int32_t sourceIndex; // host vertex the corner came from; not compared
    Vector3 position;    // file axes; world space, or bind space with a skeleton
    Vector3 normal;      // unit length
    float u, v;
};

// Positions closer than this (Euclidean, in file units), and texture
// coordinates closer than this, count as equal when welding. Float32; a
// distance of exactly the tolerance counts as equal.
constexpr float kWeldTolerance = 0.0001f;

// Orders a stored record S against a new record N, in three stages:
//   1. Positions. d = Length(S.position - N.position), in float. When
//      d > kWeldTolerance, the first of x, y that differs decides (S less
//      gives -1, S greater +1), and otherwise z: S.z < N.z gives -1, anything
//      else +1. N is left as it is.
//      Otherwise N takes S's position and the comparison goes on.
//   2. Texture coordinates, the same way: duv = Length(S.u - N.u, S.v - N.v, 0);
//      above the tolerance u decides, then v (S.v < N.v gives -1, anything
//      else +1). Otherwise N takes S's u and v.
//   3. Normals, exactly: x, then y, then z, each -1 where S's is less and +1
//      where it is greater; 0 when none is either (so -0 equals +0).
//   4. Bones, with a skin table (one SkinWeights per host vertex, indexed by
//      sourceIndex; a sourceIndex outside it counts as an empty entry):
//      the entries of S's and N's host vertices, exactly: the four bone
//      indices in slot order, then the four weights in slot order, each -1
//      where S's is less and +1 where it is greater; 0 when all are equal.
//      Without a table (no skeleton) this stage is skipped. Corners of one
//      host vertex, or of host vertices weighted alike, pass it; differently
//      weighted corners that meet in bind space stay apart.
// A NaN makes every "less" and "greater" false: a NaN distance counts as
// near, and a NaN normal component or weight compares as equal to anything.
// May overwrite N's position, u and v; never changes S.
int CompareMeshVertices(const MeshVertex& s, MeshVertex& n, const SkinWeights* skin = nullptr,
                        size_t skinCount = 0);

// VertexWeld: welds face corners into unique vertices with exactly the result
// of the weld tree's walk, but without walking the tree, whose depth follows
// the order in which the corners arrive.
class VertexWeld {
public:
    // Appends the unique records to `vertices`; capacity for `maxRecords`
    // appends is reserved so that stored records never move.
    //
    // `hostPositions` (may be null) holds the positions of the `hostCount`
    // host vertices that records come from, indexed by sourceIndex; it must
    // outlive the weld. Every stored position is then a host position, and
    // the weld finds, before the first record, which host positions have no
    // other position near them: a new record at such a position needs no
    // search of the grid, only a look-up of its own position, and its group
    // stays out of the grid, since no other position can ever be near it.
    // A record whose position is not its host vertex's ends this for the
    // rest of the weld (the groups kept out are put into the grid then).
    //
    // `skin` (may be null) is the skin table of CompareMeshVertices' stage 4,
    // `skinCount` entries, which must outlive the weld. The weld ranks its
    // distinct entries once, in the order that stage gives them, and a
    // record's key ends with the rank of its host vertex's entry.
    VertexWeld(std::vector<MeshVertex>& vertices, size_t maxRecords,
               const Vector3* hostPositions = nullptr, size_t hostCount = 0,
               const SkinWeights* skin = nullptr, size_t skinCount = 0);
    VertexWeld(const VertexWeld&) = delete;
    VertexWeld& operator=(const VertexWeld&) = delete;

    // The index in `vertices` that the weld tree's walk gives the record,
    // appending it (with the values the walk leaves in it) when it is new.
    int32_t Insert(const MeshVertex& record);

    // From now on, walk the tree itself for every new record (the tree is
    // rebuilt from the records stored so far). The weld switches by itself
    // when a record holds a value that is not finite.
    void UseTreeWalk();

    struct Statistics {
        uint64_t inserts = 0;    // records offered
        uint64_t repeats = 0;    // answered by an identical earlier record
        uint64_t appended = 0;   // records stored
        uint64_t visits = 0;     // stored records compared with, as the walk does
        uint64_t groupWalks = 0; // walks among the records of one position
        uint64_t orderWalks = 0; // walks that began among other positions nearby
        uint64_t treeSteps = 0;  // comparisons made walking the tree itself
        bool treeWalk = false;   // walking the tree itself
    };
    const Statistics& Stats() const { return stats_; }

private:
    // Open-addressing hash table of ids; the keys live with the caller.
    class IdTable {
    public:
        static constexpr uint32_t kNone = 0xffffffffu;
        void Reserve(size_t count);
        template <typename Equal> uint32_t Find(uint32_t hash, const Equal& equal) const;
        void Insert(uint32_t hash, uint32_t id);

    private:
        void Grow();
        std::vector<uint64_t> slots_; // hash << 32 | id, or all ones when empty
        size_t used_ = 0;
    };

    // The stored records whose positions are equal (as floats), in time order.
    struct Group {
        Vector3 position;
        int32_t first = -1, last = -1;
        int32_t count = 0;
        int32_t nextInCell = -1;
        bool inGrid = false;
    };
    // The cubes of the position grid that hold groups, each with its first
    // group: an open-addressing table laid out so that neighbouring cubes
    // share cache lines.
    class CellGrid {
    public:
        void Reserve(size_t cells);
        // The first group in the cube, or -1.
        int32_t Find(int32_t x, int32_t y, int32_t z) const;
        // The cube's first-group link, the cube added when missing.
        int32_t& Head(int32_t x, int32_t y, int32_t z);
        // The slot that holds the cube, or the free slot where it would go;
        // it stays so until a cube is added.
        size_t Locate(int32_t x, int32_t y, int32_t z) const;
        int32_t FirstAt(size_t slot) const { return slots_[slot].first; }
        // Head(x, y, z) for the slot Locate gave, no cube added since.
        int32_t& HeadAt(size_t slot, int32_t x, int32_t y, int32_t z);
        size_t Used() const { return used_; }
        bool Empty() const { return slots_.empty(); }
        void Clear();

    private:
        struct Slot {
            int32_t x, y, z;
            int32_t first; // -1: the slot is free
        };
        size_t Index(int32_t x, int32_t y, int32_t z) const;
        std::vector<Slot> slots_;
        size_t used_ = 0;
    };
    // A record as offered (its compared values, bit for bit: position,
    // normal, u, v) and its index.
    struct Seen {
        float values[8];
        int32_t index;
        uint32_t skinRank; // SkinRankOf its host vertex
    };
    // A record's key as five words that order as the key does.
    struct OrderKey {
        uint64_t w[5];
    };
    // The ordered index: every stored record's key, in key order, in blocks
    // of a few dozen entries, each block knowing its oldest record.
    struct OrderEntry {
        OrderKey key;
        int32_t id;
    };
    struct OrderBlock {
        std::vector<OrderEntry> entries;
        int32_t oldest;
    };

    // Insert's steps (Weld.cpp).
    uint32_t* MemoOf(int32_t sourceIndex);
    bool RepeatsMemo(uint32_t memo, const MeshVertex& record, int32_t& index);
    bool AppendIfIsolated(const MeshVertex& record, uint32_t& memo, int32_t& index);
    int32_t WeldAndRemember(const MeshVertex& record, uint32_t* memo);

    int32_t Weld(const MeshVertex& record);
    int32_t WeldNearby(const MeshVertex& record);
    int32_t WeldInGroup(const MeshVertex& record, const MeshVertex& from, int32_t group,
                        int32_t last);
    int32_t Append(const MeshVertex& n, int32_t group);
    int32_t TreeInsert(const MeshVertex& record);

    // Fills `out` with the groups within the tolerance of p; `exact` gets the
    // group whose position equals p, or -1.
    void NearGroups(const Vector3& p, std::vector<int32_t>& out, int32_t& exact);
    int32_t NewGroup(const Vector3& p);
    // Host positions: which have no other position near them, and, for those,
    // the group of each distinct position.
    void FindIsolatedPositions();
    void LeaveHostMode();
    int32_t AppendIsolated(const MeshVertex& record, int32_t position);
    // The cube of the position NearGroups looked at last, and its slot, for
    // NewGroup to add a group there without looking the cube up again.
    struct OwnCell {
        Vector3 position;
        int32_t x = 0, y = 0, z = 0;
        size_t slot = 0;
        size_t used = ~size_t(0); // the grid's cube count then
    };
    OwnCell ownCell_;
    bool OnPathInGroup(int32_t group, int32_t x, const MeshVertex& k) const;
    bool OnPath(int32_t x, const MeshVertex& k) const;
    OrderKey MakeOrderKey(const MeshVertex& r) const;
    // The key order (2 in Weld.cpp): the eight compared floats, then the
    // skin rank.
    int KeyCompare(const MeshVertex& a, const MeshVertex& b) const;
    // The rank of the skin entry of a host vertex among the table's distinct
    // entries (0 for every vertex without a table).
    uint32_t SkinRankOf(int32_t sourceIndex) const {
        if (skinRank_.empty())
            return 0;
        const size_t s = static_cast<size_t>(sourceIndex);
        return sourceIndex >= 0 && s < skinRank_.size() - 1 ? skinRank_[s] : skinRank_.back();
    }
    void RankSkins(const SkinWeights* skin, size_t skinCount);
    void BuildOrder();
    void OrderAdd(int32_t id);
    size_t OrderBlockOf(const OrderKey& key) const;
    bool AnyOlderWithin(const OrderKey& lo, bool loIncluded, const OrderKey& hi, bool hiIncluded,
                        int32_t before) const;

    const MeshVertex& Stored(int32_t id) const {
        return vertices_[base_ + static_cast<size_t>(id)];
    }
    int32_t StoredCount() const { return static_cast<int32_t>(vertices_.size() - base_); }

    std::vector<MeshVertex>& vertices_;
    size_t base_; // records stored before this weld began are not its own

    std::vector<Seen> seen_;
    IdTable seenTable_;
    std::vector<uint32_t> lastSeen_; // per host vertex: an entry of seen_, if any

    double cellsPerUnit_;           // grid cubes a unit: a power of two
    const Vector3* host_ = nullptr; // host positions, hostCount_ of them
    size_t hostCount_ = 0;
    bool hostMode_ = false;
    // Per host vertex: the first host vertex whose position equals its own (as
    // floats), or -1 where some other position is near it (or it is not finite).
    std::vector<int32_t> isolatedAs_;
    std::vector<int32_t> groupOfIsolated_; // per such first host vertex: its group, or -1

    std::vector<Group> groups_;
    std::vector<int32_t> groupOf_;     // per stored record
    std::vector<int32_t> nextInGroup_; // per stored record
    CellGrid grid_;

    std::vector<OrderBlock> order_;    // once built
    std::vector<OrderKey> orderFirst_; // the first key of each block
    std::vector<OrderKey> keys_;       // per stored record, once built
    bool ordered_ = false;

    std::vector<int32_t> treeLeft_, treeRight_; // per stored record, once walking the tree
    int32_t treeRoot_ = -1;

    const SkinWeights* skin_ = nullptr; // CompareMeshVertices' table, skinCount_ entries
    size_t skinCount_ = 0;
    // Per host vertex, then one for an empty entry: the rank of its entry.
    std::vector<uint32_t> skinRank_;

    std::vector<int32_t> near_;
    Statistics stats_;
};
