// Clips: the file's animations, the one placed on the host's timeline, and
// each node's transform and keys.
//
// Rules:
//   - A clip runs from the earliest to the latest key of any of its
//     channels; a clip whose file gives no rate runs at 25 ticks a second.
//   - A clip whose channels all repeat an earlier clip's (the same nodes,
//     key times and values; a channel only one of them has holds still) is
//     listed once, under the earlier name, naming the merged ones (Blender's
//     FBX exporter writes every action twice, "Walk" and "Armature|Walk").
//     Asking for a merged name chooses the clip it was merged into.
//   - ImportOptions::clip names the clip, or gives its index when no clip has
//     that text as its name; empty means the first. A file without clips
//     takes no clip name.
//   - Time 0 holds the bind pose. The clip's first key lands on
//     ImportOptions::clipStart, and file time maps to host time at
//     ImportOptions::ticksPerSecond, rounded to the nearest unit. A clip
//     whose last key would land beyond the host's last time is an error.
//   - A channel belongs to the first node of its name; one naming no node is
//     reported and ignored. Of two channels for one node the first counts.
//   - Keys are sampled at the union of the channel's key times: linear
//     between position and scale keys, spherical on the shorter arc between
//     rotations, the first key before the first and the last after the last;
//     a part the channel leaves out holds the node's rest value. Two keys
//     that land on one host time keep the later one.
//   - With a clip, bones and animated nodes carry keys (a bone without a
//     channel holds its bind pose at 0 and its rest pose from clipStart);
//     every other node has a fixed matrix.
#pragma once

#include <string>
#include <vector>

#include "import/Import.h"
#include "import/Xform.h"

struct aiAnimation;
struct aiNodeAnim;
struct aiScene;
struct aiVectorKey;
struct aiQuatKey;

namespace vgfimport {

class Warnings;
struct NodeTree;

double AnimTicksPerSecond(const aiAnimation* a);
ClipInfo DescribeClip(const aiAnimation* a);
std::vector<ClipInfo> DescribeClips(const aiScene* scene);

// The index of the chosen clip among `clips` (by name, a merged clip's name,
// or index), -1 when there are none and none is asked for. Sets `error` when the asked clip is not
// there.
int ChooseClip(const std::vector<ClipInfo>& clips, const std::string& asked, std::string& error);

// File time of the chosen clip to host time.
struct ClipTiming {
    const aiAnimation* clip = nullptr; // null: no clip
    double startTicks = 0.0;           // the clip's first key, file ticks
    int clipStart = 160;               // host time of that key
    double hostTicksPerSecond = 4800.0;

    ClipTiming() = default;
    ClipTiming(const aiAnimation* clip, const ClipInfo& info, const ImportOptions& options);
    // Seconds from the clip's first key.
    double Seconds(double ticks) const;
    int HostTime(double ticks) const;
    // The host time of the clip's last key.
    int EndTime(const ClipInfo& info) const;
};

// Empty when the clip lasts at most options.maxClipSeconds and every key
// lands on a host time the host can hold (at most 2147483647, the largest
// int); else why not. Runs before anything of the clip is sampled.
std::string CheckClipLength(const ClipInfo& info, const ImportOptions& options);

// Gives each node its channel of the clip.
void BindChannels(NodeTree& tree, const aiAnimation* clip, Warnings& warnings);

// A track's value at time t: its first key's before it, its last key's
// after it, linear (spherical for rotations) between the two keys around it.
// `from`, when given, is where the search for the keys around t starts and
// is left where it ended: callers sampling at times that never go down start
// it at 0 and pass it again, so that a track is walked once, not once for
// every time.
Vec3d SampleVectorKeys(const aiVectorKey* keys, unsigned count, double t, const Vec3d& fallback,
                       unsigned* from = nullptr);
Quatd SampleQuatKeys(const aiQuatKey* keys, unsigned count, double t, const Quatd& fallback,
                     unsigned* from = nullptr);

// Node n's transform and keys in the description; hostAxes as HostAxes
// gives, unitChange the import's scale over the file's own unit (a prop's
// offset, PropOffsetScale). Warns about joint scale (bones) and shear (keys).
// Returns the transform at time 0.
Mat4 DescribeTransform(const NodeTree& tree, int n, const Mat4& hostAxes, double unitChange,
                       const ClipTiming& timing, Warnings& warnings, scenefile::NodeDesc& d);

} // namespace vgfimport
