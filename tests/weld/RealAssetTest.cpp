// The fast weld against the plain tree walk on the corners of real assets
// (the shared test data, imported into the stand-in scene): as the mesh
// builder makes them, in other face orders, and with positions moved by
// float-noise amounts within the tolerance.
#include <gtest/gtest.h>

#if VGFEXP_HAVE_IMPORT

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "import/Import.h"
#include "standin/hostruntime.h"
#include "testkit/ReferenceWeld.h"
#include "vgfexp/ExpMesh.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/Skin.h"
#include "vgfexp/Weld.h"
#include "weld/BindReference.h"

namespace {

namespace fs = std::filesystem;

// The memcmp covers 32 bytes from `position` on, so position, normal, u and v must lie back to
// back in MeshVertex, with no padding or other member between them. Comparing bits tells -0 from
// +0 and lets a NaN match an identical NaN, which == would not.
bool SameBits(const MeshVertex& a, const MeshVertex& b) {
    return a.sourceIndex == b.sourceIndex &&
           std::memcmp(&a.position, &b.position, 32) == 0; // position, normal, u, v
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The corners MeshBuilder::Build welds, made with the builder's public
// steps, face by face; `mirrored` tells whether faces are turned.
// `skin` gets the skin entries (with a skeleton) the weld tells apart.
std::vector<MeshVertex> BuilderCorners(INode* node, Skeleton* skeleton, bool& mirrored,
                                       std::vector<SkinWeights>& skin) {
    // GetTriObject reports through this flag whether the caller has to release the object.
    bool mustDelete = false;
    TriObject* tri = GetTriObject(node, mustDelete);
    if (tri == nullptr)
        return {};
    // A reference into `tri`, so the object may be released only after the last use of `mesh`.
    Mesh& mesh = tri->GetMesh();
    const Matrix3 tm = node->GetObjectTM(0);
    mirrored = IsMirrored(tm);
    const size_t count = static_cast<size_t>(mesh.getNumVerts());
    skin.clear();
    if (skeleton != nullptr)
        ReadSkinWeights(node, *skeleton, mesh, skin);
    // Positions go to world space, then y and z change places: (1, 2, 3) becomes (1, 3, 2). With a
    // skeleton they move on to the bind pose, which keeps the position of a vertex that has no
    // usable influence.
    std::vector<Vector3> positions;
    for (size_t i = 0; i < count; ++i) {
        const Point3 w = mesh.verts[i] * tm;
        const Vector3 p(w.x, w.z, w.y);
        positions.push_back(skeleton != nullptr ? ToBindPosition(*skeleton, p, skin[i]) : p);
    }
    // One list per host vertex, collecting the normals of its faces along with their smoothing
    // groups.
    std::vector<VertexNormal> lists(count);
    for (const Face& f : mesh.faces) {
        const Point3 p0 = mesh.verts[f.v[0]] * tm, p1 = mesh.verts[f.v[1]] * tm,
                     p2 = mesh.verts[f.v[2]] * tm;
        // The cross product is taken before y and z are swapped. A mirroring transform reverses
        // the winding and so the direction of the product, hence the change of sign.
        Point3 cross = (p1 - p0) ^ (p2 - p0);
        if (mirrored)
            cross = cross * -1.0f;
        Vector3 n(cross.x, cross.z, cross.y);
        const float length = n.Length();
        // Written as a negation so that a NaN length is rejected as well as zero. Such a face
        // gives its vertices no normal, but its three corners are still emitted below.
        if (!(length > 0.0f) || !std::isfinite(length))
            continue;
        n.Normalize();
        // Checked again after the division, so that no non-finite normal enters a list.
        if (!Finite(n))
            continue;
        for (DWORD v : f.v)
            lists[v].Add(n, f.smGroup);
    }
    for (size_t i = 0; i < count; ++i) {
        // The lists are merged before the bind pose is applied, so it is the merged normals that
        // get moved. ToBindNormal does not normalise its result, which is why the Merge after this
        // block has to run a second time.
        if (skeleton != nullptr) {
            lists[i].Merge();
            for (VertexNormal* e = &lists[i]; e != nullptr; e = e->next)
                e->normal = ToBindNormal(*skeleton, e->normal, skin[i]);
        }
        lists[i].Merge();
    }
    const bool textured = mesh.getNumTVerts() != 0;
    std::vector<MeshVertex> corners;
    // Corner c of face f lands at 3 * f + c. Reordered and the face checks in the test rely on
    // this layout, so no face may be skipped here.
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) {
            const DWORD s = mesh.faces[f].v[c];
            MeshVertex r;
            r.sourceIndex = static_cast<int32_t>(s);
            r.position = positions[s];
            r.u = r.v = 0.0f;
            // Texture coordinates stay 0, 0 when the mesh has none, when the face has no texture
            // face, or when its texture index is out of range.
            if (textured && f < mesh.tvFace.size() && mesh.tvFace[f].t[c] < mesh.tVerts.size()) {
                r.u = mesh.tVerts[mesh.tvFace[f].t[c]].x;
                r.v = mesh.tVerts[mesh.tvFace[f].t[c]].y;
            }
            r.normal = lists[s].Find(mesh.faces[f].smGroup)->normal;
            corners.push_back(r);
        }
    }
    // Everything returned has been copied out of the mesh by now.
    if (mustDelete)
        tri->DeleteThis();
    return corners;
}

