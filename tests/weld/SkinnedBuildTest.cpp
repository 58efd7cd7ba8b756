// A skinned mesh built by MeshBuilder against the steps written out with the
// per-entry operations (ToBindPosition per vertex, ToBindNormal per normal
// entry): the builder inverts each blend once, and must give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "vgfexp/ExpMesh.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/Skin.h"
#include "weld/BindReference.h"
#include "weld/Rig.h"

namespace {

using rig::SameBits;

// Builds one skinned sheet with MeshBuilder, then derives the expected positions and normals step
// by step with ToBindPosition and ToBindNormal, and compares the two bit for bit. The scene,
// weights and node transform are set up first, because both paths read the same node and skeleton.
// Each built vertex is traced back through its sourceIndex to the mesh vertex whose expected
// values it must carry.
bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(SkinnedBuild, SameAsThePerEntryOperations) {
    scene::Scene s;
    const std::vector<scene::Node*> bones = rig::BoneChain(s, 12, 17.0f);
    // A bumpy 12 x 10 sheet; faces in groups 1, 2, 4 and 0, so that vertices
    // carry several normal entries.
    Mesh mesh;
    const int nx = 12, ny = 10;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const float x = 0.37f + 0.21f * static_cast<float>(i);
            const float y = -0.41f + 0.19f * static_cast<float>(j);
            // The wave in z tilts neighbouring faces differently; on a flat sheet all the face
            // normals would agree and the separate entries would prove little.
            mesh.verts.push_back(Point3(x, y, 0.13f + 0.1f * std::sin(3.0f * x + 2.0f * y)));
        }
    }
    const DWORD groups[] = {1, 2, 4, 0, 3};
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            // Corners of one grid cell: i = 2, j = 1 gives a = 14, b = 15, c = 26, d = 27. Both
            // triangles start at a and share the diagonal a-d.
            const DWORD a = static_cast<DWORD>(j * nx + i), b = a + 1;
            const DWORD c = a + static_cast<DWORD>(nx), d = c + 1;
            // Groups come in runs of three columns and shift by one run per row: row 0 has 1, 2,
            // 4, 0 and row 1 begins with 2.
            const DWORD g = groups[static_cast<size_t>((i / 3 + j) % 5)];
            mesh.faces.push_back(Face(a, b, d, g));
            mesh.faces.push_back(Face(a, d, c, g));
        }
    }
    std::vector<scene::PhyVertex> weights;
    for (size_t v = 0; v < mesh.verts.size(); ++v) {
        std::vector<std::pair<INode*, float>> w;
        // The steps of 3 give four different bones out of 12: vertex 1 gets bones 5, 8, 11 and 2
        // with weights 0.3, 0.5, 0.7 and 0.1. They add up to 1.6, not 1.
        for (int k = 0; k < 4; ++k)
            w.emplace_back(bones[(v * 5 + static_cast<size_t>(k) * 3) % bones.size()],
                           0.1f + 0.2f * static_cast<float>((v + static_cast<size_t>(k)) % 4));
        weights.push_back(scene::PhyVertex::Blended(std::move(w)));
    }
    // Vertex 7 follows no bone at all: it keeps its world position.
    weights[7] = scene::PhyVertex::None();
    // The mesh is passed by value, so the local copy remains for the written-out steps.
    scene::Node& node = rig::SkinnedModel(s, mesh, weights);
    node.SetTransform(scene::TRS(Point3(0.25f, 0.5f, -0.75f),
                                 scene::AxisAngleDeg(Point3(0.0f, 0.0f, 1.0f), 30.0f)));

    std::vector<Skeleton*> skeletons;
    FindSkeletons(s.GetRootNode(), skeletons);
    ASSERT_EQ(skeletons.size(), 1u);
    const Skeleton& skeleton = *skeletons[0];

    MeshBuilder builder(&node, skeletons[0]);
    std::unique_ptr<ExportMesh> built(builder.Build());

    // The same steps, written out.
    std::vector<SkinWeights> skin;
    ReadSkinWeights(&node, skeleton, mesh, skin);
    const Matrix3 tm = node.GetObjectTM(0);
    std::vector<Vector3> positions;
    for (const Point3& p : mesh.verts) {
        const Point3 w = p * tm;
        // positions.size() is still the index of the vertex being added, as the argument is
        // evaluated before the vector grows.
        positions.push_back(
            ToBindPosition(skeleton, Vector3(w.x, w.z, w.y), skin[positions.size()]));
    }
    std::vector<VertexNormal> lists(mesh.verts.size());
    for (const Face& f : mesh.faces) {
        const Point3 p0 = mesh.getVert(static_cast<int>(f.v[0])) * tm;
        const Point3 p1 = mesh.getVert(static_cast<int>(f.v[1])) * tm;
        const Point3 p2 = mesh.getVert(static_cast<int>(f.v[2])) * tm;
        const Point3 cross = (p1 - p0) ^ (p2 - p0);
        Vector3 n(cross.x, cross.z, cross.y);
        n.Normalize();
        // The sheet has no degenerate faces, so unlike a general mesh it needs no skipping here; a
        // non-finite normal means the setup is broken.
        ASSERT_TRUE(Finite(n));
        for (DWORD v : f.v)
            lists[v].Add(n, f.smGroup);
    }
    size_t entries = 0;
    for (size_t v = 0; v < lists.size(); ++v) {
        lists[v].Merge();
        // Counts the merged entries, one at least per vertex, so a total above the vertex count
        // proves that some vertex holds several.
        for (VertexNormal* e = &lists[v]; e != nullptr; e = e->next, ++entries)
            e->normal = ToBindNormal(skeleton, e->normal, skin[v]);
        lists[v].Merge();
    }
    ASSERT_GT(entries, lists.size()); // several entries at some vertices

    ASSERT_EQ(built->faces.size(), mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) {
            const MeshVertex& v = built->vertices[static_cast<size_t>(built->faces[f].indices[c])];
            const DWORD source = static_cast<DWORD>(v.sourceIndex);
            // Corners match one to one because the node is only turned and moved, never mirrored,
            // so the builder has no faces to turn.
            ASSERT_EQ(source, mesh.faces[f].v[c]);
            EXPECT_TRUE(SameBits(v.position, positions[source])) << "vertex " << source;
            // A vertex can hold several normals, so the face's group chooses the one this corner
            // should have.
            const Vector3& n = lists[source].Find(mesh.faces[f].smGroup)->normal;
            EXPECT_TRUE(SameBits(v.normal, n)) << "face " << f << " corner " << c;
        }
    }
    for (Skeleton* k : skeletons)
        delete k;
    standin::ResetLog();
}

} // namespace
