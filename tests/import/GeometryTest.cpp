// Geometric checks of the exported files against the source as Assimp reads
// it, independently of the importer's scene:
//   - the exported rest bones, blended by each exported vertex's weights and
//     applied to the vertex, give the source's bind-pose position;
//   - the exported keys do the same with the source's animated pose at
//     sampled times, exactly for vertices on one joint whose motion is rigid
//     (the files carry no scale), and within a measured bound for blended
//     vertices (the format blends bone matrices);
//   - every corner's exported normal follows the source normal, so smooth
//     regions stay smooth and hard edges hard.
// The importer only supplies which source face each host face came from.
#include <algorithm>
#include <cstdio>

#include "Support.h"

namespace importtest {
namespace {

// Poses the source's nodes at a time given in ticks, from Assimp's own tree and keys, so that the
// expected positions don't lean on the importer's sampling. The channels are looked up by node
// name, which is how Assimp ties a channel to its node.
struct Sampler {
    const aiAnimation* clip = nullptr;
    std::map<std::string, const aiNodeAnim*> channels;

    // Needs keys in rising time order. Times before the first key or after the last hold that
    // key's value, and a track with no keys gives `rest`.
    template <typename Key, typename Value, typename Mix>
    static Value Sample(const Key* keys, unsigned n, double t, Value rest, Mix mix) {
        if (n == 0)
            return rest;
        if (t <= keys[0].mTime)
            return keys[0].mValue;
        for (unsigned i = 0; i + 1 < n; ++i)
            if (t <= keys[i + 1].mTime) {
                const double span = keys[i + 1].mTime - keys[i].mTime;
                // t is above key i and not past key i + 1 here, so f lies above 0 and up to 1:
                // keys at 10 and 20 with t = 15 give 0.5.
                const double f = span > 0 ? (t - keys[i].mTime) / span : 1.0;
                return mix(keys[i].mValue, keys[i + 1].mValue, f);
            }
        return keys[n - 1].mValue;
    }

    // A node without a channel keeps its fixed transform. A channel may also lack one kind of key;
    // that part then comes from the node's own transform, split below.
    M4 Local(const aiNode* n, double t) const {
        const auto found = channels.find(n->mName.C_Str());
        if (clip == nullptr || found == channels.end())
            return FromAi(n->mTransformation);
        const aiNodeAnim* ch = found->second;
        aiVector3D s0, p0;
        aiQuaternion r0;
        n->mTransformation.Decompose(s0, r0, p0);
        auto lerp = [](const aiVector3D& a, const aiVector3D& b, double f) {
            return a + (b - a) * static_cast<float>(f);
        };
        auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, double f) {
            aiQuaternion out;
            // Interpolate goes the shorter way round between the two rotations; normalizing takes
            // off the rounding left in the length.
            aiQuaternion::Interpolate(out, a, b, static_cast<float>(f));
            return out.Normalize();
        };
        const aiVector3D p = Sample(ch->mPositionKeys, ch->mNumPositionKeys, t, p0, lerp);
        const aiQuaternion r = Sample(ch->mRotationKeys, ch->mNumRotationKeys, t, r0, slerp);
        const aiVector3D s = Sample(ch->mScalingKeys, ch->mNumScalingKeys, t, s0, lerp);
        // This constructor scales first, then rotates, then moves, which matches the split made by
        // Decompose above.
        return FromAi(aiMatrix4x4(s, r, p));
    }
    // Each parent is multiplied on the left on the way up, giving root * ... * parent * local, so
    // a point passes through the node's own transform first.
    M4 Global(const aiNode* n, double t) const {
        M4 g = Local(n, t);
        for (const aiNode* p = n->mParent; p != nullptr; p = p->mParent)
            g = Mul(Local(p, t), g);
        return g;
    }
};

// Earliest key of any channel, in the clip's ticks.
double ClipStartTicks(const aiAnimation* a) {
    // Stays at 1e300 when no channel has a key, and the return turns that into 0. Reading just key
    // 0 of each track relies on keys in time order.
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

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// One joint's pull on a source vertex. The offset takes a point from mesh space into the joint's
// space, and the joint points into the source scene, which must outlive it.
struct Influence {
    const aiNode* joint;
    M4 offset;
    double weight;
};

struct Case {
    const char* file;
    const char* clip; // "" for the first (or none)
};

// GoogleTest prints the parameter through this operator, so a failure names the file and clip
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.file << " " << c.clip;
}

class Geometry : public ::testing::TestWithParam<Case> {};

// Exports the model, reads it back, and builds the same positions from Assimp's scene. The face
// loop pairs exported vertices with source vertices in sourceOf, and the animation part needs
// those pairs, so it has to come after. Errors are gathered as maxima and checked once at the end
// of each part, which keeps the output to one line per kind of error.
TEST_P(Geometry, ExportedFilesReproduceTheSource) {
    REQUIRE_ASSET(path, GetParam().file);
    ScratchDir dir;
    vgfimport::ImportOptions options;
    options.clip = GetParam().clip;
    vgfimport::ImportResult r = vgfimport::ImportFile(path, options);
    ASSERT_TRUE(r.ok()) << r.error;
    Source src(path);
    ASSERT_NE(src.scene, nullptr);

    const Export modelRun = ExportModel(*r.scene, dir.File("m.vgf"));
    ASSERT_EQ(modelRun.result, 1) << modelRun.LastMessage();
    vgfread::Model model;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::LoadModel(modelRun.path, model, diagnostics), vgfread::Result::Success);
    const bool skinned = !model.bones.empty();