// `indices` holds one entry per corner, pointing into `vertices`. Only Fast sets `treeWalk`, and
// Same does not compare it.
struct Welded {
    std::vector<int32_t> indices;
    std::vector<MeshVertex> vertices;
    bool treeWalk = false;
};

// No host positions are passed (nullptr, 0). Without a skeleton `skin` is empty and the weld gets
// no table, so skin entries play no part in its comparison.
Welded Fast(const std::vector<MeshVertex>& corners, const std::vector<SkinWeights>& skin) {
    Welded w;
    VertexWeld weld(w.vertices, corners.size(), nullptr, 0, skin.empty() ? nullptr : skin.data(),
                    skin.size());
    for (const MeshVertex& c : corners)
        w.indices.push_back(weld.Insert(c));
    w.treeWalk = weld.Stats().treeWalk;
    return w;
}

// The expected result: the reference weld on the same corners and the same skin table as Fast.
Welded Tree(const std::vector<MeshVertex>& corners, const std::vector<SkinWeights>& skin) {
    Welded w;
    w.indices =
        reference::Weld(corners, w.vertices, {skin.empty() ? nullptr : skin.data(), skin.size()});
    return w;
}

// Equal indices are not enough: the stored records must also match bit for bit, in the same order.
bool Same(const Welded& a, const Welded& b) {
    if (a.indices != b.indices || a.vertices.size() != b.vertices.size())
        return false;
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        if (!SameBits(a.vertices[i], b.vertices[i]))
            return false;
    }
    return true;
}

// The corners with their faces (corner triples) in another order.
std::vector<MeshVertex> Reordered(const std::vector<MeshVertex>& corners,
                                  const std::vector<size_t>& faceOrder) {
    std::vector<MeshVertex> out;
    // Face 2, for example, copies corners 6, 7 and 8. Each entry of `faceOrder` must be below
    // corners.size() / 3.
    for (size_t f : faceOrder)
        out.insert(out.end(), corners.begin() + 3 * f, corners.begin() + 3 * f + 3);
    return out;
}

