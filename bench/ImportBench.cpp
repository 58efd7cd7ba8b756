// The import against Assimp's own read of the same file, on every shared
// asset and on generated skinned glTF files of three sizes:
//   - in process: Assimp's ReadFile with the importer's steps
//     (AssimpRead), the isolated read that carries the scene back from a
//     child process (ReadSource), and the whole description (DescribeFile);
//   - the description's last check, that a scene file can hold it: on the
//     description itself (Writable/Check, scenefile::CheckWritable) against
//     writing it as scene-file text and reading that back (Writable/RoundTrip),
//     which the check stands for;
//   - whole process against whole process: `vgfexp model` and `vgfexp anim`
//     against `assimp info` (Debian's assimp-utils), wall and CPU time (of
//     the process and its children) and peak memory;
//   - every clip of a file described as `anim --clip all` describes them, one
//     read per clip against one read in all (AllClips/PerClip, OneRead), the
//     same for what `convert` reads of one input (ConvertReads/Before, Once),
//     and the whole `vgfexp anim --clip all` process;
//   - the measure of the written files' skinning on mannequiny's model and
//     ten clips, as the program makes it and from scratch for each file
//     (MeasureMotion/Shared, EachAlone).
// The summary prints the ratios: what the importer adds to Assimp's read
// (DescribeFile - AssimpRead) over that read, the whole-process ratios, the
// peak memory ratios, and the growth exponent of time against size over the
// generated files.
//
//   build/bench/vgfexp_import_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Fidelity.h"
#include "import/Import.h"
#include "import/Source.h"

