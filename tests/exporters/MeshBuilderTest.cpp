// The mesh builder: positions, smoothing-group normals, welding, mirroring.
#include <memory>

#include "Fixture.h"
#include "vgfexp/ExpMesh.h"
#include "vgfexp/Skeleton.h"

using namespace fixture;

namespace {

std::unique_ptr<ExportMesh> BuildNode(scene::Node& node, Skeleton* skeleton = nullptr) {
    MeshBuilder builder(&node, skeleton);
    return std::unique_ptr<ExportMesh>(builder.Build());
}

Mesh Triangle() {
    Mesh m;
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    m.faces = {Face(0, 1, 2, 1)};
    return m;
}

// Two faces sharing the edge (0,0,0)-(1,0,0), folded 90 degrees.
Mesh Fold(DWORD groupA, DWORD groupB) {
    Mesh m;
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    m.faces = {Face(0, 1, 2, groupA), Face(1, 0, 3, groupB)};
    return m;
}

TEST(MeshBuilder, TriangleInFileAxes) {
    scene::Scene s;
    auto mesh = BuildNode(s.CreateMeshNode("t", Triangle()));
    ASSERT_EQ(mesh->vertices.size(), 3u);
    EXPECT_POINT_NEAR(Vector3(0, 0, 0), mesh->vertices[0].position, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(1, 0, 0), mesh->vertices[1].position, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(0, 0, 1), mesh->vertices[2].position, 1e-5f);
    for (const MeshVertex& v : mesh->vertices) {
        EXPECT_POINT_NEAR(Vector3(0, 1, 0), v.normal, 1e-5f);
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
    ASSERT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->faces[0].indices[0], 0);
    EXPECT_EQ(mesh->faces[0].indices[1], 1);
    EXPECT_EQ(mesh->faces[0].indices[2], 2);
    EXPECT_EQ(mesh->faces[0].sourceFace, 0u);
    EXPECT_TRUE(mesh->skinWeights.empty());
}

TEST(MeshBuilder, MirroredTransformKeepsNormalsAndFlipsWinding) {
    scene::Scene s;
    scene::Node& n = s.CreateMeshNode("t", Triangle());
    n.SetTransform(scene::TRS(Point3(0, 0, 0), Quat(), Point3(-1, 1, 1)));
    auto mesh = BuildNode(n);
    ASSERT_EQ(mesh->vertices.size(), 3u);
    EXPECT_POINT_NEAR(Vector3(-1, 0, 0), mesh->vertices[1].position, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(0, 0, 1), mesh->vertices[2].position, 1e-5f);
    for (const MeshVertex& v : mesh->vertices)
        EXPECT_POINT_NEAR(Vector3(0, 1, 0), v.normal, 1e-5f);
    EXPECT_EQ(mesh->faces[0].indices[0], 0);
    EXPECT_EQ(mesh->faces[0].indices[1], 2);
    EXPECT_EQ(mesh->faces[0].indices[2], 1);
}

TEST(MeshBuilder, ObjectOffsetIsApplied) {
    scene::Scene s;
    scene::Node& n = s.CreateMeshNode("t", Triangle());
    n.SetTransform(scene::TRS(Point3(10, 0, 0)));
    n.SetObjectOffset(scene::TRS(Point3(0, 0, 5)));
    auto mesh = BuildNode(n);
    EXPECT_POINT_NEAR(Vector3(10, 5, 0), mesh->vertices[0].position, 1e-5f);
}

TEST(MeshBuilder, SharedGroupWeldsAcrossTheEdge) {
    scene::Scene s;
    auto mesh = BuildNode(s.CreateMeshNode("fold", Fold(1, 1)));
    EXPECT_EQ(mesh->vertices.size(), 4u);
    // Shared vertices get the normalised sum of the two unit face normals:
    // host +z and host +y, in file axes (0, 1, 0) and (0, 0, 1).
    const float h = std::sqrt(0.5f);
    EXPECT_POINT_NEAR(Vector3(0, h, h), mesh->vertices[0].normal, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(0, h, h), mesh->vertices[1].normal, 1e-5f);
}

TEST(MeshBuilder, DifferentGroupsKeepHardEdges) {
    scene::Scene s;
    auto mesh = BuildNode(s.CreateMeshNode("fold", Fold(1, 2)));
    EXPECT_EQ(mesh->vertices.size(), 6u);
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), mesh->vertices[0].normal, 1e-5f);
    EXPECT_POINT_NEAR(Vector3(0, 0, 1), mesh->vertices[3].normal, 1e-5f);
}

