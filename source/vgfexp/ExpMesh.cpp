#include "vgfexp/ExpMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vgfexp/BindPose.h"
#include "vgfexp/Skeleton.h"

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
        // File axes: (x, z, y).
        const float length = std::sqrt(cx * cx + cz * cz + cy * cy);
        const float inv = 1.0f / length;
        n[0][l] = cx * inv;
        n[1][l] = cz * inv;
        n[2][l] = cy * inv;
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

bool IsFinite(const Matrix4& m) {
    for (float e : m.m) {
        if (!std::isfinite(e))
            return false;
    }
    return true;
}

// The inverse of the entry's blended bone matrix; false when the vertex has
// no usable influence or the blend cannot be inverted.
bool BindInverse(const Skeleton& skeleton, const SkinWeights& entry, Matrix4& inverse) {
    if (entry.boneIndices[0] == kNoBone)
        return false;
    const Matrix4 blend = BlendBoneMatrices(skeleton, entry);
    // Bones that oppose each other (a half turn apart, say) blend into a
    // matrix that is singular but for rounding; its "inverse" would throw the
    // vertex far away. Such a blend counts as not invertible: the volume its
    // axes span must not vanish against the cube of the longest axis.
    const Vector3 c0(blend.m[0], blend.m[1], blend.m[2]);
    const Vector3 c1(blend.m[4], blend.m[5], blend.m[6]);
    const Vector3 c2(blend.m[8], blend.m[9], blend.m[10]);
    const float det = c0.x * (c1.y * c2.z - c1.z * c2.y) - c1.x * (c0.y * c2.z - c0.z * c2.y) +
                      c2.x * (c0.y * c1.z - c0.z * c1.y);
    // The longest of the three lengths, as the root of the largest squared
    // length: the square root is monotonic, so this is the same number
    // (NaNs included) for one root instead of three.
    auto squared = [](const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
    const float longest = std::sqrt(std::max(squared(c0), std::max(squared(c1), squared(c2))));
    const float scale = longest * longest * longest;
    if (!(std::fabs(det) > 1e-6f * scale))
        return false;
    inverse = blend.GetInverse();
    return IsFinite(inverse);
}

// Skeleton::FindBone as a table built once per mesh: the bone index of a
// node, the first bone in list order that it is, 255 for null or no bone and
// for bones beyond index 254. A mesh asks once per influence of every vertex.
class BoneLookup {
public:
    explicit BoneLookup(const Skeleton& skeleton) {
        const size_t count = std::min(skeleton.BoneCount(), static_cast<size_t>(kNoBone));
        for (size_t i = 0; i < count; ++i) {
            INode* node = skeleton.Bone(i).node;
            if (node == nullptr)
                continue;
            size_t at = Slot(node);
            while (slots_[at].node != nullptr && slots_[at].node != node)
                at = (at + 1) % kSlots;
            if (slots_[at].node == nullptr) // an earlier bone keeps its index
                slots_[at] = Entry{node, static_cast<uint8_t>(i)};
        }
    }
    uint8_t Find(INode* node) const {
        if (node == nullptr)
            return kNoBone;
        for (size_t at = Slot(node);; at = (at + 1) % kSlots) {
            if (slots_[at].node == node)
                return slots_[at].index;
            if (slots_[at].node == nullptr)
                return kNoBone;
        }
    }

private:
    static constexpr size_t kSlots = 1024; // more than four per possible bone
    struct Entry {
        INode* node = nullptr;
        uint8_t index = kNoBone;
    };
    static size_t Slot(INode* node) {
        const uint64_t h =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h >> 54); // the top 10 bits
    }
    Entry slots_[kSlots];
};

} // namespace

// ---------------------------------------------------------------------------
// Vertex normals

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

// Welding: CompareMeshVertices and WeldTree are in Weld.cpp.

// ---------------------------------------------------------------------------
// Objects

bool IsMeshObject(Object* object) {
    DbgAssertAt(object != nullptr, "ExpMesh", 89);
    if (object == nullptr)
        return false;
    return object->CanConvertToType(triObjectClassID) != 0;
}

