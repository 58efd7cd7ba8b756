// Shared helpers of the importer's tests: the shared assets, running the
// exporters on an imported scene, and an independent reading of the source
// file with Assimp to compare the exported files against.
#pragma once

#include <gtest/gtest.h>

#include "support/Scratch.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/Import.h"
#include "read/Animation.h"
#include "read/Model.h"
#include "standin/hostruntime.h"
#include "vgfexp/VAKExp.h"
#include "vgfexp/VGFExp.h"

namespace importtest {

namespace fs = std::filesystem;

inline fs::path TestData() {
    return fs::path(VGFEXP_TESTDATA_DIR);
}

// The asset's path, or skips the test when the shared assets are absent.
#define REQUIRE_ASSET(var, relative)                                                               \
    const std::string var = (importtest::TestData() / (relative)).string();                        \
    if (!std::filesystem::exists(var))                                                             \
    GTEST_SKIP() << "shared test asset " << (relative) << " is not there (looked in "              \
                 << importtest::TestData() << ")"

// A fresh folder per test, unique across processes (see tests/support/Scratch.h).
using ScratchDir = testsupport::ScratchDir;

// Opened in binary so that no platform changes line endings or stops at an end-of-file byte. A
// path that can't be opened gives an empty vector, the same as an empty file, so a byte comparison
// should also check that the sizes are not zero.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// What one exporter run left behind. `result` stays -1 until DoExport has returned, and
// LastMessage gives an empty string when the run logged nothing.
struct Export {
    int result = -1;
    std::vector<standin::MessageRecord> messages;
    std::string path;
    std::string LastMessage() const { return messages.empty() ? "" : messages.back().text; }
};

inline Export RunExport(SceneExport& exporter, scene::Scene& s, const std::string& path) {
    // The log is shared by all runs, so it is cleared before the export and copied after it.
    // Without the reset, `messages` would also hold those of an earlier run.
    standin::ResetLog();
    Export e;
    e.path = path;
    e.result = exporter.DoExport(path.c_str(), nullptr, &s, TRUE, 0);
    e.messages = standin::Log().messages;
    return e;
}

inline Export ExportModel(scene::Scene& s, const std::string& path) {
    VGFExp exporter;
    return RunExport(exporter, s, path);
}

inline Export ExportAnim(scene::Scene& s, const std::string& path) {
    VAKExp exporter;
    return RunExport(exporter, s, path);
}

// ---------------------------------------------------------------------------
// Small double math for the checks (column vectors).

using V3 = std::array<double, 3>;
// Indexed row first, with the translation in column 3. It starts as the identity, and the
// functions below that fill only some elements rely on this for the rest.
struct M4 {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// With column vectors the right factor acts first: Mul(a, b) applies b, then a.
inline M4 Mul(const M4& a, const M4& b) {
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}
// Assimp also indexes by row and keeps the translation in the fourth column, so the elements are
// copied without a transpose.
inline M4 FromAi(const aiMatrix4x4& a) {
    M4 r;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            r.m[i][j] = a[i][j];
    return r;
}
// Transforms a position, translation included. The bottom row is not read and nothing is divided
// by w, so the matrix must be affine.
inline V3 Point(const M4& a, const V3& p) {
    V3 r;
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(i)] =
            a.m[i][0] * p[0] + a.m[i][1] * p[1] + a.m[i][2] * p[2] + a.m[i][3];
    return r;
}
// Transforms a direction: the translation is left out.
inline V3 Vector(const M4& a, const V3& p) {
    V3 r;
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(i)] = a.m[i][0] * p[0] + a.m[i][1] * p[1] + a.m[i][2] * p[2];
    return r;
}
// Determinant of the upper 3x3 part. A negative value means that the matrix mirrors, which turns
// the winding of triangles around.
inline double Det3(const M4& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
// General inverse of an affine matrix.
inline M4 Inv(const M4& a) {
    const auto& m = a.m;
    // The matrix must not be singular: every element of the 3x3 part below is divided by this.
    const double d = Det3(a);
    M4 r;
    // Cofactors, transposed, over the determinant. For a uniform scale of 2 this element is (2 * 2
    // - 0) / 8 = 0.5.
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
    // The inverse translation is the old one, negated and taken through the inverted 3x3 part, so
    // that part must be filled first. With a scale of 2 and a translation of 6 along x it is -(0.5
    // * 6) = -3.
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
    return r;
}
// The translation is dropped, not moved to the bottom row. Applied to Inv(a), this gives the
// matrix that carries normals correctly under uneven scale.
inline M4 Transpose3(const M4& a) {
    M4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}
inline V3 Sub(const V3& a, const V3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double Len(const V3& a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
// A zero vector comes back as zero instead of NaN. AngleDeg then sees a cosine of 0 and reports 90
// degrees.
inline V3 Unit(const V3& a) {
    const double l = Len(a);
    return l > 0 ? V3{a[0] / l, a[1] / l, a[2] / l} : V3{0, 0, 0};
}
inline V3 CrossV(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double AngleDeg(const V3& a, const V3& b) {
    const V3 ua = Unit(a), ub = Unit(b);
    double c = ua[0] * ub[0] + ua[1] * ub[1] + ua[2] * ub[2];
    // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
    c = std::max(-1.0, std::min(1.0, c));
    return std::acos(c) * 180.0 / 3.14159265358979323846;
}
// A file-axes bone transform as a matrix: the rotation of the quaternion,
// then the translation.
inline M4 BoneMatrix(const vgfread::Transform& t) {
    // The formulas hold for a unit quaternion only; nothing is normalized here. With z = w =
    // 0.7071 and x = y = 0, m[0][0] is 0 and m[1][0] is 1: a quarter turn that takes x to y.
    const double x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    M4 r;
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y - w * z);
    r.m[0][2] = 2 * (x * z + w * y);
    r.m[1][0] = 2 * (x * y + w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z - w * x);
    r.m[2][0] = 2 * (x * z - w * y);
    r.m[2][1] = 2 * (y * z + w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    r.m[0][3] = t.translation.x;
    r.m[1][3] = t.translation.y;
    r.m[2][3] = t.translation.z;
    return r;
}
// The weighted sum of the bones' matrices of a vertex.
template <typename BoneFn> M4 Blend(const vgfread::Vertex& v, BoneFn bone) {
    // Cleared because a new M4 is the identity, which would add 1 to each diagonal element of the
    // sum.
    M4 b;
    for (auto& row : b.m)
        for (double& e : row)
            e = 0;
    // The influences are packed at the front: the first kNoBone ends the list, and later slots are
    // not read. A vertex without bones yields the zero matrix.
    for (int k = 0; k < 4 && v.boneIndices[static_cast<size_t>(k)] != vgfread::kNoBone; ++k) {
        const M4 m = bone(v.boneIndices[static_cast<size_t>(k)]);
        // The bottom row is summed too, so b.m[3][3] ends up as the sum of the weights, for
        // example 0.75 + 0.25 = 1.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                b.m[i][j] += v.weights[static_cast<size_t>(k)] * m.m[i][j];
    }
    return b;
}

// The documented axis rule for files whose up axis is y (glTF, COLLADA as
// the reader gives it, FBX with default axes): host (x, -z, y), then the
// file axes exchange y and z: (x, y, -z).
inline V3 SourceToFile(const V3& p, double scale = 1.0) {
    // Negating one axis mirrors the space. With a scale of 100, (1, 2, 3) becomes (100, 200,
    // -300).
    return {p[0] * scale, p[1] * scale, -p[2] * scale};
}

// ---------------------------------------------------------------------------
// The source as Assimp reads it, independently of the importer.

struct Source {
    // Owns the scene: `scene` and the node pointers in `byName` are valid only as long as this
    // object lives.
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    std::map<std::string, const aiNode*> byName;

    explicit Source(const std::string& path) {
        // Must be set before ReadFile. With pivots preserved, Assimp splits an FBX node's
        // transform over extra helper nodes; switched off, each node carries its whole local
        // transform.
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        // ReadFile returns null on failure. `byName` then stays empty, and a test must check
        // `scene` before it calls MeshNode.
        scene = importer.ReadFile(path, aiProcess_Triangulate);
        if (scene != nullptr)
            Index(scene->mRootNode);
    }
    void Index(const aiNode* n) {
        // emplace keeps the existing entry, so of several nodes with one name the first in
        // depth-first order, parents before children, is found.
        byName.emplace(n->mName.C_Str(), n);
        for (unsigned c = 0; c < n->mNumChildren; ++c)
            Index(n->mChildren[c]);
    }
    static M4 Global(const aiNode* n) {
        M4 g = FromAi(n->mTransformation);
        // Walks up to the root, putting each parent on the left so that it acts after its
        // children's transforms.
        for (const aiNode* p = n->mParent; p != nullptr; p = p->mParent)
            g = Mul(FromAi(p->mTransformation), g);
        return g;
    }
    const aiNode* MeshNode(unsigned mesh) const { return FindMesh(scene->mRootNode, mesh); }
    // `mesh` is an index into the scene's mesh array. If several nodes use the mesh, the first in
    // depth-first order is returned; if none does, null.
    static const aiNode* FindMesh(const aiNode* n, unsigned mesh) {
        for (unsigned i = 0; i < n->mNumMeshes; ++i)
            if (n->mMeshes[i] == mesh)
                return n;
        for (unsigned c = 0; c < n->mNumChildren; ++c)
            if (const aiNode* r = FindMesh(n->mChildren[c], mesh))
                return r;
        return nullptr;
    }
};

} // namespace importtest
