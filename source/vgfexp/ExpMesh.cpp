/*
 * Turns the object a scene node holds at time 0 into a welded ExportMesh. Build gets a triangle
 * mesh from GetTriObject, then runs three stages whose order matters. BuildPositions produces
 * world positions, file-axes positions and, with a skeleton, skin weights. BuildNormals gathers
 * normals from the world positions and, with a skeleton, also moves the file-axes positions into
 * the bind pose. BuildVerticesAndFaces welds face corners from those final arrays, which share the
 * host vertex number as their index.
 */
#include "vgfexp/ExpMesh.h"

#include "vgfexp/BindPose.h"
#include "vgfexp/FileAxes.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/Skin.h"

// ---------------------------------------------------------------------------
// Objects

bool IsMeshObject(Object* object) {
    DbgAssertAt(object != nullptr, "ExpMesh", 89);
    if (object == nullptr)
        return false;
    return object->CanConvertToType(triObjectClassID) != 0;
}

// The sign of the rows' triple product tells the handedness. Rows (-1,0,0), (0,1,0), (0,0,1) give
// -1, so mirrored; negating two axes cancels out, and a flattened matrix, giving 0, counts as not
// mirrored.
bool IsMirrored(const Matrix3& tm) {
    return DotProd(CrossProd(tm.GetRow(0), tm.GetRow(1)), tm.GetRow(2)) < 0.0f;
}

// Null when the node evaluates to nothing or cannot become triangles. `mustDelete` turns true only
// when the conversion made a new object, which the caller must then release with DeleteThis;
// otherwise the result is the scene's own object and must be left alone.
TriObject* GetTriObject(INode* node, bool& mustDelete) {
    mustDelete = false;
    Object* object = node->EvalWorldState(0, TRUE).obj;
    if (object == nullptr)
        return nullptr;
    if (object->CanConvertToType(triObjectClassID) == 0)
        return nullptr;
    Object* converted = object->ConvertToType(0, triObjectClassID);
    if (converted == nullptr)
        return nullptr;
    if (converted != object)
        mustDelete = true;
    return static_cast<TriObject*>(converted);
}

// ---------------------------------------------------------------------------
// The builder

ExportMesh* MeshBuilder::Build() {
    bool mustDelete = false;
    TriObject* tri = GetTriObject(node_, mustDelete);
    ExportMesh* result = new ExportMesh;
    // A node without triangles yields an empty mesh, not null.
    if (tri == nullptr)
        return result;
    // Releases a converted mesh on return and on throw alike. The stages work on a reference into
    // `tri`, so it has to live until they are done.
    struct TempRelease {
        TriObject* tri;
        bool active;
        ~TempRelease() {
            if (active)
                tri->DeleteThis();
        }
    } release{tri, mustDelete};
    try {
        Mesh& mesh = tri->GetMesh();
        std::vector<Point3> world;
        std::vector<Vector3> positions = BuildPositions(mesh, world, result->skinWeights);
        std::vector<VertexNormal> normals =
            BuildNormals(mesh, world, positions, result->skinWeights);
        BuildVerticesAndFaces(mesh, positions, normals, *result);
    } catch (...) {
        // `result` is a raw pointer until it is returned, so a throwing stage would leak it.
        delete result;
        throw;
    }
    return result;
}

std::vector<Vector3> MeshBuilder::BuildPositions(Mesh& mesh, std::vector<Point3>& world,
                                                 std::vector<SkinWeights>& skinWeights) {
    const Matrix3 tm = node_->GetObjectTM(0);
    const int count = mesh.getNumVerts();
    world.resize(static_cast<size_t>(count));
    std::vector<Vector3> positions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Point3 w = mesh.getVert(i) * tm;
        // Kept in host axes for the face normals, while `positions` gets the same point in file
        // axes.
        world[static_cast<size_t>(i)] = w;
        positions[static_cast<size_t>(i)] = ToFileAxes(w);
    }
    if (skeleton_ != nullptr)
        ReadSkinWeights(node_, *skeleton_, mesh, skinWeights);
    return positions;
}

std::vector<VertexNormal> MeshBuilder::BuildNormals(Mesh& mesh, const std::vector<Point3>& world,
                                                    std::vector<Vector3>& positions,
                                                    const std::vector<SkinWeights>& skinWeights) {
    const Matrix3 tm = node_->GetObjectTM(0);
    const bool mirrored = IsMirrored(tm);
    const int vertexCount = mesh.getNumVerts();
    std::vector<VertexNormal> lists(static_cast<size_t>(vertexCount));
    // Must come before any merging: both branches below work on the gathered lists.
    AddFaceNormals(mesh, world, mirrored, lists);
    if (skeleton_ == nullptr) {
        for (VertexNormal& head : lists)
            head.Merge();
        return lists;
    }
    MoveToBindPose(*skeleton_, skinWeights, positions, lists);
    return lists;
}

