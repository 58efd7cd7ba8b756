/*
 * Turns the meshes held by one source node into a single host mesh with merged vertices, texture
 * vertices, smoothing groups and skin weights. ReadSkins comes first, over the whole scene: it
 * marks joints and binds in the node tree and returns skins indexed by mesh number. DescribeMesh
 * then chooses an object space with PlaceMeshes and appends each mesh to one shared HostMesh,
 * where AddFaces relies on the index lists from AddVertices and AddTexVertices. Smoothing, the
 * corner count and DescribeSkin need that HostMesh complete.
 */
#include "import/Meshes.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/Describe.h"
#include "import/Nodes.h"
#include "import/Source.h"
#include "import/Warnings.h"
#include "vgfexp/core/Influences.h"
#include "vgfexp/core/Limits.h"

namespace vgfimport {

namespace {

// The first node holding mesh m, or -1.
int HolderNode(const NodeTree& tree, unsigned m) {
    // Several nodes can hold the same mesh; the lowest tree index wins, whatever its depth.
    for (int i = 0; i < tree.size(); ++i)
        if (tree[i].ai != nullptr)
            for (unsigned k = 0; k < tree[i].ai->mNumMeshes; ++k)
                if (tree[i].ai->mMeshes[k] == m)
                    return i;
    return -1;
}

// The rest placement of the first node holding mesh m below the file's top
// node (whose transform is the reader's axis turn, common to every
// placement), as a change of world placement; identity for none.
Mat4 HolderPlacement(const NodeTree& tree, unsigned m) {
    const int n = HolderNode(tree, m);
    // When the holder is the top node itself the two factors cancel, leaving no change of
    // placement.
    return n < 0 ? Mat4() : tree[n].restGlobal * Inverse(tree[0].restGlobal);
}

} // namespace

// Returns one skin per scene mesh, in mesh order, and also writes joint, hasBind and bind into the
// tree. Meshes are read in order, which matters where two of them share a joint.
std::vector<MeshSkin> ReadSkins(const aiScene* scene, NodeTree& tree, const std::set<int>& leftOut,
                                MeshBind placement, Warnings& warnings) {
    std::vector<MeshSkin> skins(scene->mNumMeshes);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        MeshSkin& skin = skins[m];
        const Mat4 holder =
            placement == MeshBind::HolderBindShape ? HolderPlacement(tree, m) : Mat4();
        // With no move the file's offset is used as it is, which spares it the rounding of an
        // inverse and three products.
        const bool moved = !holder.IsIdentity();
        // Joint space from mesh space: the file's offset, or with the bind
        // shape in the holder's space, rest⁻¹ × holder × rest × offset (the
        // file's offsets put every joint's rest at the mesh's bind).
        auto offset = [&](int joint, const aiBone* bone) {
            const Mat4 o = FromAi(bone->mOffsetMatrix);
            if (!moved)
                return o;
            const Mat4& rest = tree[joint].restGlobal;
            return Inverse(rest) * holder * rest * o;
        };
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            const int n = FindNode(tree, bone->mName.C_Str(), warnings);
            // Only this bone is lost: the mesh keeps its other joints, and VertexInfluences never
            // sees the weights of a bone missing from skin.joints.
            if (n < 0) {
                warnings.UnknownJoint(mesh->mName.C_Str(), bone->mName.C_Str());
                continue;
            }
            // Unbound nodes and those in leftOut are passed over without a warning, unlike a bone
            // that names no node.
            if (tree[n].ai != nullptr && MetaTruth(tree[n].ai->mMetaData, "vgf_unbound"))
                continue;
            if (leftOut.count(n) != 0)
                continue;
            skin.joints.emplace_back(n, bone);
        }
        // A mesh whose bones were all passed over stays unskinned, so later steps treat it like a
        // mesh without bones.
        if (skin.joints.empty())
            continue;
        skin.skinned = true;
        // Every offset must be the identity, judged on the file's own matrix before any holder
        // change. One other offset sends the whole mesh down the usual path.
        skin.restBound = std::all_of(skin.joints.begin(), skin.joints.end(), [](const auto& j) {
            return FromAi(j.second->mOffsetMatrix).IsIdentity();
        });
        // Such a mesh gets no bind here, and its joints are marked without one. DescribeMesh
        // places its vertices through RestSkinTransforms instead.
        if (skin.restBound) {
            for (const auto& joint : skin.joints)
                tree[joint.first].joint = true;
            continue;
        }
        // Finds the joint nearest the root. The strict comparison keeps the first of equals:
        // depths 3, 2, 2 give index 1.
        std::size_t top = 0;
        for (std::size_t j = 1; j < skin.joints.size(); ++j)
            if (tree[skin.joints[j].first].depth < tree[skin.joints[top].first].depth)
                top = j;
        // Rest times offset is where the mesh stands in the world while this joint is at rest, so
        // the top joint's rest decides the bind of the whole mesh.
        skin.bind = tree[skin.joints[top].first].restGlobal *
                    offset(skin.joints[top].first, skin.joints[top].second);
        // The replacement has to come before the loop below, which derives each joint's bind from
        // skin.bind. Without a holder node the top joint's value stays.
        if (placement == MeshBind::Holder) {
            const int holderNode = HolderNode(tree, m);
            if (holderNode >= 0)
                skin.bind = tree[holderNode].restGlobal;
        }
        for (const auto& [n, bone] : skin.joints) {
            SrcNode& node = tree[n];
            // Solves joint bind × offset = mesh bind for the joint. Unless the holder's placement
            // replaced skin.bind, the top joint gets its own rest back, up to rounding.
            const Mat4 bind = skin.bind * Inverse(offset(n, bone));
            node.joint = true;
            // The first mesh to reach a joint sets its bind; later meshes are only checked against
            // it and never change it.
            if (!node.hasBind) {
                node.hasBind = true;
                node.bind = bind;
                continue;
            }
            // The tolerance grows with the distance from the origin, as rounding does: 1e-4 up to
            // 1 unit away, 0.05 at 500 units.
            const double size = std::max(1.0, Length(node.bind.TranslationPart()));
            if (MaxDifference(node.bind, bind) > 1e-4 * size)
                warnings.BindMismatch(node.name, mesh->mName.C_Str());
        }
    }
    return skins;
}

