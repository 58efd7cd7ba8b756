// The importer: a file read by Assimp becomes a scene file description of
// the host scene (nodes, transforms and keys, meshes, Physique skins, Biped
// controllers, prop helpers), which the scene file library then builds.
#include "import/Import.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "import/Smoothing.h"
#include "import/Xform.h"

namespace vgfimport {

namespace {

// ---------------------------------------------------------------------------
// Small conversions.

Mat4 FromAi(const aiMatrix4x4& a) {
    Mat4 r;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<double>(a[i][j]);
    return r;
}

Vec3d FromAi(const aiVector3D& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

Quatd FromAi(const aiQuaternion& q) {
    return Normalized(Quatd{static_cast<double>(q.x), static_cast<double>(q.y),
                            static_cast<double>(q.z), static_cast<double>(q.w)});
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Extension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return Lower(path.substr(dot + 1));
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

std::string Num(double v) {
    std::ostringstream out;
    out.precision(6);
    out << v;
    return out.str();
}

scenefile::Vec3 ToDesc(const Vec3d& v) {
    return {v.x, v.y, v.z};
}

scenefile::TransformDesc MatrixDesc(const Mat4& m) {
    scenefile::TransformDesc t;
    const auto rows = HostRows(m);
    std::array<scenefile::Vec3, 4> out{};
    for (std::size_t r = 0; r < 4; ++r)
        out[r] = {rows[r][0], rows[r][1], rows[r][2]};
    t.matrix = out;
    return t;
}

scenefile::TransformDesc TrsDesc(const Vec3d& p, const Quatd& q, const Vec3d& s) {
    scenefile::TransformDesc t;
    t.position = ToDesc(p);
    t.rotation = scenefile::RotationDesc::Quat(q.x, q.y, q.z, q.w);
    t.scale = ToDesc(s);
    return t;
}

// Metadata values as text, number or truth.
bool MetaTruth(const aiMetadata* meta, const char* key) {
    if (meta == nullptr)
        return false;
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
        if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0)
            continue;
        const aiMetadataEntry& e = meta->mValues[i];
        switch (e.mType) {
        case AI_BOOL:
            return *static_cast<const bool*>(e.mData);
        case AI_INT32:
            return *static_cast<const int32_t*>(e.mData) != 0;
        case AI_UINT64:
            return *static_cast<const uint64_t*>(e.mData) != 0;
        case AI_FLOAT:
            return *static_cast<const float*>(e.mData) != 0.0f;
        case AI_DOUBLE:
            return *static_cast<const double*>(e.mData) != 0.0;
        case AI_AISTRING: {
            const std::string v = Lower(static_cast<const aiString*>(e.mData)->C_Str());
            return v == "true" || v == "1" || v == "yes";
        }
        default:
            return false;
        }
    }
    return false;
}

bool MetaInt(const aiMetadata* meta, const char* key, int& out) {
    if (meta == nullptr)
        return false;
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
        if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0)
            continue;
        const aiMetadataEntry& e = meta->mValues[i];
        if (e.mType == AI_INT32) {
            out = *static_cast<const int32_t*>(e.mData);
            return true;
        }
        if (e.mType == AI_UINT64) {
            out = static_cast<int>(*static_cast<const uint64_t*>(e.mData));
            return true;
        }
        return false;
    }
    return false;
}

std::string MetaString(const aiMetadata* meta, const char* key) {
    if (meta == nullptr)
        return "";
    for (unsigned i = 0; i < meta->mNumProperties; ++i)
        if (std::strcmp(meta->mKeys[i].C_Str(), key) == 0 && meta->mValues[i].mType == AI_AISTRING)
            return static_cast<const aiString*>(meta->mValues[i].mData)->C_Str();
    return "";
}

// FBX keeps user properties as "name = value" lines in one text as well.
bool UserPropertyTruth(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r\"");
            const auto e = s.find_last_not_of(" \t\r\"");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        if (trim(line.substr(0, eq)) != key)
            continue;
        const std::string v = Lower(trim(line.substr(eq + 1)));
        return v == "true" || v == "1" || v == "yes";
    }
    return false;
}

bool IsPropName(const std::string& name) {
    const std::string l = Lower(name);
    return l.rfind("prop_", 0) == 0 || l.rfind("attach_", 0) == 0;
}

// ---------------------------------------------------------------------------
// Animation channels, evaluated the way Assimp's keys mean: linear between
// position and scale keys, spherical on the shorter arc between rotations,
// the first key before the first and the last after the last.

Vec3d SampleVectorKeys(const aiVectorKey* keys, unsigned count, double t, const Vec3d& fallback) {
    if (count == 0)
        return fallback;
    if (t <= keys[0].mTime)
        return FromAi(keys[0].mValue);
    for (unsigned i = 0; i + 1 < count; ++i) {
        if (t <= keys[i + 1].mTime) {
            const double span = keys[i + 1].mTime - keys[i].mTime;
            const double f = span > 0.0 ? (t - keys[i].mTime) / span : 1.0;
            const Vec3d a = FromAi(keys[i].mValue), b = FromAi(keys[i + 1].mValue);
            return a + (b - a) * f;
        }
    }
    return FromAi(keys[count - 1].mValue);
}

Quatd SampleQuatKeys(const aiQuatKey* keys, unsigned count, double t, const Quatd& fallback) {
    if (count == 0)
        return fallback;
    if (t <= keys[0].mTime)
        return FromAi(keys[0].mValue);
    for (unsigned i = 0; i + 1 < count; ++i) {
        if (t <= keys[i + 1].mTime) {
            const double span = keys[i + 1].mTime - keys[i].mTime;
            const double f = span > 0.0 ? (t - keys[i].mTime) / span : 1.0;
            return Slerp(FromAi(keys[i].mValue), FromAi(keys[i + 1].mValue), f);
        }
    }
    return FromAi(keys[count - 1].mValue);
}