TEST(MeshBuilder, CubeSidesInSixGroupsOrOne) {
    scene::Scene s;
    Mesh box = scene::MakeBoxMesh(2, 2, 2);
    auto sixGroups = BuildNode(s.CreateMeshNode("six", box));
    EXPECT_EQ(sixGroups->vertices.size(), 24u);
    for (Face& f : box.faces)
        f.smGroup = 1;
    auto oneGroup = BuildNode(s.CreateMeshNode("one", box));
    EXPECT_EQ(oneGroup->vertices.size(), 8u);
    for (const MeshVertex& v : oneGroup->vertices) {
        // A corner's normal leans outward on all three axes.
        EXPECT_GT(v.normal.x * v.position.x, 0.0f);
        EXPECT_GT(v.normal.y * v.position.y, 0.0f);
        EXPECT_GT(v.normal.z * v.position.z, 0.0f);
        EXPECT_NEAR(v.normal.Length(), 1.0f, 1e-5f);
    }
}

TEST(MeshBuilder, GroupZeroCornersTakeTheLastEntry) {
    scene::Scene s;
    // Face 0 in group 1, face 1 in group 0; at the shared vertices the group-0
    // face's entry is the last one, so it keeps its own normal there...
    auto mesh = BuildNode(s.CreateMeshNode("fold", Fold(1, 0)));
    EXPECT_EQ(mesh->vertices.size(), 6u);
    // ...and face order reversed, the group-0 face comes first and the
    // group-1 face's entry is last: the group-0 corners take its normal.
    Mesh reversed = Fold(0, 1);
    std::swap(reversed.faces[0], reversed.faces[1]);
    reversed.faces[0].smGroup = 0;
    reversed.faces[1].smGroup = 1;
    auto second = BuildNode(s.CreateMeshNode("reversed", reversed));
    // Face 0 (group 0, host +y normal) corners at the shared vertices 1 and 0
    // get the group-1 normal (host +z): they weld with face 1's corners.
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), second->vertices[0].normal, 1e-5f);
    EXPECT_EQ(second->vertices.size(), 4u);
}

TEST(MeshBuilder, WeldToleranceAndOverwrite) {
    // Stored (0,0,0) with u = v = 0; the same corner 0.00005 away welds.
    MeshVertex stored{0, Vector3(0, 0, 0), Vector3(0, 1, 0), 0.0f, 0.0f};
    std::vector<MeshVertex> vertices;
    VertexWeld weld(vertices, 8);
    EXPECT_EQ(weld.Insert(stored), 0);
    MeshVertex near = stored;
    near.position = Vector3(0.00005f, 0, 0);
    EXPECT_EQ(weld.Insert(near), 0);
    EXPECT_POINT_NEAR(Vector3(0, 0, 0), vertices[0].position, 0.0f);
    // With a different u it is a new vertex, carrying the stored position.
    near.u = 0.5f;
    EXPECT_EQ(weld.Insert(near), 1);
    EXPECT_EQ(vertices[1].position.x, 0.0f);
    // 0.0002 away is a different vertex even with everything else equal.
    MeshVertex far = stored;
    far.position = Vector3(0.0002f, 0, 0);
    EXPECT_EQ(weld.Insert(far), 2);
    EXPECT_EQ(vertices[2].position.x, 0.0002f);
    // Normals are compared exactly.
    MeshVertex turned = stored;
    turned.normal = Vector3(0, 1, 1e-7f);
    EXPECT_EQ(weld.Insert(turned), 3);
}

