/*
 * Turns an Assimp scene into one flat byte string and rebuilds a scene from such bytes.
 * EncodeScene appends through a Writer in a fixed order: magic, flags, scene metadata, node tree,
 * meshes, animations. DecodeScene takes the same fields in the same order through a Reader;
 * nothing on the wire names a field, so the Put and Get functions must change together. Reader
 * throws Damaged when the bytes do not fit, and DecodeScene turns that into an error text and a
 * null scene. Objects being rebuilt are attached to an owner early, so a throw midway frees what
 * was already built.
 */
#include "import/SceneWire.h"

#include <assimp/scene.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vgfimport {

namespace {

// Eight characters with no terminating zero, so sizeof gives exactly the bytes written and
// compared.
constexpr char kMagic[8] = {'v', 'g', 'f', 'w', 'i', 'r', 'e', '1'};
// Metadata may hold metadata; deeper than this is not a file Assimp made.
constexpr int kMaxMetadataDepth = 32;
// The bytes of one key on the wire: its time, then its value's floats.
constexpr std::size_t kVectorKeyBytes = 8 + 3 * 4;
// Vector keys take 20 bytes and quaternion keys 24. Reader uses these sizes to check a key count,
// so they must match what PutKeys writes.
constexpr std::size_t kQuatKeyBytes = 8 + 4 * 4;
// The structs sent whole have no padding: their bytes are their values.
static_assert(sizeof(aiVector3D) == 3 * sizeof(ai_real) &&
                  sizeof(aiMatrix4x4) == 16 * sizeof(ai_real) &&
                  sizeof(aiVertexWeight) == sizeof(unsigned) + sizeof(ai_real),
              "a struct sent whole has padding");

// Collects the wire bytes in `bytes`. Values go in this machine's own byte order and without
// padding between them, so the reading side must ask for the same types and widths in the same
// sequence.
class Writer {
public:
    std::string bytes;

    template <typename T> void Put(const T& v) {
        static_assert(std::is_trivially_copyable<T>::value, "raw bytes only");
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    template <typename T> void PutArray(const T* data, std::size_t count) {
        static_assert(std::is_trivially_copyable<T>::value, "raw bytes only");
        // An empty array may come with a null pointer, which is never handed to append.
        if (count > 0)
            bytes.append(reinterpret_cast<const char*>(data), sizeof(T) * count);
    }
    // Keys go field by field: the structs have padding after the time, and
    // the bytes sent must be a function of the file alone.
    void PutKeys(const aiVectorKey* keys, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            Put(keys[k].mTime);
            Put(keys[k].mValue.x);
            Put(keys[k].mValue.y);
            Put(keys[k].mValue.z);
        }
    }
    void PutKeys(const aiQuatKey* keys, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            Put(keys[k].mTime);
            Put(keys[k].mValue.w);
            Put(keys[k].mValue.x);
            Put(keys[k].mValue.y);
            Put(keys[k].mValue.z);
        }
    }
    void PutString(const aiString& s) {
        // The length is capped at MAXLEN - 1, the longest that GetString accepts, since it needs
        // one more byte for the terminator.
        const std::uint32_t n = std::min<std::uint32_t>(s.length, MAXLEN - 1);
        Put(n);
        PutArray(s.data, n);
    }
    void PutMetadata(const aiMetadata* meta) {
        // Missing metadata and metadata without properties both go as a count of 0, and both come
        // back as null.
        const std::uint32_t n = meta == nullptr ? 0u : meta->mNumProperties;
        Put(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            PutString(meta->mKeys[i]);
            const aiMetadataEntry& e = meta->mValues[i];
            const void* d = e.mData;
            // An entry without data goes as AI_META_MAX with no value after it, so its key still
            // passes. The type is written before the value because it tells the reader how many
            // bytes to take.
            const auto type = static_cast<std::uint32_t>(d == nullptr ? AI_META_MAX : e.mType);
            Put(type);
            switch (type) {
            case AI_BOOL:
                // A bool goes as one byte holding 0 or 1, so its size on the wire does not depend
                // on the compiler.
                Put(static_cast<std::uint8_t>(*static_cast<const bool*>(d) ? 1 : 0));
                break;
            case AI_INT32:
                Put(*static_cast<const std::int32_t*>(d));
                break;
            case AI_UINT64:
                Put(*static_cast<const std::uint64_t*>(d));
                break;
            case AI_FLOAT:
                Put(*static_cast<const float*>(d));
                break;
            case AI_DOUBLE:
                Put(*static_cast<const double*>(d));
                break;
            case AI_AISTRING:
                PutString(*static_cast<const aiString*>(d));
                break;
            case AI_AIVECTOR3D:
                Put(*static_cast<const aiVector3D*>(d));
                break;
            case AI_AIMETADATA:
                PutMetadata(static_cast<const aiMetadata*>(d));
                break;
            default:
                break;
            }
        }
    }
};