// Returns positions in the binding, not joint numbers, heaviest first.
std::vector<std::size_t> DroppedInfluences(const Binding& binding) {
    std::vector<float> weights;
    for (const auto& [joint, w] : binding)
        weights.push_back(w);
    const vgfinfluences::Kept kept =
        vgfinfluences::KeepInfluences(weights, std::vector<bool>(binding.size(), true));
    std::vector<bool> isKept(binding.size(), false);
    for (int k = 0; k < kept.count; ++k)
        isKept[kept.positions[k]] = true;
    std::vector<std::size_t> dropped;
    // Influences at or below the floor go unreported, unless KeepInfluences says that all of them
    // were there.
    for (std::size_t i = 0; i < binding.size(); ++i)
        if (!isKept[i] && (kept.allAtFloor || binding[i].second > vgflimits::kInfluenceFloor))
            dropped.push_back(i);
    // Stable, so equal weights stay in binding order: dropped weights 0.1, 0.3, 0.1 at positions
    // 0, 1, 2 come out as 1, 0, 2.
    std::stable_sort(dropped.begin(), dropped.end(), [&](std::size_t a, std::size_t b) {
        return binding[a].second > binding[b].second;
    });
    return dropped;
}

// Gives one list per source vertex. A skinned mesh does not fall back to rigidBone, so its
// unweighted vertices keep an empty list, which DescribeSkin reports.
std::vector<Binding> VertexInfluences(const aiMesh* mesh, const MeshSkin& skin, int rigidBone) {
    std::vector<Binding> influence(mesh->mNumVertices);
    if (skin.skinned) {
        for (const auto& [joint, bone] : skin.joints)
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& vw = bone->mWeights[w];
                // Leaves out vertex numbers past the end and weights that are zero, negative,
                // infinite or NaN.
                if (vw.mVertexId < mesh->mNumVertices && vw.mWeight > 0.0f &&
                    std::isfinite(vw.mWeight))
                    influence[vw.mVertexId].emplace_back(joint, vw.mWeight);
            }
        for (Binding& list : influence) {
            // Sorting puts entries of one joint side by side, so a look at the last merged entry
            // is enough: (4, 0.25) and (4, 0.5) become (4, 0.75). The fixed joint order also lets
            // SameKey compare two bindings position by position.
            std::sort(list.begin(), list.end());
            Binding merged;
            for (const auto& e : list) {
                if (!merged.empty() && merged.back().first == e.first)
                    merged.back().second += e.second;
                else
                    merged.push_back(e);
            }
            list = std::move(merged);
        }
    } else if (rigidBone >= 0) {
        for (Binding& list : influence)
            list.emplace_back(rigidBone, 1.0f);
    }
    return influence;
}

