// What each layer's files may include, read from the sources: every .h and
// .cpp file under source/ and tools/, in every folder at any depth, is held
// to the rule of its folder's layer (docs/architecture.md, "May include").
// The core's include path already keeps host headers out (a configure-time
// check proves it); this catches what an include path cannot, such as a
// relative path, and covers the layers whose include paths reach further
// than their rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = fs::path(VGFEXP_SOURCE_DIR);
const fs::path kSource = kRoot / "source";
// The folders that project headers are included from: "vgfexp/...",
// "read/", ... from source/, and "scene/", "loader/", "scenefile/" from
// source/hostapp/.
const fs::path kIncludeRoots[] = {kSource, kSource / "hostapp"};

struct Include {
    std::string name;
    bool angled;
    int line;
};

std::vector<Include> IncludesOf(const std::string& text) {
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::smatch m;
        if (std::regex_search(line, m, directive))
            found.push_back(Include{m[2].str(), m[1].str() == "<", number});
    }
    return found;
}

bool IsBareName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

bool IsFileIn(const fs::path& folder, const std::string& name) {
    return IsBareName(name) && fs::is_regular_file(folder / name);
}

bool IsSdkHeader(const std::string& name) {
    return IsFileIn(kSource / "maxsdk", name);
}

// A project header: a path below one of the include roots, without "..".
bool IsProjectHeader(const std::string& name) {
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    for (const fs::path& root : kIncludeRoots)
        if (fs::is_regular_file(root / name))
            return true;
    return false;
}

// The compiler's x86 intrinsics (the SIMD lanes of the geometry).
bool IsIntrinsicsHeader(const std::string& name) {
    return name == "immintrin.h" || name == "emmintrin.h";
}

// A standard library header, or the compiler's intrinsics: a bare name without an
// extension (<vector>, <cstdint>).
bool IsStandardHeader(const std::string& name) {
    return name.find_first_of("./\\") == std::string::npos || IsIntrinsicsHeader(name);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// `name` matches an entry ending in '/' when it starts with it, any other
// entry when it is that entry.
bool Matches(const std::vector<std::string>& entries, const std::string& name) {
    for (const std::string& e : entries)
        if (e.back() == '/' ? StartsWith(name, e) : name == e)
            return true;
    return false;
}

struct Rule {
    std::string folder;              // from the project root
    bool ownByName = false;          // its own folder's files by bare name
    bool sdkByName = false;          // the SDK surface's headers by bare name
    std::vector<std::string> quoted; // project headers, "scene/" or "vgfexp/ClassIds.h"
    std::vector<std::string> angled; // headers beyond the standard library
    bool anyAngled = false;          // every <...> header (the system's)
};

// The system's headers that the layers above the module call on.
const std::vector<std::string> kSystemHeaders = {
    "unistd.h", "fcntl.h", "poll.h", "signal.h",  "spawn.h", "fnmatch.h",
    "dlfcn.h",  "link.h",  "io.h",   "windows.h", "psapi.h", "sys/",
};

Rule With(Rule base, const std::string& folder, std::vector<std::string> quoted,
          std::vector<std::string> angled = {}) {
    base.folder = folder;
    base.quoted.insert(base.quoted.end(), quoted.begin(), quoted.end());
    base.angled.insert(base.angled.end(), angled.begin(), angled.end());
    return base;
}

// The rows of the layer table (docs/architecture.md), lowest first.
std::vector<Rule> MakeRules() {
    Rule platform{"source/platform", false, false, {"vgfexp/core/FileCommit.h"}, {}, true};
    Rule core{"source/vgfexp/core", true, false, {}, {}, false};
    Rule sdk{"source/maxsdk", false, true, {}, {}, false};
    Rule standin{"source/standin", false, true, {"standin/"}, {}, false};
    Rule standinWindows = With(standin, "source/standin/windows", {}, {"windows.h"});
    Rule module{"source/vgfexp", false, true, {"vgfexp/"}, {}, false};
    Rule glue = With(module, "source/vgfexp/glue", {"standin/"});
    Rule scene{"source/hostapp/scene",
               false,
               true,
               {"standin/", "vgfexp/ClassIds.h", "scene/"},
               {},
               false};
    Rule loader =
        With(scene, "source/hostapp/loader", {"loader/"}, {"dlfcn.h", "link.h", "windows.h"});
    Rule scenefile = With(scene, "source/hostapp/scenefile", {"scenefile/"},
                          {"nlohmann/", "simdjson.h", "sys/mman.h"});
    Rule import = With(scenefile, "source/import",
                       {"import/", "appmath/", "vgfexp/core/Limits.h", "vgfexp/core/Influences.h",
                        "vgfexp/core/Timing.h"},
                       {"assimp/", "libxml/", "nlohmann/"});
    import.angled.insert(import.angled.end(), kSystemHeaders.begin(), kSystemHeaders.end());
    Rule appmath{"source/appmath", false, false, {"appmath/"}, {}, false};
    Rule read{"source/read", false, false, {"read/", "appmath/"}, {"nlohmann/"}, false};
    Rule output{"source/output",         false, false, {"output/", "vgfexp/core/FileCommit.h"},
                {"unistd.h", "wchar.h"}, false};
    Rule skinning{"source/skinning", false, false, {"read/", "skinning/", "appmath/"}, {}, false};
    Rule raster{"source/raster", false, false, {"raster/", "output/"}, {"png.h", "zlib.h"}, false};
    Rule preview{
        "source/preview", false, false, {"read/", "skinning/", "preview/", "raster/"}, {}, false};
    Rule gltf{"source/gltf", false, false, {"read/", "skinning/", "gltf/", "output/"},
              {"nlohmann/"}, false};
    Rule cli{"tools/cli",
             true,
             true,
             {"scene/", "loader/", "scenefile/", "import/", "read/", "preview/", "raster/", "gltf/",
              "skinning/", "standin/", "vgfexp/ClassIds.h", "vgfexp/core/Influences.h", "output/",
              "vgfexp/core/FileCommit.h"},
             {"CLI/", "nlohmann/"},
             false};
    cli.angled.insert(cli.angled.end(), kSystemHeaders.begin(), kSystemHeaders.end());
    Rule propview = With(glue, "tools/propview", {"raster/"});
    propview.ownByName = true;
    Rule rcgen{"tools/rcgen", true, false, {}, {}, false};
    return {platform, core,      sdk,    standin,  standinWindows, module, glue,     scene,
            loader,   scenefile, import, appmath,  read,           output, skinning, raster,
            preview,  gltf,      cli,    propview, rcgen};
}

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = MakeRules();
    return rules;
}