double AnimTicksPerSecond(const aiAnimation* a) {
    return a->mTicksPerSecond > 0.0 ? a->mTicksPerSecond : 25.0;
}

ClipInfo DescribeClip(const aiAnimation* a) {
    ClipInfo info;
    info.name = a->mName.C_Str();
    info.channels = a->mNumChannels;
    double start = 0.0, end = 0.0;
    bool any = false;
    auto see = [&](double t) {
        if (!any) {
            start = end = t;
            any = true;
        }
        start = std::min(start, t);
        end = std::max(end, t);
    };
    for (unsigned c = 0; c < a->mNumChannels; ++c) {
        const aiNodeAnim* ch = a->mChannels[c];
        for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
            see(ch->mPositionKeys[k].mTime);
        for (unsigned k = 0; k < ch->mNumRotationKeys; ++k)
            see(ch->mRotationKeys[k].mTime);
        for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
            see(ch->mScalingKeys[k].mTime);
    }
    const double tps = AnimTicksPerSecond(a);
    info.start = start / tps;
    info.end = end / tps;
    return info;
}

const aiScene* ReadWithAssimp(Assimp::Importer& importer, const std::string& path) {
    // Pivots folded into each node's own transform: the host has one
    // transform per node.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // Only triangulation (the host's meshes are triangles) and the reader's
    // own consistency check. Nothing that welds, makes normals, limits or
    // normalises weights: those are the exporter's rules.
    return importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
}

// ---------------------------------------------------------------------------
// The importer proper.

struct SrcNode {
    const aiNode* ai = nullptr; // null for a root the importer adds
    std::string name;
    int parent = -1;
    int depth = 0;
    Mat4 restLocal;
    Mat4 restGlobal;
    bool joint = false;
    bool hasBind = false;
    Mat4 bind; // world placement from the skin
    bool bone = false;
    bool prop = false;
    const aiNodeAnim* channel = nullptr;
    bool emitted = true; // false for the file's own top when it is the host's root
    // Host tree.
    int hostParent = -1;
    std::vector<int> hostChildren;
    Mat4 bindWorld; // time 0, file axes
};

// One host vertex: a position and a skin binding, compared exactly.
struct VertexKey {
    std::array<float, 3> position;
    std::vector<std::pair<int, float>> binding; // (joint node, weight), joint order
    bool operator<(const VertexKey& o) const {
        if (position != o.position)
            return position < o.position;
        return binding < o.binding;
    }
};

float Canonical(double v) {
    const float f = static_cast<float>(v);
    return f == 0.0f ? 0.0f : f; // -0 and +0 are one position
}

class Importer {
public:
    Importer(const std::string& path, const ImportOptions& options, ImportResult& result)
        : path_(path), options_(options), result_(result) {}

    void Run();

private:
    void Warn(std::string code, std::string message, std::string node = "", std::string mesh = "",
              long long vertex = -1, long long sourceVertex = -1, long long face = -1) {
        Warning w;
        w.code = std::move(code);
        w.message = std::move(message);
        w.node = std::move(node);
        w.mesh = std::move(mesh);
        w.vertex = vertex;
        w.sourceVertex = sourceVertex;
        w.face = face;
        result_.warnings.push_back(std::move(w));
    }

    void DetectFormat();
    void BuildAxes();
    void CollectNodes(const aiNode* node, int parent, int depth);
    int FindNode(const std::string& name);
    void FindProps();
    void ChooseClip();
    void ReadSkins();
    void DecideFileRoot();
    void BuildSkeleton();
    void BuildHostTree();
    void MarkPropParents();
    void ComputeBindWorlds();
    void Emit(int n, int descParent);
    void EmitTransform(int n, scenefile::NodeDesc& d);
    void EmitMeshes(int n, std::size_t holder);
    void CheckLimits();
    int NearestBone(int n) const;
    std::string UniqueId(const std::string& name);
    Mat4 ToHostLocal(int n, const Mat4& local) const {
        return Node(n).hostParent < 0 ? axes_ * local : local;
    }
    SrcNode& Node(int n) { return nodes_[static_cast<std::size_t>(n)]; }
    const SrcNode& Node(int n) const { return nodes_[static_cast<std::size_t>(n)]; }
    int HostTime(double ticks) const {
        const double seconds = (ticks - clipStartTicks_) / AnimTicksPerSecond(clip_);
        return options_.clipStart +
               static_cast<int>(std::llround(seconds * options_.ticksPerSecond));
    }
    void CheckJointScale(int n, const Vec3d& scale, const std::string& where);

    const std::string& path_;
    const ImportOptions& options_;
    ImportResult& result_;

    Assimp::Importer importer_;
    const aiScene* scene_ = nullptr;
    Mat4 axes_; // file axes to host axes, with the scale
    std::vector<SrcNode> nodes_;
    std::map<std::string, std::vector<int>> byName_;
    std::set<std::string> reportedNames_;
    std::set<int> reportedScale_;
    std::set<int> reportedShear_;
    const aiAnimation* clip_ = nullptr;
    double clipStartTicks_ = 0.0;
    std::vector<bool> meshSkinned_;
    std::vector<Mat4> meshBind_; // mesh to world in the bind pose, for skinned meshes
    std::vector<std::vector<std::pair<int, const aiBone*>>> meshJoints_;
    int root_ = -1;                // the skeleton root, a node index
    int lca_ = -1;                 // the joints' common ancestor in the file
    std::vector<int> top_;         // host top-level nodes, in order
    std::vector<std::string> ids_; // per node, the desc id
    std::map<std::string, int> nameUses_;
    std::set<std::string> usedIds_;
};

