// A library of characters converted: `vgfexp convert` of a folder of 200
// character files (each a model and all its clips) against Assimp's own
// conversion of the same files, `assimp export IN OUT.glb` run J at a time
// (what `xargs -P J` does), at J = 1 and J = one per core.
//
// The folder holds the shared assets with a skeleton (a file Assimp reads
// with bones), copied round-robin under numbered names until there are 200,
// beside the files a .gltf refers to. Each iteration converts the whole
// folder into an empty one; the wall time is the iteration's time, the CPU
// time of every process started (user and system, children included) is the
// counter cpu_s. The summary prints both ratios for each J.
//
//   build/bench/bench/vgfexp_convert_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true   (one line)
//
// VGFEXP_CONVERT_BENCH_FILES sets another number of files; with
// VGFEXP_CONVERT_BENCH_BEFORE=PROGRAM, another build of vgfexp (an earlier
// commit's) converts the same folder too, interleaved with the others
// (convert/before/...), and the summary adds its ratios.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool IsForeign(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".gltf" || ext == ".glb" || ext == ".fbx" || ext == ".dae";
}

// Whether Assimp reads the file with at least one bone.
bool HasBones(const fs::path& p) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(p.string(), 0);
    if (scene == nullptr)
        return false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        if (scene->mMeshes[m]->mNumBones > 0)
            return true;
    return false;
}

struct Library {
    fs::path root;                  // the temporary folder
    fs::path in;                    // the characters
    std::vector<fs::path> files;    // in `in`
    std::vector<std::string> kinds; // the shared assets used, by name
};

Library MakeLibrary(std::size_t count) {
    Library lib;
    std::vector<fs::path> characters;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(VGFEXP_TESTDATA_DIR, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file() && IsForeign(it->path()) && HasBones(it->path()))
            characters.push_back(it->path());
    std::sort(characters.begin(), characters.end());
    if (characters.empty())
        return lib;
    char pattern[] = "/tmp/vgfexp-convert-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return lib;
    lib.root = pattern;
    lib.in = lib.root / "in";
    fs::create_directories(lib.in);
    // The files a .gltf names sit beside it in its folder; they are copied
    // once, under their own names, for every copy of the .gltf to find.
    for (const fs::path& c : characters) {
        lib.kinds.push_back(c.filename().string());
        if (c.extension() != ".gltf")
            continue;
        for (const auto& sibling : fs::directory_iterator(c.parent_path()))
            if (sibling.is_regular_file() && !IsForeign(sibling.path()))
                fs::copy_file(sibling.path(), lib.in / sibling.path().filename(),
                              fs::copy_options::skip_existing);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path& c = characters[i % characters.size()];
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%03zu-", i);
        const fs::path to = lib.in / (prefix + c.filename().string());
        fs::copy_file(c, to);
        lib.files.push_back(to);
    }
    return lib;
}

Library& TheLibrary() {
    static Library lib = [] {
        const char* n = std::getenv("VGFEXP_CONVERT_BENCH_FILES");
        return MakeLibrary(n != nullptr && std::atoi(n) > 0 ? static_cast<std::size_t>(std::atoi(n))
                                                            : 200);
    }();
    return lib;
}

pid_t Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The programs' own output is not what is measured.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