namespace {

namespace fs = std::filesystem;

// Generated sizes (vertices) for the growth exponent; the largest is the
// "about 60,000 vertices" skinned file.
constexpr int kGeneratedSizes[] = {15000, 30000, 60000};

// One file to measure. The name goes into the benchmark names in RegisterAll and is looked up
// again in Finalize, so it has to be the same string in both places and differ between assets.
struct Asset {
    std::string name;
    std::string path;
    // Also the switch for the growth fit: files with 0 are left out there, since log(0) has no
    // finite value.
    double size = 0; // vertices for generated files, 0 for shared ones
};

template <typename T> void Append(std::string& bin, const T& v) {
    bin.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A skinned grid of about `vertices` vertices: positions, normals, UVs, four
// joints per vertex from a chain of 20, and a 2-second clip of 30 keys on
// every joint.
std::string WriteSkinnedGltf(const fs::path& dir, int vertices) {
    // Rounded up, so the grid has at least the vertices asked for: for 15000 the root is 122.47,
    // side is 123 and n is 15129.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(vertices))));
    const int n = side * side, joints = 20, keys = 30;
    std::string bin;
    auto offset = [&] { return bin.size(); };
    // Each block's start is taken just before its first byte is appended. The buffer views below
    // get their lengths as the difference of neighbouring starts, so a block added or moved here
    // has to be added or moved there too.
    const std::size_t pos = offset();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Append(bin, static_cast<float>(x) / side);
            Append(bin, static_cast<float>(y) / side * 2.0f);
            // The ripple stays within 0.05 either way, which is the z range declared as min and
            // max of the position accessor; x stays below 1 and y below 2 for the same reason.
            Append(bin, 0.05f * std::sin(static_cast<float>(x) * 0.3f));
        }
    const std::size_t nor = offset();
    for (int i = 0; i < n; ++i) {
        Append(bin, 0.0f);
        Append(bin, 0.0f);
        Append(bin, 1.0f);
    }
    const std::size_t uv = offset();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Append(bin, static_cast<float>(x) / side);
            Append(bin, static_cast<float>(y) / side);
        }
    const std::size_t jnt = offset();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The first of four neighbouring joints, rising with the row. With 20 joints and side
            // 123, row 0 gives 0 and row 122 gives 122 * 17 / 123 = 16, so the highest joint used
            // is 16 + 3 = 19, the last of the chain.
            const int j = std::min(joints - 4, y * (joints - 3) / side);
            // The cast keeps each index at one byte, as accessor 3 declares it. Four of them make
            // 4 bytes a vertex, so the float blocks that follow stay aligned to 4.
            for (int k = 0; k < 4; ++k)
                Append(bin, static_cast<std::uint8_t>(j + k));
        }
    const std::size_t wgt = offset();
    for (int i = 0; i < n; ++i) {
        // The four weights add up to 1, as glTF asks of skin weights, and are the same for each
        // vertex.
        Append(bin, 0.4f);
        Append(bin, 0.3f);
        Append(bin, 0.2f);
        Append(bin, 0.1f);
    }
    const std::size_t idx = offset();
    int triangles = 0;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // The corners of one grid cell: a and b on this row, c and d on the next. The cell is
            // split along a-d into a, b, d and a, d, c, both wound the same way. The loops stop
            // one short of the last row and column, so 123 a side gives 122 * 122 * 2 = 29768
            // triangles.
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            for (std::uint32_t v : {a, b, d, a, d, c})
                Append(bin, v);
            triangles += 2;
        }
    const std::size_t ibm = offset();
    for (int j = 0; j < joints; ++j) {
        // Column by column, so the translation is in elements 12 to 14. Joint j rests at y = 0.1 *
        // j, the sum of the 0.1 steps of the nodes above it and its own, and the inverse bind
        // matrix takes that away: -0.5 for joint 5. A change to the node translation below has to
        // be made here too.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.1f * j, 0, 1};
        for (float f : m)
            Append(bin, f);
    }
    const std::size_t tim = offset();
    // Evenly spaced from 0 to exactly 2 seconds (k = 29 gives 2 * 29 / 29), matching the min and
    // max of accessor 7.
    for (int k = 0; k < keys; ++k)
        Append(bin, 2.0f * k / (keys - 1));
    const std::size_t rot = offset();
    for (int k = 0; k < keys; ++k) {
        // A swing about the x axis of at most 0.2 radians, stored as a quaternion in glTF's order
        // x, y, z, w; hence the half angles and the cosine last.
        const float a = 0.2f * std::sin(k * 0.4f);
        Append(bin, std::sin(a / 2));
        Append(bin, 0.0f);
        Append(bin, 0.0f);
        Append(bin, std::cos(a / 2));
    }
    const std::string stem = "skinned_" + std::to_string(vertices);
    // The temporary stream is flushed and closed at the end of this statement, so the buffer is
    // complete on disk before the .gltf that names it is written.
    std::ofstream(dir / (stem + ".bin"), std::ios::binary) << bin;

    std::string nodes = R"({"name":"mesh","mesh":0,"skin":0})";
    std::string jointList, channels, samplers;
    // Node 0 is the mesh, so joint j is node j + 1 and its child is node j + 2; the last joint has
    // no child. The skin's joint list and the channel targets use the same shift by one.
    for (int j = 0; j < joints; ++j) {
        nodes += ",{\"name\":\"j" + std::to_string(j) + "\"" +
                 (j > 0 ? ",\"translation\":[0,0.1,0]" : "") +
                 (j + 1 < joints ? ",\"children\":[" + std::to_string(j + 2) + "]" : "") + "}";
        jointList += (j ? "," : "") + std::to_string(j + 1);
        channels += std::string(j ? "," : "") + "{\"sampler\":" + std::to_string(j) +
                    ",\"target\":{\"node\":" + std::to_string(j + 1) + ",\"path\":\"rotation\"}}";
        // Every joint has its own sampler, but all of them read the same times (accessor 7) and
        // rotations (accessor 8), so the buffer holds the clip once.
        samplers += std::string(j ? "," : "") + "{\"input\":7,\"output\":8}";
    }
    auto view = [&](std::size_t at, std::size_t length) {
        return "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
               ",\"byteLength\":" + std::to_string(length) + "}";
    };
    // The callers number accessors and buffer views alike, accessor i reading view i. The extra
    // text carries min and max, which glTF requires for positions and for animation times.
    auto accessor = [&](int v, int type, int count, const char* shape, const char* extra = "") {
        return "{\"bufferView\":" + std::to_string(v) +
               ",\"componentType\":" + std::to_string(type) +
               ",\"count\":" + std::to_string(count) + ",\"type\":\"" + shape + "\"" + extra + "}";
    };
    // Component types are 5126 for float, 5121 for unsigned byte and 5125 for unsigned int. The
    // scene lists nodes 0 and 1 as roots, the mesh and the first joint. The views stand in the
    // order in which the blocks were appended, and the last one ends at the end of the buffer. The
    // buffer's uri is a bare file name, so both files have to lie in the same directory.
    const std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[" +
        nodes + "],\"skins\":[{\"joints\":[" + jointList +
        "],\"inverseBindMatrices\":6}],\"meshes\":[{\"primitives\":[{\"attributes\":{"
        "\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2,\"JOINTS_0\":3,\"WEIGHTS_0\":4},"
        "\"indices\":5}]}],\"animations\":[{\"name\":\"wave\",\"channels\":[" +
        channels + "],\"samplers\":[" + samplers + "]}],\"accessors\":[" +
        accessor(0, 5126, n, "VEC3", ",\"min\":[0,0,-0.05],\"max\":[1,2,0.05]") + "," +
        accessor(1, 5126, n, "VEC3") + "," + accessor(2, 5126, n, "VEC2") + "," +
        accessor(3, 5121, n, "VEC4") + "," + accessor(4, 5126, n, "VEC4") + "," +
        accessor(5, 5125, triangles * 3, "SCALAR") + "," + accessor(6, 5126, joints, "MAT4") + "," +
        accessor(7, 5126, keys, "SCALAR", ",\"min\":[0],\"max\":[2]") + "," +
        accessor(8, 5126, keys, "VEC4") + "],\"bufferViews\":[" + view(pos, nor - pos) + "," +
        view(nor, uv - nor) + "," + view(uv, jnt - uv) + "," + view(jnt, wgt - jnt) + "," +
        view(wgt, idx - wgt) + "," + view(idx, ibm - idx) + "," + view(ibm, tim - ibm) + "," +
        view(tim, rot - tim) + "," + view(rot, bin.size() - rot) + "],\"buffers\":[{\"uri\":\"" +
        stem + ".bin\",\"byteLength\":" + std::to_string(bin.size()) + "}]}";
    const fs::path path = dir / (stem + ".gltf");
    std::ofstream(path, std::ios::binary) << json;
    return path.string();
}