void Importer::DetectFormat() {
    const std::string f = MetaString(scene_->mMetaData, "SourceAsset_Format");
    const std::string ext = Extension(path_);
    if (f.find("glTF") != std::string::npos || (f.empty() && (ext == "gltf" || ext == "glb")))
        result_.format = "glTF";
    else if (f.find("FBX") != std::string::npos || (f.empty() && ext == "fbx"))
        result_.format = "FBX";
    else if (f.find("Collada") != std::string::npos || (f.empty() && ext == "dae"))
        result_.format = "COLLADA";
    else
        result_.format = f.empty() ? ext : f;
}

void Importer::BuildAxes() {
    // The file's right, up and front axes. glTF is y up with +z the front;
    // the COLLADA reader turns every file y up the same way; FBX says its
    // axes in its global settings.
    int right = 0, rightSign = 1, up = 1, upSign = 1, front = 2, frontSign = 1;
    if (result_.format == "FBX") {
        int ua = 1, us = 1, fa = 2, fs = 1, ca = 0, cs = 1;
        const aiMetadata* m = scene_->mMetaData;
        const bool given =
            MetaInt(m, "UpAxis", ua) && MetaInt(m, "FrontAxis", fa) && MetaInt(m, "CoordAxis", ca);
        MetaInt(m, "UpAxisSign", us);
        MetaInt(m, "FrontAxisSign", fs);
        MetaInt(m, "CoordAxisSign", cs);
        const bool valid = ua >= 0 && ua < 3 && fa >= 0 && fa < 3 && ca >= 0 && ca < 3 &&
                           ua != fa && fa != ca && ua != ca;
        if (given && valid) {
            right = ca;
            rightSign = cs < 0 ? -1 : 1;
            up = ua;
            upSign = us < 0 ? -1 : 1;
            front = fa;
            frontSign = fs < 0 ? -1 : 1;
        }
    }
    // The host's right is +x, its up +z and its front (towards the viewer of
    // the front view) -y. axes = host * source^T, with source's columns the
    // file's right, up and front (a signed permutation, so its transpose is
    // its inverse).
    const Vec3d hostAxis[3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const int fileAxis[3] = {right, up, front};
    const int fileSign[3] = {rightSign, upSign, frontSign};
    Mat4 a;
    a.m = {};
    a.m[3][3] = 1.0;
    for (int k = 0; k < 3; ++k) {
        const auto col = static_cast<std::size_t>(fileAxis[k]);
        a.m[0][col] = hostAxis[k].x * fileSign[k];
        a.m[1][col] = hostAxis[k].y * fileSign[k];
        a.m[2][col] = hostAxis[k].z * fileSign[k];
    }
    axes_ = Mat4::Scale(options_.scale) * a;
}

void Importer::CollectNodes(const aiNode* node, int parent, int depth) {
    const int index = static_cast<int>(nodes_.size());
    SrcNode n;
    n.ai = node;
    n.name = node->mName.C_Str();
    n.parent = parent;
    n.depth = depth;
    n.restLocal = FromAi(node->mTransformation);
    n.restGlobal = parent >= 0 ? Node(parent).restGlobal * n.restLocal : n.restLocal;
    nodes_.push_back(n);
    byName_[n.name].push_back(index);
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        CollectNodes(node->mChildren[c], index, depth + 1);
}

int Importer::FindNode(const std::string& name) {
    const auto found = byName_.find(name);
    if (found == byName_.end())
        return -1;
    if (found->second.size() > 1 && reportedNames_.insert(name).second)
        Warn("duplicate-name",
             std::to_string(found->second.size()) + " nodes are named " + Quote(name) +
                 "; skin joints and clip channels of that name go to the first of them",
             name);
    return found->second.front();
}

void Importer::FindProps() {
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        SrcNode& n = nodes_[i];
        const aiMetadata* meta = n.ai->mMetaData;
        n.prop = IsPropName(n.name) || MetaTruth(meta, "vgf_prop") ||
                 UserPropertyTruth(MetaString(meta, "UserProperties"), "vgf_prop");
    }
}

void Importer::ChooseClip() {
    for (unsigned a = 0; a < scene_->mNumAnimations; ++a)
        result_.clips.push_back(DescribeClip(scene_->mAnimations[a]));
    if (scene_->mNumAnimations == 0) {
        if (!options_.clip.empty())
            result_.error = "the file has no clips, so it has no clip " + Quote(options_.clip);
        return;
    }
    int chosen = -1;
    if (options_.clip.empty()) {
        chosen = 0;
    } else {
        for (std::size_t i = 0; i < result_.clips.size() && chosen < 0; ++i)
            if (result_.clips[i].name == options_.clip)
                chosen = static_cast<int>(i);
        if (chosen < 0) {
            char* end = nullptr;
            const long v = std::strtol(options_.clip.c_str(), &end, 10);
            if (end != options_.clip.c_str() && *end == '\0' && v >= 0 &&
                static_cast<std::size_t>(v) < result_.clips.size())
                chosen = static_cast<int>(v);
        }
        if (chosen < 0) {
            std::string names;
            for (std::size_t i = 0; i < result_.clips.size(); ++i)
                names += (i ? ", " : "") + std::to_string(i) + " " + Quote(result_.clips[i].name);
            result_.error = "no clip " + Quote(options_.clip) + " in the file; its clips: " + names;
            return;
        }
    }
    result_.clip = chosen;
    clip_ = scene_->mAnimations[chosen];
    clipStartTicks_ =
        result_.clips[static_cast<std::size_t>(chosen)].start * AnimTicksPerSecond(clip_);
    for (unsigned c = 0; c < clip_->mNumChannels; ++c) {
        const aiNodeAnim* ch = clip_->mChannels[c];
        const int n = FindNode(ch->mNodeName.C_Str());
        if (n < 0) {
            Warn("unknown-channel",
                 "the clip animates " + Quote(ch->mNodeName.C_Str()) +
                     ", which names no node; that channel is ignored",
                 ch->mNodeName.C_Str());
            continue;
        }
        if (Node(n).channel == nullptr)
            Node(n).channel = ch;
    }
}

