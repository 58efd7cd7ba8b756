// Meshes and skins: the file's meshes on a node as one host mesh, and their
// skin weights as a Physique modifier.
//
// Rules:
//   - Skins (ReadSkins): a mesh's joints are the bones that name a node,
//     other than the stray joints left out (FindStrayJoints) (a
//     bone naming none is reported and its weights dropped). The mesh's bind
//     placement is where the rest pose of its top-most joint and that joint's
//     inverse bind matrix put it; each joint's bind placement follows from
//     its own inverse bind matrix. A joint bound differently by two meshes
//     keeps the first ("bind-mismatch", beyond 1e-4 of its distance from the
//     origin, at least 1).
//   - Placement (PlaceMeshes): a skinned mesh sits at its bind placement
//     through the node's object offset (the first skinned mesh of the node
//     is the reference); the node itself keeps its place in the tree. Other
//     meshes keep the node's frame.
//   - Influences (VertexInfluences): every weight above zero and finite, one
//     joint listed twice counts once with both weights; nothing is limited or
//     normalised (the exporter does that). A mesh without skin below a bone
//     follows the nearest bone rigidly.
//   - Host vertices (AddVertices): one per distinct position (as the host's
//     floats, -0 as +0) and binding, compared exactly, across all the node's
//     meshes. Texture vertices: one per distinct first-set UV; when any mesh
//     of the node has UVs, one without gets (0, 0).
//   - Faces (AddFaces): triangles only (points and lines are reported and
//     left out); corner normals in the object frame, the face's own normal
//     when the mesh has none (flat, as glTF prescribes); a face without area
//     is kept and reported.
//   - Smoothing groups from the corner normals (Smoothing.h).
//   - The vertex estimate (CountCorners): distinct (host vertex, texture
//     vertex, smooth region) corners, which is what the exporter's weld keeps
//     apart.
//   - Physique (DescribeSkin): none, rigid (one joint) or blended per vertex;
//     a vertex with more influences than the exporter keeps is reported with
//     the ones it drops; a skinned vertex without weights is reported.
#pragma once

#include <set>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/Import.h"
#include "import/Smoothing.h"
#include "import/Xform.h"

struct aiBone;
struct aiMesh;
struct aiNode;
struct aiScene;