bool IsMirrored(const Matrix3& tm) {
    return DotProd(CrossProd(tm.GetRow(0), tm.GetRow(1)), tm.GetRow(2)) < 0.0f;
}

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

// ---------------------------------------------------------------------------
// The builder

ExportMesh* MeshBuilder::Build() {
    bool mustDelete = false;
    TriObject* tri = GetTriObject(node_, mustDelete);
    ExportMesh* result = new ExportMesh;
    if (tri == nullptr)
        return result;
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
        world[static_cast<size_t>(i)] = w;
        positions[static_cast<size_t>(i)] = Vector3(w.x, w.z, w.y);
    }
    if (skeleton_ != nullptr)
        BuildSkinWeights(mesh, skinWeights);
    return positions;
}

std::vector<VertexNormal> MeshBuilder::BuildNormals(Mesh& mesh, const std::vector<Point3>& world,
                                                    std::vector<Vector3>& positions,
                                                    const std::vector<SkinWeights>& skinWeights) {
    const Matrix3 tm = node_->GetObjectTM(0);
    const bool mirrored = IsMirrored(tm);
    const int vertexCount = mesh.getNumVerts();
    std::vector<VertexNormal> lists(static_cast<size_t>(vertexCount));
    AddFaceNormals(mesh, world, mirrored, lists);
    if (skeleton_ == nullptr) {
        for (VertexNormal& head : lists)
            head.Merge();
        return lists;
    }
    // Each vertex's position moves by the inverse of its blend, its normals
    // by the inverse of that inverse's transpose, a batch of vertices at a
    // time; its normals are merged and normalised before they move and
    // normalised again after.
    // Most vertices have a single normal, whose merging is normalising it:
    // those are normalised, moved and normalised again side by side, with
    // the same operations; vertices with several normals go one by one.
    BindPoseBatch batch;
    BindPoseBatch::Lanes p, n;
    for (int first = 0; first < vertexCount; first += kBindLanes) {
        const int count = std::min(kBindLanes, vertexCount - first);
        batch.Compute(*skeleton_, &skinWeights[static_cast<size_t>(first)], count);
        bool single[kBindLanes];
        for (int lane = 0; lane < kBindLanes; ++lane) {
            const size_t i = static_cast<size_t>(first + std::min(lane, count - 1));
            p[0][lane] = positions[i].x;
            p[1][lane] = positions[i].y;
            p[2][lane] = positions[i].z;
            single[lane] = lists[i].next == nullptr;
            n[0][lane] = lists[i].normal.x;
            n[1][lane] = lists[i].normal.y;
            n[2][lane] = lists[i].normal.z;
        }
        batch.PositionLanes(p);
        NormalizeOrUpLanes(n);
        batch.NormalLanes(n);
        NormalizeOrUpLanes(n);
        for (int lane = 0; lane < count; ++lane) {
            const size_t i = static_cast<size_t>(first + lane);
            positions[i] = Vector3(p[0][lane], p[1][lane], p[2][lane]);
            VertexNormal& head = lists[i];
            if (single[lane]) {
                head.normal = Vector3(n[0][lane], n[1][lane], n[2][lane]);
                continue;
            }
            head.Merge();
            if (batch.NormalsMove(lane)) {
                for (VertexNormal* e = &head; e != nullptr; e = e->next)
                    e->normal = batch.Normal(lane, e->normal);
            }
            head.Merge();
        }
    }
    return lists;
}

