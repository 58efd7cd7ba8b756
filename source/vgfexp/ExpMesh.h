// The mesh builder: one host mesh node becomes an ExportMesh.
//
// MeshBuilder::Build takes the node's triangle mesh at time 0 and, in order:
//   1. Positions: each host vertex through the node's object transform, into
//      file axes (FileAxes.h). With a skeleton, the vertex's skin weights
//      are read (Skin.h).
//   2. Normals: the smoothing-group normals of each host vertex
//      (VertexNormals.h); with a skeleton, positions and normals then move
//      to the bind pose (BindPose.h).
//   3. Vertices and faces: each face corner becomes a record (host vertex,
//      position, the normal of the face's groups, texture coordinates, or
//      0, 0 for an untextured face or a texture index out of range), welded
//      into the mesh's vertices (Weld.h) in face order; a mirrored node's
//      faces have their second and third corners exchanged so that the
//      winding stays outward.
// Nothing is reordered: faces keep the host's order and vertices come in the
// order the weld first stores them.
#pragma once

#include <cstdint>
#include <vector>

#include "max.h"
#include "vgfexp/VertexNormals.h"
#include "vgfexp/Weld.h"
#include "vgfexp/core/Math.h"
#include "vgfexp/core/Model.h"

class Skeleton;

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

// True when the object converts to a triangle mesh. The object must be present.
bool IsMeshObject(Object* object);

// True when the matrix's axes form a left-handed frame.
bool IsMirrored(const Matrix3& tm);

// The mesh node's triangle mesh object, or null; `mustDelete` tells whether
// the conversion made a temporary the caller deletes.
TriObject* GetTriObject(INode* node, bool& mustDelete);

class MeshBuilder {
public:
    // `skeleton` may be null: then no skin weights and no bind pose.
    MeshBuilder(INode* node, Skeleton* skeleton) : node_(node), skeleton_(skeleton) {}
    // A new mesh, owned by the caller. A node whose object no longer converts
    // gives an empty mesh.
    ExportMesh* Build();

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
