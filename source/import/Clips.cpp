/*
 * Measures an Assimp animation, picks one, and turns its channels into keys on the host's
 * timeline. DescribeClips folds repeated animations into one entry each, ChooseClip selects an
 * entry, and CheckClipLength refuses it before anything is sampled. A ClipTiming built from that
 * entry then maps file ticks to host time, and BindChannels leaves each channel on its node.
 * DescribeTransform needs both, and the nodes' bind worlds, before it can write a node's transform
 * and keys. ClipInfo holds seconds, while key times and the sampling functions work in file ticks.
 */
#include "import/Clips.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "import/Axes.h"
#include "import/Describe.h"
#include "import/Nodes.h"
#include "import/Props.h"
#include "import/Source.h"
#include "import/Warnings.h"

namespace vgfimport {

double AnimTicksPerSecond(const aiAnimation* a) {
    // A NaN rate fails this comparison too, so callers can divide by the result without a check.
    return a->mTicksPerSecond > 0.0 ? a->mTicksPerSecond : 25.0;
}

ClipInfo DescribeClip(const aiAnimation* a) {
    ClipInfo info;
    info.name = a->mName.C_Str();
    info.channels = a->mNumChannels;
    double start = 0.0, end = 0.0;
    // The first key seen must set both ends, or a clip with keys at 30 and 60 would seem to start
    // at 0. At 25 ticks a second it runs from 1.2 to 2.4 s; a clip without keys runs from 0 to 0.
    bool any = false;
    auto see = [&](double t) {
        if (!any) {
            start = end = t;
            any = true;
        }
        start = std::min(start, t);
        end = std::max(end, t);
    };
    for (unsigned c = 0; c < a->mNumChannels; ++c) {
        const aiNodeAnim* ch = a->mChannels[c];
        for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
            see(ch->mPositionKeys[k].mTime);
        for (unsigned k = 0; k < ch->mNumRotationKeys; ++k)
            see(ch->mRotationKeys[k].mTime);
        for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
            see(ch->mScalingKeys[k].mTime);
    }
    const double tps = AnimTicksPerSecond(a);
    info.start = start / tps;
    info.end = end / tps;
    // Where the values change: from the key before the first change to the
    // last key that differs from the one before it.
    double moveStart = end, moveEnd = start;
    // The range starts inverted, so the first difference found sets both ends. Keys at 0, 10, 20
    // and 30 with values A, A, B, B differ only between 10 and 20, which gives motion from 10 to
    // 20.
    auto scan = [&](const auto* keys, unsigned count, auto differ) {
        for (unsigned k = 1; k < count; ++k)
            if (differ(keys[k - 1].mValue, keys[k].mValue)) {
                moveStart = std::min(moveStart, keys[k - 1].mTime);
                moveEnd = std::max(moveEnd, keys[k].mTime);
            }
    };
    const auto vectors = [](const aiVector3D& p, const aiVector3D& q) {
        return std::fabs(p.x - q.x) > 1e-6f || std::fabs(p.y - q.y) > 1e-6f ||
               std::fabs(p.z - q.z) > 1e-6f;
    };
    const auto quats = [](const aiQuaternion& p, const aiQuaternion& q) {
        const float dot = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
        // q and -q are the same rotation, so the sign of the dot product is dropped. The threshold
        // assumes unit quaternions.
        return std::fabs(dot) < 1.0f - 1e-7f;
    };
    for (unsigned c = 0; c < a->mNumChannels; ++c) {
        const aiNodeAnim* ch = a->mChannels[c];
        scan(ch->mPositionKeys, ch->mNumPositionKeys, vectors);
        scan(ch->mRotationKeys, ch->mNumRotationKeys, quats);
        scan(ch->mScalingKeys, ch->mNumScalingKeys, vectors);
    }
    // No pair differed and the range is still inverted: the motion is empty and sits at the clip's
    // start.
    if (moveStart > moveEnd)
        moveStart = moveEnd = start;
    info.motionStart = moveStart / tps;
    info.motionEnd = moveEnd / tps;
    return info;
}

namespace {

// Times and values must match exactly, with no tolerance as in DescribeClip. A NaN equals nothing,
// not even itself, so a track holding one never matches and its clip stays listed.
bool SameVectorKeys(const aiVectorKey* a, unsigned na, const aiVectorKey* b, unsigned nb) {
    if (na != nb)
        return false;
    for (unsigned k = 0; k < na; ++k)
        if (a[k].mTime != b[k].mTime || a[k].mValue != b[k].mValue)
            return false;
    return true;
}

// Components are compared one by one, so q and -q count as different here although they turn
// alike.
bool SameQuatKeys(const aiQuatKey* a, unsigned na, const aiQuatKey* b, unsigned nb) {
    if (na != nb)
        return false;
    for (unsigned k = 0; k < na; ++k)
        if (a[k].mTime != b[k].mTime || !(a[k].mValue == b[k].mValue))
            return false;
    return true;
}

// Whether every key of the channel holds the first key's value.
bool HoldsStill(const aiNodeAnim* ch) {
    // Each loop starts at the second key, so a track with no key or a single key holds still.
    for (unsigned k = 1; k < ch->mNumPositionKeys; ++k)
        if (ch->mPositionKeys[k].mValue != ch->mPositionKeys[0].mValue)
            return false;
    for (unsigned k = 1; k < ch->mNumRotationKeys; ++k)
        if (!(ch->mRotationKeys[k].mValue == ch->mRotationKeys[0].mValue))
            return false;
    for (unsigned k = 1; k < ch->mNumScalingKeys; ++k)
        if (ch->mScalingKeys[k].mValue != ch->mScalingKeys[0].mValue)
            return false;
    return true;
}

// Returns the first channel of that name, the same one BindChannels keeps when a node has several.
const aiNodeAnim* ChannelOf(const aiAnimation* a, const aiString& node) {
    for (unsigned c = 0; c < a->mNumChannels; ++c)
        if (a->mChannels[c]->mNodeName == node)
            return a->mChannels[c];
    return nullptr;
}

// Whether b repeats a: the same rate and, for every node either animates,
// the same keys, or a channel that only one of them has holds still.
bool SameClip(const aiAnimation* a, const aiAnimation* b) {
    // Equal ticks at different rates play at different speeds. The default is applied first, so a
    // clip without a rate can match one that states 25.
    if (AnimTicksPerSecond(a) != AnimTicksPerSecond(b))
        return false;
    // Looks only at x's channels, which is why it is called both ways: a moving channel that only
    // y has would go unnoticed in a single call.
    auto covered = [](const aiAnimation* x, const aiAnimation* y) {
        for (unsigned c = 0; c < x->mNumChannels; ++c) {
            const aiNodeAnim* p = x->mChannels[c];
            const aiNodeAnim* q = ChannelOf(y, p->mNodeName);
            if (q == nullptr) {
                if (!HoldsStill(p))
                    return false;
                continue;
            }
            if (!SameVectorKeys(p->mPositionKeys, p->mNumPositionKeys, q->mPositionKeys,
                                q->mNumPositionKeys) ||
                !SameQuatKeys(p->mRotationKeys, p->mNumRotationKeys, q->mRotationKeys,
                              q->mNumRotationKeys) ||
                !SameVectorKeys(p->mScalingKeys, p->mNumScalingKeys, q->mScalingKeys,
                                q->mNumScalingKeys))
                return false;
        }
        return true;
    };
    return covered(a, b) && covered(b, a);
}

} // namespace

std::vector<ClipInfo> DescribeClips(const aiScene* scene) {
    std::vector<ClipInfo> clips;
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation* anim = scene->mAnimations[a];
        bool merged = false;
        // Only kept clips are compared, since a merged one has no entry of its own. The first
        // match takes the name, so an animation is merged at most once.
        for (ClipInfo& earlier : clips)
            if (SameClip(scene->mAnimations[earlier.fileIndex], anim)) {
                earlier.merged.push_back(anim->mName.C_Str());
                merged = true;
                break;
            }
        if (merged)
            continue;
        clips.push_back(DescribeClip(anim));
        // Position in the list and index in the file part ways after a merge: with Walk, a repeat
        // of Walk, and Run, the list holds Walk (file index 0) and Run (file index 2). The
        // comparison above relies on this index too.
        clips.back().fileIndex = a;
    }
    return clips;
}

