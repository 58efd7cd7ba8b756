// What each layer's files may include, read from the sources: the core
// includes nothing but the standard library and its own files, the SDK
// surface only its own headers, the module the SDK surface and its own
// headers (the stand-in only from its glue), the stand-in the SDK surface and
// its own headers. The core's include path already keeps host headers out
// (a configure-time check proves it); this catches what an include path
// cannot, such as a relative path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(VGFEXP_SOURCE_DIR) / "source";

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

bool IsFileIn(const fs::path& folder, const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           fs::is_regular_file(folder / name);
}

bool IsSdkHeader(const std::string& name) {
    return IsFileIn(kSource / "maxsdk", name);
}

// The compiler's x86 intrinsics (the SIMD lanes of the geometry).
bool IsIntrinsicsHeader(const std::string& name) {
    return name == "immintrin.h" || name == "emmintrin.h";
}

// A standard library header, or the compiler's intrinsics: a bare name without an extension
// (<vector>, <cstdint>). The layers below the tools use nothing else.
bool IsStandardHeader(const std::string& name) {
    return name.find_first_of("./\\") == std::string::npos || IsIntrinsicsHeader(name);
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

enum class Layer { Core, Platform, SdkSurface, Module, Glue, Standin };

// Whether a file of `layer` in `folder` may include `inc`.
bool Allowed(Layer layer, const fs::path& folder, const Include& inc) {
    // The platform layer alone may use the system's headers; of the project
    // it sees only the interface the core declares for it.
    if (layer == Layer::Platform)
        return inc.angled || inc.name == "vgfexp/core/FileCommit.h";
    if (inc.angled)
        return IsStandardHeader(inc.name);
    switch (layer) {
    case Layer::Platform: // above
        return false;
    case Layer::Core:
        return IsFileIn(folder, inc.name);
    case Layer::SdkSurface:
        return IsSdkHeader(inc.name);
    case Layer::Module:
        return IsSdkHeader(inc.name) ||
               (StartsWith(inc.name, "vgfexp/") && fs::is_regular_file(kSource / inc.name));
    case Layer::Glue:
        return Allowed(Layer::Module, folder, inc) ||
               (StartsWith(inc.name, "standin/") && fs::is_regular_file(kSource / inc.name));
    case Layer::Standin:
        return IsSdkHeader(inc.name) ||
               (StartsWith(inc.name, "standin/") && fs::is_regular_file(kSource / inc.name));
    }
    return false;
}

std::vector<std::string> Violations(Layer layer, const fs::path& folder, const std::string& file,
                                    const std::string& text) {
    std::vector<std::string> out;
    for (const Include& inc : IncludesOf(text))
        if (!Allowed(layer, folder, inc))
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

struct LayerFolder {
    const char* folder; // under source/
    Layer layer;
};

const LayerFolder kLayers[] = {
    {"vgfexp/core", Layer::Core}, {"platform", Layer::Platform}, {"maxsdk", Layer::SdkSurface},
    {"vgfexp", Layer::Module},    {"vgfexp/glue", Layer::Glue},  {"standin", Layer::Standin},
};

} // namespace

// Every file of every layer includes only what its layer may.
TEST(Layers, SourcesIncludeOnlyWhatTheirLayerMay) {
    for (const LayerFolder& l : kLayers) {
        const fs::path folder = kSource / l.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        int files = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            ++files;
            const std::string rel = std::string(l.folder) + "/" + e.path().filename().string();
            for (const std::string& v : Violations(l.layer, folder, rel, ReadFile(e.path())))
                ADD_FAILURE() << "include outside the layer: " << v;
        }
        EXPECT_GT(files, 0) << l.folder;
    }
}

// The SDK surface is declarations only: a build against the real host
// replaces the folder with the SDK's headers, so nothing may be defined in a
// source file there.
TEST(Layers, SdkSurfaceHoldsOnlyHeaders) {
    for (const fs::directory_entry& e : fs::directory_iterator(kSource / "maxsdk")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(e.path().extension() == ".h" || name == "CMakeLists.txt") << name;
    }
}

// The scan itself: each row is a line that a file of the layer holds, and
// whether the layer may hold it. Catches a scan that finds nothing.
TEST(Layers, ScanJudgesEachKindOfInclude) {
    const struct {
        Layer layer;
        const char* folder;
        const char* line;
        bool allowed;
    } cases[] = {
        {Layer::Core, "vgfexp/core", "#include \"Math.h\"", true},
        {Layer::Core, "vgfexp/core", "#include <cstdint>", true},
        {Layer::Core, "vgfexp/core", "#include \"max.h\"", false},
        {Layer::Core, "vgfexp/core", "#include <max.h>", false},
        {Layer::Core, "vgfexp/core", "#include \"../../maxsdk/max.h\"", false},
        {Layer::Core, "vgfexp/core", "  #  include \"maxsdk/geom.h\"", false},
        {Layer::Core, "vgfexp/core", "#include \"vgfexp/core/Math.h\"", false},
        {Layer::Core, "vgfexp/core", "#include <windows.h>", false},
        {Layer::SdkSurface, "maxsdk", "#include \"geom.h\"", true},
        {Layer::SdkSurface, "maxsdk", "#include \"standin/hostruntime.h\"", false},
        {Layer::SdkSurface, "maxsdk", "#include \"vgfexp/ClassIds.h\"", false},
        {Layer::Module, "vgfexp", "#include \"max.h\"", true},
        {Layer::Module, "vgfexp", "#include \"vgfexp/core/Model.h\"", true},
        {Layer::Module, "vgfexp", "#include \"standin/hostruntime.h\"", false},
        {Layer::Module, "vgfexp", "#include \"scene/Scene.h\"", false},
        {Layer::Module, "vgfexp", "#include \"vgfexp/NoSuchFile.h\"", false},
        {Layer::Glue, "vgfexp/glue", "#include \"standin/dialogres.h\"", true},
        {Layer::Glue, "vgfexp/glue", "#include \"vgfexp/ResourceData.h\"", true},
        {Layer::Standin, "standin", "#include \"standin/noderef.h\"", true},
        {Layer::Standin, "standin", "#include \"iparamb2.h\"", true},
        {Layer::Standin, "standin", "#include \"vgfexp/VNProp.h\"", false},
        {Layer::Standin, "standin", "#include <immintrin.h>", true},
        {Layer::Standin, "standin", "#include <nlohmann/json.hpp>", false},
    };
    for (const auto& c : cases) {
        const bool clean =
            Violations(c.layer, kSource / c.folder, "probe", std::string(c.line) + "\n").empty();
        EXPECT_EQ(clean, c.allowed) << c.folder << ": " << c.line;
    }
}
