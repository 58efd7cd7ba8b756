// The host's triangle mesh: vertices, faces with smoothing groups, texture
// vertices and texture faces. Arrays are indexed like the host's plain arrays.
#pragma once

#include <vector>

#include "geom.h"
#include "win32.h"

// Indexed triangle geometry held in parallel arrays. A Face picks three entries of Mesh::verts and
// the TVFace at the same position picks three of Mesh::tVerts, so a vertex shared by two faces can
// have different texture coordinates in each. Each array is sized on its own, and callers keep
// indices and counts consistent.
class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = 0;
    Face() = default;
    Face(DWORD a, DWORD b, DWORD c, DWORD sm = 0) : v{a, b, c}, smGroup(sm) {}
    DWORD getVert(int i) const { return v[i]; }
    DWORD getSmGroup() const { return smGroup; }
    void setVerts(DWORD a, DWORD b, DWORD c) {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    void setSmGroup(DWORD sm) { smGroup = sm; }
};

class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    TVFace() = default;
    TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
    DWORD getTVert(int i) const { return t[i]; }
    void setTVerts(DWORD a, DWORD b, DWORD c) {
        t[0] = a;
        t[1] = b;
        t[2] = c;
    }
};

class Mesh {
public:
    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::vector<UVVert> tVerts;
    std::vector<TVFace> tvFace; // one per face when there are texture vertices

    int getNumVerts() const { return static_cast<int>(verts.size()); }
    int getNumFaces() const { return static_cast<int>(faces.size()); }
    int getNumTVerts() const { return static_cast<int>(tVerts.size()); }
    // Shrinking drops the tail without touching faces that still index it. A negative count
    // converts to a huge size_t, and resize then throws.
    void setNumVerts(int n) { verts.resize(static_cast<size_t>(n)); }
    void setNumFaces(int n) { faces.resize(static_cast<size_t>(n)); }
    void setNumTVerts(int n) { tVerts.resize(static_cast<size_t>(n)); }
    // Separate from setNumFaces, so changing the face count of a textured mesh takes both calls.
    void setNumTVFaces(int n) { tvFace.resize(static_cast<size_t>(n)); }
    // The index is unchecked, and the reference dangles once a later setNumVerts reallocates the
    // array.
    Point3& getVert(int i) { return verts[static_cast<size_t>(i)]; }
    const Point3& getVert(int i) const { return verts[static_cast<size_t>(i)]; }
    void setVert(int i, const Point3& p) { verts[static_cast<size_t>(i)] = p; }
    UVVert& getTVert(int i) { return tVerts[static_cast<size_t>(i)]; }
    const UVVert& getTVert(int i) const { return tVerts[static_cast<size_t>(i)]; }
};
