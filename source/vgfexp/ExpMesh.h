// The mesh builder: one host mesh node becomes an ExportMesh of welded
// vertices (position, unit normal, texture coordinates, file axes) and the
// triangles that index them, plus, when the export has a skeleton, one
// SkinWeights per host vertex with positions and normals in the bind pose.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vgfexp/core/Math.h"
#include "vgfexp/core/Model.h"
#include "vgfexp/host/max.h"

class Skeleton;
class VertexWeld;

struct MeshVertex {
    int32_t sourceIndex; // host vertex the corner came from
    Vector3 position;    // file axes; world space, or bind space with a skeleton
    Vector3 normal;      // unit length
    float u, v;
};

struct MeshFace {
    int32_t indices[3]; // into the mesh's vertices, output winding order
    uint32_t sourceFace;
    uint32_t smoothingGroup;
};

class ExportMesh {
public:
    std::vector<MeshFace> faces;          // one per host face, in host order
    std::vector<MeshVertex> vertices;     // welded, in order of first use
    std::vector<SkinWeights> skinWeights; // per host vertex; empty without a skeleton
};

// One smoothing-group normal of a host vertex. Each host vertex has a list of
// them: faces whose groups share a bit gather into one entry.
struct VertexNormal {
    Vector3 normal{0.0f, 0.0f, 0.0f};
    uint32_t groups = 0;
    VertexNormal* next = nullptr; // owned by the list
    bool used = false;

    VertexNormal() = default;
    VertexNormal(const VertexNormal&) = delete;
    VertexNormal& operator=(const VertexNormal&) = delete;
    ~VertexNormal();

    // Adds the unit face normal n of a face in groups g to the first entry it
    // shares a group with (or an empty head), else to a new last entry.
    void Add(const Vector3& n, uint32_t g);
    // Each entry, in list order, absorbs the later entries whose groups
    // overlap its own; then every entry is normalised.
    void Merge();
    // The first entry sharing a bit with g; else the last entry.
    const VertexNormal* Find(uint32_t g) const;
};

// Orders two vertex records for welding, S stored and N new. Positions within
// the tolerance count as equal and N takes S's position; then texture
// coordinates likewise; then normals exactly. May overwrite parts of N.
int CompareMeshVertices(const MeshVertex& s, MeshVertex& n);

// The weld tree: welds records as an unbalanced binary search tree over the
// records in `vertices`, ordered by CompareMeshVertices, would, each record
// walking from the root. The walk is not made: VertexWeld (Weld.h) gives the
// same indices and stored values at a cost that does not depend on the order
// in which the records arrive.
class WeldTree {
public:
    // `vertices` receives the unique records; capacity for `maxRecords`
    // appends is reserved so stored records never move. `hostPositions`,
    // when given, holds the position of each of the `hostCount` host vertices
    // the records come from (a record's sourceIndex indexes it); it must
    // outlive the tree. It changes no result, only the cost (see Weld.h).
    WeldTree(std::vector<MeshVertex>& vertices, size_t maxRecords,
             const Vector3* hostPositions = nullptr, size_t hostCount = 0);
    ~WeldTree();
    WeldTree(const WeldTree&) = delete;
    WeldTree& operator=(const WeldTree&) = delete;
    // The index of the record equal to `record`, appended when new.
    int32_t Insert(const MeshVertex& record);

private:
    std::unique_ptr<VertexWeld> weld_;
};

// True when the object converts to a triangle mesh. The object must be present.
bool IsMeshObject(Object* object);

// True when the matrix's axes form a left-handed frame.
bool IsMirrored(const Matrix3& tm);

// The mesh node's triangle mesh object, or null; `mustDelete` tells whether
// the conversion made a temporary the caller deletes.
TriObject* GetTriObject(INode* node, bool& mustDelete);

// Adds each face's unit normal to the lists of its three vertices, under the
// face's smoothing groups: the normal of (p1 - p0) ^ (p2 - p0) over `world`
// (the host vertices' world positions, host axes), negated when `mirrored`,
// in file axes. A degenerate face adds nothing. `lists` has an entry per
// host vertex.
void AddFaceNormals(Mesh& mesh, const std::vector<Point3>& world, bool mirrored,
                    std::vector<VertexNormal>& lists);

class MeshBuilder {
public:
    MeshBuilder(INode* node, Skeleton* skeleton) : node_(node), skeleton_(skeleton) {}
    // A new mesh, owned by the caller. A node whose object no longer converts
    // gives an empty mesh.
    ExportMesh* Build();

    // Reads the node's Physique weights: one entry per host vertex.
    void BuildSkinWeights(Mesh& mesh, std::vector<SkinWeights>& skinWeights);

private:
    // World positions (host axes) of the host vertices, and the same in file
    // axes; reads the skin weights when there is a skeleton.
    std::vector<Vector3> BuildPositions(Mesh& mesh, std::vector<Point3>& world,
                                        std::vector<SkinWeights>& skinWeights);
    // The smoothing-group normals of every host vertex; with a skeleton also
    // moves each vertex's position and normals to the bind pose, inverting
    // its bone blend once for both.
    std::vector<VertexNormal> BuildNormals(Mesh& mesh, const std::vector<Point3>& world,
                                           std::vector<Vector3>& positions,
                                           const std::vector<SkinWeights>& skinWeights);
    void BuildVerticesAndFaces(Mesh& mesh, const std::vector<Vector3>& positions,
                               const std::vector<VertexNormal>& normals, ExportMesh& out);

    INode* node_;
    Skeleton* skeleton_;
};

// Skin operations.
Modifier* FindPhysiqueModifier(INode* node);
// Inserts (bone, weight) in descending weight order, keeping four.
void InsertInfluence(uint8_t bone, float weight, SkinWeights& entry);
// Weighted sum of the rest matrices of the entry's bones.
Matrix4 BlendBoneMatrices(const Skeleton& skeleton, const SkinWeights& entry);
// Position in the space of the vertex's blended bone matrix. A vertex with no
// usable influence, or whose blended matrix cannot be inverted, keeps `p`.
Vector3 ToBindPosition(const Skeleton& skeleton, const Vector3& p, const SkinWeights& entry);
// Normal through the inverse-transpose of ToBindPosition's matrix (not
// normalised). Keeps `n` where ToBindPosition keeps the position.
Vector3 ToBindNormal(const Skeleton& skeleton, const Vector3& n, const SkinWeights& entry);