// A result of -1 means either no clips or a failed search, so callers must look at `error`. It is
// written only on failure and not cleared here, so it has to come in empty.
int ChooseClip(const std::vector<ClipInfo>& clips, const std::string& asked, std::string& error) {
    if (clips.empty()) {
        if (!asked.empty())
            error = "the file has no clips, so it has no clip " + Quote(asked);
        return -1;
    }
    if (asked.empty())
        return 0;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name == asked)
            return static_cast<int>(i);
    // A pass of its own, after all the listed names, so that a later clip's own name wins over a
    // name merged into an earlier clip.
    for (std::size_t i = 0; i < clips.size(); ++i)
        for (const std::string& m : clips[i].merged)
            if (m == asked)
                return static_cast<int>(i);
    char* end = nullptr;
    // Tried last, so a clip named "2" is found by name before index 2 is considered. The whole
    // text must be a number: "2x" is refused, as are "-1" and an index past the end.
    const long v = std::strtol(asked.c_str(), &end, 10);
    if (end != asked.c_str() && *end == '\0' && v >= 0 &&
        static_cast<std::size_t>(v) < clips.size())
        return static_cast<int>(v);
    std::string names;
    for (std::size_t i = 0; i < clips.size(); ++i)
        names += (i ? ", " : "") + std::to_string(i) + " " + Quote(clips[i].name);
    error = "no clip " + Quote(asked) + " in the file; its clips: " + names;
    return -1;
}