void Importer::ReadSkins() {
    meshSkinned_.assign(scene_->mNumMeshes, false);
    meshBind_.assign(scene_->mNumMeshes, Mat4());
    meshJoints_.assign(scene_->mNumMeshes, {});
    for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
        const aiMesh* mesh = scene_->mMeshes[m];
        auto& joints = meshJoints_[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            const int n = FindNode(bone->mName.C_Str());
            if (n < 0) {
                Warn("unknown-joint",
                     "mesh " + Quote(mesh->mName.C_Str()) + " is skinned to " +
                         Quote(bone->mName.C_Str()) +
                         ", which names no node; its weights are dropped",
                     bone->mName.C_Str(), mesh->mName.C_Str());
                continue;
            }
            joints.emplace_back(n, bone);
        }
        if (joints.empty())
            continue;
        meshSkinned_[m] = true;
        // The bind pose places the mesh where the rest pose of its top-most
        // joint puts it; every joint is then placed by its inverse bind
        // matrix relative to the mesh.
        std::size_t top = 0;
        for (std::size_t j = 1; j < joints.size(); ++j)
            if (Node(joints[j].first).depth < Node(joints[top].first).depth)
                top = j;
        const Mat4 meshBind =
            Node(joints[top].first).restGlobal * FromAi(joints[top].second->mOffsetMatrix);
        meshBind_[m] = meshBind;
        for (const auto& [n, bone] : joints) {
            SrcNode& node = Node(n);
            const Mat4 bind = meshBind * Inverse(FromAi(bone->mOffsetMatrix));
            node.joint = true;
            if (!node.hasBind) {
                node.hasBind = true;
                node.bind = bind;
                continue;
            }
            const double size = std::max(1.0, Length(node.bind.TranslationPart()));
            if (MaxDifference(node.bind, bind) > 1e-4 * size)
                Warn("bind-mismatch",
                     "joint " + Quote(node.name) + " has another bind pose in mesh " +
                         Quote(mesh->mName.C_Str()) + " than in an earlier mesh; the first is used",
                     node.name, mesh->mName.C_Str());
        }
    }
}

void Importer::DecideFileRoot() {
    // The file's own top node becomes the host's root when it is only a
    // container: no transform, no mesh, not a joint, not animated.
    SrcNode& top = Node(0);
    top.emitted = !(top.restLocal.IsIdentity() && top.ai->mNumMeshes == 0 && !top.joint &&
                    top.channel == nullptr && !top.prop);
}

void Importer::BuildSkeleton() {
    std::vector<int> joints;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].joint)
            joints.push_back(static_cast<int>(i));
    if (joints.empty())
        return;
    auto chain = [&](int n) {
        std::vector<int> c;
        for (; n >= 0; n = Node(n).parent)
            c.push_back(n);
        std::reverse(c.begin(), c.end());
        return c;
    };
    std::vector<int> common = chain(joints[0]);
    for (std::size_t j = 1; j < joints.size(); ++j) {
        const std::vector<int> c = chain(joints[j]);
        std::size_t k = 0;
        while (k < common.size() && k < c.size() && common[k] == c[k])
            ++k;
        common.resize(k);
    }
    lca_ = common.back();
    if (Node(lca_).emitted) {
        root_ = lca_;
    } else {
        // The joints hang from the file's top, which is the host's root: a
        // root is added for them.
        SrcNode added;
        added.name = "Bip01";
        while (byName_.count(added.name) != 0)
            added.name += "_";
        added.parent = -1;
        nodes_.push_back(added);
        root_ = static_cast<int>(nodes_.size()) - 1;
    }
    Node(root_).bone = true;
    for (int j : joints)
        for (int n = j; n >= 0 && n != lca_; n = Node(n).parent)
            Node(n).bone = true;
}

void Importer::BuildHostTree() {
    const int fileNodes =
        static_cast<int>(nodes_.size()) - (root_ >= 0 && Node(root_).ai == nullptr);
    for (int i = 0; i < fileNodes; ++i) {
        SrcNode& n = Node(i);
        n.hostParent = (n.parent == 0 && !Node(0).emitted) ? -1 : n.parent;
        if (n.parent >= 0 && n.emitted && n.hostParent >= 0)
            Node(n.hostParent).hostChildren.push_back(i);
    }
    std::vector<int> top;
    if (Node(0).emitted)
        top.push_back(0);
    else
        for (int i = 1; i < fileNodes; ++i)
            if (Node(i).parent == 0)
                top.push_back(i);
    if (root_ >= 0 && Node(root_).ai == nullptr) {
        // The added root stands where the first top-level branch holding a
        // bone stood, and every such branch moves below it.
        std::vector<bool> holdsBone(static_cast<std::size_t>(fileNodes), false);
        for (int i = fileNodes - 1; i >= 0; --i) {
            if (Node(i).bone)
                holdsBone[static_cast<std::size_t>(i)] = true;
            if (holdsBone[static_cast<std::size_t>(i)] && Node(i).parent >= 0)
                holdsBone[static_cast<std::size_t>(Node(i).parent)] = true;
        }
        std::vector<int> kept;
        bool placed = false;
        for (int t : top) {
            if (!holdsBone[static_cast<std::size_t>(t)]) {
                kept.push_back(t);
                continue;
            }
            if (!placed) {
                kept.push_back(root_);
                placed = true;
            }
            Node(t).hostParent = root_;
            Node(root_).hostChildren.push_back(t);
        }
        top = kept;
    }
    top_ = top;
}