// Thrown while decoding and caught in DecodeScene, which puts its own words before the message;
// the text is therefore only the end of a sentence.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Walks a buffer it does not own, which must outlive it. Every read compares its size with the
// bytes left before it copies or allocates, and p_ moves forward by just what was taken.
class Reader {
public:
    Reader(const char* data, std::size_t size) : p_(data), end_(data + size) {}

    bool AtEnd() const { return p_ == end_; }

    template <typename T> T Get() {
        T v;
        Need(sizeof v, 1);
        // Names have any length, so a value may start at an unaligned address; copying the bytes
        // avoids reading through a misaligned pointer.
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    // A count of items of `size` bytes each that must still be in the bytes.
    std::uint32_t Count(std::size_t size) {
        const auto n = Get<std::uint32_t>();
        Need(size, n);
        return n;
    }
    aiVectorKey* GetVectorKeys(std::uint32_t count) {
        if (count == 0)
            return nullptr;
        // With the whole block checked here, the Get calls in the loop cannot throw, so the bare
        // array cannot leak.
        Need(kVectorKeyBytes, count);
        auto* out = new aiVectorKey[count];
        for (std::uint32_t k = 0; k < count; ++k) {
            out[k].mTime = Get<double>();
            out[k].mValue.x = Get<float>();
            out[k].mValue.y = Get<float>();
            out[k].mValue.z = Get<float>();
        }
        return out;
    }
    aiQuatKey* GetQuatKeys(std::uint32_t count) {
        if (count == 0)
            return nullptr;
        Need(kQuatKeyBytes, count);
        auto* out = new aiQuatKey[count];
        for (std::uint32_t k = 0; k < count; ++k) {
            out[k].mTime = Get<double>();
            out[k].mValue.w = Get<float>();
            out[k].mValue.x = Get<float>();
            out[k].mValue.y = Get<float>();
            out[k].mValue.z = Get<float>();
        }
        return out;
    }
    template <typename T> T* GetArray(std::uint32_t count) {
        if (count == 0)
            return nullptr;
        // The caller's count may have been checked against an earlier array only: GetMesh uses one
        // vertex count for positions, normals and texture coordinates, and each needs its own
        // bytes.
        Need(sizeof(T), count);
        T* out = new T[count];
        std::memcpy(static_cast<void*>(out), p_, sizeof(T) * count);
        p_ += sizeof(T) * count;
        return out;
    }
    // Count has already made sure that n bytes are left. A length of MAXLEN or more is refused
    // because the terminating zero would not fit in the string's fixed array.
    void GetString(aiString& s) {
        const std::uint32_t n = Count(1);
        if (n >= MAXLEN)
            throw Damaged("a name is too long");
        std::memcpy(s.data, p_, n);
        s.data[n] = '\0';
        s.length = n;
        p_ += n;
    }
    // Builds the entries in place inside an owned object, so a throw in the middle frees the
    // finished ones. The scene and the nodes start at depth 0, and each nested block adds one,
    // which bounds the recursion.
    aiMetadata* GetMetadata(int depth) {
        if (depth > kMaxMetadataDepth)
            throw Damaged("metadata nest too deep");
        // Each entry is at least a key length and a type.
        const std::uint32_t n = Count(8);
        if (n == 0)
            return nullptr;
        std::unique_ptr<aiMetadata> meta(aiMetadata::Alloc(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            GetString(meta->mKeys[i]);
            aiMetadataEntry& e = meta->mValues[i];
            const auto type = Get<std::uint32_t>();
            switch (type) {
            case AI_BOOL:
                e.mData = new bool(Get<std::uint8_t>() != 0);
                break;
            case AI_INT32:
                e.mData = new std::int32_t(Get<std::int32_t>());
                break;
            case AI_UINT64:
                e.mData = new std::uint64_t(Get<std::uint64_t>());
                break;
            case AI_FLOAT:
                e.mData = new float(Get<float>());
                break;
            case AI_DOUBLE:
                e.mData = new double(Get<double>());
                break;
            case AI_AISTRING: {
                auto* s = new aiString;
                e.mData = s;
                // The type is set before the string is read: if GetString throws, the metadata's
                // destructor needs it to delete the value as an aiString.
                e.mType = AI_AISTRING;
                GetString(*s);
                break;
            }
            case AI_AIVECTOR3D:
                e.mData = new aiVector3D(Get<aiVector3D>());
                break;
            case AI_AIMETADATA:
                e.mType = AI_AIMETADATA;
                e.mData = GetMetadata(depth + 1);
                // GetMetadata returns null for an empty block, but an entry of this type should
                // still point to an object, so an empty one is made.
                if (e.mData == nullptr)
                    e.mData = new aiMetadata;
                break;
            // The key came without a value; mData stays null.
            case AI_META_MAX:
                break;
            default:
                throw Damaged("an unknown metadata type");
            }
            e.mType = static_cast<aiMetadataType>(type);
        }
        return meta.release();
    }

private:
    void Need(std::size_t size, std::uint64_t count) {
        const auto left = static_cast<std::uint64_t>(end_ - p_);
        // Dividing the bytes left avoids the overflow that multiplying count by size could cause.
        // With 50 bytes left and 20 bytes an item, 50 / 20 is 2, so a count of 2 passes and 3 is
        // refused.
        if (size != 0 && count > left / size)
            throw Damaged("it ends early");
    }

    const char* p_;
    const char* end_;
};

void PutNodes(Writer& w, const aiNode* root) {
    // Pre-order without recursion: a file's tree may be deep.
    std::vector<const aiNode*> stack{root};
    while (!stack.empty()) {
        const aiNode* n = stack.back();
        stack.pop_back();
        w.PutString(n->mName);
        w.Put(n->mTransformation);
        w.Put(static_cast<std::uint32_t>(n->mNumMeshes));
        w.PutArray(n->mMeshes, n->mNumMeshes);
        w.PutMetadata(n->mMetaData);
        w.Put(static_cast<std::uint32_t>(n->mNumChildren));
        // Children are pushed last to first so that the first is popped next. For children A and
        // B, A and its whole subtree are written before B, the order GetNodes depends on.
        for (unsigned c = n->mNumChildren; c-- > 0;)
            stack.push_back(n->mChildren[c]);
    }
}

// Rebuilds the tree from pre-order without recursion. `open` holds the nodes still waiting for
// children, the innermost last, and each new node becomes the next child of that innermost one.
// The loop ends when no node waits, which for a root without children is after one round.
aiNode* GetNodes(Reader& r) {
    struct Open {
        aiNode* node;
        std::uint32_t total;
    };
    std::unique_ptr<aiNode, DeleteNodeTree> root;
    std::vector<Open> open;
    do {
        auto* n = new aiNode;
        if (open.empty()) {
            root.reset(n);
        } else {
            aiNode* parent = open.back().node;
            // The node is attached before its fields are read, so a throw finds it in the tree
            // that `root` deletes. mNumChildren counts only the children attached so far, never
            // empty slots.
            parent->mChildren[parent->mNumChildren++] = n;
            n->mParent = parent;
        }
        r.GetString(n->mName);
        n->mTransformation = r.Get<aiMatrix4x4>();
        const std::uint32_t meshes = r.Count(sizeof(unsigned));
        n->mMeshes = r.GetArray<unsigned>(meshes);
        n->mNumMeshes = meshes;
        n->mMetaData = r.GetMetadata(0);
        // Each child is at least its name length, transform and counts.
        const std::uint32_t children = r.Count(4 + sizeof(aiMatrix4x4) + 12);
        if (children > 0) {
            n->mChildren = new aiNode*[children];
            open.push_back({n, children});
        }
        // A finished node may be the last child its parent waited for, so this goes on outwards
        // until it meets a node with children still to come.
        while (!open.empty() && open.back().node->mNumChildren == open.back().total)
            open.pop_back();
    } while (!open.empty());
    return root.release();
}

void PutMesh(Writer& w, const aiMesh& m) {
    w.PutString(m.mName);
    w.Put(static_cast<std::uint32_t>(m.mPrimitiveTypes));
    w.Put(static_cast<std::uint32_t>(m.mMaterialIndex));
    // Assimp's check gives every mesh positions; one without has none.
    const unsigned vertices = m.mVertices != nullptr ? m.mNumVertices : 0;
    w.Put(static_cast<std::uint32_t>(vertices));
    w.PutArray(m.mVertices, vertices);
    w.Put(static_cast<std::uint8_t>(m.mNormals != nullptr && vertices > 0 ? 1 : 0));
    w.PutArray(m.mNormals, m.mNormals != nullptr ? vertices : 0);
    // Bit t says that texture coordinate set t follows. Sets 0 and 2 give 1 + 4 = 5, so a gap
    // between sets survives the trip.
    std::uint32_t sets = 0;
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
        if (m.mTextureCoords[t] != nullptr && vertices > 0)
            sets |= 1u << t;
    w.Put(sets);
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
        if ((sets & (1u << t)) != 0) {
            w.Put(static_cast<std::uint32_t>(m.mNumUVComponents[t]));
            w.PutArray(m.mTextureCoords[t], vertices);
        }
    w.Put(static_cast<std::uint32_t>(m.mNumFaces));
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
        w.Put(static_cast<std::uint32_t>(m.mFaces[f].mNumIndices));
        w.PutArray(m.mFaces[f].mIndices, m.mFaces[f].mNumIndices);
    }
    w.Put(static_cast<std::uint32_t>(m.mNumBones));
    for (unsigned b = 0; b < m.mNumBones; ++b) {
        const aiBone& bone = *m.mBones[b];
        w.PutString(bone.mName);
        w.Put(bone.mOffsetMatrix);
        w.Put(static_cast<std::uint32_t>(bone.mNumWeights));
        w.PutArray(bone.mWeights, bone.mNumWeights);
    }
}

// Reads what PutMesh wrote, in the same order. The mesh stays owned until the end, and its counts
// are kept in step with its arrays so that it can be deleted at any point.
aiMesh* GetMesh(Reader& r) {
    std::unique_ptr<aiMesh> m(new aiMesh);
    r.GetString(m->mName);
    m->mPrimitiveTypes = r.Get<std::uint32_t>();
    m->mMaterialIndex = r.Get<std::uint32_t>();
    const std::uint32_t vertices = r.Count(sizeof(aiVector3D));
    m->mNumVertices = vertices;
    m->mVertices = r.GetArray<aiVector3D>(vertices);
    if (r.Get<std::uint8_t>() != 0)
        m->mNormals = r.GetArray<aiVector3D>(vertices);
    const auto sets = r.Get<std::uint32_t>();
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
        if ((sets & (1u << t)) != 0) {
            m->mNumUVComponents[t] = r.Get<std::uint32_t>();
            m->mTextureCoords[t] = r.GetArray<aiVector3D>(vertices);
        }
    const std::uint32_t faces = r.Count(4);
    if (faces > 0) {
        m->mFaces = new aiFace[faces];
        m->mNumFaces = faces;
        for (std::uint32_t f = 0; f < faces; ++f) {
            const std::uint32_t n = r.Count(sizeof(unsigned));
            m->mFaces[f].mIndices = r.GetArray<unsigned>(n);
            m->mFaces[f].mNumIndices = n;
            // Later steps may index the vertices with these numbers, so each must be below the
            // vertex count: with 3 vertices, 2 passes and 3 is refused.
            for (std::uint32_t i = 0; i < n; ++i)
                if (m->mFaces[f].mIndices[i] >= vertices)
                    throw Damaged("a face names a vertex its mesh does not have");
        }
    }
    const std::uint32_t bones = r.Count(4 + sizeof(aiMatrix4x4) + 4);
    if (bones > 0) {
        // The pointers start as null, and mNumBones rises only once a slot is filled, so deleting
        // a half-read mesh touches no empty slot.
        m->mBones = new aiBone*[bones]();
        for (std::uint32_t b = 0; b < bones; ++b) {
            auto* bone = new aiBone;
            m->mBones[b] = bone;
            m->mNumBones = b + 1;
            r.GetString(bone->mName);
            bone->mOffsetMatrix = r.Get<aiMatrix4x4>();
            const std::uint32_t weights = r.Count(sizeof(aiVertexWeight));
            bone->mWeights = r.GetArray<aiVertexWeight>(weights);
            bone->mNumWeights = weights;
        }
    }
    return m.release();
}

void PutAnimation(Writer& w, const aiAnimation& a) {
    w.PutString(a.mName);
    w.Put(a.mDuration);
    w.Put(a.mTicksPerSecond);
    w.Put(static_cast<std::uint32_t>(a.mNumChannels));
    for (unsigned c = 0; c < a.mNumChannels; ++c) {
        const aiNodeAnim& ch = *a.mChannels[c];
        w.PutString(ch.mNodeName);
        // Each of the three key lists carries its own count, as a channel may hold different
        // numbers of position, rotation and scaling keys.
        w.Put(static_cast<std::uint32_t>(ch.mNumPositionKeys));
        w.PutKeys(ch.mPositionKeys, ch.mNumPositionKeys);
        w.Put(static_cast<std::uint32_t>(ch.mNumRotationKeys));
        w.PutKeys(ch.mRotationKeys, ch.mNumRotationKeys);
        w.Put(static_cast<std::uint32_t>(ch.mNumScalingKeys));
        w.PutKeys(ch.mScalingKeys, ch.mNumScalingKeys);
        w.Put(static_cast<std::int32_t>(ch.mPreState));
        w.Put(static_cast<std::int32_t>(ch.mPostState));
    }
}

aiAnimation* GetAnimation(Reader& r) {
    std::unique_ptr<aiAnimation> a(new aiAnimation);
    r.GetString(a->mName);
    a->mDuration = r.Get<double>();
    a->mTicksPerSecond = r.Get<double>();
    // The smallest channel is 24 bytes: a name length, three key counts and the two states.
    const std::uint32_t channels = r.Count(4 + 3 * 4 + 8);
    if (channels > 0) {
        a->mChannels = new aiNodeAnim*[channels]();
        for (std::uint32_t c = 0; c < channels; ++c) {
            auto* ch = new aiNodeAnim;
            // The channel joins the animation before its fields are read, so the animation frees
            // it if a later read throws.
            a->mChannels[c] = ch;
            a->mNumChannels = c + 1;
            r.GetString(ch->mNodeName);
            const std::uint32_t positions = r.Count(kVectorKeyBytes);
            ch->mPositionKeys = r.GetVectorKeys(positions);
            ch->mNumPositionKeys = positions;
            const std::uint32_t rotations = r.Count(kQuatKeyBytes);
            ch->mRotationKeys = r.GetQuatKeys(rotations);
            ch->mNumRotationKeys = rotations;
            const std::uint32_t scalings = r.Count(kVectorKeyBytes);
            ch->mScalingKeys = r.GetVectorKeys(scalings);
            ch->mNumScalingKeys = scalings;
            const auto pre = r.Get<std::int32_t>();
            const auto post = r.Get<std::int32_t>();
            // The numbers are checked before the cast, so that no value outside Assimp's
            // enumeration gets into the scene.
            if (pre < 0 || pre > aiAnimBehaviour_REPEAT || post < 0 ||
                post > aiAnimBehaviour_REPEAT)
                throw Damaged("an unknown clip behaviour");
            ch->mPreState = static_cast<aiAnimBehaviour>(pre);
            ch->mPostState = static_cast<aiAnimBehaviour>(post);
        }
    }
    return a.release();
}

} // namespace

