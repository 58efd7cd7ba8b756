// Welding and whole model exports at the largest size a model file holds,
// on every face order that troubled the plain tree walk.
//
// For each corner stream: our weld (VertexWeld), the
// plain tree walk (testkit/ReferenceWeld.h; skipped where one walk of the
// stream takes more than a few seconds) and meshoptimizer's exact vertex
// remap over the same corners as 52-byte model vertices. Then MeshBuilder::Build
// and whole DoExport runs of a skinned model (254 Biped bones, four
// influences per vertex, four prop points), and the export's other steps
// one by one. The exports at the largest size are timed three ways by what
// the file finds at its name (Target below): the previous run's file, as a
// user exporting again sees it; the same with the release of the replaced
// file counted; and no file. A summary with the ratios, and the growth
// exponent of each order's export, is printed at the end.
//
// Files: each DoExport benchmark writes its model to vgfexp_weld_bench.vgf
// in the system's temporary folder and removes it after the run;
// VGFEXP_BENCH_KEEP=<folder> keeps a copy of each (<stream>_skinned.vgf,
// <stream>_plain.vgf) there, to compare the bytes of two builds. The
// step/.../write benchmark writes to the same temporary file. Nothing else
// is written.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "testkit/CornerStreams.h"
#include "testkit/ReferenceWeld.h"
#include "vgfexp/BindPose.h"
#include "vgfexp/ExpMesh.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/Skin.h"
#include "vgfexp/VGFExp.h"
#include "vgfexp/Weld.h"
#include "vgfexp/core/FileCommit.h"
#include "vgfexp/core/FilePacker.h"
#include "vgfexp/core/Model.h"

#if VGFEXP_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif

static_assert(sizeof(ModelVertex) == 52, "a model vertex is 52 bytes");