void MeshBuilder::BuildVerticesAndFaces(Mesh& mesh, const std::vector<Vector3>& positions,
                                        const std::vector<VertexNormal>& normals, ExportMesh& out) {
    const int faceCount = mesh.getNumFaces();
    out.faces.resize(static_cast<size_t>(faceCount));
    WeldTree tree(out.vertices, 3 * static_cast<size_t>(faceCount), positions.data(),
                  positions.size());
    const bool mirrored = IsMirrored(node_->GetObjectTM(0));
    const bool textured = mesh.getNumTVerts() != 0;
    // A corner with the same host vertex, normal entry and texture vertex as
    // that host vertex's last corner makes the same record, bit for bit, to
    // which the weld gives the same index again: such a corner takes the
    // index without the record being made.
    constexpr uint32_t kNoTexture = 0xffffffffu; // u = v = 0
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
                if (t < tVertCount)
                    texture = static_cast<uint32_t>(t);
            }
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
            result.indices[c] = tree.Insert(record);
            seen = LastCorner{entry, texture, result.indices[c]};
        }
        if (mirrored) {
            const int32_t swap = result.indices[1];
            result.indices[1] = result.indices[2];
            result.indices[2] = swap;
        }
        result.sourceFace = static_cast<uint32_t>(f);
        result.smoothingGroup = g;
    }
}

// ---------------------------------------------------------------------------
// Skin weights and bind pose

Modifier* FindPhysiqueModifier(INode* node) {
    Object* object = node->GetObjectRef();
    if (object == nullptr)
        return nullptr;
    if (object->SuperClassID() != GEN_DERIVOB_CLASS_ID)
        return nullptr;
    IDerivedObject* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); ++i) {
        Modifier* modifier = derived->GetModifier(i);
        if (modifier != nullptr && modifier->ClassID() == PHYSIQUE_CLASS_ID)
            return modifier;
    }
    return nullptr;
}

namespace {

// InsertInfluence of a positive weight into an entry whose slots from
// `filled` on are empty (no bone, weight +0), as every entry the skin reader
// fills is: moving an empty slot onto an empty slot changes nothing, so only
// the filled slots move. Returns the new number of filled slots.
int InsertFilledSearching(uint8_t bone, float weight, SkinWeights& entry, int filled) {
    int slot = 0;
    while (slot < 4 && entry.weights[slot] > weight)
        ++slot;
    if (slot == 4)
        return filled;
    for (int k = std::min(filled, 3); k > slot; --k) {
        entry.boneIndices[k] = entry.boneIndices[k - 1];
        entry.weights[k] = entry.weights[k - 1];
    }
    entry.boneIndices[slot] = bone;
    entry.weights[slot] = weight;
    // The weight is positive and empty slots weigh 0, so slot <= filled.
    return filled < 4 ? filled + 1 : 4;
}

// The same, small enough to inline: influences often come heaviest first,
// and one lighter than the last filled slot (the filled slots descend) goes
// in the first empty one, where the search would stop.
inline int InsertFilled(uint8_t bone, float weight, SkinWeights& entry, int filled) {
    if (filled < 4 && (filled == 0 || entry.weights[filled - 1] > weight)) {
        entry.boneIndices[filled] = bone;
        entry.weights[filled] = weight;
        return filled + 1;
    }
    return InsertFilledSearching(bone, weight, entry, filled);
}

} // namespace

void InsertInfluence(uint8_t bone, float weight, SkinWeights& entry) {
    int slot = 0;
    while (slot < 4 && entry.weights[slot] > weight)
        ++slot;
    if (slot == 4)
        return;
    // The slots from `slot` on move down one, the last dropping out; written
    // out, since a compiler may turn a loop of four into a memmove call.
    const SkinWeights old = entry;
    for (int k = slot + 1; k < 4; ++k) {
        entry.boneIndices[k] = old.boneIndices[k - 1];
        entry.weights[k] = old.weights[k - 1];
    }
    entry.boneIndices[slot] = bone;
    entry.weights[slot] = weight;
}