std::vector<Asset> Assets() {
    std::vector<Asset> assets;
    std::error_code ec;
    // With the error code a missing directory gives false instead of an exception, and the
    // benchmark then runs on the generated files alone.
    if (fs::is_directory(VGFEXP_TESTDATA_DIR, ec)) {
        for (const auto& e : fs::recursive_directory_iterator(VGFEXP_TESTDATA_DIR))
            if (vgfimport::IsImportable(e.path().string()))
                assets.push_back(
                    {fs::relative(e.path(), VGFEXP_TESTDATA_DIR).string(), e.path().string(), 0});
        // Directory iteration has no set order; sorting keeps the benchmarks and the summary rows
        // in the same order from run to run.
        std::sort(assets.begin(), assets.end(),
                  [](const Asset& a, const Asset& b) { return a.name < b.name; });
    }
    const fs::path dir = fs::temp_directory_path() / "vgfexp_import_bench";
    fs::create_directories(dir);
    // The files are written again at every start, even when a filter leaves them out. The size
    // kept is the one asked for, not the slightly larger grid: 15000 for 15129 vertices.
    for (int n : kGeneratedSizes)
        assets.push_back({"generated/skinned_" + std::to_string(n) + ".gltf",
                          WriteSkinnedGltf(dir, n), static_cast<double>(n)});
    return assets;
}

// What the helper prints about one command. A status of -1 means that no complete line came back
// or that the command did not exit normally; 0 is the only value Process accepts.
struct ProcessRun {
    double wallMs = 0, cpuMs = 0, peakMb = 0;
    int status = -1;
};

