// What the game draws against what the source file's own skinning draws, at
// every frame of the written animation, for every skinned shared asset and
// clip and for Blender's characters by every route.
//
// The source side is computed from the file as Assimp reads it, not from the
// importer's scene: linear blend skinning, sum of w * (joint's world at t) *
// (its offset matrix) * v over the vertex's influences, weights scaled to sum
// to 1, each channel sampled in double at the file time of the written frame
// (host time h is file time clip start + (h - 160) / 4800 s) and
// interpolated between its keys as the file means (linear, spherical for
// rotations between the unit quaternions the keys stand for). The game side
// is the written .vgf/.vak: sum of w_i * M_i * p. The importer only tells
// which source face each exported face came from.
//
// With the default (shared bone frames) every vertex within 1e-5 of the
// model's height at every frame, but where the format stands in the way:
// vertices of which the exporter's rule drops an influence (more than four,
// or one at or below its weight floor) and joints whose scale is animated
// (the files carry none) are measured apart. With --bone-frames source the
// deviation of the bones' own frames is measured and printed, the table of
// docs/importing.md.
#include "Support.h"

#include "vgfexp/core/Influences.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace importtest {
namespace {

constexpr double kHostTicksPerSecond = 4800.0;
constexpr int kClipStart = 160;

// A rotation as x, y, z, w.
using Q4 = std::array<double, 4>;

V3 Vec(const aiVector3D& v) {
    return {v.x, v.y, v.z};
}

// A rotation key as the unit quaternion it stands for: files store rounded
// values (SimpleSkin's 0.707 for the square root of a half, 1.5e-4 short of
// unit length), and the spherical blend is defined between rotations, so the
// keys are made unit before they are blended.
Q4 Quat(const aiQuaternion& q) {
    const double n =
        std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

V3 Of(const aiVector3D& v) {
    return Vec(v);
}

Q4 Of(const aiQuaternion& q) {
    return Quat(q);
}

V3 LerpV(const V3& a, const V3& b, double f) {
    return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// Spherical on the shorter arc, in double.
Q4 SlerpQ(const Q4& a, Q4 b, double f) {
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (c < 0.0) {
        c = -c;
        for (double& x : b)
            x = -x;
    }
    double ka = 1.0 - f, kb = f;
    if (c < 1.0 - 1e-12) {
        const double omega = std::acos(std::min(1.0, c));
        ka = std::sin((1.0 - f) * omega) / std::sin(omega);
        kb = std::sin(f * omega) / std::sin(omega);
    }
    Q4 r;
    double n = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        r[i] = ka * a[i] + kb * b[i];
        n += r[i] * r[i];
    }
    n = std::sqrt(n);
    for (double& x : r)
        x /= n;
    return r;
}

// Translation * rotation * scale, as a column-vector matrix.
M4 Compose(const V3& p, const Q4& q, const V3& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    M4 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = r[i][j] * s[static_cast<std::size_t>(j)];
        m.m[i][3] = p[static_cast<std::size_t>(i)];
    }
    return m;
}

// A channel sampled at the file time of a host time.
struct HostSampler {
    const aiAnimation* clip = nullptr;
    double startTicks = 0.0;
    std::map<std::string, const aiNodeAnim*> channels;

