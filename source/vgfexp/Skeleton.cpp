#include "vgfexp/Skeleton.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "vgfexp/FileAxes.h"
#include "vgfexp/core/Limits.h"

namespace {

// The name every sampled animation carries.
constexpr char kAnimationName[] = "God Knows";

bool HasController(INode* node, const Class_ID& id) {
    Control* control = node->GetTMController();
    return control != nullptr && control->ClassID() == id;
}

} // namespace

bool IsFootprint(INode* node) {
    return HasController(node, FOOTPRINT_CLASS_ID);
}

bool IsBipedBone(INode* node) {
    Control* control = node->GetTMController();
    if (control == nullptr)
        return false;
    Class_ID id = control->ClassID();
    return id == BIPSLAVE_CONTROL_CLASS_ID || id == BIPBODY_CONTROL_CLASS_ID;
}

bool IsSkeletonRoot(INode* node) {
    return HasController(node, BIPBODY_CONTROL_CLASS_ID);
}

namespace {

// The translation and rotation of NoScale then decomp_affine, for `count`
// world matrices.
void DecompNoScale(const Matrix3* world, size_t count, Point3* t, Quat* q) {
#ifdef VGF_HOST_DECOMP_ROTATIONS
    DecompRotations(world, count, true, t, q);
#else
    for (size_t i = 0; i < count; ++i) {
        Matrix3 tm = world[i];
        tm.NoScale();
        AffineParts parts;
        decomp_affine(tm, &parts);
        t[i] = parts.t;
        q[i] = parts.q;
    }
#endif
}

// Times advance by a floating-point sum truncated toward zero. Near the top
// of the time range the sum can round past the largest int (2147483600 + 33
// rounds to 2^31), which no int holds: every such time lies beyond the end,
// so the end is sampled in its place.
TimeValue NextSampleTime(TimeValue t, float frameLength, TimeValue end) {
    const float next = static_cast<float>(t) + frameLength;
    return next < 2147483648.0f ? static_cast<TimeValue>(next) : end;
}

} // namespace

void GetBoneTransform(INode* node, TimeValue time, Vector3& translation, Quaternion& rotation) {
    Matrix3 tm = node->GetNodeTM(time);
    tm.NoScale();
    AffineParts parts;
    decomp_affine(tm, &parts);
    // The host's quaternion is the conjugate of the usual quaternion of the
    // rotation; exchanging y and z is a reflection, which reverses the sense
    // of the rotation once more. So the plain exchange, with no sign change,
    // gives the usual quaternion of the bone's rotation in file axes.
    translation = ToFileAxes(parts.t);
    rotation = ToFileAxes(parts.q);
}

void FindSkeletons(INode* node, std::vector<Skeleton*>& skeletons) {
    // Depth-first, children in the host's order, on a stack of our own: a
    // scene's depth is not bounded by the call stack's. A frame is a node and
    // the next of its children to visit.
    std::vector<std::pair<INode*, int>> stack;
    auto visit = [&](INode* n) {
        if (!IsSkeletonRoot(n)) {
            stack.emplace_back(n, 0);
            return;
        }
        std::unique_ptr<Skeleton> skeleton(new Skeleton);
        skeleton->AddNode(n, nullptr);
        skeletons.push_back(skeleton.get());
        skeleton.release();
        // The children of a root are not searched for further roots.
    };
    visit(node);
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        if (next >= parent->NumberOfChildren()) {
            stack.pop_back();
            continue;
        }
        INode* child = parent->GetChildNode(next++);
        visit(child); // may grow the stack: `parent` and `next` are not used after
    }
}

Skeleton::~Skeleton() {
    for (BoneNode* bone : bones_)
        delete bone;
}

BoneNode* Skeleton::AddBone(INode* node, BoneNode* parent) {
    if (!IsBipedBone(node))
        return nullptr;
    std::unique_ptr<BoneNode> owned(new BoneNode);
    BoneNode* bone = owned.get();
    bone->node = node;
    bone->parent = parent;
    GetBoneTransform(node, 0, bone->transform.translation, bone->transform.rotation);
    bone->matrix.SetIdentity();
    bone->matrix.Rotate(bone->transform.rotation);
    bone->matrix.Translate(bone->transform.translation);
    // Appending before the children are visited keeps the list in pre-order.
    // The list owns the bone from here on; the parent's children only refer to it.
    bones_.push_back(bone);
    owned.release();
    if (parent != nullptr)
        parent->children.push_back(bone);

    // The line buffer is fixed; snprintf cuts a long name short rather than
    // writing past it. The address is printed as the host platform's %p
    // prints it (all the digits of a pointer, upper case, no prefix of its
    // own), so the line reads "0x" and the digits here too, where %p would
    // add a second prefix.
    char line[256];
    const char* name = node->GetName();
    const int length =
        std::snprintf(line, sizeof line, "bonenode 0x%0*" PRIXPTR " (%s) added\n",
                      static_cast<int>(2 * sizeof(void*)), reinterpret_cast<uintptr_t>(node),
                      name != nullptr ? name : "");
    if (length >= static_cast<int>(sizeof line))
        line[sizeof line - 2] = '\n'; // cut short: still one whole line
    OutputDebugStringA(line);
    return bone;
}