int Jobs(int j) {
    return j > 0 ? j : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

fs::path FreshOutput(const Library& lib) {
    const fs::path out = lib.root / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    return out;
}

// One `vgfexp convert` of the whole folder by `program`.
bool ConvertOnce(const std::string& program, const Library& lib, int jobs, const fs::path& out) {
    const pid_t pid = Start({program, "convert", lib.in.string(), "-o", out.string(), "-j",
                             std::to_string(jobs), "-q"});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    // Status 1: converted, with warnings; 2 and more: some input failed.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// `assimp export IN OUT.glb` of every file, `jobs` at a time.
bool AssimpOnce(const Library& lib, int jobs, const fs::path& out) {
    std::size_t next = 0, running = 0;
    bool ok = true;
    while (next < lib.files.size() || running > 0) {
        while (running < static_cast<std::size_t>(jobs) && next < lib.files.size()) {
            const fs::path& f = lib.files[next++];
            const pid_t pid = Start({VGFEXP_ASSIMP_CMD, "export", f.string(),
                                     (out / (f.filename().string() + ".glb")).string()});
            if (pid < 0)
                return false;
            ++running;
        }
        int status = 0;
        if (wait(&status) < 0)
            return false;
        --running;
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// `program`: the vgfexp to run; empty: assimp export of each file.
void Batch(benchmark::State& state, const std::string& program, int jobsAsked) {
    const bool vgfexp = !program.empty();
    const Library& lib = TheLibrary();
    if (lib.files.empty()) {
        state.SkipWithError("no character files (VGFEXP_TESTDATA_DIR)");
        return;
    }
    const int jobs = Jobs(jobsAsked);
    double cpu = 0;
    for (auto _ : state) {
        const fs::path out = FreshOutput(lib);
        const double cpuBefore = ChildrenCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = vgfexp ? ConvertOnce(program, lib, jobs, out) : AssimpOnce(lib, jobs, out);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError(vgfexp ? "vgfexp convert failed" : "assimp export failed");
            break;
        }
        cpu += ChildrenCpuSeconds() - cpuBefore;
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["jobs"] = jobs;
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(lib.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The ratios, vgfexp over assimp, of the medians when repeated.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median)
                continue;
            const std::string name = r.run_name.function_name;
            Result& out = (median ? medians_ : last_)[name];
            out.seconds = r.GetAdjustedRealTime();
            const auto cpu = r.counters.find("cpu_s");
            out.cpu = cpu != r.counters.end() ? cpu->second.value : 0;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto& results = medians_.empty() ? last_ : medians_;
        const Library& lib = TheLibrary();
        std::printf("\n%zu files of %zu characters (%s):\n", lib.files.size(), lib.kinds.size(),
                    medians_.empty() ? "one run each" : "medians");
        std::printf("%-8s %12s %12s %8s | %12s %12s %8s\n", "jobs", "vgfexp s", "assimp s", "wall",
                    "vgfexp cpu", "assimp cpu", "cpu");
        for (const std::string which : {"vgfexp", "before"})
            for (const auto& [name, r] : results) {
                const std::string prefix = "convert/" + which + "/";
                if (name.rfind(prefix, 0) != 0)
                    continue;
                const std::string tail = name.substr(prefix.size());
                const auto other = results.find("convert/assimp/" + tail);
                if (other == results.end())
                    continue;
                std::printf("%-8s %12.3f %12.3f %7.2fx | %12.3f %12.3f %7.2fx%s\n", tail.c_str(),
                            r.seconds, other->second.seconds, r.seconds / other->second.seconds,
                            r.cpu, other->second.cpu, r.cpu / other->second.cpu,
                            which == "before" ? "  (before)" : "");
            }
    }

private:
    struct Result {
        double seconds = 0, cpu = 0;
    };
    std::map<std::string, Result> medians_, last_;
};

} // namespace

int main(int argc, char** argv) {
    for (int jobs : {1, 0}) {
        // 0: one job per core.
        const std::string j = jobs == 0 ? "j:cores" : "j:1";
        benchmark::RegisterBenchmark(("convert/vgfexp/" + j).c_str(), Batch,
                                     std::string(VGFEXP_PROGRAM), jobs)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        if (const char* before = std::getenv("VGFEXP_CONVERT_BENCH_BEFORE"))
            benchmark::RegisterBenchmark(("convert/before/" + j).c_str(), Batch,
                                         std::string(before), jobs)
                ->UseManualTime()
                ->Unit(benchmark::kSecond)
                ->Iterations(1);
        benchmark::RegisterBenchmark(("convert/assimp/" + j).c_str(), Batch, std::string(), jobs)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    std::error_code ec;
    if (!TheLibrary().root.empty())
        fs::remove_all(TheLibrary().root, ec);
    return 0;
}