void Importer::MarkPropParents() {
    if (root_ < 0)
        return;
    // A prop point follows its parent: a parent inside the skeleton's branch
    // becomes a bone, with every node on its way up to the root.
    auto insideSkeleton = [&](int n) {
        for (; n >= 0; n = Node(n).hostParent)
            if (n == root_)
                return true;
        return false;
    };
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const SrcNode& n = nodes_[i];
        if (!n.prop || n.bone || !n.emitted || n.hostParent < 0)
            continue;
        const int p = n.hostParent;
        if (Node(p).bone || Node(p).prop || !insideSkeleton(p))
            continue;
        for (int a = p; a >= 0 && !Node(a).bone; a = Node(a).hostParent)
            Node(a).bone = true;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].prop && nodes_[i].bone) {
            Warn("prop-is-bone",
                 "node " + Quote(nodes_[i].name) +
                     " is marked as a prop point but is part of the skeleton; it stays a bone",
                 nodes_[i].name);
            nodes_[i].prop = false;
        }
}

void Importer::ComputeBindWorlds() {
    // File nodes come in pre-order, so a parent is done before its children.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        SrcNode& n = nodes_[i];
        if (n.ai == nullptr) {
            n.bindWorld = Mat4();
            continue;
        }
        if (n.joint && n.hasBind)
            n.bindWorld = n.bind;
        else
            n.bindWorld = (n.parent >= 0 ? Node(n.parent).bindWorld : Mat4()) * n.restLocal;
    }
}

std::string Importer::UniqueId(const std::string& name) {
    std::string id = name;
    if (id.empty() || nameUses_[name] > 1 || usedIds_.count(id) != 0) {
        int k = 1;
        do {
            id = name + "#" + std::to_string(k++);
        } while (usedIds_.count(id) != 0 || byName_.count(id) != 0);
    }
    usedIds_.insert(id);
    return id;
}

int Importer::NearestBone(int n) const {
    for (int a = n; a >= 0; a = Node(a).hostParent)
        if (Node(a).bone)
            return a;
    return -1;
}

void Importer::CheckJointScale(int n, const Vec3d& s, const std::string& where) {
    const double ax = std::fabs(s.x), ay = std::fabs(s.y), az = std::fabs(s.z);
    const double hi = std::max({ax, ay, az}), lo = std::min({ax, ay, az});
    const bool mirrored = s.x * s.y * s.z < 0.0;
    const bool uneven = hi > 0.0 && (hi - lo) > 1e-4 * hi;
    if ((!mirrored && !uneven) || !reportedScale_.insert(n).second)
        return;
    Warn("joint-scale",
         "joint " + Quote(Node(n).name) + " has " + (mirrored ? "a mirroring" : "a non-uniform") +
             " scale (" + Num(s.x) + ", " + Num(s.y) + ", " + Num(s.z) + ") " + where +
             "; the files carry no scale, so what it scales is not reproduced",
         Node(n).name);
}

void Importer::EmitTransform(int n, scenefile::NodeDesc& d) {
    SrcNode& node = Node(n);
    const Mat4 parentBind = node.hostParent >= 0 ? Node(node.hostParent).bindWorld : Mat4();
    const Mat4 local0 = ToHostLocal(n, Inverse(parentBind) * node.bindWorld);
    if (node.bone) {
        // What the exporter sees of a bone is its world placement.
        const Mat4 world = axes_ * node.bindWorld;
        const TRSd w = Decompose(world);
        CheckJointScale(n, w.scale, "in its bind pose");
    }
    const bool keyed = clip_ != nullptr && (node.bone || node.channel != nullptr);
    if (!keyed) {
        d.transform = MatrixDesc(local0);
        return;
    }
    auto addKey = [&](int time, const TRSd& trs) {
        if (trs.sheared && reportedShear_.insert(n).second)
            Warn("sheared-transform",
                 "node " + Quote(node.name) +
                     " has a sheared transform, which position, rotation and scale keys "
                     "only approximate",
                 node.name);
        if (!d.keys.empty() && d.keys.back().time >= time)
            d.keys.pop_back();
        scenefile::KeyDesc k;
        k.time = time;
        k.trs = TrsDesc(trs.position, trs.rotation, trs.scale);
        d.keys.push_back(k);
    };
    addKey(0, Decompose(local0));
    const aiNodeAnim* ch = node.channel;
    if (ch == nullptr) {
        addKey(options_.clipStart, Decompose(ToHostLocal(n, node.restLocal)));
        return;
    }
    std::vector<double> times;
    for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
        times.push_back(ch->mPositionKeys[k].mTime);
    for (unsigned k = 0; k < ch->mNumRotationKeys; ++k)
        times.push_back(ch->mRotationKeys[k].mTime);
    for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
        times.push_back(ch->mScalingKeys[k].mTime);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // Channel parts a file leaves out hold the node's rest value.
    const TRSd rest = Decompose(node.restLocal);
    for (double t : times) {
        TRSd trs;
        trs.position = SampleVectorKeys(ch->mPositionKeys, ch->mNumPositionKeys, t, rest.position);
        trs.rotation = SampleQuatKeys(ch->mRotationKeys, ch->mNumRotationKeys, t, rest.rotation);
        trs.scale = SampleVectorKeys(ch->mScalingKeys, ch->mNumScalingKeys, t, rest.scale);
        if (node.bone)
            CheckJointScale(n, trs.scale,
                            "in clip " + Quote(clip_->mName.C_Str()) + " at " +
                                Num((t - clipStartTicks_) / AnimTicksPerSecond(clip_)) + " s");
        if (node.hostParent < 0)
            trs = Decompose(ToHostLocal(n, Mat4::Compose(trs.position, trs.rotation, trs.scale)));
        addKey(HostTime(t), trs);
    }
}