// ClipInfo keeps seconds, so the start is turned back into ticks: 1.2 s at 25 ticks a second is
// tick 30.
ClipTiming::ClipTiming(const aiAnimation* c, const ClipInfo& info, const ImportOptions& options)
    : clip(c), startTicks(info.start * AnimTicksPerSecond(c)), clipStart(options.clipStart),
      hostTicksPerSecond(options.ticksPerSecond) {}

// Reads the clip's rate, so a default ClipTiming, whose clip is null, must not be asked for times.
double ClipTiming::Seconds(double ticks) const {
    return (ticks - startTicks) / AnimTicksPerSecond(clip);
}

// With a clip starting at tick 30, 25 ticks a second, clipStart 160 and 4800 host ticks, tick 60
// is 1.2 s, or 5760 units, and lands on 5920. The narrowing to int relies on CheckClipLength
// having passed.
int ClipTiming::HostTime(double ticks) const {
    return clipStart + static_cast<int>(std::llround(Seconds(ticks) * hostTicksPerSecond));
}

// Goes back through ticks and HostTime so that the end is rounded by the same rule as the keys.
int ClipTiming::EndTime(const ClipInfo& info) const {
    return HostTime(info.end * AnimTicksPerSecond(clip));
}

std::string CheckClipLength(const ClipInfo& info, const ImportOptions& options) {
    constexpr double kLastHostTime = std::numeric_limits<int>::max();
    const double seconds = info.end - info.start;
    // Longer than any animation anyone plays: a damaged or mistimed file,
    // whose export would sample millions of frames into gigabytes.
    if (std::isfinite(seconds) && seconds > options.maxClipSeconds)
        return "clip " + Quote(info.name) + " lasts " + Num(seconds) +
               " s, longer than any plausible animation (clips of at most " +
               Num(options.maxClipSeconds) + " s are imported)";
    // The same sum as HostTime, but kept in double so that a value past the int range can still be
    // seen. At 4800 ticks a second and clipStart 160 the limit is about 447392 s.
    const double end = options.clipStart + std::round(seconds * options.ticksPerSecond);
    // A NaN or infinite length passes the first test and is caught here, ending in the message
    // below.
    if (std::isfinite(end) && end <= kLastHostTime)
        return "";
    return "clip " + Quote(info.name) + " lasts " + Num(seconds) + " s, which at " +
           Num(options.ticksPerSecond) + " ticks per second ends after the host's last time (" +
           std::to_string(std::numeric_limits<int>::max()) + ")";
}

// The nodes keep pointers into the clip, so the Assimp scene must outlive the tree's use.
void BindChannels(NodeTree& tree, const aiAnimation* clip, Warnings& warnings) {
    for (unsigned c = 0; c < clip->mNumChannels; ++c) {
        const aiNodeAnim* ch = clip->mChannels[c];
        const int n = FindNode(tree, ch->mNodeName.C_Str(), warnings);
        if (n < 0) {
            warnings.UnknownChannel(ch->mNodeName.C_Str());
            continue;
        }
        if (tree[n].channel == nullptr)
            tree[n].channel = ch;
    }
}

