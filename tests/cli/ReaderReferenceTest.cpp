// The scene-file reader against the reader it replaced (ReferenceReader.cpp):
// on the sample, on what `vgfexp import -o` writes of every shared asset, and
// on damaged copies of the sample, both give the same description, every
// field bit for bit, or the same fault at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ReferenceReader.h"
#include "Run.h"
#include "scenefile/SceneFile.h"

namespace {

using clitest::Outcome;
using clitest::ReadFile;
using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
using namespace scenefile;
namespace fs = std::filesystem;

// Every field of a description as bytes: numbers by their bits, optional
// values and lists with their presence and length in front.
class Fingerprint {
public:
    explicit Fingerprint(const SceneDesc& d) {
        Int(d.rangeStart);
        Int(d.rangeEnd);
        Size(d.nodes.size());
        for (const NodeDesc& n : d.nodes)
            Node(n);
    }
    const std::string& Bytes() const { return out_; }

private:
    template <class T> void Raw(const T& v) {
        char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        out_.append(b, sizeof v);
    }
    void Int(long long v) { Raw(v); }
    void Size(std::size_t v) { Raw(v); }
    void Real(double v) { Raw(v); }
    void Text(const std::string& s) {
        Size(s.size());
        out_ += s;
    }
    template <class T, class F> void Maybe(const std::optional<T>& v, F&& f) {
        Int(v ? 1 : 0);
        if (v)
            f(*v);
    }
    template <std::size_t N> void Reals(const std::array<double, N>& v) {
        for (double x : v)
            Real(x);
    }
    void Ref(const NodeRef& r) {
        Text(r.text);
        Int(r.index);
    }
    void Id(const ClassIdDesc& c) {
        Int(c.a);
        Int(c.b);
    }
    void Transform(const TransformDesc& t) {
        Maybe(t.position, [&](const Vec3& v) { Reals(v); });
        Maybe(t.rotation, [&](const RotationDesc& r) {
            Int(static_cast<int>(r.form));
            Reals(r.values);
        });
        Maybe(t.scale, [&](const Vec3& v) { Reals(v); });
        Maybe(t.matrix, [&](const std::array<Vec3, 4>& m) {
            for (const Vec3& row : m)
                Reals(row);
        });
    }
    template <class T> void Triangles(const std::vector<std::array<T, 3>>& list) {
        Size(list.size());
        for (const auto& t : list)
            for (T i : t)
                Int(static_cast<long long>(i));
    }
    void Points(const std::vector<Vec3>& list) {
        Size(list.size());
        for (const Vec3& v : list)
            Reals(v);
    }
    void Object(const ObjectDesc& o) {
        Int(static_cast<int>(o.kind));
        Maybe(o.classId, [&](const ClassIdDesc& c) { Id(c); });
        Int(o.superclass);
        Points(o.mesh.vertices);
        Triangles(o.mesh.faces);
        Size(o.mesh.smoothing.size());
        for (std::uint32_t s : o.mesh.smoothing)
            Int(s);
        Points(o.mesh.texVertices);
        Triangles(o.mesh.texFaces);
        const PropParams& p = o.params;
        Real(p.size);
        for (bool b :
             {p.centermarker, p.axistripod, p.cross, p.box, p.constantscreensize, p.drawontop})
            Int(b);
        Maybe(o.modifiers, [&](const std::vector<ModifierDesc>& mods) {
            Size(mods.size());
            for (const ModifierDesc& m : mods) {
                Int(static_cast<int>(m.kind));
                Id(m.classId);
                Size(m.vertices.size());
                for (const PhysiqueVertexDesc& v : m.vertices) {
                    Int(static_cast<int>(v.kind));
                    Maybe(v.rigid, [&](const NodeRef& r) { Ref(r); });
                    Size(v.blended.size());
                    for (const auto& [ref, weight] : v.blended) {
                        Ref(ref);
                        Real(weight);
                    }
                }
            }
        });
    }
    void Node(const NodeDesc& n) {
        Text(n.id);
        Text(n.name);
        Maybe(n.parent, [&](const NodeRef& r) { Ref(r); });
        Int(static_cast<int>(n.space));
        Maybe(n.transform, [&](const TransformDesc& t) { Transform(t); });
        Size(n.keys.size());
        for (const KeyDesc& k : n.keys) {
            Int(k.time);
            Transform(k.trs);
        }
        Maybe(n.objectOffset, [&](const TransformDesc& t) { Transform(t); });
        for (bool b : {n.selected, n.frozen, n.dependent, n.hidden})
            Int(b);
        Maybe(n.wireColor, [&](const std::array<int, 3>& c) {
            for (int x : c)
                Int(x);
        });
        Maybe(n.controller, [&](const ControllerDesc& c) {
            Int(static_cast<int>(c.kind));
            Id(c.classId);
        });
        Object(n.object);
    }