void DeleteNodeTree::operator()(aiNode* root) const {
    // Assimp deletes a node's children recursively; a deep tree would run
    // out of stack, so the tree is taken apart from the leaves first.
    if (root == nullptr)
        return;
    std::vector<aiNode*> all{root};
    // `all` grows while it is walked, hence the index instead of an iterator. Each parent lands
    // before its children, which is what makes the reverse order below go from the leaves up.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (unsigned c = 0; c < all[i]->mNumChildren; ++c)
            if (all[i]->mChildren[c] != nullptr)
                all.push_back(all[i]->mChildren[c]);
    // With the count at 0 a node's destructor no longer reaches for its children. This has to wait
    // until the whole tree is listed, because the walk above needs the counts.
    for (aiNode* n : all)
        n->mNumChildren = 0;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        delete *it;
}

void DeleteScene::operator()(aiScene* scene) const {
    if (scene == nullptr)
        return;
    // The tree goes first, and the root pointer is cleared so that the scene's own destructor does
    // not delete it again.
    DeleteNodeTree()(scene->mRootNode);
    scene->mRootNode = nullptr;
    delete scene;
}

std::string EncodeScene(const aiScene& scene) {
    Writer w;
    w.PutArray(kMagic, sizeof kMagic);
    w.Put(static_cast<std::uint32_t>(scene.mFlags));
    w.PutMetadata(scene.mMetaData);
    w.Put(static_cast<std::uint8_t>(scene.mRootNode != nullptr ? 1 : 0));
    if (scene.mRootNode != nullptr)
        PutNodes(w, scene.mRootNode);
    w.Put(static_cast<std::uint32_t>(scene.mNumMeshes));
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        PutMesh(w, *scene.mMeshes[m]);
    w.Put(static_cast<std::uint32_t>(scene.mNumAnimations));
    for (unsigned a = 0; a < scene.mNumAnimations; ++a)
        PutAnimation(w, *scene.mAnimations[a]);
    // A member of a local is not moved by a plain return; without std::move the whole string would
    // be copied.
    return std::move(w.bytes);
}