namespace {

// The first i (from *from on) whose next key is not before t, or count - 1
// when there is none; left in *from. Keys skipped for an earlier time are
// before every later one too (their time is below that earlier time, or not
// a number), so starting from there finds what a search from 0 finds.
template <typename Key>
unsigned KeySpan(const Key* keys, unsigned count, double t, unsigned* from) {
    // count must be at least 1, or count - 1 would wrap around; both callers return early for an
    // empty track. The clamp keeps a start beyond this track's end in range.
    unsigned i = from != nullptr ? std::min(*from, count - 1) : 0;
    // With keys at 0, 10, 20 and 30, t = 20 stops at i = 1, so the key at 20 is the upper end of
    // the span; t = 25 stops at i = 2. The negated test also steps over a NaN key time, where a
    // plain comparison would stop.
    while (i + 1 < count && !(t <= keys[i + 1].mTime))
        ++i;
    if (from != nullptr)
        *from = i;
    return i;
}

} // namespace

Vec3d SampleVectorKeys(const aiVectorKey* keys, unsigned count, double t, const Vec3d& fallback,
                       unsigned* from) {
    if (count == 0)
        return fallback;
    // Returns before the search, so `from` keeps its value for times up to the first key.
    if (t <= keys[0].mTime)
        return FromAi(keys[0].mValue);
    const unsigned i = KeySpan(keys, count, t, from);
    if (i + 1 >= count)
        return FromAi(keys[count - 1].mValue);
    const double span = keys[i + 1].mTime - keys[i].mTime;
    // With sorted keys the key at i lies before t and the span is positive. The 1 covers keys out
    // of order or with NaN times, which take the later key's value instead of dividing by a zero
    // or negative span.
    const double f = span > 0.0 ? (t - keys[i].mTime) / span : 1.0;
    const Vec3d a = FromAi(keys[i].mValue), b = FromAi(keys[i + 1].mValue);
    return a + (b - a) * f;
}

// Chooses its keys exactly as SampleVectorKeys does, so a channel's tracks stay in step; only the
// blend differs.
Quatd SampleQuatKeys(const aiQuatKey* keys, unsigned count, double t, const Quatd& fallback,
                     unsigned* from) {
    if (count == 0)
        return fallback;
    if (t <= keys[0].mTime)
        return FromAi(keys[0].mValue);
    const unsigned i = KeySpan(keys, count, t, from);
    if (i + 1 >= count)
        return FromAi(keys[count - 1].mValue);
    const double span = keys[i + 1].mTime - keys[i].mTime;
    const double f = span > 0.0 ? (t - keys[i].mTime) / span : 1.0;
    return Slerp(FromAi(keys[i].mValue), FromAi(keys[i + 1].mValue), f);
}