    // The source side of every exported vertex: its bind-pose position, and
    // its influences.
    const aiScene* s = src.scene;
    // meshBind takes a mesh's own points to their bind-pose place in the source's world. The
    // influences are indexed by mesh, then by source vertex; a mesh without bones keeps empty
    // lists and is passed over by the animation check.
    std::vector<M4> meshBind(s->mNumMeshes);
    std::vector<std::vector<std::vector<Influence>>> influences(s->mNumMeshes);
    for (unsigned m = 0; m < s->mNumMeshes; ++m) {
        const aiMesh* mesh = s->mMeshes[m];
        influences[m].resize(mesh->mNumVertices);
        if (mesh->mNumBones == 0) {
            meshBind[m] = Source::Global(src.MeshNode(m));
            continue;
        }
        // The bind pose puts the mesh where the rest pose of its top-most
        // joint puts it (docs/importing.md).
        int bestDepth = 1 << 30;
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiNode* j = src.byName.at(mesh->mBones[b]->mName.C_Str());
            int depth = 0;
            for (const aiNode* p = j; p->mParent; p = p->mParent)
                ++depth;
            const M4 offset = FromAi(mesh->mBones[b]->mOffsetMatrix);
            // The strict comparison keeps the first joint listed when several share the smallest
            // depth: depths 2, 3, 2 leave the first one in charge.
            if (depth < bestDepth) {
                bestDepth = depth;
                meshBind[m] = Mul(Source::Global(j), offset);
            }
            for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
                const aiVertexWeight& vw = mesh->mBones[b]->mWeights[w];
                // Zero weights are dropped so that a vertex with one real joint counts as a
                // one-joint vertex below, and so that the weight total it is divided by can't be
                // 0.
                if (vw.mWeight > 0)
                    influences[m][vw.mVertexId].push_back({j, offset, vw.mWeight});
            }
        }
    }
    // The expected side of the comparison: the source vertex placed by its bind matrix, then
    // turned to the file's axes and scale.
    auto bindPosition = [&](unsigned m, unsigned v) {
        const aiVector3D& p = s->mMeshes[m]->mVertices[v];
        return SourceToFile(Point(meshBind[m], {p.x, p.y, p.z}), r.scale);
    };
    auto restBone = [&](std::uint8_t b) { return BoneMatrix(model.bones[b]); };
    // `bone` turns a bone index into a matrix, so the same code poses a vertex by the rest bones
    // or by one frame's keys. An unbound vertex is already stored in its final place.
    auto exportedWorld = [&](const vgfread::Vertex& v, auto bone) {
        const V3 p{v.position.x, v.position.y, v.position.z};
        if (v.boneIndices[0] == vgfread::kNoBone)
            return p;
        return Point(Blend(v, bone), p);
    };

    // Pair exported faces with source faces; the exporter reverses the
    // winding of mirrored nodes, so corners 1 and 2 may be exchanged.
    std::vector<std::pair<unsigned, unsigned>> sourceOf(model.vertices.size(), {~0u, ~0u});
    double size = 0.0;
    {
        // The bounds start inside out, so the first point sets both. Their diagonal is the
        // yardstick for the error limits, which lets small and large models share them.
        V3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (unsigned m = 0; m < s->mNumMeshes; ++m)
            for (unsigned v = 0; v < s->mMeshes[m]->mNumVertices; ++v) {
                const V3 p = bindPosition(m, v);
                for (int k = 0; k < 3; ++k) {
                    lo[static_cast<size_t>(k)] =
                        std::min(lo[static_cast<size_t>(k)], p[static_cast<size_t>(k)]);
                    hi[static_cast<size_t>(k)] =
                        std::max(hi[static_cast<size_t>(k)], p[static_cast<size_t>(k)]);
                }
            }
        size = Len(Sub(hi, lo));
    }
    // A size of 0 would make every `<` limit below impossible to meet and the printed ratios
    // divide by zero.
    ASSERT_GT(size, 0.0);
    double bindError = 0.0;
    std::vector<double> normalAngles;
    // Per exported position: the source and exported normal of every corner.
    std::map<std::array<float, 3>, std::vector<std::pair<V3, V3>>> cornersAt;
    std::size_t windingAgainst = 0, windingFaces = 0;
    std::size_t f = 0;
    // Relies on the exporter writing faces in the order of r.meshes: f steps through model.faces
    // alongside, and the count is compared after the loop to catch faces left over.
    for (const auto& mesh : r.meshes) {
        for (const auto& sf : mesh.faces) {
            ASSERT_LT(f, model.faces.size());
            const auto& face = model.faces[f++];
            const aiMesh* am = s->mMeshes[sf.mesh];
            const aiFace& af = am->mFaces[sf.face];
            V3 expected[3], world[3];
            for (int c = 0; c < 3; ++c) {
                expected[c] = bindPosition(sf.mesh, af.mIndices[c]);
                world[c] =
                    exportedWorld(model.vertices[face.indices[static_cast<size_t>(c)]], restBone);
            }
            // Corner 0 is taken to stay in place, so just two orders are possible. If the file
            // holds source corners 0, 2, 1, `swapped` comes out near 0 and `corner` becomes {0, 2,
            // 1}; a tie keeps the source order.
            const double straight =
                Len(Sub(expected[1], world[1])) + Len(Sub(expected[2], world[2]));
            const double swapped =
                Len(Sub(expected[1], world[2])) + Len(Sub(expected[2], world[1]));
            const int corner[3] = {0, swapped < straight ? 2 : 1, swapped < straight ? 1 : 2};
            // The face's own normal, from the source's winding.
            const aiVector3D& a0 = am->mVertices[af.mIndices[0]];
            const aiVector3D& a1 = am->mVertices[af.mIndices[1]];
            const aiVector3D& a2 = am->mVertices[af.mIndices[2]];
            const V3 w0 = Point(meshBind[sf.mesh], {a0.x, a0.y, a0.z});
            const V3 w1 = Point(meshBind[sf.mesh], {a1.x, a1.y, a1.z});
            const V3 w2 = Point(meshBind[sf.mesh], {a2.x, a2.y, a2.z});
            // A mirroring placement turns the winding inside out; the outward
            // normal keeps its side.
            V3 faceNormal = SourceToFile(CrossV(Sub(w1, w0), Sub(w2, w0)));
            if (Det3(meshBind[sf.mesh]) < 0)
                faceNormal = {-faceNormal[0], -faceNormal[1], -faceNormal[2]};
            for (int c = 0; c < 3; ++c) {
                const unsigned mv = face.indices[static_cast<size_t>(corner[c])];
                const vgfread::Vertex& v = model.vertices[mv];
                // A vertex shared by several faces keeps the pair written last.
                sourceOf[mv] = {sf.mesh, af.mIndices[c]};
                bindError = std::max(bindError, Len(Sub(expected[c], world[corner[c]])));
                V3 source = faceNormal;
                // The face normal stands in for meshes without normals of their own.
                if (am->HasNormals()) {
                    const aiVector3D& n = am->mNormals[af.mIndices[c]];
                    // The inverse transpose keeps a normal square to its surface under uneven
                    // scale: stretching x by 2 must halve the normal's x, not double it.
                    source =
                        SourceToFile(Vector(Transpose3(Inv(meshBind[sf.mesh])), {n.x, n.y, n.z}));
                }
                // The stored normal goes through the blended rest bone in the same
                // inverse-transpose way, so both normals are compared in the bind pose.
                V3 exported{v.normal.x, v.normal.y, v.normal.z};
                if (v.boneIndices[0] != vgfread::kNoBone)
                    exported = Vector(Inv(Transpose3(Blend(v, restBone))), exported);
                // A face with next to no area has no usable direction. The cross product grows
                // with the square of the lengths, hence size * size: a model of size 2 has its cut
                // at 4e-9.
                if (Len(faceNormal) > 1e-9 * size * size) {
                    normalAngles.push_back(AngleDeg(source, exported));
                    // Keyed by the exact stored floats, so vertices split by a UV seam or a hard
                    // edge still meet under one position.
                    cornersAt[{v.position.x, v.position.y, v.position.z}].emplace_back(source,
                                                                                       exported);
                }
            }
            // File axes exchange y and z, so a face whose corners turn the
            // right way round its normal has a winding cross product pointing
            // against it there.
            const V3 e1 = Sub(world[1], world[0]), e2 = Sub(world[2], world[0]);
            const V3 wound = CrossV(e1, e2);
            if (Len(wound) > 1e-9 * size * size && Len(faceNormal) > 1e-9 * size * size) {
                ++windingFaces;
                if (wound[0] * faceNormal[0] + wound[1] * faceNormal[1] + wound[2] * faceNormal[2] >
                    0)
                    ++windingAgainst;
            }
        }
    }
    EXPECT_EQ(f, model.faces.size());
    EXPECT_LT(bindError, 1e-4 * size) << "bind-pose positions";
    const double normalMax =
        normalAngles.empty() ? 0 : *std::max_element(normalAngles.begin(), normalAngles.end());
    // The median, the 99th percentile and the maximum are for the printed line; the pass or fail
    // on normals comes from the corner pairs below.
    const double normal99 = Percentile(normalAngles, 0.99);
    const double normal50 = Percentile(normalAngles, 0.5);
    // Two corners at one place whose source normals agree stay smooth (one
    // exported normal, UV seams included); two whose source normals differ
    // by a hard angle stay apart.
    std::size_t smoothPairs = 0, smoothBroken = 0, hardPairs = 0, hardLost = 0;
    for (const auto& [where, corners] : cornersAt)
        for (std::size_t i = 0; i < corners.size(); ++i)
            for (std::size_t j = i + 1; j < corners.size(); ++j) {
                // `first` is the source normal and `second` the exported one. Pairs between 0.5
                // and 30 degrees count as neither smooth nor hard, and the exported angle gets
                // some slack on both sides.
                const double source = AngleDeg(corners[i].first, corners[j].first);
                const double exported = AngleDeg(corners[i].second, corners[j].second);
                if (source < 0.5) {
                    ++smoothPairs;
                    smoothBroken += exported > 1.0;
                } else if (source > 30.0) {
                    ++hardPairs;
                    hardLost += exported < 10.0;
                }
            }
    // Whole-number division: 250 smooth pairs allow 2 broken ones, and fewer than 100 allow none.
    EXPECT_LE(smoothBroken, smoothPairs / 100) << "smooth corner pairs that came apart";
    // Up to 3 in 100 hard pairs may be lost; 33 pairs or fewer allow none, because 99 / 100 rounds
    // down to 0.
    EXPECT_LE(hardLost, hardPairs * 3 / 100) << "hard corner pairs that were smoothed";
    EXPECT_EQ(windingAgainst, 0u) << "faces wound against their normals, of " << windingFaces;

    // The animation at sampled frames.
    double rigidMax = 0.0, scaledMax = 0.0, blendMax = 0.0;
    std::size_t rigidCount = 0, scaledCount = 0, blendCount = 0;
    // A negative r.clip means no clip was chosen. Without bones or a clip the counts stay 0 and
    // the printed line shows that nothing was measured.
    if (skinned && r.clip >= 0) {
        const Export animRun = ExportAnim(*r.scene, dir.File("a.vak"));
        ASSERT_EQ(animRun.result, 1) << animRun.LastMessage();
        vgfread::Animation anim;
        ASSERT_EQ(vgfread::LoadAnimation(animRun.path, anim, diagnostics),
                  vgfread::Result::Success);
        ASSERT_GT(anim.frameCount, 0u);
        Sampler sampler;
        // r.clip is a place in the importer's list, while fileIndex is the clip's place in
        // Assimp's, so the two numbers can't be exchanged.
        sampler.clip = s->mAnimations[r.clips[static_cast<std::size_t>(r.clip)].fileIndex];
        for (unsigned c = 0; c < sampler.clip->mNumChannels; ++c)
            sampler.channels.emplace(sampler.clip->mChannels[c]->mNodeName.C_Str(),
                                     sampler.clip->mChannels[c]);
        // Without a positive tick rate in the file, 25 ticks a second are assumed.
        const double tps = sampler.clip->mTicksPerSecond > 0 ? sampler.clip->mTicksPerSecond : 25.0;
        const double start = ClipStartTicks(sampler.clip);
        const std::uint32_t last = anim.frameCount - 1;
        // Samples a third, two thirds and the end: with last = 10, frames 3, 6 and 10.
        for (std::uint32_t frame : {last / 3, (2 * last) / 3, last}) {
            const double hostTime = options.clipStart + 33.0 * frame;
            // Frame 0 falls on the clip's earliest key, and dividing by 4800 turns host time into
            // seconds. Frame 100 is 3300 / 4800 = 0.6875 s, which is 16.5 ticks past the start at
            // 24 ticks a second.
            const double ticks = start + (hostTime - options.clipStart) / 4800.0 * tps;
            std::map<const aiNode*, M4> globals;
            // Keeps each joint's matrix for this frame, since many vertices share a joint. The map
            // is new for each frame because the matrices depend on `ticks`, and a std::map keeps
            // its entries in place, so the returned reference stays valid as more are added.
            auto global = [&](const aiNode* n) -> const M4& {
                auto found = globals.find(n);
                if (found == globals.end())
                    found = globals.emplace(n, sampler.Global(n, ticks)).first;
                return found->second;
            };
            auto keyBone = [&](std::uint8_t b) { return BoneMatrix(anim.Key(frame, b)); };
            for (std::size_t mv = 0; mv < model.vertices.size(); ++mv) {
                const auto [m, v] = sourceOf[mv];
                // Leaves out vertices that no face paired with a source vertex and those without a
                // joint.
                if (m == ~0u || influences[m][v].empty())
                    continue;
                const aiVector3D& p = s->mMeshes[m]->mVertices[v];
                V3 sum{0, 0, 0};
                double total = 0;
                for (const Influence& in : influences[m][v]) {
                    // The offset brings the mesh point into the joint's space, and the joint's
                    // animated matrix puts it back into the world.
                    const V3 q = Point(Mul(global(in.joint), in.offset), {p.x, p.y, p.z});
                    for (int k = 0; k < 3; ++k)
                        sum[static_cast<size_t>(k)] += in.weight * q[static_cast<size_t>(k)];
                    total += in.weight;
                }
                // Divided by the total because source weights need not add up to 1: 0.5 and 0.3
                // are divided by 0.8.
                const V3 expected =
                    SourceToFile({sum[0] / total, sum[1] / total, sum[2] / total}, r.scale);
                const double error = Len(Sub(expected, exportedWorld(model.vertices[mv], keyBone)));
                // Blended vertices feed the printed line and leave here, before the one-joint
                // measurements.
                if (influences[m][v].size() > 1) {
                    blendMax = std::max(blendMax, error);
                    ++blendCount;
                    continue;
                }
                // One joint: its motion since the bind pose is rigid unless
                // the joint scales.
                const Influence& in = influences[m][v][0];
                // The motion from the bind pose to this frame, in world space: back to mesh space,
                // into the joint, then out through its animated matrix.
                const M4 motion = Mul(global(in.joint), Mul(in.offset, Inv(meshBind[m])));
                // Compares the dot products of the matrix's columns with the identity, which a
                // pure rotation gives. A uniform scale of 1.01 puts 1.0201 on the diagonal, a skew
                // of 0.0201, so that vertex counts as scaled. Movement doesn't enter, since just
                // the 3 x 3 part is read.
                double skew = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        double d = 0;
                        for (int k = 0; k < 3; ++k)
                            d += motion.m[k][i] * motion.m[k][j];
                        skew = std::max(skew, std::fabs(d - (i == j ? 1.0 : 0.0)));
                    }
                if (skew < 1e-4) {
                    rigidMax = std::max(rigidMax, error);
                    ++rigidCount;
                } else {
                    scaledMax = std::max(scaledMax, error);
                    ++scaledCount;
                }
            }
        }
        // Ten times looser than the bind-pose limit. The rigid vertices are the ones held to it;
        // the scaled and blended errors go to the printed line.
        EXPECT_LT(rigidMax, 1e-3 * size) << "vertices on one joint moving rigidly";
    }
    // Printed on passing runs too, so the measured errors can be compared between runs. The
    // arguments must stay in the order of the format: the last three are the rigid, scaled and
    // blended errors divided by the size.
    std::printf("[ info ] %s%s%s: size %.4g; bind error %.2e; normal angle median %.2f, 99%% %.2f, "
                "max %.2f deg; smooth pairs apart %zu of %zu, hard pairs smoothed %zu of %zu; anim "
                "error rigid one-joint %.2e (%zu), scaled one-joint %.2e (%zu), "
                "blended %.2e (%zu), relative to size: %.2e / %.2e / %.2e\n",
                GetParam().file, *GetParam().clip ? " clip " : "", GetParam().clip, size,
                bindError / size, normal50, normal99, normalMax, smoothBroken, smoothPairs,
                hardLost, hardPairs, rigidMax, rigidCount, scaledMax, scaledCount, blendMax,
                blendCount, rigidMax / size, scaledMax / size, blendMax / size);
}

// A clip name has to match one in the file; the empty string takes the first, if there is one.
const Case kCases[] = {
    {"gltf/RiggedSimple.glb", ""},
    {"gltf/RiggedFigure.glb", ""},
    {"gltf/CesiumMan.glb", ""},
    {"gltf/Fox.glb", "Walk"},
    {"gltf/SimpleSkin.gltf", ""},
    {"gltf/quad_skin.glb", ""},
    {"gltf/mannequiny.glb", "run_root.001"},
    {"collada/RiggedFigure.dae", ""},
    {"collada/CesiumMan.dae", ""},
    {"fbx/animation_with_skeleton.fbx", ""},
    {"fbx/huesitos.fbx", ""},
    {"gltf/Box.glb", ""},
    {"gltf/FlightHelmet.gltf", ""},
    {"collada/anims_with_full_rotations_between_keys.DAE", ""},
    {"fbx/cubes_with_mirroring_and_pivot.fbx", ""},
};

// Makes one test per row, named by its index as no name function is given, so inserting or moving
// a row renumbers the tests after it.
INSTANTIATE_TEST_SUITE_P(Assets, Geometry, ::testing::ValuesIn(kCases));

} // namespace
} // namespace importtest