namespace {

using weldmesh::Order;
using weldmesh::SourceMesh;

constexpr int kBones = 254;

// ---------------------------------------------------------------------------
// Meshes

struct Stream {
    std::string name;
    SourceMesh mesh;
    std::vector<SkinWeights> skin; // per source vertex
    std::vector<MeshVertex> corners;
    std::vector<ModelVertex> corners52; // the same corners as model vertices
};

// Four influences, largest first, summing to one; they vary over the mesh.
SkinWeights SkinFor(const Vector3& p, int vertex) {
    SkinWeights s;
    const int cell =
        static_cast<int>(std::floor(p.x * 4.0f)) * 31 + static_cast<int>(std::floor(p.z * 4.0f));
    for (int k = 0; k < 4; ++k)
        s.boneIndices[k] = static_cast<uint8_t>(((cell + 61 * k) % kBones + kBones) % kBones);
    const float t = 0.5f + 0.5f * std::sin(0.37f * static_cast<float>(vertex));
    const float w[4] = {0.4f + 0.1f * t, 0.3f - 0.05f * t, 0.2f - 0.03f * t, 0.0f};
    s.weights[0] = w[0];
    s.weights[1] = w[1];
    s.weights[2] = w[2];
    s.weights[3] = 1.0f - w[0] - w[1] - w[2];
    return s;
}

Stream MakeStream(std::string name, SourceMesh mesh) {
    Stream s;
    s.name = std::move(name);
    s.mesh = std::move(mesh);
    for (size_t i = 0; i < s.mesh.positions.size(); ++i)
        s.skin.push_back(SkinFor(s.mesh.positions[i], static_cast<int>(i)));
    s.corners = weldmesh::Corners(s.mesh);
    for (const MeshVertex& c : s.corners) {
        ModelVertex m;
        m.position = c.position;
        m.normal = c.normal;
        m.u = c.u;
        m.v = c.v;
        m.skin = s.skin[static_cast<size_t>(c.sourceIndex)];
        s.corners52.push_back(m);
    }
    return s;
}

// Grid sides and strip lengths for about 16k, 32k and 65k vertices.
const int kGridSides[] = {127, 181, 255};
const int kStripLengths[] = {8064, 16384, 32001};
const char* kSizeNames[] = {"16k", "32k", "65k"};
const char* kStripNames[] = {"16k", "32k", "64k"};
// A seamed grid whose seam copies stay apart in the export (their normals
// differ), still within 65,536 vertices.
constexpr int kSeamSide = 240;
constexpr int kSeamEvery = 8;
constexpr float kSeamNoise = 1e-6f;

std::map<std::string, std::unique_ptr<Stream>>& Streams() {
    static std::map<std::string, std::unique_ptr<Stream>> streams;
    return streams;
}

const Stream& GetStream(const std::string& name) {
    auto& streams = Streams();
    auto it = streams.find(name);
    if (it != streams.end())
        return *it->second;
    SourceMesh mesh;
    for (int size = 0; size < 3; ++size) {
        for (Order order : {Order::Rows, Order::Shuffled, Order::Columns}) {
            if (name == std::string("grid_") + weldmesh::OrderName(order) + "_" + kSizeNames[size])
                mesh = weldmesh::MakeGrid(kGridSides[size], kGridSides[size], order);
        }
        if (name == std::string("strip_") + kStripNames[size])
            mesh = weldmesh::MakeStrip(kStripLengths[size]);
    }
    for (Order order : {Order::Rows, Order::Shuffled, Order::Columns}) {
        if (name == std::string("seams_") + weldmesh::OrderName(order) + "_64k")
            mesh = weldmesh::MakeGrid(kSeamSide, kSeamSide, order, 0.01f, kSeamEvery, kSeamNoise);
    }
    auto stream = std::make_unique<Stream>(MakeStream(name, std::move(mesh)));
    const Stream& result = *stream;
    streams[name] = std::move(stream);
    return result;
}

// ---------------------------------------------------------------------------
// Welds

void SetCornerCounters(benchmark::State& state, const Stream& s, size_t vertices) {
    state.counters["corners"] = static_cast<double>(s.corners.size());
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["ns_per_corner"] = benchmark::Counter(
        static_cast<double>(s.corners.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void WeldOurs(benchmark::State& state, const std::string& name) {
    const Stream& s = GetStream(name);
    size_t unique = 0;
    VertexWeld::Statistics stats;
    for (auto _ : state) {
        std::vector<MeshVertex> vertices;
        std::vector<int32_t> indices(s.corners.size());
        VertexWeld weld(vertices, s.corners.size());
        for (size_t i = 0; i < s.corners.size(); ++i)
            indices[i] = weld.Insert(s.corners[i]);
        benchmark::DoNotOptimize(indices.data());
        unique = vertices.size();
        stats = weld.Stats();
    }
    SetCornerCounters(state, s, unique);
    state.counters["repeats"] = static_cast<double>(stats.repeats);
    state.counters["visits"] = static_cast<double>(stats.visits);
    state.counters["nearby_walks"] = static_cast<double>(stats.orderWalks);
    if (stats.treeWalk)
        state.SetLabel("fell back to the tree walk");
}

void WeldTreeWalk(benchmark::State& state, const std::string& name) {
    const Stream& s = GetStream(name);
    size_t unique = 0;
    for (auto _ : state) {
        std::vector<MeshVertex> vertices;
        std::vector<int32_t> indices = reference::Weld(s.corners, vertices);
        benchmark::DoNotOptimize(indices.data());
        unique = vertices.size();
    }
    SetCornerCounters(state, s, unique);
}

#if VGFEXP_HAVE_MESHOPT
void WeldMeshopt(benchmark::State& state, const std::string& name) {
    const Stream& s = GetStream(name);
    size_t unique = 0;
    std::vector<unsigned int> remap(s.corners52.size());
    for (auto _ : state) {
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, s.corners52.size(),
                                             s.corners52.data(), s.corners52.size(),
                                             sizeof(ModelVertex));
        benchmark::DoNotOptimize(remap.data());
    }
    SetCornerCounters(state, s, unique);
}
#endif

// ---------------------------------------------------------------------------
// Scenes: the stream's mesh as a host mesh, skinned to a Biped of 254 bones,
// with four prop points.

struct ExportScene {
    scene::Scene scene;
    scene::Node* meshNode = nullptr;
    scene::PhysiqueModifier* physique = nullptr;
    std::vector<scene::Node*> bones;
};

// The stand-in Physique logs every call it answers; the log is emptied
// between runs (untimed) so that it does not grow without end.
void ForgetHostCalls(benchmark::State& state, ExportScene& e) {
    state.PauseTiming();
    if (e.physique != nullptr)
        e.physique->ResetCalls();
    standin::ResetLog();
    state.ResumeTiming();
}

Mesh HostMesh(const SourceMesh& m) {
    Mesh mesh;
    for (const Vector3& p : m.positions)
        mesh.verts.push_back(Point3(p.x, p.z, p.y)); // file axes to host axes
    for (size_t i = 0; i < m.positions.size(); ++i)
        mesh.tVerts.push_back(UVVert(m.u[i], m.v[i], 0.0f));
    for (const auto& f : m.faces) {
        const DWORD a = static_cast<DWORD>(f[0]), b = static_cast<DWORD>(f[1]),
                    c = static_cast<DWORD>(f[2]);
        mesh.faces.push_back(Face(a, c, b, 1)); // the axis exchange mirrors the winding
        mesh.tvFace.push_back(TVFace(a, c, b));
    }
    return mesh;
}

std::unique_ptr<ExportScene> MakeExportScene(const Stream& s, bool skinned) {
    auto e = std::make_unique<ExportScene>();
    scene::Scene& sc = e->scene;
    if (skinned) {
        // A root with 23 chains of 11 bones: 254 bones in all.
        scene::Node& root = sc.CreateBone("Bip01", nullptr, true);
        root.SetTransform(scene::TRS(Point3(1.0f, 1.0f, 0.0f)));
        e->bones.push_back(&root);
        for (int chain = 0; chain < 23; ++chain) {
            scene::Node* parent = &root;
            for (int link = 0; link < 11; ++link) {
                scene::Node& b = sc.CreateBone(
                    "Bip01 Bone" + std::to_string(chain) + "." + std::to_string(link), parent);
                const float turn = 3.0f + static_cast<float>((chain * 11 + link) % 7);
                b.SetTransform(
                    scene::TRS(Point3(0.05f, 0.02f * static_cast<float>(chain % 5), 0.01f),
                               scene::AxisAngleDeg(Point3(0.3f, 0.2f, 1.0f), turn)));
                e->bones.push_back(&b);
                parent = &b;
            }
        }
    }
    scene::MeshObject* object = sc.NewMesh(HostMesh(s.mesh));
    if (skinned) {
        scene::DerivedObject* derived = sc.NewDerived(object);
        scene::PhysiqueModifier* physique = sc.NewPhysique();
        std::vector<scene::PhyVertex> vertices;
        for (const SkinWeights& w : s.skin) {
            std::vector<std::pair<INode*, float>> influences;
            for (int k = 0; k < 4; ++k)
                influences.emplace_back(e->bones[w.boneIndices[k]], w.weights[k]);
            vertices.push_back(scene::PhyVertex::Blended(std::move(influences)));
        }
        physique->SetVertices(std::move(vertices));
        derived->AddModifier(physique);
        e->physique = physique;
        e->meshNode = &sc.CreateNode("Model");
        e->meshNode->SetObject(derived);
        for (int p = 0; p < 4; ++p) {
            scene::Node& prop = sc.CreateNode("Prop" + std::to_string(p),
                                              e->bones[static_cast<size_t>(40 * p + 5)]);
            prop.SetObject(sc.NewPropHelperStandIn());
            prop.SetTransform(scene::TRS(Point3(0.1f * static_cast<float>(p), 0.0f, 0.02f)));
        }
    } else {
        e->meshNode = &sc.CreateNode("Model");
        e->meshNode->SetObject(object);
    }
    return e;
}

ExportScene& GetScene(const std::string& stream, bool skinned) {
    static std::map<std::string, std::unique_ptr<ExportScene>> scenes;
    const std::string key = stream + (skinned ? "/skinned" : "/plain");
    auto it = scenes.find(key);
    if (it == scenes.end())
        it = scenes.emplace(key, MakeExportScene(GetStream(stream), skinned)).first;
    return *it->second;
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::string ExportPath() {
    return (std::filesystem::temp_directory_path() / "vgfexp_weld_bench.vgf").string();
}

// What the file written by each run finds at its name.
enum class Target {
    // The previous run's file, replaced: what a user exporting again sees.
    // The export returns once the new file is in place; the file system may
    // free the replaced file's blocks afterwards, on the writer's own thread
    // (core/FileCommit.h), and that is not counted.
    Replacing,
    // The same, counting the time until the replaced file is let go of too
    // (vgfplatform::FinishReleases): all the work the replacement causes.
    ReplacingReleased,
    // No file: the previous one is removed before each run (untimed).
    NewFile,
};

void DoExportRun(benchmark::State& state, const std::string& stream, bool skinned, Target target) {
    ExportScene& e = GetScene(stream, skinned);
    const std::string path = ExportPath();
    int result = 0;
    std::error_code ec;
    const long faultsBefore = MinorFaults();
    for (auto _ : state) {
        ForgetHostCalls(state, e);
        if (target == Target::NewFile) {
            state.PauseTiming();
            vgfplatform::FinishReleases();
            std::filesystem::remove(path, ec);
            state.ResumeTiming();
        }
        VGFExp exporter;
        result = exporter.DoExport(path.c_str(), nullptr, &e.scene, TRUE, 0);
        benchmark::DoNotOptimize(result);
        if (target == Target::ReplacingReleased)
            vgfplatform::FinishReleases();
    }
    // Fresh pages the process touched per export (its heap, and the pages
    // of the file it writes): the allocator may hand memory back between
    // exports, and touching it again costs more than some whole steps.
    state.counters["page_faults"] = benchmark::Counter(
        static_cast<double>(MinorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
    if (result != 1)
        state.SkipWithError("the export failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
    // VGFEXP_BENCH_KEEP=<folder> keeps each export's file there, to compare
    // the bytes of two builds.
    if (const char* keep = std::getenv("VGFEXP_BENCH_KEEP")) {
        const std::string name = stream + (skinned ? "_skinned" : "_plain") + ".vgf";
        std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    std::filesystem::remove(path, ec);
    vgfplatform::FinishReleases();
    standin::ResetLog();
}

void BuildRun(benchmark::State& state, const std::string& stream, bool skinned) {
    ExportScene& e = GetScene(stream, skinned);
    std::vector<Skeleton*> skeletons;
    FindSkeletons(e.scene.GetRootNode(), skeletons);
    Skeleton* skeleton = skeletons.empty() ? nullptr : skeletons[0];
    size_t vertices = 0;
    for (auto _ : state) {
        ForgetHostCalls(state, e);
        MeshBuilder builder(e.meshNode, skeleton);
        std::unique_ptr<ExportMesh> mesh(builder.Build());
        vertices = mesh->vertices.size();
        benchmark::DoNotOptimize(mesh.get());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    for (Skeleton* s : skeletons)
        delete s;
    standin::ResetLog();
}

// The export's steps besides the weld, on a skinned stream.
struct Steps {
    std::vector<Skeleton*> skeletons;
    std::vector<SkinWeights> skin;
    std::vector<Vector3> positions; // file axes, world
    std::unique_ptr<ExportMesh> mesh;
    std::unique_ptr<ExportModel> model;
    ~Steps() {
        for (Skeleton* s : skeletons)
            delete s;
    }
};

Steps& GetSteps(const std::string& stream) {
    static std::map<std::string, std::unique_ptr<Steps>> all;
    auto it = all.find(stream);
    if (it != all.end())
        return *it->second;
    auto st = std::make_unique<Steps>();
    ExportScene& e = GetScene(stream, true);
    FindSkeletons(e.scene.GetRootNode(), st->skeletons);
    Mesh& mesh = static_cast<TriObject*>(e.meshNode->EvalWorldState(0).obj)->GetMesh();
    MeshBuilder builder(e.meshNode, st->skeletons[0]);
    ReadSkinWeights(e.meshNode, *st->skeletons[0], mesh, st->skin);
    for (const Point3& p : mesh.verts)
        st->positions.push_back(Vector3(p.x, p.z, p.y));
    st->mesh.reset(builder.Build());
    VGFExp exporter;
    std::vector<ExportMesh*> meshes{st->mesh.get()};
    st->model.reset(exporter.BuildModel(meshes, {}, st->skeletons[0]));
    standin::ResetLog();
    Steps& result = *st;
    all[stream] = std::move(st);
    return result;
}

void StepSkinWeights(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    ExportScene& e = GetScene(stream, true);
    Mesh& mesh = static_cast<TriObject*>(e.meshNode->EvalWorldState(0).obj)->GetMesh();
    for (auto _ : state) {
        ForgetHostCalls(state, e);
        std::vector<SkinWeights> skin;
        ReadSkinWeights(e.meshNode, *st.skeletons[0], mesh, skin);
        benchmark::DoNotOptimize(skin.data());
    }
}

// What the builder does for each vertex, eight at a time: blend, invert,
// move the position; transpose and invert for the normals, and normalise,
// move and normalise one normal.
void StepBindPose(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    const Skeleton& skeleton = *st.skeletons[0];
    const int count = static_cast<int>(st.positions.size());
    BindPoseBatch batch;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int first = 0; first < count; first += kBindLanes) {
            const int lanes = std::min(kBindLanes, count - first);
            batch.Compute(skeleton, &st.skin[static_cast<size_t>(first)], lanes);
            BindPoseBatch::Lanes p, n;
            for (int l = 0; l < kBindLanes; ++l) {
                const Vector3& q =
                    st.positions[static_cast<size_t>(first + std::min(l, lanes - 1))];
                p[0][l] = q.x;
                p[1][l] = q.y;
                p[2][l] = q.z;
                n[0][l] = 0.0f;
                n[1][l] = 1.0f;
                n[2][l] = 0.0f;
            }
            batch.PositionLanes(p);
            NormalizeOrUpLanes(n);
            batch.NormalLanes(n);
            NormalizeOrUpLanes(n);
            sum += p[0][0] + n[1][0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The same, one vertex at a time with the single-vertex operations.
void StepBindPoseOneAtATime(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    const Skeleton& skeleton = *st.skeletons[0];
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < st.positions.size(); ++i) {
            const Matrix4 inverse = BlendBoneMatrices(skeleton, st.skin[i]).GetInverse();
            const Vector3 p = inverse.Transform(st.positions[i]);
            const Matrix4 normals = inverse.GetTranspose().GetInverse();
            const Vector3 n = normals.TransformVector(Vector3(0.0f, 1.0f, 0.0f));
            sum += p.x + n.y;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void StepNormalLists(benchmark::State& state, const std::string& stream) {
    ExportScene& e = GetScene(stream, true);
    Mesh& mesh = static_cast<TriObject*>(e.meshNode->EvalWorldState(0).obj)->GetMesh();
    const Matrix3 tm = e.meshNode->GetObjectTM(0);
    std::vector<Point3> world;
    for (const Point3& p : mesh.verts)
        world.push_back(p * tm);
    const bool mirrored = IsMirrored(tm);
    for (auto _ : state) {
        // As the builder makes them; an unskinned build then merges each list.
        std::vector<VertexNormal> lists(world.size());
        AddFaceNormals(mesh, world, mirrored, lists);
        for (VertexNormal& head : lists)
            head.Merge();
        benchmark::DoNotOptimize(lists.data());
    }
}

// The stand-in host's side of reading the skin: the Physique calls alone,
// as the skin step makes them, without the module's work.
void StepHostPhysique(benchmark::State& state, const std::string& stream) {
    ExportScene& e = GetScene(stream, true);
    auto* physique = static_cast<IPhysiqueExport*>(e.physique->GetInterface(I_PHYINTERFACE));
    for (auto _ : state) {
        ForgetHostCalls(state, e);
        IPhyContextExport* context = physique->GetContextInterface(e.meshNode);
        context->ConvertToRigid(TRUE);
        context->AllowBlending(FALSE);
        const int n = context->GetNumberVertices();
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) {
            IPhyVertexExport* v = context->GetVertexInterface(i);
            if (v->GetVertexType() != RIGID_NON_BLENDED_TYPE) {
                auto* blended = static_cast<IPhyBlendedRigidVertex*>(v);
                for (int j = 0; j < blended->GetNumberNodes(); ++j) {
                    sum += blended->GetWeight(j);
                    benchmark::DoNotOptimize(blended->GetNode(j));
                }
            }
            context->ReleaseVertexInterface(v);
        }
        physique->ReleaseContextInterface(context);
        benchmark::DoNotOptimize(sum);
    }
}

void StepFindSkeletons(benchmark::State& state, const std::string& stream) {
    ExportScene& e = GetScene(stream, true);
    for (auto _ : state) {
        ForgetHostCalls(state, e);
        std::vector<Skeleton*> skeletons;
        FindSkeletons(e.scene.GetRootNode(), skeletons);
        for (Skeleton* s : skeletons)
            delete s;
    }
}

void StepBuildModel(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    VGFExp exporter;
    std::vector<ExportMesh*> meshes{st.mesh.get()};
    for (auto _ : state) {
        std::unique_ptr<ExportModel> model(exporter.BuildModel(meshes, {}, st.skeletons[0]));
        benchmark::DoNotOptimize(model.get());
    }
}

void StepPack(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    for (auto _ : state) {
        CFilePacker packer;
        PackModel(*st.model, packer);
        benchmark::DoNotOptimize(packer.Body().data());
    }
}

// Writing the file over the previous run's, as every DoExport benchmark
// does (and a user exporting again to the same file).
void StepWrite(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    const std::string path = ExportPath();
    for (auto _ : state)
        WriteModel(path.c_str(), *st.model);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    vgfplatform::FinishReleases();
}

// Writing it as a new file, the previous one removed before (untimed). The
// difference from step/.../write is the file system's price of replacing a
// file by a rename: ext4, for one, starts writing the new file's data out in
// the rename (its auto_da_alloc heuristic, so that a crash leaves the old
// file or the new one), where a new file's data is written out later in the
// background; and the replaced file's blocks are freed (with online discard,
// waiting for the device; on the writer's thread, see core/FileCommit.h).
void StepWriteNewFile(benchmark::State& state, const std::string& stream) {
    Steps& st = GetSteps(stream);
    const std::string path = ExportPath();
    std::error_code ec;
    for (auto _ : state) {
        state.PauseTiming();
        vgfplatform::FinishReleases();
        std::filesystem::remove(path, ec);
        state.ResumeTiming();
        WriteModel(path.c_str(), *st.model);
    }
    std::filesystem::remove(path, ec);
}

// ---------------------------------------------------------------------------
// Registration and the summary

struct Row {
    std::string stream;
    const char* what;
};

void RegisterAll() {
    auto unit = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
    };
    std::vector<std::string> streams;
    for (int size = 0; size < 3; ++size) {
        for (Order order : {Order::Rows, Order::Shuffled, Order::Columns})
            streams.push_back(std::string("grid_") + weldmesh::OrderName(order) + "_" +
                              kSizeNames[size]);
        streams.push_back(std::string("strip_") + kStripNames[size]);
    }
    streams.push_back("seams_rows_64k");
    streams.push_back("seams_columns_64k");
    for (const std::string& s : streams) {
        unit(benchmark::RegisterBenchmark(("weld/" + s + "/ours").c_str(), WeldOurs, s));
#if VGFEXP_HAVE_MESHOPT
        unit(benchmark::RegisterBenchmark(("weld/" + s + "/meshopt").c_str(), WeldMeshopt, s));
#endif
        // The plain walk is quadratic in these orders: one walk of the larger
        // streams takes from several seconds to half a minute.
        // (Skipped: about 7 s per walk for strip_32k and columns_32k, 15 s
        // for strip_64k, 30 s for columns_65k and the seamed columns.)
        const bool slow = s == "grid_columns_32k" || s == "grid_columns_65k" || s == "strip_32k" ||
                          s == "strip_64k" || s == "seams_columns_64k";
        if (!slow)
            unit(benchmark::RegisterBenchmark(("weld/" + s + "/tree").c_str(), WeldTreeWalk, s)
                     ->MinTime(0.2)
                     ->Repetitions(1));
    }
    const char* exports[] = {"grid_rows_65k", "grid_shuffled_65k", "grid_columns_65k",
                             "strip_64k",     "seams_rows_64k",    "seams_columns_64k"};
    for (const char* s : exports) {
        unit(benchmark::RegisterBenchmark((std::string("export/") + s + "/DoExport").c_str(),
                                          DoExportRun, std::string(s), true, Target::Replacing));
        unit(benchmark::RegisterBenchmark(
            (std::string("export_released/") + s + "/DoExport").c_str(), DoExportRun,
            std::string(s), true, Target::ReplacingReleased));
        unit(benchmark::RegisterBenchmark(
            (std::string("export_new_file/") + s + "/DoExport").c_str(), DoExportRun,
            std::string(s), true, Target::NewFile));
    }
    // Growth: the same skinned export at about 16k and 32k vertices.
    for (const char* s :
         {"grid_rows_16k", "grid_rows_32k", "grid_shuffled_16k", "grid_shuffled_32k",
          "grid_columns_16k", "grid_columns_32k", "strip_16k", "strip_32k"})
        unit(benchmark::RegisterBenchmark((std::string("export/") + s + "/DoExport").c_str(),
                                          DoExportRun, std::string(s), true, Target::Replacing));
    // The same without skeleton or skin.
    for (const char* s : {"grid_rows_65k", "grid_shuffled_65k"})
        unit(benchmark::RegisterBenchmark((std::string("unskinned/") + s + "/DoExport").c_str(),
                                          DoExportRun, std::string(s), false, Target::Replacing));
    for (const char* s : {"grid_rows_65k", "grid_shuffled_65k", "strip_64k"}) {
        unit(benchmark::RegisterBenchmark((std::string("build/") + s + "/plain").c_str(), BuildRun,
                                          std::string(s), false));
        unit(benchmark::RegisterBenchmark((std::string("build/") + s + "/skinned").c_str(),
                                          BuildRun, std::string(s), true));
    }
    // The steps on the grid in rows and on the strip: the same vertices, the
    // strip with half the corners.
    using StepFunction = void (*)(benchmark::State&, const std::string&);
    const std::pair<const char*, StepFunction> steps[] = {
        {"skin_weights", StepSkinWeights},
        {"bind_pose", StepBindPose},
        {"bind_pose_one_at_a_time", StepBindPoseOneAtATime},
        {"normal_lists", StepNormalLists},
        {"host_physique_calls", StepHostPhysique},
        {"find_skeletons", StepFindSkeletons},
        {"build_model", StepBuildModel},
        {"pack", StepPack},
        {"write", StepWrite},
        {"write_new_file", StepWriteNewFile},
    };
    for (const char* s : {"grid_rows_65k", "strip_64k"}) {
        for (const auto& step : steps)
            unit(benchmark::RegisterBenchmark((std::string("step/") + s + "/" + step.first).c_str(),
                                              step.second, std::string(s)));
    }
}

// Keeps every run's time (ms) and prints the comparison when all have run.
// Each figure is the fastest repetition (the machine's other work only
// slows); the export's ratio is also given as the ratio of the medians,
// which a shared machine's slow spells move less than a lucky fastest run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type == Run::RT_Aggregate)
                continue;
            ms_[r.run_name.function_name].push_back(r.GetAdjustedRealTime()); // the unit is ms
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (real time, ms; the fastest repetition)\n");
        std::printf("%-22s %10s %10s %10s %12s %12s\n", "weld of", "ours", "meshopt", "tree",
                    "ours/meshopt", "tree/ours");
        std::vector<std::string> streams;
        for (const auto& entry : ms_) {
            const std::string& name = entry.first;
            if (name.rfind("weld/", 0) == 0 && name.size() > 10 &&
                name.compare(name.size() - 5, 5, "/ours") == 0)
                streams.push_back(name.substr(5, name.size() - 10));
        }
        for (const std::string& s : streams) {
            const double ours = Fastest("weld/" + s + "/ours"),
                         mo = Fastest("weld/" + s + "/meshopt"),
                         tree = Fastest("weld/" + s + "/tree");
            std::printf("%-22s %10.2f %10s %10s %12s %12s\n", s.c_str(), ours, Num(mo).c_str(),
                        tree > 0 ? Num(tree).c_str() : "skipped", Ratio(ours, mo).c_str(),
                        Ratio(tree, ours).c_str());
        }
        std::printf("\n%-22s %10s %10s %12s %12s %12s\n", "DoExport of", "export", "meshopt",
                    "export/mesho", "(medians)", "tree est.");
        for (const auto& entry : ms_) {
            const std::string& name = entry.first;
            if (name.rfind("export/", 0) != 0)
                continue;
            const std::string s = name.substr(7, name.size() - 7 - 9);
            const double ms = Fastest(name), mo = Fastest("weld/" + s + "/meshopt");
            const double ours = Fastest("weld/" + s + "/ours"),
                         tree = Fastest("weld/" + s + "/tree");
            // With the plain walk the export would spend the tree's time instead of ours.
            const std::string estimate = tree > 0 ? Num(ms - ours + tree) : "-";
            std::printf("%-22s %10.2f %10s %12s %12s %12s\n", s.c_str(), ms, Num(mo).c_str(),
                        Ratio(ms, mo).c_str(),
                        Ratio(Median(name), Median("weld/" + s + "/meshopt")).c_str(),
                        estimate.c_str());
        }
        // The export at the largest size by what the file finds at its name,
        // each as the ratio of its median to the remap's median.
        std::printf("\n%-22s %10s %12s %12s %12s\n", "DoExport / meshopt", "meshopt", "new file",
                    "replacing", "+ release");
        for (const auto& entry : ms_) {
            const std::string& name = entry.first;
            if (name.rfind("export_new_file/", 0) != 0)
                continue;
            const std::string s = name.substr(16, name.size() - 16 - 9);
            const double mo = Median("weld/" + s + "/meshopt");
            std::printf("%-22s %10s %12s %12s %12s\n", s.c_str(), Num(mo).c_str(),
                        Ratio(Median(name), mo).c_str(),
                        Ratio(Median("export/" + s + "/DoExport"), mo).c_str(),
                        Ratio(Median("export_released/" + s + "/DoExport"), mo).c_str());
        }
        // Growth: the exponent k of time ~ corners^k from the smallest to the
        // largest size of each order (medians of the replacing export).
        std::printf("\n%-22s %12s\n", "DoExport growth", "exponent");
        const std::pair<const char*, const char*> sizes[] = {
            {"grid_rows_16k", "grid_rows_65k"},
            {"grid_shuffled_16k", "grid_shuffled_65k"},
            {"grid_columns_16k", "grid_columns_65k"},
            {"strip_16k", "strip_64k"}};
        for (const auto& pair : sizes) {
            const double small = Median(std::string("export/") + pair.first + "/DoExport"),
                         large = Median(std::string("export/") + pair.second + "/DoExport");
            if (small <= 0 || large <= 0)
                continue;
            const double n0 = static_cast<double>(GetStream(pair.first).corners.size()),
                         n1 = static_cast<double>(GetStream(pair.second).corners.size());
            std::printf("%-22s %12.2f\n", pair.second, std::log(large / small) / std::log(n1 / n0));
        }
        std::printf("\n");
        for (const auto& entry : ms_) {
            const std::string& name = entry.first;
            if (name.rfind("build/", 0) == 0 || name.rfind("step/", 0) == 0 ||
                name.rfind("unskinned/", 0) == 0)
                std::printf("%-40s %10.2f\n", name.c_str(), Fastest(name));
        }
    }

private:
    double Fastest(const std::string& name) const {
        auto it = ms_.find(name);
        return it == ms_.end() ? -1.0 : *std::min_element(it->second.begin(), it->second.end());
    }
    double Median(const std::string& name) const {
        auto it = ms_.find(name);
        if (it == ms_.end())
            return -1.0;
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n % 2 == 1 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]);
    }
    static std::string Num(double v) {
        if (v < 0)
            return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        return text;
    }
    static std::string Ratio(double a, double b) {
        if (a < 0 || b <= 0)
            return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", a / b);
        return text;
    }
    std::map<std::string, std::vector<double>> ms_;
};

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A warm heap, as in a host session after its first export: memory an
    // export frees stays with the process for the next one. glibc otherwise
    // decides by heuristics (its trim threshold follows the largest block
    // freed so far) whether to give it back, so that one mesh's exports
    // would touch fresh pages every time and another's never, depending on
    // what ran before. VGFEXP_BENCH_COLD_HEAP=1 keeps glibc's own policy;
    // the page_faults counter shows the fresh pages each export touches.
    if (std::getenv("VGFEXP_BENCH_COLD_HEAP") == nullptr) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
#endif
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