// Through vgfexp_peak_run, so that the peak memory is the command's own.
ProcessRun RunProcess(const std::vector<std::string>& args) {
    // The helper comes first and the measured command with its arguments after it. The pointers
    // borrow from args, which outlives the exec, and execv needs the null at the end.
    std::vector<char*> argv{const_cast<char*>(VGFEXP_PEAK_RUN)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    ProcessRun run;
    if (pipe(fds) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The helper's standard output becomes the pipe. It sends the measured command's own
        // output to /dev/null, so only the line of figures arrives here.
        dup2(fds[1], 1);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without running the benchmark's exit
        // handlers or flushing its stdio buffers a second time.
        _exit(127);
    }
    // The parent's copy of the write end has to be closed before reading, or read would never
    // report the end of the data.
    close(fds[1]);
    char line[256] = {};
    std::size_t got = 0;
    // A pipe may deliver the line in pieces, so this reads until the end or until 255 bytes are
    // in; the last byte stays 0 and ends the string for sscanf.
    for (ssize_t n;
         got + 1 < sizeof line && (n = read(fds[0], line + got, sizeof line - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    close(fds[0]);
    int status = 0;
    // Collects the helper so that no zombie is left after each iteration. The status that counts
    // is the command's, taken from the printed line.
    waitpid(pid, &status, 0);
    long peakKb = 0;
    if (std::sscanf(line, "%lf %lf %ld %d", &run.wallMs, &run.cpuMs, &peakKb, &run.status) != 4)
        run.status = -1;
    // ru_maxrss is in kB on Linux: 51200 becomes 50.
    run.peakMb = peakKb / 1024.0;
    return run;
}

void AssimpRead(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        // A new importer for each iteration, so setting it up and tearing it down is part of the
        // time.
        Assimp::Importer importer;
        const aiScene* scene = vgfimport::ReadWithAssimp(importer, path);
        benchmark::DoNotOptimize(scene);
        if (scene == nullptr)
            state.SkipWithError("Assimp cannot read the file");
    }
}

// The result is destroyed inside the loop body, so releasing the scene is timed as well, as in
// AssimpRead and Describe.
void ReadSource(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const vgfimport::SourceScene source = vgfimport::ReadSource(path, {});
        if (!source.scene)
            state.SkipWithError(source.error.c_str());
        benchmark::DoNotOptimize(source.scene.get());
    }
}

void Describe(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const vgfimport::ImportResult r = vgfimport::DescribeFile(path);
        if (!r.ok())
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.desc.nodes.data());
    }
}

// Whether a scene file can hold the file's description: the check, or the
// round trip through the text it stands for.
void Writable(benchmark::State& state, const std::string& path, bool roundTrip) {
    vgfimport::ImportResult r = vgfimport::DescribeFile(path);
    if (!r.ok()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (roundTrip) {
            const scenefile::SceneDesc back =
                scenefile::ParseSceneText(scenefile::FormatSceneText(r.desc), path);
            benchmark::DoNotOptimize(back.nodes.data());
        } else {
            scenefile::CheckWritable(r.desc, path);
            benchmark::ClobberMemory();
        }
    }
}

// Every clip of a file described, as `anim --clip all` describes them: as
// the program did (a read to list the clips, then a whole import, read
// included, per clip), and from one read (ReadSourceFile, then each clip's
// description from it).
void AllClipsPerClip(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::string error;
        const auto clips = vgfimport::ListClips(path, &error);
        for (std::size_t i = 0; i < clips.size(); ++i) {
            vgfimport::ImportOptions options;
            options.clip = std::to_string(i);
            const vgfimport::ImportResult r = vgfimport::DescribeFile(path, options);
            benchmark::DoNotOptimize(r.desc.nodes.data());
        }
        state.counters["reads"] = static_cast<double>(clips.size() + 1);
    }
}

void AllClipsOneRead(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const vgfimport::SourceFile file = vgfimport::ReadSourceFile(path);
        std::string error;
        const auto clips = vgfimport::ListClips(file, &error);
        for (std::size_t i = 0; i < clips.size(); ++i) {
            vgfimport::ImportOptions options;
            options.clip = std::to_string(i);
            const vgfimport::ImportResult r = vgfimport::DescribeFile(file, options);
            benchmark::DoNotOptimize(r.desc.nodes.data());
        }
        state.counters["reads"] = 1;
    }
}