    std::string out_;
};

// What a reader made of a text: the description's fingerprint, or its fault.
struct Result {
    bool ok = false;
    std::string fingerprint;
    std::string what;
    int line = 0, column = 0;
    std::string pointer;
};

template <class Read> Result ReadWith(Read&& read) {
    Result r;
    try {
        r.fingerprint = Fingerprint(read()).Bytes();
        r.ok = true;
    } catch (const SceneFileError& e) {
        r.what = e.what();
        r.line = e.Line();
        r.column = e.Column();
        r.pointer = e.Pointer();
    }
    return r;
}

void ExpectSameResult(const std::string& text, const std::string& label) {
    SCOPED_TRACE(label);
    const Result now = ReadWith([&] { return ParseSceneText(text, "scene.json"); });
    const Result before = ReadWith([&] { return reference::ParseSceneText(text, "scene.json"); });
    ASSERT_EQ(now.ok, before.ok) << "now: " << now.what << "\nbefore: " << before.what;
    EXPECT_TRUE(now.fingerprint == before.fingerprint) << "the descriptions differ";
    EXPECT_EQ(now.what, before.what);
    EXPECT_EQ(now.line, before.line);
    EXPECT_EQ(now.column, before.column);
    EXPECT_EQ(now.pointer, before.pointer);
}

TEST(ReaderReference, SampleAndItsFileReadTheSame) {
    const std::string path = clitest::SamplePath();
    const Result now = ReadWith([&] { return LoadSceneFile(path); });
    const Result before = ReadWith([&] { return reference::LoadSceneFile(path); });
    ASSERT_TRUE(now.ok) << now.what;
    ASSERT_TRUE(before.ok) << before.what;
    EXPECT_TRUE(now.fingerprint == before.fingerprint);
    ExpectSameResult(ReadFile(path), "the sample's text");
}

// The sample cut short, and with one character replaced, at offsets spread
// over the whole text: syntax errors, wrong types, unknown members, numbers
// out of range, and texts that still read.
TEST(ReaderReference, DamagedSamplesFailTheSame) {
    const std::string text = ReadFile(clitest::SamplePath());
    ASSERT_GT(text.size(), 1000u);
    const std::size_t step = text.size() / 97 + 1;
    for (std::size_t at = 0; at < text.size(); at += step) {
        ExpectSameResult(text.substr(0, at), "cut at " + std::to_string(at));
        for (char c : {'x', '9', '"', '[', '}', '-', ' '}) {
            std::string damaged = text;
            damaged[at] = c;
            ExpectSameResult(damaged, std::string("'") + c + "' at " + std::to_string(at));
        }
    }
}

std::vector<std::string> SharedAssets() {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(VGFEXP_TESTDATA_DIR, ec))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(VGFEXP_TESTDATA_DIR, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".gltf" || ext == ".glb" || ext == ".fbx" || ext == ".dae")
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class ImportedSceneReads : public ::testing::TestWithParam<std::string> {};

TEST_P(ImportedSceneReads, TheSameAsBefore) {
    Scratch s;
    const Outcome i = Vgfexp(s, {"import", GetParam(), "-o", "scene.json"});
    if (i.status != 0)
        GTEST_SKIP() << "the asset does not import: " << Shown(i);
    const std::string path = (s.Path() / "scene.json").string();
    const Result now = ReadWith([&] { return LoadSceneFile(path); });
    const Result before = ReadWith([&] { return reference::LoadSceneFile(path); });
    EXPECT_EQ(now.ok, before.ok) << now.what << "\n" << before.what;
    EXPECT_TRUE(now.fingerprint == before.fingerprint) << "the descriptions differ";
    EXPECT_EQ(now.what, before.what);
}

std::string AssetName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = fs::path(param.param).filename().string();
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name + "_" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(SharedAssets, ImportedSceneReads, ::testing::ValuesIn(SharedAssets()),
                         AssetName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImportedSceneReads);

} // namespace
