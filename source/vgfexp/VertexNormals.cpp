#include "vgfexp/VertexNormals.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vgfexp/FileAxes.h"
#include "vgfexp/LaneClones.h"

namespace {

bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Finite, as a test that lanes side by side can share: a NaN compares false.
inline bool Finite(float x) {
    return std::fabs(x) <= FLT_MAX;
}

constexpr int kFaceLanes = 8;

// The unit normals, in file axes, of kFaceLanes faces with edges e1 and e2
// (host axes), side by side with the operations of one face: the cross
// product, negated when mirrored, divided by its length. `usable` is 0 for
// a degenerate face (a zero or non-finite length or result).
template <bool kMirrored>
void FaceNormalLanes(const float (&e1)[3][kFaceLanes], const float (&e2)[3][kFaceLanes],
                     float (&n)[3][kFaceLanes], int (&usable)[kFaceLanes]) {
    for (int l = 0; l < kFaceLanes; ++l) {
        float cx = e1[1][l] * e2[2][l] - e1[2][l] * e2[1][l];
        float cy = e1[2][l] * e2[0][l] - e1[0][l] * e2[2][l];
        float cz = e1[0][l] * e2[1][l] - e1[1][l] * e2[0][l];
        if (kMirrored) {
            cx = cx * -1.0f;
            cy = cy * -1.0f;
            cz = cz * -1.0f;
        }
        const Vector3 f = ToFileAxes(cx, cy, cz);
        const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        const float inv = 1.0f / length;
        n[0][l] = f.x * inv;
        n[1][l] = f.y * inv;
        n[2][l] = f.z * inv;
        usable[l] = static_cast<int>(length > 0.0f) & static_cast<int>(Finite(length)) &
                    static_cast<int>(Finite(n[0][l])) & static_cast<int>(Finite(n[1][l])) &
                    static_cast<int>(Finite(n[2][l]));
    }
}

VGFEXP_LANE_CLONES void FaceNormalsOfLanes(bool mirrored, const float (&e1)[3][kFaceLanes],
                                           const float (&e2)[3][kFaceLanes],
                                           float (&n)[3][kFaceLanes], int (&usable)[kFaceLanes]) {
    if (mirrored)
        FaceNormalLanes<true>(e1, e2, n, usable);
    else
        FaceNormalLanes<false>(e1, e2, n, usable);
}

// v.Normalize() given v.Length(): Normalize divides by the very same root.
void ScaleByInverse(Vector3& v, float length) {
    const float inv = 1.0f / length;
    v.x *= inv;
    v.y *= inv;
    v.z *= inv;
}

// Normalises v. A vector that cannot be normalised (zero, or not finite: the
// normals gathered at a vertex cancelled out, or only degenerate faces touch
// it) becomes file-axes up, (0, 1, 0), so that no file ever holds a NaN.
void NormalizeOrUp(Vector3& v) {
    const float length = v.Length();
    if (length > 0.0f && std::isfinite(length)) {
        ScaleByInverse(v, length);
        if (IsFinite(v))
            return;
    }
    v = Vector3(0.0f, 1.0f, 0.0f);
}

} // namespace

VertexNormal::~VertexNormal() {
    // Released iteratively: a vertex shared by many faces may have a long list.
    VertexNormal* entry = next;
    while (entry != nullptr) {
        VertexNormal* following = entry->next;
        entry->next = nullptr;
        delete entry;
        entry = following;
    }
}

void VertexNormal::Add(const Vector3& n, uint32_t g) {
    VertexNormal* e = this;
    for (;;) {
        if ((g & e->groups) != 0 || !e->used) {
            e->normal += n;
            e->groups |= g;
            e->used = true;
            return;
        }
        if (e->next == nullptr) {
            VertexNormal* added = new VertexNormal;
            added->normal = n;
            added->groups = g;
            added->used = true;
            e->next = added;
            return;
        }
        e = e->next;
    }
}

void VertexNormal::Merge() {
    if (next == nullptr) { // one entry: nothing to absorb
        NormalizeOrUp(normal);
        return;
    }
    for (VertexNormal* p = this; p != nullptr; p = p->next) {
        // Tests use p's groups as they were before absorbing anything.
        const uint32_t pGroups = p->groups;
        VertexNormal* before = p;
        VertexNormal* r = p->next;
        while (r != nullptr) {
            VertexNormal* following = r->next;
            if ((r->groups & pGroups) != 0) {
                p->normal += r->normal;
                before->next = following;
                r->next = nullptr;
                delete r;
            } else {
                before = r;
            }
            r = following;
        }
        NormalizeOrUp(p->normal);
    }
}

const VertexNormal* VertexNormal::Find(uint32_t g) const {
    const VertexNormal* e = this;
    for (;;) {
        if ((e->groups & g) != 0 || e->next == nullptr)
            return e;
        e = e->next;
    }
}

void AddFaceNormals(Mesh& mesh, const std::vector<Point3>& world, bool mirrored,
                    std::vector<VertexNormal>& lists) {
    const int faceCount = mesh.getNumFaces();
    // Face normals eight faces at a time, each face in its own lane with the
    // operations of one face: (p1 - p0) ^ (p2 - p0) in host axes, negated
    // when mirrored, in file axes, divided by its length. A degenerate face
    // (zero or non-finite length or result) has no direction: it adds
    // nothing to the normals.
    constexpr int kLanes = kFaceLanes;
    for (int first = 0; first < faceCount; first += kLanes) {
        const int count = std::min(kLanes, faceCount - first);
        float e1[3][kLanes], e2[3][kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const Face& face = mesh.faces[static_cast<size_t>(first + std::min(l, count - 1))];
            const Point3& p0 = world[face.v[0]];
            const Point3& p1 = world[face.v[1]];
            const Point3& p2 = world[face.v[2]];
            e1[0][l] = p1.x - p0.x;
            e1[1][l] = p1.y - p0.y;
            e1[2][l] = p1.z - p0.z;
            e2[0][l] = p2.x - p0.x;
            e2[1][l] = p2.y - p0.y;
            e2[2][l] = p2.z - p0.z;
        }
        float n[3][kLanes];
        int usable[kLanes];
        FaceNormalsOfLanes(mirrored, e1, e2, n, usable);
        for (int l = 0; l < count; ++l) {
            if (usable[l] == 0)
                continue;
            const Face& face = mesh.faces[static_cast<size_t>(first + l)];
            const Vector3 normal(n[0][l], n[1][l], n[2][l]);
            for (int c = 0; c < 3; ++c)
                lists[face.v[c]].Add(normal, face.smGroup);
        }
    }
}
