// Prop helpers: which file nodes become the host's prop points.
//
// Rules:
//   - A node is a prop when its name starts with "prop_" or "attach_" (any
//     case), or when it is marked vgf_prop: a true value in its metadata
//     (glTF extras) or in FBX's "UserProperties" text. The file's own top
//     node is never a prop.
//   - A prop point follows its parent: a parent inside the skeleton's branch
//     (and every node from it up to the first bone) becomes a bone.
//   - A node that is a bone stays a bone even when marked as a prop
//     ("prop-is-bone").
#pragma once

#include <string>

#include "import/Xform.h"

struct aiMetadata;

namespace vgfimport {

class Warnings;
struct NodeTree;
struct SkeletonPlace;

bool IsPropName(const std::string& name);
bool IsMarkedProp(const std::string& name, const aiMetadata* meta);

// Sets SrcNode::prop of every file node but the top.
void FindProps(NodeTree& tree);

// Blender's glTF exporter (generator "Khronos glTF Blender I/O") turns every
// object's own axes with the scene's to y up: an empty made with z up has
// its up along its y in the file. The host is z up like Blender, so such a
// file's prop points turn their own axes back (host = file-to-host × file ×
// file-to-host⁻¹, as Blender's glTF importer reads them), which puts them
// where Blender shows them and where the FBX and COLLADA routes put them.
// Other glTF files (vgfexp to-gltf among them) keep a node's axes as
// written. Marks such props (turnAxes), and the parent of each such prop
// when that parent is an object rather than a bone (the armature object, an
// empty): the exporter measures a prop from its parent's frame, which must
// then have Blender's axes too. A bone keeps its axes (the skeleton's
// placements are its own).
void MarkPropAxes(NodeTree& tree, const std::string& format, const std::string& generator);

// What a prop's transform relative to its host parent is multiplied by (on
// the left), so that the exporter, which measures a prop in its parent's
// frame with that frame's scale, writes what a reader needs:
//   - on a bone, the offset in the bone's placement without scale (a reader
//     places a prop by the bone's unscaled placement): the parent's scale
//     at time 0 (the armature object's scale, the import's scale);
//   - on any other parent, the offset in that parent's frame as modelled,
//     lengths scaled by `unitChange` (the import's scale over the file's own
//     unit, 1 by default), as every other length is.
// Identity for a top-level prop (its placement is in the scene's frame,
// scale applied), for other nodes, and where the scale is 1 within float
// precision. hostAxes as HostAxes gives; after ComputeBindWorlds.
Mat4 PropOffsetScale(const NodeTree& tree, int n, const Mat4& hostAxes, double unitChange);

// After the host tree: the props' parents inside the skeleton become bones,
// and props that are bones stop being props.
void MarkPropParents(NodeTree& tree, const SkeletonPlace& skeleton, Warnings& warnings);

} // namespace vgfimport