Mat4 MeshPlacement::ToObject(unsigned mesh, const std::vector<MeshSkin>& skins) const {
    // A skinned mesh goes from its own bind into that of the reference mesh, which for the
    // reference itself is the identity up to rounding. The reference is set whenever a mesh of the
    // node is skinned, so for meshes of that node the index is not -1 here.
    return skins[mesh].skinned
               ? Inverse(skins[static_cast<std::size_t>(reference)].bind) * skins[mesh].bind
               : nodeToObject;
}

MeshPlacement PlaceMeshes(const aiNode* node, const Mat4& bindWorld,
                          const std::vector<MeshSkin>& skins) {
    MeshPlacement p;
    // The first skinned mesh of the node becomes the reference; the loop ends as soon as it is
    // found.
    for (unsigned k = 0; k < node->mNumMeshes && p.reference < 0; ++k)
        if (skins[node->mMeshes[k]].skinned)
            p.reference = static_cast<int>(node->mMeshes[k]);
    // Chosen so that bindWorld × offset equals the reference's bind: the object space of the node
    // is then the space of that mesh.
    p.offset = p.reference >= 0
                   ? Inverse(bindWorld) * skins[static_cast<std::size_t>(p.reference)].bind
                   : Mat4();
    // Undoes the offset for unskinned meshes, so that offset × nodeToObject leaves them where the
    // node puts them.
    p.nodeToObject = Inverse(p.offset);
    return p;
}

std::vector<Mat4> RestSkinTransforms(const NodeTree& tree, const Mat4& toObject,
                                     const std::vector<Binding>& influences) {
    // Vertices without influences keep this plain transform.
    std::vector<Mat4> out(influences.size(), toObject);
    for (std::size_t v = 0; v < influences.size(); ++v) {
        double total = 0.0;
        for (const auto& [joint, w] : influences[v])
            total += w;
        // Written as a negation so that a NaN total is passed over too.
        if (!(total > 0.0))
            continue;
        // A new Mat4 is the identity, so the rows summed into must be cleared first or the
        // identity would be added to the blend.
        Mat4 blend;
        for (std::size_t i = 0; i < 3; ++i)
            blend.m[i] = {0, 0, 0, 0};
        for (const auto& [joint, w] : influences[v])
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t j = 0; j < 4; ++j)
                    blend.m[i][j] += w / total * tree[joint].bindWorld.m[i][j];
        // The weights were divided by their total, so 1 and 3 count as 0.25 and 0.75. The joints'
        // bindWorld is used with no offset, since this path is for meshes whose offsets are all
        // the identity.
        out[v] = toObject * blend;
    }
    return out;
}

