/*
 * Answers repeated mesh descriptions from entries kept from earlier calls with equal inputs.
 * Describe hands a node description that already holds mesh data straight to DescribeMesh, and
 * does the same when another call holds the busy flag. Otherwise it searches the entries in order
 * and copies out the first match, or runs DescribeMesh and stores copies of the inputs and of what
 * the call produced. Describe touches the entries and the hit count only while it holds the flag.
 */
#include "import/MeshMemo.h"

#include <cstring>
#include <optional>

namespace vgfimport {

namespace {

// A file with more mesh nodes than this keeps the first ones only.
constexpr std::size_t kMaxEntries = 256;

// Compares bits, not numbers: 0.0 and -0.0 differ, while a NaN equals one with the same bits. A
// needless mismatch only costs a fresh description.
bool Same(const Mat4& a, const Mat4& b) {
    return std::memcmp(a.m.data(), b.m.data(), sizeof a.m) == 0;
}

bool Same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field but the chosen clip's channel, which no mesh reads.
bool Same(const SrcNode& a, const SrcNode& b) {
    // The source node is compared by address, so trees match only when built over the same loaded
    // scene.
    return a.ai == b.ai && a.name == b.name && a.parent == b.parent && a.depth == b.depth &&
           Same(a.restLocal, b.restLocal) && Same(a.restGlobal, b.restGlobal) &&
           a.joint == b.joint && a.hasBind == b.hasBind && Same(a.bind, b.bind) &&
           a.bone == b.bone && a.prop == b.prop && a.turnAxes == b.turnAxes &&
           a.animated == b.animated && a.emitted == b.emitted && a.hostParent == b.hostParent &&
           a.hostChildren == b.hostChildren && Same(a.bindWorld, b.bindWorld);
}

bool Same(const MeshSkin& a, const MeshSkin& b) {
    // The joints compare as node number and bone address, in order; the same joints listed in
    // another order do not match.
    return a.skinned == b.skinned && a.restBound == b.restBound && Same(a.bind, b.bind) &&
           a.joints == b.joints;
}

template <typename T> bool SameAll(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i]))
            return false;
    return true;
}

#if defined(__x86_64__) && defined(__GLIBCXX__)
// A field added to either struct must be compared above.
static_assert(sizeof(SrcNode) == 616, "compare the new field of SrcNode in Same");
static_assert(sizeof(MeshSkin) == 160, "compare the new field of MeshSkin in Same");
#endif

// Whether the node's description holds nothing a mesh description sets, as
// the walk gives it: only such calls are kept or answered.
bool Fresh(const scenefile::NodeDesc& d) {
    // Describe stores what it finds in the node's description after the call, so anything there
    // beforehand would be kept as if the call had set it.
    const scenefile::MeshDesc& m = d.object.mesh;
    return !d.objectOffset && !d.object.modifiers && m.vertices.empty() && m.faces.empty() &&
           m.smoothing.empty() && m.texVertices.empty() && m.texFaces.empty();
}

} // namespace

// Holds its own copies of the tree, skins and ids, so later changes to the caller's vectors cannot
// alter what a kept call is compared with.
struct MeshMemo::Entry {
    // The inputs.
    const aiScene* scene = nullptr;
    int n = 0;
    bool hasSkeleton = false;
    int rigidBone = -1;
    double tolerance = 0.0;
    std::vector<SrcNode> tree;
    std::vector<MeshSkin> skins;
    std::vector<std::string> ids;
    // What the call gave: its result, what it set in the node's description,
    // the warnings it added.
    DescribedMesh mesh;
    scenefile::ObjectDesc::Kind kind = scenefile::ObjectDesc::Kind::None;
    scenefile::MeshDesc meshDesc;
    std::optional<scenefile::TransformDesc> offset;                // when the call set it
    std::optional<std::vector<scenefile::ModifierDesc>> modifiers; // the same
    std::vector<Warning> warnings;

    bool Matches(const aiScene* s, const NodeTree& t, int node, const std::vector<MeshSkin>& sk,
                 bool skeleton, int rigid, const std::vector<std::string>& i, double tol) const {
        // The scalars come first, so the long walks over tree and skins run only once those agree.
        return scene == s && n == node && hasSkeleton == skeleton && rigidBone == rigid &&
               Same(tolerance, tol) && ids == i && SameAll(tree, t.nodes) && SameAll(skins, sk);
    }
};

MeshMemo::MeshMemo() = default;
MeshMemo::~MeshMemo() = default;

DescribedMesh MeshMemo::Describe(const aiScene* scene, const NodeTree& tree, int n,
                                 const std::vector<MeshSkin>& skins, bool hasSkeleton,
                                 int rigidBone, const std::vector<std::string>& ids,
                                 double smoothingToleranceDegrees, Warnings& warnings,
                                 std::vector<Warning>& list, scenefile::NodeDesc& d) {
    if (!Fresh(d))
        return DescribeMesh(scene, tree, n, skins, hasSkeleton, rigidBone, ids,
                            smoothingToleranceDegrees, warnings, d);
    bool idle = false;
    // The exchange succeeds for one caller at a time; a loser describes its mesh itself and keeps
    // nothing, rather than waiting.
    if (!busy_.compare_exchange_strong(idle, true))
        return DescribeMesh(scene, tree, n, skins, hasSkeleton, rigidBone, ids,
                            smoothingToleranceDegrees, warnings, d);
    // Clears the flag on every way out, exceptions included. It is built only after the exchange
    // succeeded, so a losing call cannot clear the flag of the call that holds it.
    struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy.store(false); }
    } release{busy_};
    for (const auto& e : entries_) {
        if (!e->Matches(scene, tree, n, skins, hasSkeleton, rigidBone, ids,
                        smoothingToleranceDegrees))
            continue;
        ++hits_;
        d.object.kind = e->kind;
        d.object.mesh = e->meshDesc;
        if (e->offset)
            d.objectOffset = e->offset;
        if (e->modifiers)
            d.object.modifiers = e->modifiers;
        // These go straight into the list, not through the Warnings object, whose calls are not
        // repeated on a hit.
        list.insert(list.end(), e->warnings.begin(), e->warnings.end());
        return e->mesh;
    }
    // Marks where this call's warnings begin: with 5 in the list and 2 added, the entry keeps
    // those at positions 5 and 6.
    const std::size_t warned = list.size();
    DescribedMesh mesh = DescribeMesh(scene, tree, n, skins, hasSkeleton, rigidBone, ids,
                                      smoothingToleranceDegrees, warnings, d);
    // Once full, nothing is evicted; further new inputs are described and returned but not kept.
    if (entries_.size() < kMaxEntries) {
        auto e = std::make_unique<Entry>();
        e->scene = scene;
        e->n = n;
        e->hasSkeleton = hasSkeleton;
        e->rigidBone = rigidBone;
        e->tolerance = smoothingToleranceDegrees;
        e->tree = tree.nodes;
        e->skins = skins;
        e->ids = ids;
        e->mesh = mesh;
        e->kind = d.object.kind;
        e->meshDesc = d.object.mesh;
        e->offset = d.objectOffset; // set by the call, as nothing was there
        e->modifiers = d.object.modifiers;
        e->warnings.assign(list.begin() + static_cast<std::ptrdiff_t>(warned), list.end());
        entries_.push_back(std::move(e));
    }
    return mesh;
}

} // namespace vgfimport