namespace vgfimport {

class Warnings;
struct NodeTree;

// One file mesh's skin.
struct MeshSkin {
    bool skinned = false;
    // Every inverse bind matrix is the identity (as glTF reads a skin without
    // them): the vertices are in their joints' own spaces, the joints' rest
    // pose is the bind pose, and each vertex is placed where it skins it.
    bool restBound = false;
    Mat4 bind;                                         // mesh to world in the bind pose
    std::vector<std::pair<int, const aiBone*>> joints; // (node, bone)
};

// Where a skinned mesh is in the bind pose.
enum class MeshBind {
    // Where the rest pose of its top-most joint and that joint's inverse
    // bind matrix put it (glTF, which ignores a skinned mesh node's
    // transform; COLLADA).
    TopJoint,
    // At the rest placement of the node holding it (FBX: the mesh's node
    // does not move with the pose, while the bones' transforms may hold the
    // pose of the moment of export rather than the bind pose, as Blender's
    // FBX exporter writes them).
    Holder,
    // The file's bind shape places the mesh relative to the node that holds
    // it, not in the world (Blender's COLLADA exporter writes the mesh's
    // transform relative to its armature object there, while its inverse
    // bind matrices are in the world): that node's rest placement times the
    // bind shape, each joint keeping its rest placement.
    HolderBindShape,
};

// Sets joint, hasBind and bind of the nodes the skins name. One per mesh. A
// joint marked vgf_unbound (glTF extras) holds the vertices that follow no
// bone, since glTF weights every vertex of a skin: it is left out of the
// skin, as are the stray joints in leftOut (FindStrayJoints).
std::vector<MeshSkin> ReadSkins(const aiScene* scene, NodeTree& tree, const std::set<int>& leftOut,
                                MeshBind placement, Warnings& warnings);

// (joint node, weight) in joint order.
using Binding = std::vector<std::pair<int, float>>;

std::vector<Binding> VertexInfluences(const aiMesh* mesh, const MeshSkin& skin, int rigidBone);

// The positions in `binding` (every joint of which becomes a bone) of the
// influences the exporter drops for the four-influence limit, by the
// kept-influence rule of core/Influences.h; heaviest first, of equal weights
// the earlier listed first. Influences at or below the floor are left out
// while any is above it: the exporter drops those whatever the limit.
std::vector<std::size_t> DroppedInfluences(const Binding& binding);

struct MeshPlacement {
    int reference = -1; // the first skinned mesh of the node, or -1
    Mat4 offset;        // the node's object offset
    Mat4 nodeToObject;  // its inverse
    // A mesh's own frame to the object's.
    Mat4 ToObject(unsigned mesh, const std::vector<MeshSkin>& skins) const;
};
MeshPlacement PlaceMeshes(const aiNode* node, const Mat4& bindWorld,
                          const std::vector<MeshSkin>& skins);

// One host vertex: a position and a skin binding, compared exactly.
struct VertexKey {
    std::array<float, 3> position;
    Binding binding;
    bool operator<(const VertexKey& o) const {
        if (position != o.position)
            return position < o.position;
        return binding < o.binding;
    }
};

// The bits of a key's numbers, so that a key equals itself whatever it
// holds (-0 is made +0 before).
std::uint64_t HashKey(const VertexKey& key);
bool SameKey(const VertexKey& a, const VertexKey& b);

// Host vertices by key: an open-addressing table of indices into the
// vertices themselves, so that a key is stored once.
class VertexTable {
public:
    // The index of the vertex equal to key in `vertices`, or -1.
    long long Find(const VertexKey& key, std::uint64_t hash,
                   const std::vector<VertexKey>& vertices) const;
    // Records that vertices[index] (with this hash) is in the table.
    void Add(std::uint32_t index, std::uint64_t hash);

private:
    void Grow();
    std::vector<std::uint32_t> slots_;  // vertex index + 1, 0 for empty
    std::vector<std::uint64_t> hashes_; // per vertex index
    std::size_t count_ = 0;
};

// The host mesh of one node, gathered from its file meshes in order.
struct HostMesh {
    bool anyUV = false; // any mesh of the node has a first UV set
    VertexTable vertexOf;
    std::vector<VertexKey> vertices;
    std::vector<bool> fromSkin;                             // per host vertex
    std::vector<std::pair<unsigned, unsigned>> firstSource; // (mesh, vertex) per host vertex
    std::unordered_map<std::uint64_t, std::uint32_t> texOf; // by the UV's bits
    std::vector<std::pair<float, float>> texVertices;
    std::vector<std::array<std::uint32_t, 3>> faces, texFaces;
    std::vector<std::array<Vec3d, 3>> normals; // per face corner, unit, object frame
    std::vector<SourceFace> sourceFaces;       // per host face
};

// For a rest-bound skin: each vertex's transform to the object frame, the
// blend of its joints' rest placements by its weights (toObject alone for a
// vertex without any).
std::vector<Mat4> RestSkinTransforms(const NodeTree& tree, const Mat4& toObject,
                                     const std::vector<Binding>& influences);

// The mesh's vertices in the object frame (by toObject, or by each vertex's
// own transform when perVertex is not empty); returns the host vertex of each
// source vertex, and the object positions in `objectPositions`.
std::vector<std::uint32_t> AddVertices(HostMesh& host, unsigned meshIndex, const aiMesh* mesh,
                                       const Mat4& toObject, const std::vector<Binding>& influences,
                                       bool skinned, std::vector<Vec3d>& objectPositions,
                                       const std::vector<Mat4>& perVertex = {});
// The texture vertex of each source vertex; empty when the node has no UVs.
std::vector<std::uint32_t> AddTexVertices(HostMesh& host, const aiMesh* mesh);
void AddFaces(HostMesh& host, unsigned meshIndex, const aiMesh* mesh, const Mat4& toObject,
              const std::vector<std::uint32_t>& hostIndex,
              const std::vector<std::uint32_t>& texIndex, const std::vector<Vec3d>& objectPositions,
              const std::string& nodeName, Warnings& warnings,
              const std::vector<Mat4>& perVertex = {});

std::size_t CountCorners(const HostMesh& host, const SmoothingResult& smoothing);

// The Physique modifier of the host mesh; none when no vertex has a binding.
// ids: the description id of each node.
std::optional<scenefile::ModifierDesc>
DescribeSkin(const HostMesh& host, const aiScene* scene, const NodeTree& tree,
             const std::vector<std::string>& ids, const std::string& nodeName, Warnings& warnings);

// Every step above for node n, into d (a mesh object with its offset and
// modifiers). rigidBone: NearestBone of n when there is a skeleton, else -1.
struct DescribedMesh {
    ImportedMesh record;
    std::size_t expectedVertices = 0;
};
DescribedMesh DescribeMesh(const aiScene* scene, const NodeTree& tree, int n,
                           const std::vector<MeshSkin>& skins, bool hasSkeleton, int rigidBone,
                           const std::vector<std::string>& ids, double smoothingToleranceDegrees,
                           Warnings& warnings, scenefile::NodeDesc& d);

} // namespace vgfimport