namespace {

// Every key time of the channel, sorted, each once.
std::vector<double> KeyTimes(const aiNodeAnim* ch) {
    // Position keys at 0 and 10 with rotation keys at 0, 5 and 10 give 0, 5, 10. Only exactly
    // equal times are joined here; close ones that round to one host time are folded later by
    // addKey.
    std::vector<double> times;
    for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
        times.push_back(ch->mPositionKeys[k].mTime);
    for (unsigned k = 0; k < ch->mNumRotationKeys; ++k)
        times.push_back(ch->mRotationKeys[k].mTime);
    for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
        times.push_back(ch->mScalingKeys[k].mTime);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

} // namespace

// Needs ComputeBindWorlds to have run, as the pose at time 0 comes from the bind worlds of the
// node and its host parent, while later keys come from the channel or the rest transform.
Mat4 DescribeTransform(const NodeTree& tree, int n, const Mat4& hostAxes, double unitChange,
                       const ClipTiming& timing, Warnings& warnings, scenefile::NodeDesc& d) {
    const SrcNode& node = tree[n];
    const bool topLevel = node.hostParent < 0;
    const Mat4 parentBind = topLevel ? Mat4() : tree[node.hostParent].bindWorld;
    // A prop's own axes turned back (MarkPropAxes), and its children kept in
    // place under it.
    const Mat4 turn = AxesTurn(hostAxes);
    const bool parentTurned = !topLevel && tree[node.hostParent].turnAxes;
    // A prop's offset as the exporter must measure it (PropOffsetScale).
    const Mat4 offsetScale = PropOffsetScale(tree, n, hostAxes, unitChange);
    const bool offsetScaled = !offsetScale.IsIdentity();
    // A turn on the right changes the node's own axes without moving its origin. The parent's turn
    // on the left cancels the inverse the parent carries, so the child stays where it was. The
    // offset scale goes on last, outermost, and HolderTransform counts on that order.
    auto ownAxes = [&](const Mat4& local) {
        Mat4 l = local;
        if (node.turnAxes)
            l = l * Inverse(turn);
        if (parentTurned)
            l = turn * l;
        if (offsetScaled)
            l = offsetScale * l;
        return l;
    };
    const Mat4 local0 =
        ownAxes(ToHostLocal(hostAxes, topLevel, Inverse(parentBind) * node.bindWorld));
    if (node.bone) {
        // What the exporter sees of a bone is its world placement.
        const TRSd w = Decompose(hostAxes * node.bindWorld);
        warnings.JointScale(n, node.name, w.scale, "in its bind pose");
    }
    const bool keyed = timing.clip != nullptr && (node.bone || node.channel != nullptr);
    // A keyed node leaves d.transform unset; its pose at time 0 is the first key instead.
    if (!keyed) {
        d.transform = MatrixDesc(local0);
        return local0;
    }
    auto addKey = [&](int time, const TRSd& trs) {
        if (trs.sheared)
            warnings.ShearedTransform(n, node.name);
        // Only the last key is compared, so keys must be added in time order. At 4800 ticks a
        // second, two keys 0.00005 s apart are 0.24 units apart and can round to one time; the
        // later one stays.
        if (!d.keys.empty() && d.keys.back().time >= time)
            d.keys.pop_back();
        scenefile::KeyDesc k;
        k.time = time;
        k.trs = TrsDesc(trs.position, trs.rotation, trs.scale);
        d.keys.push_back(k);
    };
    // Stays at time 0 only because CheckOptions demands a clipStart above 0; otherwise the clip's
    // first key would replace it.
    addKey(0, Decompose(local0));
    const aiNodeAnim* ch = node.channel;
    // Only a bone can get here, since any other node without a channel was given a fixed matrix
    // above.
    if (ch == nullptr) {
        addKey(timing.clipStart,
               Decompose(ownAxes(ToHostLocal(hostAxes, topLevel, node.restLocal))));
        return local0;
    }
    // Supplies the tracks the channel leaves empty: a channel with rotation keys alone keeps the
    // rest position and scale at every key.
    const TRSd rest = Decompose(node.restLocal);
    const std::vector<double> times = KeyTimes(ch);
    d.keys.reserve(d.keys.size() + times.size());
    // Where each track's search ended for the previous time; the times come
    // sorted, and a time out of order (not a number) starts them again.
    unsigned positionAt = 0, rotationAt = 0, scaleAt = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double t = times[k];
        if (k > 0 && !(t >= times[k - 1]))
            positionAt = rotationAt = scaleAt = 0;
        TRSd trs;
        trs.position = SampleVectorKeys(ch->mPositionKeys, ch->mNumPositionKeys, t, rest.position,
                                        &positionAt);
        trs.rotation =
            SampleQuatKeys(ch->mRotationKeys, ch->mNumRotationKeys, t, rest.rotation, &rotationAt);
        trs.scale =
            SampleVectorKeys(ch->mScalingKeys, ch->mNumScalingKeys, t, rest.scale, &scaleAt);
        // Asked first so that the text of the warning is not built for every key.
        if (node.bone && warnings.ReportsJointScale(n, trs.scale))
            warnings.JointScale(n, node.name, trs.scale,
                                "in clip " + Quote(timing.clip->mName.C_Str()) + " at " +
                                    Num(timing.Seconds(t)) + " s");
        // Sampled values are in the file's axes. A top-level node takes the change to the host's
        // axes here, before ownAxes, in the same order as local0; nodes below skip this step.
        if (topLevel)
            trs = Decompose(
                ToHostLocal(hostAxes, true, Mat4::Compose(trs.position, trs.rotation, trs.scale)));
        // Repeats the three conditions inside ownAxes to spare other nodes a compose and
        // decompose. A case added there must be added here, or the keys would miss it while local0
        // has it.
        if (node.turnAxes || parentTurned || offsetScaled)
            trs = Decompose(ownAxes(Mat4::Compose(trs.position, trs.rotation, trs.scale)));
        addKey(timing.HostTime(t), trs);
    }
    return local0;
}

} // namespace vgfimport
