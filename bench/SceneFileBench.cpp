// Scene files: reading (ParseSceneText, the text already in memory) and
// writing (FormatSceneText) of generated scenes of about 2, 20 and 200 MB,
// with throughput, the peak memory of a read as a multiple of the file's
// size, and the growth of time with size.
//
// The scenes are what the importer writes for a skinned character: a chain
// of bones with a key per frame, and meshes with smoothing groups, texture
// coordinates and Physique weights, their numbers as doubles made from
// floats (most of them 17 significant digits in the text).
//
// scenefile/load/N: LoadSceneFile of the scene written to a file, each time
// on a new thread, as the first read of a program (the thread's parser is
// new): its time and its peak memory as a multiple of the file's size.
//
// Beside the read, scenefile/walk/N: simdjson's On-Demand parser alone over
// the same text, touching every value (each number read as a double, each
// key and string taken): the floor the reader is measured against.
//
// The 200 MB scene takes a few seconds to make and about 1 GB of memory;
// it runs only with VGFEXP_BENCH_LARGE=1:
//
//   VGFEXP_BENCH_LARGE=1 build/bench/bench/vgfexp_bench --benchmark_filter=scenefile
#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "scenefile/SceneFile.h"

namespace {

using scenefile::SceneDesc;

// One mesh of the generated scenes: about 1.1 MB of text.
constexpr int kMeshVertices = 6000;
constexpr int kBones = 30;
constexpr int kFrames = 60;

double FloatValue(std::mt19937& rng, double low, double high) {
    std::uniform_real_distribution<double> d(low, high);
    return static_cast<double>(static_cast<float>(d(rng)));
}

scenefile::NodeDesc Bone(int i, std::mt19937& rng) {
    scenefile::NodeDesc n;
    n.id = "bone" + std::to_string(i);
    n.name = "Bip01 Bone " + std::to_string(i);
    if (i > 0)
        n.parent = scenefile::NodeRef{"bone" + std::to_string(i - 1), -1};
    n.controller = scenefile::ControllerDesc{i == 0 ? scenefile::ControllerDesc::Kind::BipedBody
                                                    : scenefile::ControllerDesc::Kind::BipedSlave,
                                             {}};
    for (int f = 0; f <= kFrames; ++f) {
        scenefile::KeyDesc k;
        k.time = f * 160;
        k.trs.position = scenefile::Vec3{FloatValue(rng, -5, 5), FloatValue(rng, -5, 5), 10.0};
        const double a = FloatValue(rng, -1, 1);
        k.trs.rotation = scenefile::RotationDesc::Quat(0.0, std::sin(a), 0.0, std::cos(a));
        k.trs.scale = scenefile::Vec3{1.0, 1.0, 1.0};
        n.keys.push_back(k);
    }
    return n;
}

scenefile::NodeDesc MeshNode(int m, std::mt19937& rng) {
    scenefile::NodeDesc n;
    n.name = "Mesh " + std::to_string(m);
    n.object.kind = scenefile::ObjectDesc::Kind::Mesh;
    scenefile::MeshDesc& mesh = n.object.mesh;
    std::uniform_int_distribution<std::uint32_t> vertex(0, kMeshVertices - 1);
    std::uniform_int_distribution<int> bone(0, kBones - 1);
    for (int v = 0; v < kMeshVertices; ++v) {
        mesh.vertices.push_back(
            {FloatValue(rng, -50, 50), FloatValue(rng, -50, 50), FloatValue(rng, 0, 180)});
        mesh.texVertices.push_back({FloatValue(rng, 0, 1), FloatValue(rng, 0, 1), 0.0});
    }
    for (int f = 0; f < 2 * kMeshVertices; ++f) {
        mesh.faces.push_back({vertex(rng), vertex(rng), vertex(rng)});
        mesh.texFaces.push_back(mesh.faces.back());
        mesh.smoothing.push_back(1u << (f % 4));
    }
    scenefile::ModifierDesc phy;
    phy.kind = scenefile::ModifierDesc::Kind::Physique;
    for (int v = 0; v < kMeshVertices; ++v) {
        scenefile::PhysiqueVertexDesc pv;
        pv.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
        const double w = FloatValue(rng, 0, 1);
        pv.blended.emplace_back(scenefile::NodeRef{"bone" + std::to_string(bone(rng)), -1}, w);
        pv.blended.emplace_back(scenefile::NodeRef{"bone" + std::to_string(bone(rng)), -1},
                                1.0 - w);
        phy.vertices.push_back(pv);
    }
    n.object.modifiers = std::vector<scenefile::ModifierDesc>{phy};
    return n;
}

// A scene whose text is about `megabytes` MB.
SceneDesc MakeScene(double megabytes) {
    std::mt19937 rng(12345);
    SceneDesc desc;
    desc.rangeEnd = kFrames * 160;
    for (int b = 0; b < kBones; ++b)
        desc.nodes.push_back(Bone(b, rng));
    const std::size_t skeleton = scenefile::FormatSceneText(desc).size();
    desc.nodes.push_back(MeshNode(0, rng));
    const double perMesh = static_cast<double>(scenefile::FormatSceneText(desc).size() - skeleton);
    const int meshes = std::max(
        1,
        static_cast<int>(std::lround((megabytes * 1e6 - static_cast<double>(skeleton)) / perMesh)));
    for (int m = 1; m < meshes; ++m)
        desc.nodes.push_back(MeshNode(m, rng));
    return desc;
}

struct Scene {
    SceneDesc desc;
    std::string text;
};

const Scene& SceneOf(double megabytes) {
    static std::map<double, Scene> made;
    auto it = made.find(megabytes);
    if (it == made.end()) {
        Scene s;
        s.desc = MakeScene(megabytes);
        s.text = scenefile::FormatSceneText(s.desc);
        it = made.emplace(megabytes, std::move(s)).first;
    }
    return it->second;
}

// Resident memory from /proc/self/status, in bytes: "VmRSS" now, "VmHWM"
// the peak since the last ResetPeak.
double StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atof(line.c_str() + key.size()) * 1024.0;
    }
    return -1.0;
}