    // Where file time `ticks` stands on the host's timeline, unrounded: the
    // frames are compared with the source at their own time, so that the
    // importer's rounding of key times to whole ticks is measured too.
    double HostTimeOf(double ticks) const {
        const double tps = clip->mTicksPerSecond > 0 ? clip->mTicksPerSecond : 25.0;
        return kClipStart + (ticks - startTicks) / tps * kHostTicksPerSecond;
    }
    template <typename Key, typename Value, typename Mix>
    Value Sample(const Key* keys, unsigned n, double h, Value rest, Mix mix) const {
        if (n == 0)
            return rest;
        if (h <= HostTimeOf(keys[0].mTime))
            return Of(keys[0].mValue);
        for (unsigned i = 0; i + 1 < n; ++i) {
            const double a = HostTimeOf(keys[i].mTime), b = HostTimeOf(keys[i + 1].mTime);
            if (h <= b) {
                const double f = b > a ? (h - a) / (b - a) : 1.0;
                return mix(Of(keys[i].mValue), Of(keys[i + 1].mValue), f);
            }
        }
        return Of(keys[n - 1].mValue);
    }
    M4 Local(const aiNode* n, double h) const {
        const auto found = channels.find(n->mName.C_Str());
        if (clip == nullptr || found == channels.end())
            return FromAi(n->mTransformation);
        const aiNodeAnim* ch = found->second;
        aiVector3D s0, p0;
        aiQuaternion r0;
        n->mTransformation.Decompose(s0, r0, p0);
        const V3 p = Sample(ch->mPositionKeys, ch->mNumPositionKeys, h, Vec(p0), LerpV);
        const Q4 r = Sample(ch->mRotationKeys, ch->mNumRotationKeys, h, Quat(r0), SlerpQ);
        const V3 s = Sample(ch->mScalingKeys, ch->mNumScalingKeys, h, Vec(s0), LerpV);
        return Compose(p, r, s);
    }
};

double FirstKeyTicks(const aiAnimation* a) {
    double start = 1e300;
    for (unsigned c = 0; c < a->mNumChannels; ++c) {
        const aiNodeAnim* ch = a->mChannels[c];
        if (ch->mNumPositionKeys)
            start = std::min(start, ch->mPositionKeys[0].mTime);
        if (ch->mNumRotationKeys)
            start = std::min(start, ch->mRotationKeys[0].mTime);
        if (ch->mNumScalingKeys)
            start = std::min(start, ch->mScalingKeys[0].mTime);
    }
    return start == 1e300 ? 0.0 : start;
}

// One influence: a bone of a source mesh (its index there) and a weight.
struct SourceInfluence {
    unsigned bone;
    double weight;
};

// The outcome of one import and export, against the source.
struct Fidelity {
    double height = 0.0;
    std::uint32_t frames = 0;
    double worst = 0.0;      // every vertex, relative to the height
    double worstClean = 0.0; // vertices the format can hold: at most four influences, no scale
    double worstDropped = 0.0, worstScaled = 0.0;
    std::size_t vertices = 0, off = 0; // exported vertices, and those ever > 1 % of the height off
    std::size_t dropped = 0, scaled = 0;
};

// Imports `file` with clip `clip` (an index), exports model and animation and
// compares every written frame with the source's skinning.
Fidelity Measure(const std::string& file, int clip, vgfimport::ImportOptions::BoneFrames frames) {
    Fidelity out;
    ScratchDir dir;
    vgfimport::ImportOptions options;
    options.clip = std::to_string(clip);
    options.boneFrames = frames;
    vgfimport::ImportResult r = vgfimport::ImportFile(file, options);
    EXPECT_TRUE(r.ok()) << r.error;
    if (!r.ok())
        return out;
    const Export modelRun = ExportModel(*r.scene, dir.File("m.vgf"));
    const Export animRun = ExportAnim(*r.scene, dir.File("a.vak"));
    vgfread::Model model;
    vgfread::Animation anim;
    vgfread::Diagnostics diagnostics;
    if (vgfread::LoadModel(modelRun.path, model, diagnostics) != vgfread::Result::Success ||
        vgfread::LoadAnimation(animRun.path, anim, diagnostics) != vgfread::Result::Success) {
        ADD_FAILURE() << file << ": the exported files do not load";
        return out;
    }
    Source src(file);
    const aiScene* s = src.scene;
    EXPECT_NE(s, nullptr);
    if (s == nullptr)
        return out;
    // The source's influences and bind placement of every mesh vertex; the
    // nodes in pre-order, each after its parent, for the globals of a frame.
    std::vector<const aiNode*> nodes;
    std::vector<int> parentOf;
    std::map<const aiNode*, int> indexOf;
    {
        std::vector<const aiNode*> stack{s->mRootNode};
        while (!stack.empty()) {
            const aiNode* n = stack.back();
            stack.pop_back();
            indexOf[n] = static_cast<int>(nodes.size());
            parentOf.push_back(n->mParent != nullptr ? indexOf.at(n->mParent) : -1);
            nodes.push_back(n);
            for (unsigned c = n->mNumChildren; c-- > 0;)
                stack.push_back(n->mChildren[c]);
        }
    }
    std::vector<M4> meshBind(s->mNumMeshes), meshBindInverse(s->mNumMeshes);
    std::vector<std::vector<std::pair<int, M4>>> bonesOf(s->mNumMeshes); // joint, offset
    std::vector<std::vector<std::vector<SourceInfluence>>> influences(s->mNumMeshes);
    std::vector<std::vector<char>> dropsInfluences(s->mNumMeshes);
    for (unsigned m = 0; m < s->mNumMeshes; ++m) {
        const aiMesh* mesh = s->mMeshes[m];
        influences[m].resize(mesh->mNumVertices);
        int bestDepth = 1 << 30;
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiNode* j = src.byName.at(mesh->mBones[b]->mName.C_Str());
            int depth = 0;
            for (const aiNode* p = j; p->mParent; p = p->mParent)
                ++depth;
            const M4 offset = FromAi(mesh->mBones[b]->mOffsetMatrix);
            bonesOf[m].emplace_back(indexOf.at(j), offset);
            if (depth < bestDepth) {
                bestDepth = depth;
                meshBind[m] = Mul(Source::Global(j), offset);
            }
            for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
                const aiVertexWeight& vw = mesh->mBones[b]->mWeights[w];
                if (vw.mWeight > 0)
                    influences[m][vw.mVertexId].push_back({b, vw.mWeight});
            }
        }
        meshBindInverse[m] = Inv(meshBind[m]);
        // Whether the exporter's rule drops an influence of the vertex: more
        // than four, or one at or below the weight floor (mannequiny's
        // neck_01 at 0.001 beside head at 0.999).
        dropsInfluences[m].resize(mesh->mNumVertices);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            std::vector<float> weights;
            for (const SourceInfluence& i : influences[m][v])
                weights.push_back(static_cast<float>(i.weight));
            const vgfinfluences::Kept kept =
                vgfinfluences::KeepInfluences(weights, std::vector<bool>(weights.size(), true));
            dropsInfluences[m][v] =
                static_cast<std::size_t>(kept.count) < weights.size() || kept.allAtFloor;
        }
    }
    // Exported vertex and source vertex of every corner (the winding of a
    // mirrored node is turned: the corners are paired by place).
    auto restGame = [&](const vgfread::Vertex& v) {
        const V3 p{v.position.x, v.position.y, v.position.z};
        if (v.boneIndices[0] == vgfread::kNoBone)
            return p;
        return Point(Blend(v, [&](std::uint8_t b) { return BoneMatrix(model.bones[b]); }), p);
    };
    auto bindSource = [&](unsigned m, unsigned v) {
        const aiVector3D& p = s->mMeshes[m]->mVertices[v];
        return SourceToFile(Point(meshBind[m], {p.x, p.y, p.z}), r.scale);
    };
    std::set<std::tuple<std::uint32_t, unsigned, unsigned>> pairSet;
    std::size_t f = 0;
    for (const auto& mesh : r.meshes) {
        for (const auto& sf : mesh.faces) {
            if (f >= model.faces.size())
                break;
            const auto& face = model.faces[f++];
            const aiFace& af = s->mMeshes[sf.mesh]->mFaces[sf.face];
            V3 game[3], source[3];
            for (int c = 0; c < 3; ++c) {
                game[c] = restGame(model.vertices[face.indices[static_cast<std::size_t>(c)]]);
                source[c] = bindSource(sf.mesh, af.mIndices[c]);
            }
            const bool swapped = Len(Sub(source[1], game[2])) + Len(Sub(source[2], game[1])) <
                                 Len(Sub(source[1], game[1])) + Len(Sub(source[2], game[2]));
            const int corner[3] = {0, swapped ? 2 : 1, swapped ? 1 : 2};
            for (int c = 0; c < 3; ++c)
                pairSet.insert(
                    {face.indices[static_cast<std::size_t>(corner[c])], sf.mesh, af.mIndices[c]});
        }
    }
    const std::vector<std::tuple<std::uint32_t, unsigned, unsigned>> pairs(pairSet.begin(),
                                                                           pairSet.end());
    HostSampler sampler;
    sampler.clip = s->mAnimations[r.clips[static_cast<std::size_t>(r.clip)].fileIndex];
    sampler.startTicks = FirstKeyTicks(sampler.clip);
    for (unsigned c = 0; c < sampler.clip->mNumChannels; ++c)
        sampler.channels.emplace(sampler.clip->mChannels[c]->mNodeName.C_Str(),
                                 sampler.clip->mChannels[c]);
    out.frames = anim.frameCount;
    std::vector<double> worstOfVertex(model.vertices.size(), -1.0); // per exported vertex
    std::set<std::uint32_t> droppedVertices, scaledVertices;
    double lo = 1e300, hi = -1e300;
    int hostTime = kClipStart;
    std::vector<M4> globals(nodes.size());
    std::vector<std::vector<M4>> motions(s->mNumMeshes);
    std::vector<std::vector<char>> scaling(s->mNumMeshes);
    for (std::uint32_t k = 0; k < anim.frameCount; ++k) {
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const M4 local = sampler.Local(nodes[n], hostTime);
            globals[n] = parentOf[n] >= 0
                             ? Mul(globals[static_cast<std::size_t>(parentOf[n])], local)
                             : local;
        }
        // Each source bone's motion from the bind pose, and whether it scales
        // (is not rigid relative to the bind placement).
        for (unsigned m = 0; m < s->mNumMeshes; ++m) {
            motions[m].clear();
            scaling[m].clear();
            for (const auto& [joint, offset] : bonesOf[m]) {
                const M4 motion = Mul(globals[static_cast<std::size_t>(joint)], offset);
                const M4 rel = Mul(motion, meshBindInverse[m]);
                bool scaled = false;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        double d = 0;
                        for (int c = 0; c < 3; ++c)
                            d += rel.m[c][a] * rel.m[c][b];
                        scaled = scaled || std::fabs(d - (a == b ? 1.0 : 0.0)) > 1e-5;
                    }
                // A joint whose own world placement scales unevenly (or shears,
                // under an unevenly scaled parent): the exporter's removal of
                // its scale changes its placement.
                const M4& g = globals[static_cast<std::size_t>(joint)];
                double metric[3][3] = {};
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        for (int c = 0; c < 3; ++c)
                            metric[a][b] += g.m[c][a] * g.m[c][b];
                const double mean = (metric[0][0] + metric[1][1] + metric[2][2]) / 3.0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        scaled =
                            scaled || std::fabs(metric[a][b] - (a == b ? mean : 0.0)) > 1e-5 * mean;
                motions[m].push_back(motion);
                scaling[m].push_back(scaled ? 1 : 0);
            }
        }
        auto key = [&](std::uint8_t b) { return BoneMatrix(anim.Key(k, b)); };
        for (const auto& [ev, m, v] : pairs) {
            const std::vector<SourceInfluence>& in = influences[m][v];
            if (in.empty())
                continue;
            const aiVector3D& p = s->mMeshes[m]->mVertices[v];
            V3 sum{0, 0, 0};
            double total = 0.0;
            bool scaledJoint = false;
            for (const SourceInfluence& i : in) {
                const V3 q = Point(motions[m][i.bone], {p.x, p.y, p.z});
                for (int c = 0; c < 3; ++c)
                    sum[static_cast<std::size_t>(c)] += i.weight * q[static_cast<std::size_t>(c)];
                total += i.weight;
                scaledJoint = scaledJoint || scaling[m][i.bone] != 0;
            }
            const V3 want = SourceToFile({sum[0] / total, sum[1] / total, sum[2] / total}, r.scale);
            const vgfread::Vertex& vertex = model.vertices[ev];
            const V3 stored{vertex.position.x, vertex.position.y, vertex.position.z};
            const V3 got = vertex.boneIndices[0] == vgfread::kNoBone
                               ? stored
                               : Point(Blend(vertex, key), stored);
            double& w = worstOfVertex[ev];
            w = std::max(w, Len(Sub(want, got)));
            if (dropsInfluences[m][v])
                droppedVertices.insert(ev);
            if (scaledJoint)
                scaledVertices.insert(ev);
            if (k == 0) {
                lo = std::min(lo, want[1]);
                hi = std::max(hi, want[1]);
            }
        }
        const float next = static_cast<float>(hostTime) + anim.frameLength;
        hostTime = static_cast<int>(next);
    }
    out.height = hi - lo;
    EXPECT_GT(out.height, 0.0) << file;
    if (!(out.height > 0.0))
        return out;
    out.vertices = model.vertices.size();
    out.dropped = droppedVertices.size();
    out.scaled = scaledVertices.size();
    for (std::uint32_t ev = 0; ev < worstOfVertex.size(); ++ev) {
        const double w = worstOfVertex[ev];
        if (w < 0.0)
            continue;
        const double share = w / out.height;
        out.worst = std::max(out.worst, share);
        out.off += share > 0.01 ? 1 : 0;
        if (droppedVertices.count(ev) != 0)
            out.worstDropped = std::max(out.worstDropped, share);
        else if (scaledVertices.count(ev) != 0)
            out.worstScaled = std::max(out.worstScaled, share);
        else
            out.worstClean = std::max(out.worstClean, share);
    }
    return out;
}