void Importer::EmitMeshes(int n, std::size_t holder) {
    const SrcNode& node = Node(n);
    const aiNode* ai = node.ai;
    int reference = -1;
    for (unsigned k = 0; k < ai->mNumMeshes && reference < 0; ++k)
        if (meshSkinned_[ai->mMeshes[k]])
            reference = static_cast<int>(ai->mMeshes[k]);
    // A skinned mesh sits at its bind placement through the node's object
    // offset; the node itself keeps its place in the tree.
    const Mat4 offset = reference >= 0
                            ? Inverse(node.bindWorld) * meshBind_[static_cast<size_t>(reference)]
                            : Mat4();
    const Mat4 nodeToObject = Inverse(offset);
    const int rigidBone = root_ >= 0 ? NearestBone(n) : -1;

    std::map<VertexKey, std::uint32_t> vertexOf;
    std::vector<VertexKey> vertices;
    std::vector<bool> fromSkin;
    std::vector<std::pair<unsigned, unsigned>> firstSource;
    std::map<std::pair<float, float>, std::uint32_t> texOf;
    std::vector<std::pair<float, float>> texVerts;
    std::vector<std::array<std::uint32_t, 3>> faces, texFaces;
    std::vector<std::array<Vec3d, 3>> normals;
    std::vector<Vec3d> hostPositions;
    ImportedMesh record;
    record.node = holder;

    bool anyUV = false;
    for (unsigned k = 0; k < ai->mNumMeshes; ++k)
        anyUV = anyUV || scene_->mMeshes[ai->mMeshes[k]]->HasTextureCoords(0);
    bool anySkin = false, anyUnskinned = false;

    for (unsigned k = 0; k < ai->mNumMeshes; ++k) {
        const unsigned m = ai->mMeshes[k];
        const aiMesh* mesh = scene_->mMeshes[m];
        const std::string meshName = mesh->mName.C_Str();
        const bool skinned = meshSkinned_[m];
        anySkin = anySkin || skinned;
        anyUnskinned = anyUnskinned || !skinned;
        const Mat4 toObject =
            skinned ? Inverse(meshBind_[static_cast<size_t>(reference)]) * meshBind_[m]
                    : nodeToObject;
        const Mat4 normalTo = NormalMatrix(toObject);

        std::vector<std::vector<std::pair<int, float>>> influence(mesh->mNumVertices);
        if (skinned) {
            for (const auto& [joint, bone] : meshJoints_[m])
                for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                    const aiVertexWeight& vw = bone->mWeights[w];
                    if (vw.mVertexId < mesh->mNumVertices && vw.mWeight > 0.0f &&
                        std::isfinite(vw.mWeight))
                        influence[vw.mVertexId].emplace_back(joint, vw.mWeight);
                }
            for (auto& list : influence) {
                std::sort(list.begin(), list.end());
                // One joint listed twice counts once, with both weights.
                std::vector<std::pair<int, float>> merged;
                for (const auto& e : list) {
                    if (!merged.empty() && merged.back().first == e.first)
                        merged.back().second += e.second;
                    else
                        merged.push_back(e);
                }
                list = std::move(merged);
            }
        } else if (rigidBone >= 0) {
            for (auto& list : influence)
                list.emplace_back(rigidBone, 1.0f);
        }

        std::vector<std::uint32_t> hostIndex(mesh->mNumVertices);
        std::vector<Vec3d> objectPos(mesh->mNumVertices);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const Vec3d p = TransformPoint(toObject, FromAi(mesh->mVertices[v]));
            objectPos[v] = p;
            VertexKey key{{Canonical(p.x), Canonical(p.y), Canonical(p.z)}, influence[v]};
            const auto found = vertexOf.find(key);
            if (found != vertexOf.end()) {
                hostIndex[v] = found->second;
                continue;
            }
            const auto index = static_cast<std::uint32_t>(vertices.size());
            vertexOf.emplace(key, index);
            vertices.push_back(key);
            fromSkin.push_back(skinned);
            firstSource.emplace_back(m, v);
            hostIndex[v] = index;
        }
        std::vector<std::uint32_t> texIndex;
        if (anyUV) {
            texIndex.resize(mesh->mNumVertices);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                std::pair<float, float> uv{0.0f, 0.0f};
                if (mesh->HasTextureCoords(0))
                    uv = {Canonical(mesh->mTextureCoords[0][v].x),
                          Canonical(mesh->mTextureCoords[0][v].y)};
                const auto found = texOf.find(uv);
                if (found != texOf.end()) {
                    texIndex[v] = found->second;
                } else {
                    texIndex[v] = static_cast<std::uint32_t>(texVerts.size());
                    texOf.emplace(uv, texIndex[v]);
                    texVerts.push_back(uv);
                }
            }
        }
        unsigned skipped = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) {
                ++skipped;
                continue;
            }
            const unsigned* idx = face.mIndices;
            const std::size_t hostFace = faces.size();
            faces.push_back({hostIndex[idx[0]], hostIndex[idx[1]], hostIndex[idx[2]]});
            if (anyUV)
                texFaces.push_back({texIndex[idx[0]], texIndex[idx[1]], texIndex[idx[2]]});
            record.faces.push_back({m, f});
            const Vec3d p0 = objectPos[idx[0]], p1 = objectPos[idx[1]], p2 = objectPos[idx[2]];
            const Vec3d cross = Cross(p1 - p0, p2 - p0);
            const double edge = std::max({Length(p1 - p0), Length(p2 - p0), Length(p2 - p1)});
            const auto& hf = faces.back();
            if (hf[0] == hf[1] || hf[1] == hf[2] || hf[0] == hf[2] ||
                !(Length(cross) > 1e-12 * edge * edge))
                Warn("degenerate-face",
                     "face " + std::to_string(hostFace) + " of node " + Quote(node.name) +
                         " (face " + std::to_string(f) + " of mesh " + Quote(meshName) +
                         ") has no area; it adds nothing to the normals",
                     node.name, meshName, -1, -1, static_cast<long long>(hostFace));
            std::array<Vec3d, 3> cornerNormals;
            // A mesh without normals is flat shaded, as glTF prescribes.
            const Vec3d flat = Normalized(cross);
            for (int c = 0; c < 3; ++c)
                cornerNormals[static_cast<size_t>(c)] =
                    mesh->HasNormals()
                        ? Normalized(TransformVector(normalTo, FromAi(mesh->mNormals[idx[c]])))
                        : flat;
            normals.push_back(cornerNormals);
        }
        if (skipped > 0)
            Warn("not-triangle",
                 std::to_string(skipped) + " faces of mesh " + Quote(meshName) + " on node " +
                     Quote(node.name) + " are points or lines; they are left out",
                 node.name, meshName);
    }

    const SmoothingResult smoothing =
        AssignSmoothingGroups(faces, normals, vertices.size(), options_.smoothingToleranceDegrees);
    for (std::uint32_t f : smoothing.overflowFaces)
        Warn("smoothing-shared",
             "the smooth region of face " + std::to_string(f) + " of node " + Quote(node.name) +
                 " touches regions using all 32 smoothing groups; it shares one, so normals "
                 "blend where they meet",
             node.name, "", -1, -1, f);
    {
        std::set<std::array<std::uint32_t, 3>> corners;
        for (std::size_t f = 0; f < faces.size(); ++f)
            for (std::size_t c = 0; c < 3; ++c)
                corners.insert({faces[f][c], anyUV ? texFaces[f][c] : 0u, smoothing.region[f]});
        result_.expectedVertices += corners.size();
    }

    scenefile::NodeDesc& d = result_.desc.nodes[holder];
    d.object.kind = scenefile::ObjectDesc::Kind::Mesh;
    scenefile::MeshDesc& md = d.object.mesh;
    md.vertices.reserve(vertices.size());
    for (const VertexKey& v : vertices)
        md.vertices.push_back({v.position[0], v.position[1], v.position[2]});
    md.faces = faces;
    md.smoothing = smoothing.groups;
    for (const auto& uv : texVerts)
        md.texVertices.push_back({uv.first, uv.second, 0.0});
    md.texFaces = texFaces;
    if (!offset.IsIdentity())
        d.objectOffset = MatrixDesc(offset);

    bool anyBinding = false;
    for (const VertexKey& v : vertices)
        anyBinding = anyBinding || !v.binding.empty();
    if (root_ >= 0 && anyUnskinned && rigidBone < 0)
        Warn("unskinned-mesh",
             "node " + Quote(node.name) +
                 " holds a mesh without skin and has no bone above it; it will not move with "
                 "the skeleton",
             node.name);
    if (anyBinding) {
        scenefile::ModifierDesc phy;
        phy.kind = scenefile::ModifierDesc::Kind::Physique;
        phy.vertices.reserve(vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            const auto& binding = vertices[v].binding;
            const std::string sourceMesh = scene_->mMeshes[firstSource[v].first]->mName.C_Str();
            scenefile::PhysiqueVertexDesc pv;
            if (binding.empty()) {
                pv.kind = scenefile::PhysiqueVertexDesc::Kind::None;
                if (fromSkin[v])
                    Warn("unweighted-vertex",
                         "vertex " + std::to_string(v) + " of node " + Quote(node.name) +
                             " (vertex " + std::to_string(firstSource[v].second) + " of mesh " +
                             Quote(sourceMesh) + ") has no skin weights; it follows no bone",
                         node.name, sourceMesh, static_cast<long long>(v), firstSource[v].second);
            } else if (binding.size() == 1) {
                pv.kind = scenefile::PhysiqueVertexDesc::Kind::Rigid;
                pv.rigid = scenefile::NodeRef{ids_[static_cast<size_t>(binding[0].first)], -1};
            } else {
                pv.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
                for (const auto& [joint, w] : binding)
                    pv.blended.emplace_back(
                        scenefile::NodeRef{ids_[static_cast<size_t>(joint)], -1},
                        static_cast<double>(w));
            }
            if (binding.size() > 4) {
                auto sorted = binding;
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [](const auto& a, const auto& b) { return a.second > b.second; });
                std::string dropped;
                for (std::size_t i = 4; i < sorted.size(); ++i)
                    dropped += (i > 4 ? ", " : "") + Quote(Node(sorted[i].first).name) + " (" +
                               Num(sorted[i].second) + ")";
                Warn("influences-dropped",
                     "vertex " + std::to_string(v) + " of node " + Quote(node.name) + " (vertex " +
                         std::to_string(firstSource[v].second) + " of mesh " + Quote(sourceMesh) +
                         ") has " + std::to_string(binding.size()) +
                         " influences; the exporter keeps the four largest and drops " + dropped,
                     node.name, sourceMesh, static_cast<long long>(v), firstSource[v].second);
            }
            phy.vertices.push_back(std::move(pv));
        }
        d.object.modifiers = std::vector<scenefile::ModifierDesc>{std::move(phy)};
        record.skinned = true;
    }
    record.hostVertices = vertices.size();
    result_.meshes.push_back(std::move(record));
}