// Lets VmHWM start again from the present RSS (Linux 4.0 and later), after
// handing the heap's free memory back, so that RSS is what is in use.
bool ResetPeak() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

void Read(benchmark::State& state, double megabytes) {
    const Scene& scene = SceneOf(megabytes);
    // The text in memory; ParseSceneText copies it into zeroed padding of
    // the parser's kind (LoadSceneFile reads a file straight into such a
    // buffer), as the bytes past a string's end are not its own to read.
    std::string text;
    text.reserve(scene.text.size() + 64);
    text = scene.text;
    double peak = -1.0;
    for (auto _ : state) {
        // The heap is emptied before every read, so that each read, as the
        // one read of a program, touches fresh memory.
        state.PauseTiming();
        const bool reset = ResetPeak();
        const double before = StatusBytes("VmRSS");
        state.ResumeTiming();
        {
            SceneDesc desc = scenefile::ParseSceneText(text, "bench.json");
            benchmark::DoNotOptimize(desc.nodes.data());
            state.PauseTiming();
            if (reset)
                peak = std::max(peak, StatusBytes("VmHWM") - before);
        }
        state.ResumeTiming();
    }
    const double size = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["file_MB"] = size / 1e6;
    // What reading adds to the text, and the text itself: the memory a read
    // of a file needs, as a multiple of its size.
    if (peak >= 0.0)
        state.counters["peak_x_file"] = (peak + size) / size;
}

void Load(benchmark::State& state, double megabytes) {
    const Scene& scene = SceneOf(megabytes);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("vgfexp-bench-scene-" + std::to_string(static_cast<int>(megabytes)) + "MB.json");
    {
        std::ofstream out(path, std::ios::binary);
        out << scene.text;
        if (!out) {
            state.SkipWithError("cannot write the scene file");
            return;
        }
    }
    const std::string file = path.string();
    double peak = -1.0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool reset = ResetPeak();
        const double before = StatusBytes("VmRSS");
        state.ResumeTiming();
        SceneDesc desc;
        std::thread([&] { desc = scenefile::LoadSceneFile(file); }).join();
        benchmark::DoNotOptimize(desc.nodes.data());
        state.PauseTiming();
        if (reset)
            peak = std::max(peak, StatusBytes("VmHWM") - before);
        desc = SceneDesc();
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const double size = static_cast<double>(scene.text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.text.size()));
    state.counters["file_MB"] = size / 1e6;
    if (peak >= 0.0)
        state.counters["peak_x_file"] = peak / size;
}