std::vector<std::string> Assets() {
    std::vector<std::string> files;
    const fs::path root(VGFEXP_TESTDATA_DIR);
    // With an error code, a missing directory gives an empty list instead of an exception, and the
    // test then skips.
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (entry.is_regular_file() && vgfimport::IsImportable(entry.path().string()))
            files.push_back(entry.path().string());
    }
    // Directory iteration has no specified order; sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RealAssets, FastWeldIsTheTreeWalk) {
    const std::vector<std::string> files = Assets();
    if (files.empty())
        GTEST_SKIP() << "no shared test assets in " << VGFEXP_TESTDATA_DIR;
    size_t meshes = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        vgfimport::ImportResult imported = vgfimport::ImportFile(file);
        if (!imported.ok())
            continue; // the importer's own tests judge that
        std::vector<Skeleton*> skeletons;
        FindSkeletons(imported.scene->GetRootNode(), skeletons);
        // With no skeleton or several, the meshes are compared unskinned. BuilderCorners and
        // MeshBuilder must get the same pointer, or their vertices would differ.
        Skeleton* skeleton = skeletons.size() == 1 ? skeletons[0] : nullptr;
        for (const vgfimport::ImportedMesh& m : imported.meshes) {
            INode* node = imported.nodes[m.node];
            bool mirrored = false;
            std::vector<SkinWeights> skin;
            const std::vector<MeshVertex> corners = BuilderCorners(node, skeleton, mirrored, skin);
            if (corners.empty())
                continue;
            ++meshes;
            const Welded fast = Fast(corners, skin);
            // Had the weld fallen back to walking the tree, the comparison below would no longer
            // exercise the fast path.
            EXPECT_FALSE(fast.treeWalk);
            // The corners are the builder's: its mesh is their weld.
            std::unique_ptr<ExportMesh> built(MeshBuilder(node, skeleton).Build());
            // Must stop the test on failure, since the loop below indexes both vectors by the one
            // size.
            ASSERT_EQ(built->vertices.size(), fast.vertices.size()) << node->GetName();
            for (size_t i = 0; i < fast.vertices.size(); ++i)
                ASSERT_TRUE(SameBits(built->vertices[i], fast.vertices[i])) << node->GetName();
            for (size_t f = 0; f < built->faces.size(); ++f) {
                const int32_t* idx = built->faces[f].indices;
                const int32_t* w = &fast.indices[3 * f];
                // For a mirrored node the builder stores each face turned: welded corners 0, 1, 2
                // appear as 0, 2, 1.
                ASSERT_EQ(idx[0], w[0]);
                ASSERT_EQ(idx[1], mirrored ? w[2] : w[1]);
                ASSERT_EQ(idx[2], mirrored ? w[1] : w[2]);
            }
            EXPECT_TRUE(Same(fast, Tree(corners, skin))) << node->GetName() << ": as built";

            // Other face orders: shuffled, and sorted along x (deep trees;
            // smaller meshes only, the plain walk being quadratic then).
            const size_t faces = corners.size() / 3;
            std::vector<size_t> order(faces);
            for (size_t f = 0; f < faces; ++f)
                order[f] = f;
            // Seeded with the face count, so a failing mesh gets the same order and noise on the
            // next run.
            std::mt19937 random(static_cast<uint32_t>(faces));
            std::shuffle(order.begin(), order.end(), random);
            if (faces <= 20000) {
                const auto shuffled = Reordered(corners, order);
                EXPECT_TRUE(Same(Fast(shuffled, skin), Tree(shuffled, skin)))
                    << node->GetName() << ": shuffled";
            }
            if (faces <= 8000) {
                // Sorts face numbers by the x of each face's first corner. `order` is already
                // shuffled, so faces with equal x stay in shuffled order.
                std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                    return corners[3 * a].position.x < corners[3 * b].position.x;
                });
                const auto sorted = Reordered(corners, order);
                EXPECT_TRUE(Same(Fast(sorted, skin), Tree(sorted, skin)))
                    << node->GetName() << ": by x";
            }
            // Float noise within the tolerance on every corner: near-duplicates
            // everywhere.
            if (faces <= 20000) {
                std::vector<MeshVertex> noisy = corners;
                // Two copies of one corner can end up 1.5e-4 apart on an axis (1.2e-4 against
                // -3e-5), or about 2.1e-4 when x and z both do, so some pairs still weld and
                // others no longer do. At large coordinates the smallest amounts round away: near
                // 1000 neighbouring floats are about 6e-5 apart.
                const float amounts[] = {0.0f, 1e-6f, -3e-5f, 6e-5f, 9.9e-5f, 1.2e-4f};
                for (MeshVertex& c : noisy) {
                    c.position.x += amounts[random() % 6];
                    c.position.z += amounts[random() % 6];
                    c.u += amounts[random() % 6];
                }
                const Welded f = Fast(noisy, skin);
                EXPECT_FALSE(f.treeWalk);
                EXPECT_TRUE(Same(f, Tree(noisy, skin))) << node->GetName() << ": with noise";
            }
        }
        // FindSkeletons leaves the skeletons to the caller. They are released after the file's
        // last mesh and before `imported` goes out of scope.
        for (Skeleton* s : skeletons)
            delete s;
        standin::ResetLog();
    }
    // Guards against passing without having compared a single mesh, as when every import fails.
    EXPECT_GT(meshes, 0u);
}

} // namespace

#else

// Carries the same name as the real test, so a build without the importer reports it as skipped
// instead of lacking it.
TEST(RealAssets, FastWeldIsTheTreeWalk) {
    GTEST_SKIP() << "built without the importer";
}

#endif