void Skeleton::AddNode(INode* node, BoneNode* parent) {
    // Pre-order, children in the host's order, on a stack of our own (see
    // FindSkeletons). A node that is no bone ends its branch.
    struct Frame {
        INode* node;
        BoneNode* bone;
        int next;
    };
    std::vector<Frame> stack;
    if (BoneNode* bone = AddBone(node, parent))
        stack.push_back(Frame{node, bone, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->NumberOfChildren()) {
            stack.pop_back();
            continue;
        }
        INode* child = top.node->GetChildNode(top.next++);
        if (BoneNode* bone = AddBone(child, top.bone))
            stack.push_back(Frame{child, bone, 0}); // `top` is not used after
    }
}

uint8_t Skeleton::FindBone(INode* node) const {
    if (node == nullptr)
        return kNoBone;
    for (size_t i = 0; i < bones_.size() && i < kNoBone; ++i) {
        if (bones_[i]->node == node)
            return static_cast<uint8_t>(i);
    }
    return kNoBone;
}

uint32_t AnimationFrameCount(TimeValue start, TimeValue end, float frameLength) {
    if (end < start || !(frameLength > 0.0f))
        return 0;
    // The difference is taken in 64 bits: the full range of host times does
    // not fit in an int.
    const double span =
        static_cast<double>(static_cast<int64_t>(end) - static_cast<int64_t>(start));
    const double frames = static_cast<double>(static_cast<float>(span) / frameLength + 1.0f);
    if (!(frames >= 1.0) || frames > static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return 0;
    return static_cast<uint32_t>(frames);
}

uint64_t AnimationFileSize(uint32_t frameCount, size_t boneCount) {
    return AnimFileBytes(sizeof kAnimationName - 1, static_cast<uint64_t>(frameCount) * boneCount);
}

namespace {

// The world transforms of `nodes` at `times`, out[t * count + n]: in one
// batch where the host has one, else node by node.
void GatherWorld(Interface* host, INode* const* nodes, size_t count, const TimeValue* times,
                 size_t timeCount, Matrix3* out) {
#ifdef VGF_HOST_NODE_TMS
    if (host != nullptr) {
        host->GetNodeTMs(nodes, count, times, timeCount, out);
        return;
    }
#else
    (void)host;
#endif
    for (size_t t = 0; t < timeCount; ++t)
        for (size_t n = 0; n < count; ++n)
            out[t * count + n] = nodes[n]->GetNodeTM(times[t]);
}

} // namespace

SkeletonAnim* Skeleton::BuildAnimation(TimeValue start, TimeValue end, float frameLength,
                                       Interface* host) const {
    const uint32_t frameCount = AnimationFrameCount(start, end, frameLength);
    if (frameCount == 0)
        return nullptr;
    const uint64_t keyCount = static_cast<uint64_t>(frameCount) * bones_.size();
    if (keyCount > vgflimits::kMaxAnimationKeys)
        return nullptr;

    SkeletonAnim* anim = new SkeletonAnim;
    anim->name = kAnimationName;
    anim->frameLength = frameLength;
    anim->boneCount = static_cast<uint32_t>(bones_.size());
    anim->frameCount = frameCount;
    anim->keys = new BoneTransform[keyCount];
    // The bones of a few frames are decomposed together: the host's batch
    // runs several matrices side by side with the bits of GetBoneTransform's
    // one. A block holds whole frames, at least kBlockKeys keys, and at
    // least kBlockFrames frames, which the host's batch of world transforms
    // works out side by side.
    constexpr size_t kBlockKeys = 64;
    constexpr size_t kBlockFrames = 32;
    const size_t boneCount = bones_.size();
    const size_t blockFrames =
        boneCount == 0 ? 1 : std::max(kBlockFrames, (kBlockKeys + boneCount - 1) / boneCount);
    std::vector<INode*> nodes(boneCount);
    for (size_t b = 0; b < boneCount; ++b)
        nodes[b] = bones_[b]->node;
    std::vector<TimeValue> times(blockFrames);
    std::vector<Matrix3> world(blockFrames * boneCount);
    std::vector<Point3> translations(world.size());
    std::vector<Quat> rotations(world.size());
    TimeValue t = start;
    for (uint32_t first = 0; first < frameCount;) {
        const uint32_t frames =
            static_cast<uint32_t>(std::min<uint64_t>(blockFrames, frameCount - first));
        for (uint32_t f = 0; f < frames; ++f) {
            times[f] = t;
            t = NextSampleTime(t, frameLength, end);
        }
        GatherWorld(host, nodes.data(), boneCount, times.data(), frames, world.data());
        const size_t count = frames * boneCount;
        DecompNoScale(world.data(), count, translations.data(), rotations.data());
        BoneTransform* keys = anim->keys + static_cast<size_t>(first) * boneCount;
        for (size_t i = 0; i < count; ++i) {
            keys[i].translation = ToFileAxes(translations[i]);
            keys[i].rotation = ToFileAxes(rotations[i]);
        }
        first += frames;
    }
    return anim;
}
