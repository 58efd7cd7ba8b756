// Vertex normals and smoothing groups.
//
// A host face belongs to smoothing groups: bits of a 32-bit mask, zero for
// none. A vertex gets one normal for each set of its faces that smooth
// together, and a corner takes the normal of its face's set:
//
//   1. Face normals. Each face's unit normal, (p1 - p0) ^ (p2 - p0) over the
//      world positions (host axes), negated when the node's transform is
//      mirrored, in file axes (AddFaceNormals). A degenerate face (a zero
//      or non-finite length or result) adds nothing.
//   2. Gathering. Each vertex has a list of entries (VertexNormal). A face
//      normal with groups g goes, in face order, into the first entry of its
//      three vertices' lists that shares a bit with g (or into the empty
//      head), summing normals and or-ing groups; else into a new last entry.
//      Faces in group 0 share with nothing, so each starts an entry of its
//      own unless the head is still empty.
//   3. Merging. Entries gathered apart may overlap once their groups have
//      grown: each entry, in list order, absorbs the later entries whose
//      groups overlap its own groups as they were before it absorbed any
//      (VertexNormal::Merge). Every entry is then normalised; one that
//      cannot be (its normals cancelled, or only degenerate faces touch the
//      vertex) becomes file-axes up, (0, 1, 0), so no file holds a NaN.
//   4. Look-up. A corner of a face in groups g takes the first entry sharing
//      a bit with g, else the last entry (VertexNormal::Find): a group-0
//      corner takes the last.
//
// With a skeleton the merged normals then move to the bind pose
// (MoveToBindPose, BindPose.h), and are merged and normalised again.
#pragma once

#include <cstdint>
#include <vector>

#include "max.h"
#include "vgfexp/core/Math.h"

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

// Adds each face's unit normal to the lists of its three vertices, under the
// face's smoothing groups: the normal of (p1 - p0) ^ (p2 - p0) over `world`
// (the host vertices' world positions, host axes), negated when `mirrored`,
// in file axes. A degenerate face adds nothing. `lists` has an entry per
// host vertex.
void AddFaceNormals(Mesh& mesh, const std::vector<Point3>& world, bool mirrored,
                    std::vector<VertexNormal>& lists);