// What `convert` reads of one input: as it did (the model's import, a list
// of the clips in the conversion and another in the animation's export, an
// import per clip: N + 3 reads) and from one read.
void ConvertReadsBefore(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const vgfimport::ImportResult model = vgfimport::DescribeFile(path);
        benchmark::DoNotOptimize(model.desc.nodes.data());
        std::string error;
        vgfimport::ListClips(path, &error);
        const auto clips = vgfimport::ListClips(path, &error);
        for (std::size_t i = 0; i < clips.size(); ++i) {
            vgfimport::ImportOptions options;
            options.clip = std::to_string(i);
            const vgfimport::ImportResult r = vgfimport::DescribeFile(path, options);
            benchmark::DoNotOptimize(r.desc.nodes.data());
        }
        state.counters["reads"] = static_cast<double>(clips.size() + 3);
    }
}

void ConvertReadsOnce(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const vgfimport::SourceFile file = vgfimport::ReadSourceFile(path);
        const vgfimport::ImportResult model = vgfimport::DescribeFile(file);
        benchmark::DoNotOptimize(model.desc.nodes.data());
        std::string error;
        const auto clips = vgfimport::ListClips(file, &error);
        for (std::size_t i = 0; i < clips.size(); ++i) {
            vgfimport::ImportOptions options;
            options.clip = std::to_string(i);
            const vgfimport::ImportResult r = vgfimport::DescribeFile(file, options);
            benchmark::DoNotOptimize(r.desc.nodes.data());
        }
        state.counters["reads"] = 1;
    }
}

// The measure of the written files' skinning (tools/cli/Fidelity.h) on a
// file with clips, as convert measures them: the model against its rest
// pose, then every clip against that model. The files are written once by
// the program. Shared: one MotionMeasure for all (what the program does);
// EachAlone: a measure made from scratch for each file.
struct MeasureCase {
    std::vector<vgfimport::ImportResult> imports; // the model's, then each clip's
    std::string model;
    std::vector<std::string> animations; // by clip
    std::string error;
};

const MeasureCase& MeasureFiles(const std::string& path) {
    static std::map<std::string, MeasureCase> cases;
    const auto found = cases.find(path);
    if (found != cases.end())
        return found->second;
    MeasureCase& c = cases[path];
    const fs::path dir = fs::temp_directory_path() / "vgfexp_import_bench" / "measure";
    fs::create_directories(dir);
    const vgfimport::SourceFile file = vgfimport::ReadSourceFile(path);
    c.imports.push_back(vgfimport::DescribeFile(file));
    c.model = (dir / "m.vgf").string();
    if (RunProcess({VGFEXP_PROGRAM, "model", path, "-o", c.model, "-q"}).status != 0)
        c.error = "the model was not written";
    for (std::size_t i = 0; i < c.imports.front().clips.size() && c.error.empty(); ++i) {
        vgfimport::ImportOptions options;
        options.clip = std::to_string(i);
        c.imports.push_back(vgfimport::DescribeFile(file, options));
        c.animations.push_back((dir / ("a" + std::to_string(i) + ".vak")).string());
        if (RunProcess({VGFEXP_PROGRAM, "anim", path, "--clip", options.clip, "-o",
                        c.animations.back(), "-q"})
                .status != 0)
            c.error = "an animation was not written";
    }
    return c;
}