ScenePtr DecodeScene(const std::string& bytes, std::string& error) {
    return DecodeScene(bytes.data(), bytes.size(), error);
}

// Builds into an owned scene, so returning null on damage also frees the part already read.
// `error` is written only on failure.
ScenePtr DecodeScene(const char* data, std::size_t size, std::string& error) {
    Reader r(data, size);
    ScenePtr scene(new aiScene);
    try {
        char magic[sizeof kMagic];
        for (char& c : magic)
            c = r.Get<char>();
        if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
            throw Damaged("it is not a scene");
        scene->mFlags = r.Get<std::uint32_t>();
        scene->mMetaData = r.GetMetadata(0);
        if (r.Get<std::uint8_t>() != 0)
            scene->mRootNode = GetNodes(r);
        // Each mesh is at least its name length and seven counts or flags.
        const std::uint32_t meshes = r.Count(4 + 7 * 4);
        if (meshes > 0) {
            scene->mMeshes = new aiMesh*[meshes]();
            for (std::uint32_t m = 0; m < meshes; ++m) {
                // GetMesh frees its own mesh when it throws, and the count is raised only
                // afterwards, so it covers finished meshes only.
                scene->mMeshes[m] = GetMesh(r);
                scene->mNumMeshes = m + 1;
            }
        }
        // An animation takes at least 24 bytes: its name length, two doubles and a channel count.
        const std::uint32_t animations = r.Count(4 + 2 * 8 + 4);
        if (animations > 0) {
            scene->mAnimations = new aiAnimation*[animations]();
            for (std::uint32_t a = 0; a < animations; ++a) {
                scene->mAnimations[a] = GetAnimation(r);
                scene->mNumAnimations = a + 1;
            }
        }
        // Bytes left over mean the writer and the reader disagree about the layout, so the result
        // is refused even though each field could be read.
        if (!r.AtEnd())
            throw Damaged("bytes follow the scene");
    } catch (const Damaged& e) {
        error = std::string("the reader's result is damaged: ") + e.what();
        return nullptr;
    }
    // Every mesh a node names must exist, as Assimp's own check ensures.
    if (scene->mRootNode != nullptr) {
        // Nodes come before the meshes on the wire, so their mesh numbers can be checked only now.
        // The walk uses its own stack because the tree may be deep.
        std::vector<const aiNode*> stack{scene->mRootNode};
        while (!stack.empty()) {
            const aiNode* n = stack.back();
            stack.pop_back();
            for (unsigned k = 0; k < n->mNumMeshes; ++k)
                if (n->mMeshes[k] >= scene->mNumMeshes) {
                    error = "the reader's result is damaged: a node names a mesh it does not have";
                    return nullptr;
                }
            for (unsigned c = 0; c < n->mNumChildren; ++c)
                stack.push_back(n->mChildren[c]);
        }
    }
    return scene;
}

} // namespace vgfimport
