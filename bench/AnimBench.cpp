// The animation export per bone-frame (one key: one bone sampled at one
// time), for chains of bones 5, 50 and 250 deep, beside a memcpy of the same
// bytes as the floor.
//
//   anim/depth:D        the whole VAKExp::DoExport of a chain D deep over
//                       kFrames frames, file written into a folder of its
//                       own (as an export folder is, not the crowded
//                       system temporary folder); ns_per_bone_frame
//   anim_memcpy/depth:D a memcpy of the keys' bytes (28 a bone-frame)
//   anim_growth         one export at each depth in turn: the exponent of the
//                       time per bone-frame against the depth (0: the cost of
//                       a bone does not grow with the depth; 1: linear)
//   anim_folder/files:N the export of the 5 deep chain into a folder that
//                       holds N other files (0 or 4000): what each write's
//                       search of its folder for the temporaries a killed
//                       writer left costs in a crowded folder;
//                       ns_per_bone_frame
//   anim_decomp/reference:0 the host's decomp_affine alone, on the matrices a
//                       bone of the 50 deep chain hands it (world transform,
//                       scale removed); ns_per_call
//   anim_decomp/reference:1 the same with the decomposition it replaced
//                       (testkit/ReferenceDecomp.h)
//
// Run: build/bench/bench/vgfexp_bench --benchmark_filter='anim'
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "testkit/ReferenceDecomp.h"
#include "vgfexp/VAKExp.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kDepths[] = {5, 50, 250};

// A Biped chain `depth` bones deep; every bone turns and moves between three
// keys, so that each sample interpolates and no two frames are the same.
std::unique_ptr<scene::Scene> MakeChain(int depth) {
    auto s = std::make_unique<scene::Scene>();
    scene::Node* parent = nullptr;
    for (int i = 0; i < depth; ++i) {
        scene::Node& bone = s->CreateBone("Bip01 Bone" + std::to_string(i), parent, i == 0);
        const float turn = 0.01f * static_cast<float>(i + 1);
        bone.AddKey(0, scene::TRS(Point3(10.0f, 0.0f, 0.0f),
                                  scene::AxisAngle(Point3(0.0f, 0.0f, 1.0f), turn)));
        bone.AddKey(kFrames * 16, scene::TRS(Point3(10.0f, 1.0f, 0.5f),
                                             scene::AxisAngle(Point3(0.0f, 1.0f, 0.0f), turn)));
        bone.AddKey(kFrames * 33, scene::TRS(Point3(9.0f, 0.0f, 2.0f),
                                             scene::AxisAngle(Point3(1.0f, 0.0f, 0.0f), -turn)));
        parent = &bone;
    }
    s->SetAnimRange(0, (kFrames - 1) * 33);
    return s;
}

// A folder of the benchmark's own, removed at the end.
struct OwnFolder {
    std::filesystem::path path;
    OwnFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vgfexp-anim-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
        else
            path = std::filesystem::temp_directory_path();
    }
    ~OwnFolder() {
        std::error_code ec;
        if (path != std::filesystem::temp_directory_path())
            std::filesystem::remove_all(path, ec);
    }
};

std::string OutputPath() {
    static OwnFolder folder;
    return (folder.path / "vgfexp_anim_bench.vak").string();
}

// One export; false when it did not complete.
bool ExportOnce(scene::Scene& s, const std::string& path) {
    standin::ResetLog(); // the message log would grow by one entry an export
    VAKExp exporter;
    return exporter.DoExport(path.c_str(), nullptr, &s, FALSE, 0) == 1;
}

void SetPerBoneFrame(benchmark::State& state, int depth) {
    state.counters["ns_per_bone_frame"] = benchmark::Counter(
        static_cast<double>(depth) * kFrames * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * depth * kFrames * 28);
}

void AnimExport(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::unique_ptr<scene::Scene> s = MakeChain(depth);
    const std::string path = OutputPath();
    for (auto _ : state) {
        if (!ExportOnce(*s, path)) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    std::filesystem::remove(path);
    SetPerBoneFrame(state, depth);
}

void AnimFolder(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const std::unique_ptr<scene::Scene> s = MakeChain(5);
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vgfexp_anim_bench_folder";
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directory(folder, ec);
    for (int i = 0; i < files; ++i)
        std::ofstream(folder / ("clip" + std::to_string(i) + ".vak")).put('x');
    const std::string path = (folder / "out.vak").string();
    for (auto _ : state) {
        if (!ExportOnce(*s, path)) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    std::filesystem::remove_all(folder, ec);
    SetPerBoneFrame(state, 5);
}

void AnimMemcpy(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(depth) * kFrames * 28;
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetPerBoneFrame(state, depth);
}

// The least-squares slope of log(ns per bone-frame) against log(depth).
void AnimGrowth(benchmark::State& state) {
    std::vector<std::unique_ptr<scene::Scene>> scenes;
    for (int depth : kDepths)
        scenes.push_back(MakeChain(depth));
    const std::string path = OutputPath();
    double seconds[std::size(kDepths)] = {};
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(kDepths); ++i) {
            const auto begin = std::chrono::steady_clock::now();
            if (!ExportOnce(*scenes[i], path)) {
                state.SkipWithError("the export failed");
                return;
            }
            seconds[i] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
    }
    std::filesystem::remove(path);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(std::size(kDepths));
    for (size_t i = 0; i < std::size(kDepths); ++i) {
        const double perBoneFrame =
            seconds[i] / (static_cast<double>(state.iterations()) * kDepths[i] * kFrames);
        const double x = std::log(static_cast<double>(kDepths[i])), y = std::log(perBoneFrame);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        state.counters["ns_depth" + std::to_string(kDepths[i])] = perBoneFrame * 1e9;
    }
    state.counters["exponent"] = (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// decomp_affine (0) or the reference (1) over every matrix the sampling of
// the 50 deep chain decomposes.
void AnimDecomp(benchmark::State& state) {
    const std::unique_ptr<scene::Scene> s = MakeChain(50);
    std::vector<Matrix3> matrices;
    for (int f = 0; f < kFrames; ++f)
        for (int i = 0; i < 50; ++i) {
            Matrix3 tm = s->FindNode("Bip01 Bone" + std::to_string(i))->GetNodeTM(f * 33);
            tm.NoScale();
            matrices.push_back(tm);
        }
    const bool reference = state.range(0) == 1;
    for (auto _ : state) {
        for (const Matrix3& m : matrices) {
            AffineParts parts;
            if (reference)
                testkit::ReferenceDecompAffine(m, &parts);
            else
                decomp_affine(m, &parts);
            benchmark::DoNotOptimize(parts);
        }
    }
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(matrices.size()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(AnimExport)
    ->Name("anim")
    ->ArgName("depth")
    ->Arg(5)
    ->Arg(50)
    ->Arg(250)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AnimFolder)
    ->Name("anim_folder")
    ->ArgName("files")
    ->Arg(0)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AnimMemcpy)
    ->Name("anim_memcpy")
    ->ArgName("depth")
    ->Arg(5)
    ->Arg(50)
    ->Arg(250)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(AnimGrowth)->Name("anim_growth")->Unit(benchmark::kMillisecond);
BENCHMARK(AnimDecomp)
    ->Name("anim_decomp")
    ->ArgName("reference")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