void MeasureMotion(benchmark::State& state, const std::string& path, bool shared) {
    const MeasureCase& c = MeasureFiles(path);
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    std::uint64_t frames = 0;
    for (auto _ : state) {
        vgfexpcli::MotionMeasure measure;
        for (std::size_t i = 0; i < c.imports.size(); ++i) {
            vgfexpcli::FidelityInput in;
            in.desc = &c.imports[i].desc;
            in.imported = &c.imports[i];
            in.modelPath = c.model;
            in.animationPath = i == 0 ? std::string() : c.animations[i - 1];
            const vgfexpcli::MotionFidelity f =
                shared ? measure.Measure(in) : vgfexpcli::MeasureMotion(in);
            if (!f.measured) {
                state.SkipWithError(f.skipped.c_str());
                return;
            }
            frames += f.frames;
        }
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

// One whole process per iteration; the wall time is the iteration's time,
// CPU time and peak memory are counters.
void Process(benchmark::State& state, const std::vector<std::string>& args) {
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        const ProcessRun run = RunProcess(args);
        if (run.status != 0) {
            state.SkipWithError("the process failed");
            break;
        }
        // Manual time is given in seconds, the helper's figure is in ms. This leaves the start of
        // the helper itself out of the result.
        state.SetIterationTime(run.wallMs / 1e3);
        cpu += run.cpuMs;
        peak = std::max(peak, run.peakMb);
    }
    // The sum is divided by the number of iterations when the run is reported: 120 ms over 3 runs
    // shows as 40. The peak is the highest of all iterations, not a mean.
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peak;
}

void RegisterAll(const std::vector<Asset>& assets) {
    const fs::path out = fs::temp_directory_path() / "vgfexp_import_bench";
    const fs::path measured = fs::path(VGFEXP_TESTDATA_DIR) / "gltf" / "mannequiny.glb";
    std::error_code ec;
    if (fs::is_regular_file(measured, ec)) {
        for (const bool shared : {true, false})
            benchmark::RegisterBenchmark((std::string("MeasureMotion/") +
                                          (shared ? "Shared" : "EachAlone") +
                                          "/gltf/mannequiny.glb")
                                             .c_str(),
                                         MeasureMotion, measured.string(), shared)
                ->Unit(benchmark::kMillisecond);
    }
    for (const Asset& a : assets) {
        const std::string& p = a.path;
        benchmark::RegisterBenchmark(("AssimpRead/" + a.name).c_str(), AssimpRead, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ReadSource/" + a.name).c_str(), ReadSource, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DescribeFile/" + a.name).c_str(), Describe, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Writable/Check/" + a.name).c_str(), Writable, p, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Writable/RoundTrip/" + a.name).c_str(), Writable, p, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("AllClips/PerClip/" + a.name).c_str(), AllClipsPerClip, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AllClips/OneRead/" + a.name).c_str(), AllClipsOneRead, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ConvertReads/Before/" + a.name).c_str(), ConvertReadsBefore,
                                     p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ConvertReads/Once/" + a.name).c_str(), ConvertReadsOnce, p)
            ->Unit(benchmark::kMillisecond);
#ifdef VGFEXP_ASSIMP_CMD
        benchmark::RegisterBenchmark(("Process/assimp_info/" + a.name).c_str(), Process,
                                     std::vector<std::string>{VGFEXP_ASSIMP_CMD, "info", p})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark(
            ("Process/vgfexp_model/" + a.name).c_str(), Process,
            std::vector<std::string>{VGFEXP_PROGRAM, "model", p, "-o", (out / "m.vgf").string()})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("Process/vgfexp_anim/" + a.name).c_str(), Process,
            std::vector<std::string>{VGFEXP_PROGRAM, "anim", p, "-o", (out / "m.vak").string()})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Process/vgfexp_anim_all/" + a.name).c_str(), Process,
                                     std::vector<std::string>{VGFEXP_PROGRAM, "anim", p, "--clip",
                                                              "all", "-o",
                                                              (out / "{clip}.vak").string()})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// Keeps every run's time and counters, and prints the ratios at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(std::vector<Asset> assets) : assets_(std::move(assets)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Failed runs and aggregates such as means are passed over, so a failed benchmark
            // looks like one that was not run. With repetitions the last one stays.
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            // Manual-time runs are named ".../manual_time".
            std::string name = r.benchmark_name();
            const std::string manual = "/manual_time";
            if (name.size() > manual.size() &&
                name.compare(name.size() - manual.size(), manual.size(), manual) == 0)
                name.erase(name.size() - manual.size());
            Result& out = results_[name];
            out.ms = r.GetAdjustedRealTime(); // in the unit asked: ms
            for (const auto& [counter, c] : r.counters)
                out.counters[counter] = c.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Runs after the last benchmark, when results_ is filled. A benchmark that was filtered out or
    // failed gives -1 here, which the time columns show as it is and Ratio turns into a dash.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %9s %9s %9s %7s | %8s %8s %6s %6s | %6s %6s\n", "file (ms)", "assimp",
                    "source", "describe", "added", "proc/as", "cpu/as", "anim", "cpu", "MB",
                    "MB/as");
        for (const Asset& a : assets_) {
            const double read = Ms("AssimpRead/" + a.name);
            const double source = Ms("ReadSource/" + a.name);
            const double describe = Ms("DescribeFile/" + a.name);
            const double info = Ms("Process/assimp_info/" + a.name);
            const double model = Ms("Process/vgfexp_model/" + a.name);
            const double anim = Ms("Process/vgfexp_anim/" + a.name);
            const double infoCpu = Counter("Process/assimp_info/" + a.name, "cpu_ms");
            const double modelCpu = Counter("Process/vgfexp_model/" + a.name, "cpu_ms");
            const double animCpu = Counter("Process/vgfexp_anim/" + a.name, "cpu_ms");
            const double infoMb = Counter("Process/assimp_info/" + a.name, "peak_MB");
            // The larger of the two programs' peaks; if only one of them ran, its value wins over
            // the other's -1.
            const double modelMb = std::max(Counter("Process/vgfexp_model/" + a.name, "peak_MB"),
                                            Counter("Process/vgfexp_anim/" + a.name, "peak_MB"));
            std::printf("%-44s %9.2f %9.2f %9.2f %7s | %8s %8s %6s %6s | %6.1f %6s\n",
                        a.name.c_str(), read, source, describe,
                        Ratio(describe - read, read).c_str(), Ratio(model, info).c_str(),
                        Ratio(modelCpu, infoCpu).c_str(), Ratio(anim, info).c_str(),
                        Ratio(animCpu, infoCpu).c_str(), modelMb, Ratio(modelMb, infoMb).c_str());
        }
        std::printf("added: (DescribeFile - AssimpRead) / AssimpRead, in process; proc/as and "
                    "anim: wall time of vgfexp model / anim over assimp info; cpu: the same by "
                    "CPU time of the process and its children; MB/as: peak memory of vgfexp "
                    "over assimp info.\n");
        // Growth: the slope of log(time) against log(vertices) over the
        // generated files, by least squares.
        for (const char* what : {"AssimpRead", "DescribeFile", "Process/vgfexp_model"}) {
            std::vector<std::pair<double, double>> points;
            for (const Asset& a : assets_)
                if (a.size > 0 && Ms(std::string(what) + "/" + a.name) > 0)
                    points.emplace_back(std::log(a.size),
                                        std::log(Ms(std::string(what) + "/" + a.name)));
            // A slope needs two different sizes; with one point sxx would be 0.
            if (points.size() < 2)
                continue;
            double mx = 0, my = 0;
            for (const auto& [x, y] : points) {
                mx += x;
                my += y;
            }
            mx /= points.size();
            my /= points.size();
            double sxy = 0, sxx = 0;
            for (const auto& [x, y] : points) {
                sxy += (x - mx) * (y - my);
                sxx += (x - mx) * (x - mx);
            }
            // The slope is the exponent: if 4 times the vertices take 8 times as long, it is log 8
            // / log 4 = 1.5.
            std::printf("growth of %s over %zu generated sizes: time ~ vertices^%.2f\n", what,
                        points.size(), sxy / sxx);
        }
    }