void MeshBuilder::BuildSkinWeights(Mesh& mesh, std::vector<SkinWeights>& skinWeights) {
    const int n = mesh.getNumVerts();
    skinWeights.assign(static_cast<size_t>(n), SkinWeights());
    Modifier* modifier = FindPhysiqueModifier(node_);
    if (modifier == nullptr)
        return;
    IPhysiqueExport* physique =
        static_cast<IPhysiqueExport*>(modifier->GetInterface(I_PHYINTERFACE));
    if (physique == nullptr)
        return;
    IPhyContextExport* context = physique->GetContextInterface(node_);
    if (context == nullptr)
        return;
    context->ConvertToRigid(TRUE);
    context->AllowBlending(FALSE);
    const BoneLookup bones(*skeleton_);
    struct Recalled {
        INode* node = nullptr;
        uint8_t bone = kNoBone; // a null node is no bone
    };
    constexpr int kRecalled = 4;
    Recalled recalled[kRecalled];
    if (context->GetNumberVertices() == n) {
        for (int i = 0; i < n; ++i) {
            SkinWeights& e = skinWeights[static_cast<size_t>(i)];
            IPhyVertexExport* vertex = context->GetVertexInterface(i);
            if (vertex == nullptr)
                continue;
            if (vertex->GetVertexType() == RIGID_NON_BLENDED_TYPE) {
                INode* bone = static_cast<IPhyRigidVertex*>(vertex)->GetNode();
                if (bone != nullptr) {
                    e.boneIndices[0] = bones.Find(bone);
                    e.weights[0] = 1.0f;
                }
            } else {
                IPhyBlendedRigidVertex* blended = static_cast<IPhyBlendedRigidVertex*>(vertex);
                const int k = blended->GetNumberNodes();
                int inserted = 0;
                for (int j = 0; j < k; ++j) {
                    const float w = blended->GetWeight(j);
                    if (w > 0.001f) {
                        INode* node = blended->GetNode(j);
                        // Neighbouring vertices mostly list the same bones in
                        // the same order: the first influences' bones are
                        // remembered by position in the list.
                        uint8_t b;
                        if (j < kRecalled && recalled[j].node == node) {
                            b = recalled[j].bone;
                        } else {
                            b = bones.Find(node);
                            if (j < kRecalled)
                                recalled[j] = Recalled{node, b};
                        }
                        if (b != kNoBone)
                            inserted = InsertFilled(b, w, e, inserted);
                    }
                }
                if (e.boneIndices[0] == kNoBone) {
                    for (int j = 0; j < k; ++j) {
                        const uint8_t b = bones.Find(blended->GetNode(j));
                        if (b != kNoBone)
                            inserted = InsertFilled(b, 1.0f, e, inserted);
                    }
                }
                float sum = 0.0f;
                int filled = 0;
                while (filled < 4 && e.boneIndices[filled] != kNoBone)
                    sum += e.weights[filled++];
                for (int s = 0; s < filled; ++s)
                    e.weights[s] /= sum;
            }
            context->ReleaseVertexInterface(vertex);
        }
    }
    physique->ReleaseContextInterface(context);
}

Matrix4 BlendBoneMatrices(const Skeleton& skeleton, const SkinWeights& entry) {
    Matrix4 blend;
    blend.SetZero();
    for (int k = 0; k < 4; ++k) {
        const uint8_t index = entry.boneIndices[k];
        if (index == kNoBone)
            break;
        if (index >= skeleton.BoneCount())
            break; // cannot happen: indices come from this skeleton's FindBone
        blend += entry.weights[k] * skeleton.Bone(index).matrix;
    }
    return blend;
}

Vector3 ToBindPosition(const Skeleton& skeleton, const Vector3& p, const SkinWeights& entry) {
    Matrix4 inverse;
    if (!BindInverse(skeleton, entry, inverse))
        return p;
    const Vector3 result = inverse.Transform(p);
    return IsFinite(result) ? result : p;
}

Vector3 ToBindNormal(const Skeleton& skeleton, const Vector3& n, const SkinWeights& entry) {
    Matrix4 x;
    if (!BindInverse(skeleton, entry, x))
        return n;
    const Matrix4 y = x.GetTranspose();
    const Matrix4 z = y.GetInverse();
    if (!IsFinite(z))
        return n;
    const Vector3 result = z.TransformVector(n);
    return IsFinite(result) ? result : n;
}