// Merges source vertices with equal position and binding, also across the meshes of the node, and
// returns the host index of each source vertex. An empty perVertex means toObject applies to all
// of them.
std::vector<std::uint32_t> AddVertices(HostMesh& host, unsigned meshIndex, const aiMesh* mesh,
                                       const Mat4& toObject, const std::vector<Binding>& influences,
                                       bool skinned, std::vector<Vec3d>& objectPositions,
                                       const std::vector<Mat4>& perVertex) {
    std::vector<std::uint32_t> hostIndex(mesh->mNumVertices);
    // Kept per source vertex and in double precision, so AddFaces measures triangles before
    // merging and narrowing.
    objectPositions.assign(mesh->mNumVertices, Vec3d());
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        const Vec3d p =
            TransformPoint(perVertex.empty() ? toObject : perVertex[v], FromAi(mesh->mVertices[v]));
        objectPositions[v] = p;
        // Normals and texture coordinates are not part of the key, so hard edges and seams do not
        // split a vertex: a cube with 24 source vertices, three to a corner, gives 8 host
        // vertices.
        VertexKey key{{Canonical(p.x), Canonical(p.y), Canonical(p.z)}, influences[v]};
        const std::uint64_t hash = HashKey(key);
        const long long found = host.vertexOf.Find(key, hash, host.vertices);
        if (found >= 0) {
            hostIndex[v] = static_cast<std::uint32_t>(found);
            continue;
        }
        // The key, the table entry, fromSkin and firstSource grow together under this index. A
        // vertex merged later leaves them alone, so they describe the first source vertex only.
        const auto index = static_cast<std::uint32_t>(host.vertices.size());
        host.vertices.push_back(std::move(key));
        host.vertexOf.Add(index, hash);
        host.fromSkin.push_back(skinned);
        host.firstSource.emplace_back(meshIndex, v);
        hostIndex[v] = index;
    }
    return hostIndex;
}

std::vector<std::uint32_t> AddTexVertices(HostMesh& host, const aiMesh* mesh) {
    std::vector<std::uint32_t> texIndex;
    // Without texture coordinates on any mesh the list stays empty; AddFaces tests the same flag
    // before indexing it.
    if (!host.anyUV)
        return texIndex;
    texIndex.resize(mesh->mNumVertices);
    host.texOf.reserve(host.texOf.size() + mesh->mNumVertices);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        // A mesh without coordinates, beside one that has them, shares the single entry (0, 0), so
        // its faces still have a valid texture index.
        std::pair<float, float> uv{0.0f, 0.0f};
        if (mesh->HasTextureCoords(0))
            uv = {Canonical(mesh->mTextureCoords[0][v].x), Canonical(mesh->mTextureCoords[0][v].y)};
        std::uint32_t u, w;
        std::memcpy(&u, &uv.first, 4);
        std::memcpy(&w, &uv.second, 4);
        // The two floats' bits form the key, the first in the high half. The size before the push
        // is the new entry's index; if the pair is known, emplace keeps the old index and nothing
        // is pushed.
        const auto [at, added] =
            host.texOf.emplace((static_cast<std::uint64_t>(u) << 32) | w,
                               static_cast<std::uint32_t>(host.texVertices.size()));
        texIndex[v] = at->second;
        if (added)
            host.texVertices.push_back(uv);
    }
    return texIndex;
}

void AddFaces(HostMesh& host, unsigned meshIndex, const aiMesh* mesh, const Mat4& toObject,
              const std::vector<std::uint32_t>& hostIndex,
              const std::vector<std::uint32_t>& texIndex, const std::vector<Vec3d>& objectPositions,
              const std::string& nodeName, Warnings& warnings, const std::vector<Mat4>& perVertex) {
    const std::string meshName = mesh->mName.C_Str();
    const Mat4 normalTo = NormalMatrix(toObject);
    unsigned skipped = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // Skipped before anything is pushed, so faces, normals, sourceFaces and, when used,
        // texFaces stay parallel. That is why the host face number can differ from f.
        if (face.mNumIndices != 3) {
            ++skipped;
            continue;
        }
        const unsigned* idx = face.mIndices;
        const std::size_t hostFace = host.faces.size();
        host.faces.push_back({hostIndex[idx[0]], hostIndex[idx[1]], hostIndex[idx[2]]});
        if (host.anyUV)
            host.texFaces.push_back({texIndex[idx[0]], texIndex[idx[1]], texIndex[idx[2]]});
        host.sourceFaces.push_back({meshIndex, f});
        const Vec3d p0 = objectPositions[idx[0]], p1 = objectPositions[idx[1]],
                    p2 = objectPositions[idx[2]];
        const Vec3d cross = Cross(p1 - p0, p2 - p0);
        const double edge = std::max({Length(p1 - p0), Length(p2 - p0), Length(p2 - p1)});
        const auto& hf = host.faces.back();
        // Catches corners merged into one vertex and slivers, relative to size: with a longest
        // edge of 10 the cross product must exceed 1e-10. The negated test also catches zero-sized
        // and NaN triangles. The face is kept and only warned about.
        if (hf[0] == hf[1] || hf[1] == hf[2] || hf[0] == hf[2] ||
            !(Length(cross) > 1e-12 * edge * edge))
            warnings.DegenerateFace(nodeName, meshName, hostFace, f);
        std::array<Vec3d, 3> cornerNormals;
        const Vec3d flat = Normalized(cross);
        // Without normals in the file each corner takes the face's own. With per-vertex transforms
        // each corner needs its own normal matrix, as each vertex may be blended differently.
        for (std::size_t c = 0; c < 3; ++c)
            cornerNormals[c] =
                !mesh->HasNormals() ? flat
                : perVertex.empty()
                    ? Normalized(TransformVector(normalTo, FromAi(mesh->mNormals[idx[c]])))
                    : Normalized(TransformVector(NormalMatrix(perVertex[idx[c]]),
                                                 FromAi(mesh->mNormals[idx[c]])));
        host.normals.push_back(cornerNormals);
    }
    if (skipped > 0)
        warnings.NotTriangle(nodeName, meshName, skipped);
}