private:
    struct Result {
        double ms = -1;
        std::map<std::string, double> counters;
    };
    double Ms(const std::string& name) const {
        const auto it = results_.find(name);
        return it == results_.end() ? -1 : it->second.ms;
    }
    double Counter(const std::string& name, const std::string& counter) const {
        const auto it = results_.find(name);
        if (it == results_.end())
            return -1;
        const auto c = it->second.counters.find(counter);
        return c == it->second.counters.end() ? -1 : c->second;
    }
    // A dash for a missing or negative numerator or a divisor that is not positive. In the added
    // column 12.5 ms against 10 ms gives 0.25x, while a describe time below the plain read gives a
    // dash.
    static std::string Ratio(double a, double b) {
        if (a < 0 || b <= 0)
            return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", a / b);
        return text;
    }
    std::vector<Asset> assets_;
    std::map<std::string, Result> results_;
};

} // namespace

// Benchmarks have to be registered before RunSpecifiedBenchmarks, and the files have to exist
// before that, so Assets comes first. Initialize takes the library's own flags out of argv;
// whatever is left is reported as unknown and ends the program with 1. The reporter gets the same
// asset list, so its rows match the registered names.
int main(int argc, char** argv) {
    const std::vector<Asset> assets = Assets();
    RegisterAll(assets);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter(assets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