const Rule* RuleOf(const std::string& folder) {
    for (const Rule& r : Rules())
        if (r.folder == folder)
            return &r;
    return nullptr;
}

// The rule of the deepest layer folder that holds `folder` (a path from the
// project root), or null.
const Rule* LayerOf(const std::string& folder) {
    const Rule* best = nullptr;
    for (const Rule& r : Rules())
        if ((folder == r.folder || StartsWith(folder, r.folder + "/")) &&
            (best == nullptr || r.folder.size() > best->folder.size()))
            best = &r;
    return best;
}

// Whether a file of the layer `rule`, in `folder`, may include `inc`.
bool Allowed(const Rule& rule, const fs::path& folder, const Include& inc) {
    if (inc.angled)
        return rule.anyAngled || IsStandardHeader(inc.name) || Matches(rule.angled, inc.name);
    if (rule.ownByName && IsFileIn(folder, inc.name))
        return true;
    if (rule.sdkByName && IsSdkHeader(inc.name))
        return true;
    return Matches(rule.quoted, inc.name) && IsProjectHeader(inc.name);
}

std::vector<std::string> Violations(const Rule& rule, const fs::path& folder,
                                    const std::string& file, const std::string& text) {
    std::vector<std::string> out;
    for (const Include& inc : IncludesOf(text))
        if (!Allowed(rule, folder, inc))
            out.push_back(file + ":" + std::to_string(inc.line) + ": " +
                          (inc.angled ? "<" + inc.name + ">" : "\"" + inc.name + "\""));
    return out;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsSourceFile(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".c" || ext == ".inl";
}

} // namespace