TEST(MeshBuilder, TextureCoordinatesPassUnchanged) {
    scene::Scene s;
    Mesh m = Triangle();
    m.tVerts = {Point3(0.25f, 0.75f, 9.0f), Point3(1, 0, 0), Point3(0, 1, 0)};
    m.tvFace = {TVFace(0, 1, 2)};
    auto mesh = BuildNode(s.CreateMeshNode("t", m));
    EXPECT_EQ(mesh->vertices[0].u, 0.25f);
    EXPECT_EQ(mesh->vertices[0].v, 0.75f);
}

TEST(MeshBuilder, UnusedVerticesAndEmptyMeshes) {
    scene::Scene s;
    Mesh m = Triangle();
    m.verts.insert(m.verts.begin(), Point3(9, 9, 9)); // vertex 0 is used by no face
    m.faces[0] = Face(1, 2, 3, 1);
    auto mesh = BuildNode(s.CreateMeshNode("t", m));
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->vertices[0].sourceIndex, 1);

    Mesh empty;
    empty.verts = {Point3(1, 2, 3)};
    auto none = BuildNode(s.CreateMeshNode("e", empty));
    EXPECT_TRUE(none->vertices.empty());
    EXPECT_TRUE(none->faces.empty());
}

TEST(MeshBuilder, DegenerateFacesNeverProduceNaN) {
    scene::Scene s;
    Mesh m;
    // Face 0 is a sliver of zero area; face 1 is fine. Vertex 3 is touched
    // only by the degenerate face.
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(2, 0, 0)};
    m.faces = {Face(0, 1, 3, 1), Face(0, 1, 2, 1)};
    auto mesh = BuildNode(s.CreateMeshNode("d", m));
    for (const MeshVertex& v : mesh->vertices) {
        EXPECT_TRUE(std::isfinite(v.normal.x) && std::isfinite(v.normal.y) &&
                    std::isfinite(v.normal.z));
        EXPECT_NEAR(v.normal.Length(), 1.0f, 1e-5f);
    }
    // The degenerate face adds nothing: the shared vertices keep face 1's normal.
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), mesh->vertices[0].normal, 1e-5f);
}

TEST(MeshBuilder, ConversionTemporaryIsDeletedButMeshObjectsAreNot) {
    scene::Scene s;
    scene::Node& poly = s.CreateNode("poly");
    poly.SetObject(s.NewConvertible(Triangle()));
    auto fromPoly = BuildNode(poly);
    EXPECT_EQ(s.TemporariesCreated(), 1);
    EXPECT_EQ(s.LiveTemporaries(), 0);
    EXPECT_EQ(fromPoly->vertices.size(), 3u);

    scene::Node& tri = s.CreateMeshNode("tri", Triangle());
    auto fromTri = BuildNode(tri);
    EXPECT_EQ(s.TemporariesCreated(), 1); // no conversion copy was made
    // The node's own mesh object is still alive and usable.
    EXPECT_EQ(BuildNode(tri)->vertices.size(), 3u);
}

TEST(MeshBuilder, IsMeshObjectReportsAMissingObject) {
    standin::ResetLog();
    EXPECT_FALSE(IsMeshObject(nullptr));
    ASSERT_EQ(standin::Log().asserts.size(), 1u);
    EXPECT_EQ(standin::Log().asserts[0].file, "ExpMesh");
    EXPECT_EQ(standin::Log().asserts[0].line, 89);
}

TEST(MeshBuilder, WithASkeletonEveryHostVertexHasWeights) {
    scene::Scene s;
    auto bones = MakeBiped(s, 2);
    scene::Node& n = s.CreateMeshNode("t", Triangle());
    std::vector<Skeleton*> skeletons;
    FindSkeletons(s.GetRootNode(), skeletons);
    ASSERT_EQ(skeletons.size(), 1u);
    auto mesh = BuildNode(n, skeletons[0]);
    ASSERT_EQ(mesh->skinWeights.size(), 3u);
    for (const SkinWeights& w : mesh->skinWeights)
        EXPECT_EQ(w.boneIndices[0], kNoBone);
    // No usable influence: the vertex stays where it is in the world.
    EXPECT_POINT_NEAR(Vector3(0, 0, 1), mesh->vertices[2].position, 1e-5f);
    for (Skeleton* sk : skeletons)
        delete sk;
}

} // namespace