std::vector<std::string> FidelityFiles() {
    std::vector<std::string> files;
    const fs::path data(VGFEXP_TESTDATA_DIR);
    for (const char* f :
         {"gltf/CesiumMan.glb", "gltf/Fox.glb", "gltf/mannequiny.glb", "gltf/RiggedFigure.glb",
          "gltf/RiggedSimple.glb", "gltf/SimpleSkin.gltf", "collada/CesiumMan.dae",
          "collada/RiggedFigure.dae", "fbx/animation_with_skeleton.fbx", "blender/a_basic.glb",
          "blender/a_basic.fbx", "blender/c_props.glb", "blender/c_props.fbx",
          "blender/d_weights.glb", "blender/d_weights.fbx"})
        if (fs::is_regular_file(data / f))
            files.push_back((data / f).string());
    const fs::path blender = fs::path(VGFEXP_SOURCE_DIR) / "tests" / "blender" / "characters";
    // Blender's COLLADA writes the bind shape relative to the armature
    // object and the inverse bind matrices in the world, which the skinning
    // here does not undo: of its routes only the character whose armature
    // object stands at the origin is measured here (BlenderTest measures the
    // others against Blender's own pose).
    for (const char* c : {"props", "moved", "scaled"})
        for (const char* e : {"glb", "fbx", "dae"})
            if (fs::is_regular_file(blender / (std::string(c) + "." + e)) &&
                (std::string(e) != "dae" || std::string(c) == "props"))
                files.push_back((blender / (std::string(c) + "." + e)).string());
    return files;
}

