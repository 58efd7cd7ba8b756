// The host meshes one read of a file was described as, kept for the next
// description of that read. `anim --clip all` and `convert` describe a file
// once for the model and once more for each clip, and the meshes of a file
// do not change with the clip; describing them again was the larger part of
// each clip's import.
//
// A mesh description is a function of its inputs alone (the scene, the node
// tree, the skins, the nodes' ids and the options). A call whose inputs equal
// those of a call kept, field by field and bit by bit (all but the clip's
// channels, which a mesh does not read), gets that call's mesh and warnings;
// any other call is described and kept.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "import/Import.h"
#include "import/Meshes.h"
#include "import/Nodes.h"
#include "import/Warnings.h"

namespace vgfimport {

class MeshMemo {
public:
    MeshMemo();
    ~MeshMemo();

    // DescribeMesh with the same arguments; `list` is the vector `warnings`
    // adds to (a kept call's warnings are added to it as they were).
    DescribedMesh Describe(const aiScene* scene, const NodeTree& tree, int n,
                           const std::vector<MeshSkin>& skins, bool hasSkeleton, int rigidBone,
                           const std::vector<std::string>& ids, double smoothingToleranceDegrees,
                           Warnings& warnings, std::vector<Warning>& list, scenefile::NodeDesc& d);

    // How many calls were answered from a kept one (for the tests).
    std::size_t Hits() const { return hits_; }

private:
    struct Entry;
    // Taken by the one call that uses the kept meshes; a call on another
    // thread meanwhile describes its mesh itself (no lock of the system's:
    // the Windows programs link the thread library and the host DLL apart).
    std::atomic<bool> busy_{false};
    std::vector<std::unique_ptr<Entry>> entries_;
    std::size_t hits_ = 0;
};

} // namespace vgfimport