void Importer::Emit(int n, int descParent) {
    SrcNode& node = Node(n);
    const std::size_t index = result_.desc.nodes.size();
    result_.desc.nodes.emplace_back();
    {
        scenefile::NodeDesc& d = result_.desc.nodes[index];
        d.id = ids_[static_cast<size_t>(n)];
        d.name = node.name;
        if (descParent >= 0)
            d.parent =
                scenefile::NodeRef{result_.desc.nodes[static_cast<size_t>(descParent)].id, -1};
        EmitTransform(n, d);
        if (node.bone) {
            scenefile::ControllerDesc c;
            c.kind = n == root_ ? scenefile::ControllerDesc::Kind::BipedBody
                                : scenefile::ControllerDesc::Kind::BipedSlave;
            d.controller = c;
            ++result_.boneCount;
            if (n == root_)
                result_.skeletonRoot = static_cast<int>(index);
        }
        if (node.prop)
            d.object.kind = scenefile::ObjectDesc::Kind::Prop;
    }
    if (node.ai != nullptr && node.ai->mNumMeshes > 0) {
        std::size_t holder = index;
        if (node.bone || node.prop) {
            // A bone or a prop helper holds no mesh: the mesh goes to a child
            // node at the same place.
            holder = result_.desc.nodes.size();
            result_.desc.nodes.emplace_back();
            scenefile::NodeDesc& m = result_.desc.nodes[holder];
            m.name = node.name + "_mesh";
            m.id = UniqueId(m.name);
            m.parent = scenefile::NodeRef{result_.desc.nodes[index].id, -1};
            m.transform = MatrixDesc(Mat4());
        }
        EmitMeshes(n, holder);
    }
    for (int c : node.hostChildren)
        Emit(c, static_cast<int>(index));
}