std::size_t CountCorners(const HostMesh& host, const SmoothingResult& smoothing) {
    // The corners grouped by host vertex (a counting sort), then the
    // distinct (texture vertex, region) pairs of each vertex's few corners.
    const std::size_t vertexCount = host.vertices.size();
    // Counts are stored one place on, so the running sum turns them into start positions: 2, 3 and
    // 1 corners give 0, 2, 5, 6.
    std::vector<std::uint32_t> start(vertexCount + 1, 0);
    for (const auto& face : host.faces)
        for (std::uint32_t v : face)
            ++start[v + 1];
    for (std::size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    std::vector<std::uint64_t> corners(start[vertexCount]);
    // A separate write cursor per vertex, because start is still needed below to bound each
    // vertex's range.
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t f = 0; f < host.faces.size(); ++f)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint64_t tex = host.anyUV ? host.texFaces[f][c] : 0u;
            corners[next[host.faces[f][c]]++] = (tex << 32) | smoothing.region[f];
        }
    std::size_t distinct = 0;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const auto first = corners.begin() + start[v], last = corners.begin() + start[v + 1];
        std::sort(first, last);
        // Corners alike in both texture vertex and region count once; a vertex in no face adds
        // nothing. An untextured cube with a region per side gives 3 for each of 8 vertices, 24 in
        // all.
        distinct += static_cast<std::size_t>(std::unique(first, last) - first);
    }
    return distinct;
}

// Hashes the same bits that SameKey compares, so equal keys hash equally; a field added to one
// must be added to the other.
std::uint64_t HashKey(const VertexKey& key) {
    // FNV-1a over the bits, then a final mix for the table's low bits.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint32_t bits) {
        h ^= bits;
        h *= 1099511628211ull;
    };
    for (float f : key.position) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        mix(bits);
    }
    for (const auto& [joint, weight] : key.binding) {
        std::uint32_t bits;
        std::memcpy(&bits, &weight, 4);
        mix(static_cast<std::uint32_t>(joint));
        mix(bits);
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// Compares bits, so 0.0 and -0.0 would be different keys; AddVertices passes positions through
// Canonical before building one.
bool SameKey(const VertexKey& a, const VertexKey& b) {
    if (std::memcmp(a.position.data(), b.position.data(), sizeof a.position) != 0 ||
        a.binding.size() != b.binding.size())
        return false;
    for (std::size_t i = 0; i < a.binding.size(); ++i)
        if (a.binding[i].first != b.binding[i].first ||
            std::memcmp(&a.binding[i].second, &b.binding[i].second, 4) != 0)
            return false;
    return true;
}

// Open addressing with linear probing. A slot holds the vertex index plus one, leaving 0 to mean
// empty, and the search ends at the first empty slot; Add leaves at least half of them empty, so
// there is one to meet.
long long VertexTable::Find(const VertexKey& key, std::uint64_t hash,
                            const std::vector<VertexKey>& vertices) const {
    if (slots_.empty())
        return -1;
    // The size starts at 64 and doubles, so it is a power of two and the mask does the work of a
    // modulo.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t s = slots_[i];
        if (s == 0)
            return -1;
        // The stored hash is checked first, so the full key comparison is rarely run for a
        // different vertex.
        if (hashes_[s - 1] == hash && SameKey(vertices[s - 1], key))
            return static_cast<long long>(s - 1);
    }
}