// Every value below `v`: numbers summed, strings' and keys' lengths counted.
simdjson::error_code Walk(simdjson::ondemand::value v, double& sum, std::size_t& chars) {
    namespace od = simdjson::ondemand;
    od::json_type type;
    if (auto e = v.type().get(type))
        return e;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (auto e = v.get_object().get(object))
            return e;
        for (auto field : object) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return e;
            chars += key.size();
            if (auto e = Walk(field.value(), sum, chars))
                return e;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::array: {
        od::array array;
        if (auto e = v.get_array().get(array))
            return e;
        for (auto item : array) {
            od::value entry;
            if (auto e = std::move(item).get(entry))
                return e;
            if (auto e = Walk(entry, sum, chars))
                return e;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::number: {
        double d = 0.0;
        if (auto e = v.get_double().get(d))
            return e;
        sum += d;
        return simdjson::SUCCESS;
    }
    case od::json_type::string: {
        std::string_view text;
        if (auto e = v.get_string().get(text))
            return e;
        chars += text.size();
        return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
        bool b = false;
        if (auto e = v.get_bool().get(b))
            return e;
        chars += b ? 1 : 0;
        return simdjson::SUCCESS;
    }
    case od::json_type::null:
        return v.is_null() ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
    return simdjson::INCORRECT_TYPE;
}

void WalkText(benchmark::State& state, double megabytes) {
    const Scene& scene = SceneOf(megabytes);
    const simdjson::padded_string text(scene.text);
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        simdjson::ondemand::document doc;
        double sum = 0.0;
        std::size_t chars = 0;
        simdjson::ondemand::value root;
        if (parser.iterate(text).get(doc) || doc.get_value().get(root) || Walk(root, sum, chars)) {
            state.SkipWithError("the walk failed");
            break;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.text.size()));
    state.counters["file_MB"] = static_cast<double>(scene.text.size()) / 1e6;
}

void Write(benchmark::State& state, double megabytes) {
    const Scene& scene = SceneOf(megabytes);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = scenefile::FormatSceneText(scene.desc);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

// Time against size on three sizes: the exponent k of time ~ size^k by a
// least-squares fit of the logarithms (1 is linear).
double Exponent(const std::vector<double>& sizes, const std::vector<double>& times) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        mx += std::log(sizes[i]);
        my += std::log(times[i]);
    }
    mx /= static_cast<double>(sizes.size());
    my /= static_cast<double>(sizes.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sxy += (std::log(sizes[i]) - mx) * (std::log(times[i]) - my);
        sxx += (std::log(sizes[i]) - mx) * (std::log(sizes[i]) - mx);
    }
    return sxy / sxx;
}

template <class F> double BestSeconds(int runs, F&& f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void Growth(benchmark::State& state, std::vector<double> megabytes) {
    std::vector<double> sizes, reads, writes;
    for (auto _ : state) {
        sizes.clear();
        reads.clear();
        writes.clear();
        for (double mb : megabytes) {
            const Scene& scene = SceneOf(mb);
            std::string text;
            text.reserve(scene.text.size() + 64);
            text = scene.text;
            const int runs = mb > 50 ? 1 : 3;
            sizes.push_back(static_cast<double>(text.size()));
            reads.push_back(BestSeconds(runs, [&] {
                SceneDesc desc = scenefile::ParseSceneText(text, "bench.json");
                benchmark::DoNotOptimize(desc.nodes.data());
            }));
            writes.push_back(BestSeconds(runs, [&] {
                const std::string out = scenefile::FormatSceneText(scene.desc);
                benchmark::DoNotOptimize(out.data());
            }));
        }
    }
    state.counters["read_exponent"] = Exponent(sizes, reads);
    state.counters["write_exponent"] = Exponent(sizes, writes);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        char mb[16];
        std::snprintf(mb, sizeof mb, "%g", megabytes[i]);
        state.counters[std::string("read_MBps_") + mb] = sizes[i] / reads[i] / 1e6;
        state.counters[std::string("write_MBps_") + mb] = sizes[i] / writes[i] / 1e6;
    }
}

bool Large() {
    const char* large = std::getenv("VGFEXP_BENCH_LARGE");
    return large != nullptr && *large != '\0' && *large != '0';
}

const bool kRegistered = [] {
    std::vector<double> sizes = {2, 20};
    if (Large())
        sizes.push_back(200);
    for (double mb : sizes) {
        const std::string name = std::to_string(static_cast<int>(mb)) + "MB";
        for (auto* b :
             {benchmark::RegisterBenchmark(("scenefile/read/" + name).c_str(), Read, mb),
              // The load runs on a thread of its own: its time is the real one.
              benchmark::RegisterBenchmark(("scenefile/load/" + name).c_str(), Load, mb)
                  ->UseRealTime(),
              benchmark::RegisterBenchmark(("scenefile/walk/" + name).c_str(), WalkText, mb),
              benchmark::RegisterBenchmark(("scenefile/write/" + name).c_str(), Write, mb)}) {
            b->Unit(benchmark::kMillisecond);
            if (mb > 50)
                b->Iterations(2);
            else
                b->MinTime(0.5);
        }
    }
    // Without the large scene the three sizes are 0.2, 2 and 20 MB.
    std::vector<double> growth =
        Large() ? std::vector<double>{2, 20, 200} : std::vector<double>{0.2, 2, 20};
    benchmark::RegisterBenchmark("scenefile/growth", Growth, growth)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

} // namespace