void Importer::CheckLimits() {
    if (result_.boneCount > 255)
        Warn("bone-limit", "the skeleton has " + std::to_string(result_.boneCount) +
                               " bones; the files index at most 255");
    if (result_.expectedVertices > 65536)
        Warn("vertex-limit", "the model will have about " +
                                 std::to_string(result_.expectedVertices) +
                                 " vertices after welding; the file holds at most 65536");
}

void Importer::Run() {
    if (!(options_.scale > 0.0) || !std::isfinite(options_.scale)) {
        result_.error = "the scale must be a positive number";
        return;
    }
    if (!(options_.ticksPerSecond > 0.0) || !std::isfinite(options_.ticksPerSecond)) {
        result_.error = "the ticks per second must be a positive number";
        return;
    }
    if (options_.clipStart <= 0) {
        result_.error = "the clip must start after time 0, which holds the bind pose";
        return;
    }
    scene_ = ReadWithAssimp(importer_, path_);
    if (scene_ == nullptr || scene_->mRootNode == nullptr) {
        result_.error = "cannot read " + path_ + ": " + importer_.GetErrorString();
        return;
    }
    DetectFormat();
    BuildAxes();
    CollectNodes(scene_->mRootNode, -1, 0);
    FindProps();
    ChooseClip();
    if (!result_.error.empty())
        return;
    ReadSkins();
    DecideFileRoot();
    BuildSkeleton();
    BuildHostTree();
    MarkPropParents();
    ComputeBindWorlds();

    for (const SrcNode& n : nodes_)
        ++nameUses_[n.name];
    ids_.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].emitted)
            ids_[i] = UniqueId(nodes_[i].name);
    for (int t : top_)
        Emit(t, -1);

    if (clip_ != nullptr) {
        const ClipInfo& info = result_.clips[static_cast<std::size_t>(result_.clip)];
        result_.desc.rangeStart = options_.clipStart;
        result_.desc.rangeEnd = HostTime(info.end * AnimTicksPerSecond(clip_));
    } else {
        result_.desc.rangeStart = 0;
        result_.desc.rangeEnd = 0;
    }
    CheckLimits();

    try {
        scenefile::CheckScene(result_.desc, path_);
        result_.scene = std::make_unique<scene::Scene>();
        scenefile::BuildScene(result_.desc, *result_.scene);
    } catch (const std::exception& e) {
        result_.error = std::string("the imported scene is not sound: ") + e.what();
        result_.scene.reset();
        return;
    }
    result_.nodes = result_.scene->Nodes();
}

} // namespace

bool IsImportable(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "gltf" || ext == "glb" || ext == "fbx" || ext == "dae";
}

ImportResult ImportFile(const std::string& path, const ImportOptions& options) {
    ImportResult result;
    Importer importer(path, options, result);
    importer.Run();
    return result;
}

std::vector<ClipInfo> ListClips(const std::string& path, std::string* error) {
    Assimp::Importer importer;
    const aiScene* s = ReadWithAssimp(importer, path);
    std::vector<ClipInfo> clips;
    if (s == nullptr) {
        if (error != nullptr)
            *error = "cannot read " + path + ": " + importer.GetErrorString();
        return clips;
    }
    for (unsigned a = 0; a < s->mNumAnimations; ++a)
        clips.push_back(DescribeClip(s->mAnimations[a]));
    return clips;
}

} // namespace vgfimport