// Does not look for an equal key, so the caller must have had -1 from Find. The hash is kept by
// vertex index, which lets Grow place entries again without the keys.
void VertexTable::Add(std::uint32_t index, std::uint64_t hash) {
    if (hashes_.size() <= index)
        hashes_.resize(static_cast<std::size_t>(index) + 1);
    hashes_[index] = hash;
    // Keeps the table at most half full: with 64 slots the 33rd entry makes 66 > 64 and grows it
    // to 128. An empty table grows here on its first entry.
    if (2 * (count_ + 1) > slots_.size())
        Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = index + 1;
    ++count_;
}

void VertexTable::Grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    // Each entry needs a new place because the mask changed. All are known to be distinct, so the
    // first empty slot will do.
    for (std::uint32_t s : old) {
        if (s == 0)
            continue;
        std::size_t i = hashes_[s - 1] & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// Gives nothing when no vertex is bound. Otherwise there is one entry per host vertex, in vertex
// order and including the unbound ones, so positions match the mesh's vertices.
std::optional<scenefile::ModifierDesc>
DescribeSkin(const HostMesh& host, const aiScene* scene, const NodeTree& tree,
             const std::vector<std::string>& ids, const std::string& nodeName, Warnings& warnings) {
    const bool anyBinding = std::any_of(host.vertices.begin(), host.vertices.end(),
                                        [](const VertexKey& v) { return !v.binding.empty(); });
    if (!anyBinding)
        return std::nullopt;
    auto ref = [&](int joint) {
        return scenefile::NodeRef{ids[static_cast<std::size_t>(joint)], -1};
    };
    scenefile::ModifierDesc phy;
    phy.kind = scenefile::ModifierDesc::Kind::Physique;
    phy.vertices.reserve(host.vertices.size());
    for (std::size_t v = 0; v < host.vertices.size(); ++v) {
        const Binding& binding = host.vertices[v].binding;
        // A host vertex may stand for several source vertices; warnings name the first.
        const auto [sourceMeshIndex, sourceVertex] = host.firstSource[v];
        const std::string sourceMesh = scene->mMeshes[sourceMeshIndex]->mName.C_Str();
        scenefile::PhysiqueVertexDesc pv;
        // No weights is worth a warning only on a vertex from a skinned mesh; one from an
        // unskinned mesh has none to lose.
        if (binding.empty()) {
            pv.kind = scenefile::PhysiqueVertexDesc::Kind::None;
            if (host.fromSkin[v])
                warnings.UnweightedVertex(nodeName, sourceMesh, v, sourceVertex);
        } else if (binding.size() == 1) {
            pv.kind = scenefile::PhysiqueVertexDesc::Kind::Rigid;
            pv.rigid = ref(binding[0].first);
        } else {
            pv.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
            for (const auto& [joint, w] : binding)
                pv.blended.emplace_back(ref(joint), static_cast<double>(w));
        }
        // The description above still carries every influence; the cap only decides whether a
        // warning lists the ones that will not be kept.
        if (binding.size() > vgflimits::kMaxInfluences) {
            const std::vector<std::size_t> lost = DroppedInfluences(binding);
            if (!lost.empty()) {
                std::vector<std::pair<std::string, float>> dropped;
                for (const std::size_t i : lost)
                    dropped.emplace_back(tree[binding[i].first].name, binding[i].second);
                warnings.InfluencesDropped(nodeName, sourceMesh, v, sourceVertex, binding.size(),
                                           dropped);
            }
        }
        phy.vertices.push_back(std::move(pv));
    }
    return phy;
}

// The node must have a source node, and d must arrive with an empty mesh: vertices and texture
// vertices are appended to it, while the other lists are replaced.
DescribedMesh DescribeMesh(const aiScene* scene, const NodeTree& tree, int n,
                           const std::vector<MeshSkin>& skins, bool hasSkeleton, int rigidBone,
                           const std::vector<std::string>& ids, double smoothingToleranceDegrees,
                           Warnings& warnings, scenefile::NodeDesc& d) {
    const SrcNode& node = tree[n];
    const aiNode* ai = node.ai;
    const MeshPlacement placement = PlaceMeshes(ai, node.bindWorld, skins);

    HostMesh host;
    std::size_t faceCount = 0;
    for (unsigned k = 0; k < ai->mNumMeshes; ++k) {
        // Must be settled over all meshes before the first is added. Found midway, it would leave
        // earlier faces without a texture face and the lists out of step.
        host.anyUV = host.anyUV || scene->mMeshes[ai->mMeshes[k]]->HasTextureCoords(0);
        faceCount += scene->mMeshes[ai->mMeshes[k]]->mNumFaces;
    }
    host.faces.reserve(faceCount);
    host.normals.reserve(faceCount);
    host.sourceFaces.reserve(faceCount);
    if (host.anyUV)
        host.texFaces.reserve(faceCount);
    bool anyUnskinned = false;
    for (unsigned k = 0; k < ai->mNumMeshes; ++k) {
        const unsigned m = ai->mMeshes[k];
        const aiMesh* mesh = scene->mMeshes[m];
        const bool skinned = skins[m].skinned;
        anyUnskinned = anyUnskinned || !skinned;
        const Mat4 toObject = placement.ToObject(m, skins);
        const std::vector<Binding> influences = VertexInfluences(mesh, skins[m], rigidBone);
        // An empty list tells AddVertices and AddFaces to use toObject for the whole mesh.
        const std::vector<Mat4> perVertex = skins[m].restBound
                                                ? RestSkinTransforms(tree, toObject, influences)
                                                : std::vector<Mat4>();
        std::vector<Vec3d> objectPositions;
        const std::vector<std::uint32_t> hostIndex =
            AddVertices(host, m, mesh, toObject, influences, skinned, objectPositions, perVertex);
        const std::vector<std::uint32_t> texIndex = AddTexVertices(host, mesh);
        AddFaces(host, m, mesh, toObject, hostIndex, texIndex, objectPositions, node.name, warnings,
                 perVertex);
    }

    // Runs once over all the node's faces, since meshes may share merged vertices.
    const SmoothingResult smoothing = AssignSmoothingGroups(
        host.faces, host.normals, host.vertices.size(), smoothingToleranceDegrees);
    for (std::uint32_t f : smoothing.overflowFaces)
        warnings.SmoothingShared(node.name, f);

    DescribedMesh out;
    out.expectedVertices = CountCorners(host, smoothing);

    d.object.kind = scenefile::ObjectDesc::Kind::Mesh;
    scenefile::MeshDesc& md = d.object.mesh;
    md.vertices.reserve(host.vertices.size());
    for (const VertexKey& v : host.vertices)
        md.vertices.push_back({v.position[0], v.position[1], v.position[2]});
    md.faces = host.faces;
    md.smoothing = smoothing.groups;
    for (const auto& uv : host.texVertices)
        md.texVertices.push_back({uv.first, uv.second, 0.0});
    md.texFaces = host.texFaces;
    // Left unset when there is no offset; MeshMemo keeps and gives back that difference.
    if (!placement.offset.IsIdentity())
        d.objectOffset = MatrixDesc(placement.offset);

    // Given once per node, and not when a rigid bone takes the unskinned meshes.
    if (hasSkeleton && anyUnskinned && rigidBone < 0)
        warnings.UnskinnedMesh(node.name);
    // Goes by the bindings, not the skins, so a mesh bound only to the rigid bone is recorded as
    // skinned too.
    if (auto phy = DescribeSkin(host, scene, tree, ids, node.name, warnings)) {
        d.object.modifiers = std::vector<scenefile::ModifierDesc>{std::move(*phy)};
        out.record.skinned = true;
    }
    // Moved out last, as nothing after this reads the source faces; their order matches the
    // described faces.
    out.record.faces = std::move(host.sourceFaces);
    out.record.hostVertices = host.vertices.size();
    return out;
}

} // namespace vgfimport