TEST(Fidelity, TheGameSkinsAsTheSourceAtEveryFrame) {
    const std::vector<std::string> files = FidelityFiles();
    if (files.empty())
        GTEST_SKIP() << "no shared test assets in " << VGFEXP_TESTDATA_DIR;
    std::printf("[ fidelity ] %-34s %-16s %6s | %-34s | %-22s\n", "file", "clip", "frames",
                "shared: worst/height (clean), >1%", "source: worst, >1%");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string error;
        const std::vector<vgfimport::ClipInfo> clips = vgfimport::ListClips(file, &error);
        ASSERT_TRUE(error.empty()) << error;
        for (std::size_t c = 0; c < clips.size(); ++c) {
            const Fidelity shared =
                Measure(file, static_cast<int>(c), vgfimport::ImportOptions::BoneFrames::Shared);
            const Fidelity own =
                Measure(file, static_cast<int>(c), vgfimport::ImportOptions::BoneFrames::Source);
            std::printf("[ fidelity ] %-34s %-16s %6u | %.1e (%.1e), %zu of %zu | %.2e, %zu",
                        fs::path(file).filename().string().c_str(),
                        clips[c].name.substr(0, 16).c_str(), shared.frames, shared.worst,
                        shared.worstClean, shared.off, shared.vertices, own.worst, own.off);
            if (shared.dropped > 0)
                std::printf(" | dropped influences: %zu vertices, worst %.1e", shared.dropped,
                            shared.worstDropped);
            if (shared.scaled > 0)
                std::printf(" | scaled joints: %zu vertices, worst %.1e", shared.scaled,
                            shared.worstScaled);
            std::printf("\n");
            // Every vertex the format can hold within 1e-5 of the height. The
            // largest residuals left, measured: CesiumMan's 5.2e-6, its key
            // times rounded to whole host ticks (its float seconds put keys up
            // to 0.016 tick off a tick); animation_with_skeleton.fbx's 8.5e-6,
            // float arithmetic in the host and the files on a worm 1.83 high
            // and 59 long whose joints stand up to 36 from the origin (4 float
            // steps there).
            EXPECT_LT(shared.worstClean, 1e-5) << clips[c].name;
        }
    }
}

} // namespace
} // namespace importtest
