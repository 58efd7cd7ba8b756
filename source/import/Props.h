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
// written. Marks such props (turnAxes).
void MarkPropAxes(NodeTree& tree, const std::string& format, const std::string& generator);

// After the host tree: the props' parents inside the skeleton become bones,
// and props that are bones stop being props.
void MarkPropParents(NodeTree& tree, const SkeletonPlace& skeleton, Warnings& warnings);

} // namespace vgfimport
