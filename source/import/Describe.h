// The scene description the steps write: the conversions of the importer's
// transforms to the description's, and the walk of the host tree that
// writes one NodeDesc per host node (in the host tree's pre-order, so that
// scene node i is description node i).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "import/Import.h"
#include "import/Xform.h"

struct aiScene;

namespace vgfimport {

class Warnings;
struct NodeTree;
struct SkeletonPlace;
struct MeshSkin;
struct ClipTiming;

scenefile::Vec3 ToDesc(const Vec3d& v);
// A fixed transform as the host's rows.
scenefile::TransformDesc MatrixDesc(const Mat4& m);
scenefile::TransformDesc TrsDesc(const Vec3d& p, const Quatd& q, const Vec3d& s);

// What the walk reads: every earlier step's result.
class MeshMemo;

struct DescribeInput {
    const aiScene* scene = nullptr;
    const NodeTree* tree = nullptr;
    const SkeletonPlace* skeleton = nullptr;
    const std::vector<MeshSkin>* skins = nullptr;
    const ClipTiming* timing = nullptr;
    std::vector<int> top; // host top-level nodes
    Mat4 hostAxes;
    double unitChange = 1.0; // the import's scale over the file's own unit
    double smoothingToleranceDegrees = 1.0;
    // The meshes of earlier descriptions of the same read, or null.
    MeshMemo* meshMemo = nullptr;
};

// Rules: one NodeDesc per emitted node, with its id (NodeIds), parent,
// transform and keys (DescribeTransform); bones get a Biped controller (the
// root a body, every other bone a slave); props are prop helpers. A node
// holding meshes gets them as one host mesh (DescribeMesh); a bone or prop
// holds no mesh, so its meshes go to a child "<name>_mesh" at the same
// place. Fills result.desc.nodes, meshes, boneCount, skeletonRoot and
// expectedVertices.
void DescribeNodes(const DescribeInput& in, Warnings& warnings, ImportResult& result);

} // namespace vgfimport