// Every file of every folder under source/ and tools/ includes only what its
// layer may, and every folder belongs to a layer.
TEST(Layers, SourcesIncludeOnlyWhatTheirLayerMay) {
    std::map<std::string, int> filesOfLayer;
    for (const char* top : {"source", "tools"}) {
        ASSERT_TRUE(fs::is_directory(kRoot / top)) << top;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(kRoot / top)) {
            if (!e.is_regular_file() || !IsSourceFile(e.path()))
                continue;
            const std::string rel = e.path().lexically_relative(kRoot).generic_string();
            const std::string folder =
                e.path().parent_path().lexically_relative(kRoot).generic_string();
            const Rule* rule = LayerOf(folder);
            if (rule == nullptr) {
                ADD_FAILURE() << rel << ": its folder belongs to no layer (docs/architecture.md, "
                              << "and the rules in tests/layers/LayersTest.cpp)";
                continue;
            }
            ++filesOfLayer[rule->folder];
            for (const std::string& v :
                 Violations(*rule, e.path().parent_path(), rel, ReadFile(e.path())))
                ADD_FAILURE() << "include outside the layer " << rule->folder << ": " << v;
        }
    }
    // A layer whose folder is gone or empty is a stale row.
    for (const Rule& r : Rules())
        EXPECT_GT(filesOfLayer[r.folder], 0) << r.folder << " holds no source file";
}

// The SDK surface is declarations only: a build against the real host
// replaces the folder with the SDK's headers, so nothing may be defined in a
// source file there.
TEST(Layers, SdkSurfaceHoldsOnlyHeaders) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(kSource / "maxsdk")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(e.path().extension() == ".h" || name == "CMakeLists.txt") << name;
    }
}

// A file's layer is its deepest layer folder.
TEST(Layers, EachFolderFindsItsLayer) {
    const struct {
        const char* folder;
        const char* layer; // null: none
    } cases[] = {
        {"source/vgfexp", "source/vgfexp"},
        {"source/vgfexp/core", "source/vgfexp/core"},
        {"source/vgfexp/glue", "source/vgfexp/glue"},
        {"source/standin/posix", "source/standin"},
        {"source/standin/windows", "source/standin/windows"},
        {"source/read/detail", "source/read"},
        {"source/hostapp/scene", "source/hostapp/scene"},
        {"source/hostapp", nullptr},
        {"source/vgfexpx", nullptr},
        {"source/newfolder", nullptr},
        {"tools/cli", "tools/cli"},
        {"tools", nullptr},
    };
    for (const auto& c : cases) {
        const Rule* rule = LayerOf(c.folder);
        EXPECT_EQ(rule != nullptr ? rule->folder : std::string("(none)"),
                  c.layer != nullptr ? c.layer : "(none)")
            << c.folder;
    }
}