void MeshBuilder::BuildVerticesAndFaces(Mesh& mesh, const std::vector<Vector3>& positions,
                                        const std::vector<VertexNormal>& normals, ExportMesh& out) {
    const int faceCount = mesh.getNumFaces();
    out.faces.resize(static_cast<size_t>(faceCount));
    // With a skeleton, corners of differently weighted host vertices stay
    // apart (the weld's last stage compares their skin entries).
    const bool skinned = skeleton_ != nullptr;
    // Three corners per face bound the number of inserts: 12 faces make at most 36.
    VertexWeld weld(out.vertices, 3 * static_cast<size_t>(faceCount), positions.data(),
                    positions.size(), skinned ? out.skinWeights.data() : nullptr,
                    skinned ? out.skinWeights.size() : 0);
    // The same matrix test as in BuildNormals, so winding and normals agree.
    const bool mirrored = IsMirrored(node_->GetObjectTM(0));
    const bool textured = mesh.getNumTVerts() != 0;
    // A corner with the same host vertex, normal entry and texture vertex as
    // that host vertex's last corner makes the same record, bit for bit, to
    // which the weld gives the same index again: such a corner takes the
    // index without the record being made.
    constexpr uint32_t kNoTexture = 0xffffffffu; // u = v = 0
    // Remembers just one corner per host vertex; index -1 means none yet. If a vertex's corners
    // use textures 2, 2, 7, 2 with one normal entry, the second reuses the index and the last two
    // go through the weld again.
    struct LastCorner {
        const VertexNormal* entry = nullptr;
        uint32_t texture = kNoTexture;
        int32_t index = -1;
    };
    std::vector<LastCorner> last(positions.size());
    // The tables are read through local pointers: nothing the loop stores
    // can move or resize them, which the compiler could not otherwise know.
    const Face* faces = mesh.faces.data();
    const TVFace* tvFaces = mesh.tvFace.data();
    // Zero for an untextured mesh, which keeps the loop from reading `tvFaces`.
    const size_t tvFaceCount = textured ? mesh.tvFace.size() : 0;
    const UVVert* tVerts = mesh.tVerts.data();
    const size_t tVertCount = mesh.tVerts.size();
    const Vector3* position = positions.data();
    const VertexNormal* normal = normals.data();
    LastCorner* lastOf = last.data();
    MeshFace* outFaces = out.faces.data();
    for (int f = 0; f < faceCount; ++f) {
        const Face& face = faces[f];
        const uint32_t g = face.smGroup;
        MeshFace& result = outFaces[f];
        const bool faceTextured = static_cast<size_t>(f) < tvFaceCount;
        for (int c = 0; c < 3; ++c) {
            const DWORD s = face.v[c];
            uint32_t texture = kNoTexture;
            if (faceTextured) {
                const DWORD t = tvFaces[f].t[c];
                // An out-of-range texture index falls back to u = v = 0.
                if (t < tVertCount)
                    texture = static_cast<uint32_t>(t);
            }
            // Entries are compared by address below, which works because the lists stay unchanged
            // throughout the loop.
            const VertexNormal* entry = normal[s].Find(g);
            LastCorner& seen = lastOf[s];
            if (seen.index >= 0 && seen.entry == entry && seen.texture == texture) {
                result.indices[c] = seen.index;
                continue;
            }
            MeshVertex record;
            record.sourceIndex = static_cast<int32_t>(s);
            record.position = position[s];
            record.u = texture != kNoTexture ? tVerts[texture].x : 0.0f;
            record.v = texture != kNoTexture ? tVerts[texture].y : 0.0f;
            record.normal = entry->normal;
            result.indices[c] = weld.Insert(record);
            seen = LastCorner{entry, texture, result.indices[c]};
        }
        // Mirroring reverses a triangle's winding; swapping two corners turns it back, so 4, 7, 9
        // becomes 4, 9, 7.
        if (mirrored) {
            const int32_t swap = result.indices[1];
            result.indices[1] = result.indices[2];
            result.indices[2] = swap;
        }
        result.sourceFace = static_cast<uint32_t>(f);
        result.smoothingGroup = g;
    }
}