// The scan itself: each row is a line that a file of the layer holds, and
// whether the layer may hold it. Catches a scan that finds nothing.
TEST(Layers, ScanJudgesEachKindOfInclude) {
    const struct {
        const char* layer; // the rule's folder
        const char* line;
        bool allowed;
    } cases[] = {
        {"source/vgfexp/core", "#include \"Math.h\"", true},
        {"source/vgfexp/core", "#include <cstdint>", true},
        {"source/vgfexp/core", "#include \"max.h\"", false},
        {"source/vgfexp/core", "#include <max.h>", false},
        {"source/vgfexp/core", "#include \"../../maxsdk/max.h\"", false},
        {"source/vgfexp/core", "  #  include \"maxsdk/geom.h\"", false},
        {"source/vgfexp/core", "#include \"vgfexp/core/Math.h\"", false},
        {"source/vgfexp/core", "#include <windows.h>", false},
        {"source/platform", "#include \"vgfexp/core/FileCommit.h\"", true},
        {"source/platform", "#include <windows.h>", true},
        {"source/platform", "#include \"vgfexp/core/Math.h\"", false},
        {"source/maxsdk", "#include \"geom.h\"", true},
        {"source/maxsdk", "#include \"standin/hostruntime.h\"", false},
        {"source/maxsdk", "#include \"vgfexp/ClassIds.h\"", false},
        {"source/vgfexp", "#include \"max.h\"", true},
        {"source/vgfexp", "#include \"vgfexp/core/Model.h\"", true},
        {"source/vgfexp", "#include \"standin/hostruntime.h\"", false},
        {"source/vgfexp", "#include \"scene/Scene.h\"", false},
        {"source/vgfexp", "#include \"vgfexp/NoSuchFile.h\"", false},
        {"source/vgfexp/glue", "#include \"standin/dialogres.h\"", true},
        {"source/vgfexp/glue", "#include \"vgfexp/ResourceData.h\"", true},
        {"source/standin", "#include \"standin/noderef.h\"", true},
        {"source/standin", "#include \"iparamb2.h\"", true},
        {"source/standin", "#include \"vgfexp/VNProp.h\"", false},
        {"source/standin", "#include <immintrin.h>", true},
        {"source/standin", "#include <nlohmann/json.hpp>", false},
        {"source/standin", "#include <windows.h>", false},
        {"source/standin/windows", "#include <windows.h>", true},
        {"source/standin/windows", "#include \"standin/SystemStrings.h\"", true},
        {"source/hostapp/scene", "#include \"vgfexp/ClassIds.h\"", true},
        {"source/hostapp/scene", "#include \"standin/noderef.h\"", true},
        {"source/hostapp/scene", "#include \"max.h\"", true},
        {"source/hostapp/scene", "#include \"vgfexp/VGFExp.h\"", false},
        {"source/hostapp/scene", "#include \"scenefile/SceneFile.h\"", false},
        {"source/hostapp/scene", "#include \"../scenefile/SceneFile.h\"", false},
        {"source/hostapp/scene", "#include <dlfcn.h>", false},
        {"source/hostapp/loader", "#include <dlfcn.h>", true},
        {"source/hostapp/loader", "#include \"loader/Library.h\"", true},
        {"source/hostapp/loader", "#include \"import/Import.h\"", false},
        {"source/hostapp/scenefile", "#include \"scene/Scene.h\"", true},
        {"source/hostapp/scenefile", "#include <simdjson.h>", true},
        {"source/hostapp/scenefile", "#include \"scene/NoSuchFile.h\"", false},
        {"source/hostapp/scenefile", "#include \"loader/PluginLoader.h\"", false},
        {"source/import", "#include \"vgfexp/core/Limits.h\"", true},
        {"source/import", "#include \"vgfexp/core/Timing.h\"", true},
        {"source/import", "#include \"vgfexp/core/Math.h\"", false},
        {"source/import", "#include \"scenefile/SceneFile.h\"", true},
        {"source/import", "#include <assimp/scene.h>", true},
        {"source/import", "#include <sys/wait.h>", true},
        {"source/import", "#include \"vgfexp/core/Math.h\"", false},
        {"source/import", "#include \"vgfexp/Skin.h\"", false},
        {"source/import", "#include \"read/Model.h\"", false},
        {"source/read", "#include \"read/detail/Text.h\"", true},
        {"source/read", "#include <nlohmann/json.hpp>", true},
        {"source/read", "#include \"vgfexp/core/Limits.h\"", false},
        {"source/read", "#include \"scene/Scene.h\"", false},
        {"source/skinning", "#include \"read/Model.h\"", true},
        {"source/skinning", "#include \"raster/Canvas.h\"", false},
        {"source/preview", "#include \"skinning/Pose.h\"", true},
        {"source/preview", "#include \"raster/Canvas.h\"", true},
        {"source/preview", "#include <png.h>", false},
        {"source/raster", "#include \"raster/Font.h\"", true},
        {"source/raster", "#include <png.h>", true},
        {"source/raster", "#include \"read/Model.h\"", false},
        {"source/raster", "#include \"skinning/Pose.h\"", false},
        {"source/raster", "#include \"preview/Render.h\"", false},
        {"source/gltf", "#include \"skinning/Pose.h\"", true},
        {"source/gltf", "#include \"preview/Render.h\"", false},
        {"source/gltf", "#include <png.h>", false},
        {"tools/cli", "#include \"Cli.h\"", true},
        {"tools/cli", "#include \"vgfexp/ClassIds.h\"", true},
        {"tools/cli", "#include \"loader/PluginLoader.h\"", true},
        {"tools/cli", "#include <CLI/CLI.hpp>", true},
        {"tools/cli", "#include \"vgfexp/VGFExp.h\"", false},
        {"tools/cli", "#include \"vgfexp/core/Model.h\"", false},
        {"tools/propview", "#include \"vgfexp/VNProp.h\"", true},
        {"tools/propview", "#include \"scene/Scene.h\"", false},
        {"tools/propview", "#include \"raster/Png.h\"", true},
        {"tools/propview", "#include \"read/Model.h\"", false},
        {"tools/propview", "#include <png.h>", false},
        {"tools/rcgen", "#include <nlohmann/json.hpp>", false},
    };
    for (const auto& c : cases) {
        const Rule* rule = RuleOf(c.layer);
        ASSERT_NE(rule, nullptr) << c.layer;
        const bool clean =
            Violations(*rule, kRoot / c.layer, "probe", std::string(c.line) + "\n").empty();
        EXPECT_EQ(clean, c.allowed) << c.layer << ": " << c.line;
    }
}
