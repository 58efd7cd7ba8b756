// The scene-file reader against the reader it replaced (ReferenceReader.cpp):
// on the sample and the fuzzer's seed scenes, on what `vgfexp import -o`
// writes of every shared asset, on a table of mesh arrays in every form the
// reader's array loop takes or gives up on, and on damaged copies of the
// sample and of a mesh, both give the same description, every field bit for
// bit, or the same fault at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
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
    // All the work is done here: the bytes are complete once the object exists. They are compared
    // only with bytes made in the same process, so the machine's byte order and type sizes do not
    // matter. A field added to a description must be added to this class as well, or a difference
    // in it goes unseen.
    explicit Fingerprint(const SceneDesc& d) {
        Int(d.rangeStart);
        Int(d.rangeEnd);
        Size(d.nodes.size());
        for (const NodeDesc& n : d.nodes)
            Node(n);
    }
    // The reference lives as long as the object. ReadWith calls this on a temporary and copies the
    // string within the same statement.
    const std::string& Bytes() const { return out_; }

private:
    // Copies the object's memory as it is, so it is only for plain numbers: a struct could have
    // padding, whose stray bytes would make equal values look different.
    template <class T> void Raw(const T& v) {
        char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        out_.append(b, sizeof v);
    }
    void Int(long long v) { Raw(v); }
    void Size(std::size_t v) { Raw(v); }
    // The bits tell apart what == does not: 0.0 and -0.0 are equal as numbers but differ here.
    void Real(double v) { Raw(v); }
    // The length in front keeps neighbouring texts apart: without it "ab", "c" and "a", "bc" would
    // give the same bytes. It also lets a text hold a zero character.
    void Text(const std::string& s) {
        Size(s.size());
        out_ += s;
    }
    // A 1 or 0 goes first, so a value that is absent differs from one that is present and happens
    // to hold the default.
    template <class T, class F> void Maybe(const std::optional<T>& v, F&& f) {
        Int(v ? 1 : 0);
        if (v)
            f(*v);
    }
    // Needs no length in front, since N is fixed by the type.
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
    // Indices go in as long long whatever T is, so an unsigned index such as 4294967295 is not
    // turned into a negative number.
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
    // Writes the mesh, the prop parameters and the modifiers whatever the kind is. A reader that
    // left something behind in a part the kind does not use would be noticed.
    void Object(const ObjectDesc& o) {
        Int(static_cast<int>(o.kind));
        Maybe(o.classId, [&](const ClassIdDesc& c) { Id(c); });
        Int(o.superclass);
        Points(o.mesh.vertices);
        Triangles(o.mesh.faces);
        Size(o.mesh.smoothing.size());
        // Group 32 is the top bit of the 32; widened from unsigned, it stays positive.
        for (std::uint32_t s : o.mesh.smoothing)
            Int(s);
        Points(o.mesh.texVertices);
        Triangles(o.mesh.texFaces);
        const PropParams& p = o.params;
        Real(p.size);
        for (bool b :
             {p.centermarker, p.axistripod, p.cross, p.box, p.constantscreensize, p.drawontop})
            Int(b);
        // No list and an empty list are different descriptions: the first gives 0, the second 1
        // followed by a length of 0.
        Maybe(o.modifiers, [&](const std::vector<ModifierDesc>& mods) {
            Size(mods.size());
            for (const ModifierDesc& m : mods) {
                Int(static_cast<int>(m.kind));
                Id(m.classId);
                Size(m.vertices.size());
                // Both forms of influence are written beside the kind, so a vertex whose kind and
                // contents disagree between the readers shows up too.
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
    // Follows the fields in one fixed order. Lists carry their count and optional parts their
    // flag, so two different nodes cannot run together into the same bytes.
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
    // Stays false until the whole description has been read and turned into bytes. On success the
    // fault fields keep their defaults and on a fault the fingerprint stays empty, so two results
    // can be compared field by field in either case.
    bool ok = false;
    std::string fingerprint;
    std::string what;
    int line = 0, column = 0;
    std::string pointer;
};

// Takes the read as a callable, so both readers go through the same catch. Only SceneFileError
// counts as a fault in the text; any other exception leaves this function and fails the test.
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

// Returns whether the text reads.
bool ExpectSameResult(const std::string& text, const std::string& label) {
    SCOPED_TRACE(label);
    // Both readers are given the same file name, so that a message naming the file cannot differ
    // for that reason.
    const Result now = ReadWith([&] { return ParseSceneText(text, "scene.json"); });
    const Result before = ReadWith([&] { return reference::ParseSceneText(text, "scene.json"); });
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning bool
    // cannot do.
    EXPECT_EQ(now.ok, before.ok) << "now: " << now.what << "\nbefore: " << before.what;
    // When only one reader accepts the text, the other fields differ in any case and would only
    // add noise.
    if (now.ok != before.ok)
        return now.ok;
    // Compared inside EXPECT_TRUE, so a difference does not print the raw bytes of both
    // descriptions.
    EXPECT_TRUE(now.fingerprint == before.fingerprint) << "the descriptions differ";
    EXPECT_EQ(now.what, before.what);
    EXPECT_EQ(now.line, before.line);
    EXPECT_EQ(now.column, before.column);
    EXPECT_EQ(now.pointer, before.pointer);
    return now.ok;
}

TEST(ReaderReference, SampleAndItsFileReadTheSame) {
    const std::string path = clitest::SamplePath();
    const Result now = ReadWith([&] { return LoadSceneFile(path); });
    const Result before = ReadWith([&] { return reference::LoadSceneFile(path); });
    // Both must read. Two equal failures would pass the comparison below without having compared
    // any description.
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
    // At most 97 offsets, however long the text is, and the + 1 keeps the step above zero. For
    // 5000 characters it is 5000 / 97 + 1 = 52, which gives the offsets 0, 52 and so on up to
    // 4992.
    const std::size_t step = text.size() / 97 + 1;
    for (std::size_t at = 0; at < text.size(); at += step) {
        // The first cut is at 0, so the empty text is among the cases.
        ExpectSameResult(text.substr(0, at), "cut at " + std::to_string(at));
        for (char c : {'x', '9', '"', '[', '}', '-', ' '}) {
            // A fresh copy for each character, so that a text never has more than one damaged
            // place. Where the character happens to be the one already there, the text stays whole
            // and both readers must accept it.
            std::string damaged = text;
            damaged[at] = c;
            ExpectSameResult(damaged, std::string("'") + c + "' at " + std::to_string(at));
        }
    }
}

// Every scene file of the sources: the sample and the scene fuzzer's seeds,
// from their files and from their texts.
TEST(ReaderReference, SceneFilesOfTheSourcesReadTheSame) {
    std::vector<fs::path> files = {clitest::SamplePath()};
    for (const auto& entry :
         fs::directory_iterator(fs::path(VGFEXP_SOURCE_DIR) / "fuzz" / "corpus" / "scene"))
        files.push_back(entry.path());
    // The order in which a directory is listed is not defined; sorting makes the runs repeatable.
    std::sort(files.begin(), files.end());
    // The sample alone would pass without testing a single seed, so at least one more file must
    // have been found.
    ASSERT_GE(files.size(), 2u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const Result now = ReadWith([&] { return LoadSceneFile(file.string()); });
        const Result before = ReadWith([&] { return reference::LoadSceneFile(file.string()); });
        EXPECT_EQ(now.ok, before.ok) << now.what << "\n" << before.what;
        EXPECT_TRUE(now.fingerprint == before.fingerprint) << "the descriptions differ";
        // The message is compared here for the file; line, column and pointer are compared for the
        // same content in ExpectSameResult below.
        EXPECT_EQ(now.what, before.what);
        ExpectSameResult(ReadFile(file), "the text of " + file.filename().string());
    }
}

// The members of a mesh node's large arrays; each case replaces some.
struct MeshArrays {
    // Three vertices, so the indices 0 to 2 are valid. The numbers cover a sign, both letters for
    // the exponent and one value, 0.30000000000000004, that needs all its 17 digits.
    std::string vertices = "[[0, 0, 0], [1.5, -2.25e1, 3E-2], [0.1, 0.2, 0.30000000000000004]]";
    std::string faces = "[[0, 1, 2], [2, 1, 0]]";
    // One list for each of the two faces; the second has no group.
    std::string smoothing = "[[1, 32], []]";
    // Mixes two and three numbers per entry, since both forms are read.
    std::string texVertices = "[[0, 1], [1, 0, 0.5], [0.25, 0.75]]";
    std::string texFaces = "[[0, 1, 2], [1, 2, 0]]";
    // One entry for each of the three vertices, one of each form: rigid, blended and null.
    std::string physique = R"([{"rigid": "b"}, {"blended": [["a", 0.25], ["b", 0.75]]}, null])";
    // Members of the mesh before the arrays, and of the object after the mesh.
    std::string meshFirst;
    // MeshText pastes both texts in as they are, so meshFirst has to end with a comma and
    // objectLast to begin with one; empty, they leave the JSON intact. The members written by
    // MeshText stay, so the cases "faces first" and "the type last" have "faces" and "type" twice
    // in their object.
    std::string objectLast;
};

// Pastes the parts together without checking them, so broken JSON passes through unchanged. The
// nodes "a" and "b" are there for the influences to refer to, and their names "A" and "B" differ
// from the ids only in case.
std::string MeshText(const MeshArrays& m) {
    return R"({"version": 1, "nodes": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"},
  {"name": "m", "object": {"type": "mesh", "mesh": {)" +
           m.meshFirst + R"("vertices": )" + m.vertices + R"(, "faces": )" + m.faces +
           R"(, "smoothing": )" + m.smoothing + R"(, "texVertices": )" + m.texVertices +
           R"(, "texFaces": )" + m.texFaces +
           R"(}, "modifiers": [{"type": "physique", "vertices": )" + m.physique + "}]" +
           m.objectLast + "}}]}\n";
}

struct ArrayCase {
    const char* label;
    // A pointer to the member whose text this case replaces; the other members keep their
    // defaults.
    std::string MeshArrays::*member;
    std::string text;
};

// Each form once: the loop takes the plain ones and gives up on the others,
// and either way the description or the fault is the one of the value-by-
// value read.
const std::vector<ArrayCase>& ArrayCases() {
    using M = MeshArrays;
    // A case does not say whether its text should read, only that both readers must agree on it.
    // The limits come from the plain mesh: with three vertices and two faces, index 3 is the first
    // one outside, and smoothing lists for one or three faces do not match. Built once, so the
    // reference returned stays valid.
    static const std::vector<ArrayCase> cases = {
        {"zeros with signs", &M::vertices, "[[-0, 0.0, -0.0], [0e0, -0E+0, 0], [1, 1, 1]]"},
        {"exponents", &M::vertices, "[[1e2, 1E-2, 2.5e+3], [-1e-7, 7E7, 1e0], [0, 0, 0]]"},
        {"many digits", &M::vertices,
         "[[12345678901234567890123, 0.1000000000000000055511151231257827, 3],"
         " [0.00000000000000000000000000000000000001, 123456789012345678901.5, 1], [0, 0, 0]]"},
        {"below the smallest double", &M::vertices,
         "[[1e-400, 4.9e-324, 2.2250738585072014e-308], [0, 0, 0], [1, 1, 1]]"},
        {"the largest float", &M::vertices,
         "[[3.4028234663852886e38, -3.4028234e38, 0], [0, 0, 0], [1, 1, 1]]"},
        {"above the largest float", &M::vertices,
         "[[3.4028235677973366e38, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"above the largest double", &M::vertices, "[[1e400, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"a leading zero", &M::vertices, "[[01, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"no fraction digits", &M::vertices, "[[1., 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"no integer digits", &M::vertices, "[[.5, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"a plus sign", &M::vertices, "[[+1, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"no exponent digits", &M::vertices, "[[1e, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"a letter after a number", &M::vertices, "[[1x, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"a trailing comma", &M::vertices, "[[1, 0, 0,], [0, 0, 0], [1, 1, 1]]"},
        {"a missing comma", &M::vertices, "[[1 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"two numbers", &M::vertices, "[[1, 0], [0, 0, 0], [1, 1, 1]]"},
        {"four numbers", &M::vertices, "[[1, 0, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"a string for a number", &M::vertices, R"([["1", 0, 0], [0, 0, 0], [1, 1, 1]])"},
        {"null for a number", &M::vertices, "[[null, 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"an array for a number", &M::vertices, "[[[1], 0, 0], [0, 0, 0], [1, 1, 1]]"},
        {"an object for a vertex", &M::vertices, R"([{"x": 1}, [0, 0, 0], [1, 1, 1]])"},
        {"white space everywhere", &M::vertices, "[ [ 1 ,\t0 ,\r\n0 ] ,\n[0,0,0]\t,[ 1,1 ,1]\n ]"},
        {"no vertices", &M::vertices, "[]"},
        {"vertices as an object", &M::vertices, "{}"},
        {"the largest index", &M::faces, "[[0, 1, 4294967295], [2, 1, 0]]"},
        {"past the largest index", &M::faces, "[[0, 1, 4294967296], [2, 1, 0]]"},
        {"a negative index", &M::faces, "[[0, 1, -1], [2, 1, 0]]"},
        {"a negative zero index", &M::faces, "[[0, 1, -0], [2, 1, 0]]"},
        {"an index with a fraction", &M::faces, "[[0, 1, 2.0], [2, 1, 0]]"},
        {"an index with an exponent", &M::faces, "[[0, 1, 2e0], [2, 1, 0]]"},
        {"an index with a leading zero", &M::faces, "[[0, 1, 02], [2, 1, 0]]"},
        {"an index of eleven digits", &M::faces, "[[0, 1, 12345678901], [2, 1, 0]]"},
        {"an index of twenty-one digits", &M::faces, "[[0, 1, 123456789012345678901], [2, 1, 0]]"},
        {"an index out of the mesh", &M::faces, "[[0, 1, 3], [2, 1, 0]]"},
        {"two indices", &M::faces, "[[0, 1], [2, 1, 0]]"},
        {"no faces", &M::faces, "[]"},
        {"groups 1 and 32", &M::smoothing, "[[32, 1, 32], [2]]"},
        {"group 0", &M::smoothing, "[[0], []]"},
        {"group 33", &M::smoothing, "[[33], []]"},
        {"a group with a fraction", &M::smoothing, "[[1.0], []]"},
        {"a group for a list", &M::smoothing, "[1, []]"},
        {"groups for one face", &M::smoothing, "[[1]]"},
        {"groups for three faces", &M::smoothing, "[[1], [2], [3]]"},
        {"three-number texture vertices", &M::texVertices, "[[0, 1, 0], [1, 0, 0], [0.5, 0.5, 1]]"},
        {"one-number texture vertex", &M::texVertices, "[[0], [1, 0], [0.5, 0.5]]"},
        {"four-number texture vertex", &M::texVertices, "[[0, 1, 2, 3], [1, 0], [0.5, 0.5]]"},
        {"no texture vertices", &M::texVertices, "[]"},
        {"a texture face out of range", &M::texFaces, "[[0, 1, 3], [1, 2, 0]]"},
        {"one texture face", &M::texFaces, "[[0, 1, 2]]"},
        {"all three vertex kinds", &M::physique,
         R"([null, {"rigid": null}, {"blended": [["a", 1], ["b", 0]]}])"},
        {"no influences", &M::physique, R"([{"blended": []}, {"rigid": "a"}, {"rigid": "B"}])"},
        {"escapes in names", &M::physique,
         R"([{"rigid": "\u0062"}, {"blended": [["\u0061", 0.5], ["A\u0000", 0.5]]}, {"rigid": "\ud800"}])"},
        {"a name that is no node", &M::physique, R"([{"rigid": "c"}, null, null])"},
        {"a negative weight", &M::physique, R"([{"blended": [["a", -0.5]]}, null, null])"},
        {"both members", &M::physique, R"([{"rigid": "a", "blended": []}, null, null])"},
        {"no member", &M::physique, R"([{}, null, null])"},
        {"an unknown member", &M::physique, R"([{"weights": []}, null, null])"},
        {"a number for a name", &M::physique, R"([{"rigid": 1}, null, null])"},
        {"an influence without a weight", &M::physique, R"([{"blended": [["a"]]}, null, null])"},
        {"an escaped member name", &M::physique, R"([{"bl\u0065nded": [["a", 1]]}, null, null])"},
        {"white space in a vertex", &M::physique,
         "[ { \"blended\" :\n[ [ \"a\" , 1 ] ] } ,\tnull , { \"rigid\" : null } ]"},
        {"a tab in a name", &M::physique, "[{\"rigid\": \"a\tb\"}, null, null]"},
        {"a name in UTF-8", &M::physique, "[{\"rigid\": \"b\xC3\xB6\"}, null, null]"},
        {"four vertices", &M::physique, "[null, null, null, null]"},
        {"faces first", &M::meshFirst, R"("faces": [[0, 1, 2]], )"},
        {"the type last", &M::objectLast, R"(, "type": "mesh")"},
    };
    return cases;
}

TEST(ReaderReference, MeshArraysInEveryFormReadTheSame) {
    // Checked first and with ASSERT: if the plain text were refused, every case would fail for the
    // same reason and their agreement would mean nothing.
    ASSERT_TRUE(ExpectSameResult(MeshText(MeshArrays{}), "the plain mesh"));
    std::size_t read = 0;
    for (const ArrayCase& c : ArrayCases()) {
        // Starts from the defaults each time, so only one member differs from the plain mesh.
        MeshArrays m;
        m.*(c.member) = c.text;
        read += ExpectSameResult(MeshText(m), c.label) ? 1 : 0;
    }
    // Both kinds are in the table: texts that read and texts refused.
    EXPECT_GT(read, 10u);
    // More than ten texts must be refused as well, since fewer than size - 10 may read. Without
    // these two limits a fault shared by all the texts could go unnoticed.
    EXPECT_LT(read, ArrayCases().size() - 10);
}

// Numbers of every size, written with from 1 to 21 significant digits,
// with and without an exponent, read to the same bits.
TEST(ReaderReference, NumbersReadToTheSameBits) {
    // A fixed seed, so a failure comes back with the same numbers on the next run.
    std::mt19937_64 rng(20270104);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // Below 10 in size times at most 10^37 stays under 10^38 and so under the largest float, about
    // 3.4 * 10^38. None of the numbers is refused for its size, which the check at the end relies
    // on.
    std::uniform_int_distribution<int> power(-40, 37);
    // %g changes between plain and exponent form by the size of the number, %f gives long runs of
    // digits or of leading zeros, and %.0f has no point at all. Small values come out as 0 or -0
    // in the short %f forms.
    const char* const formats[] = {"%.1g",  "%.7g",  "%.9g",  "%.15g", "%.16g", "%.17g",
                                   "%.18g", "%.19g", "%.20g", "%.21g", "%.3f",  "%.18f",
                                   "%.19f", "%.25f", "%.0f",  "%.12e", "%.17E"};
    for (const char* format : formats) {
        std::string vertices = "[";
        // 2000 vertices of three numbers are 6000 numbers for each of the 17 formats, 102000 in
        // all.
        for (int v = 0; v < 2000; ++v) {
            vertices += v == 0 ? "[" : ", [";
            for (int k = 0; k < 3; ++k) {
                const double x = mantissa(rng) * std::pow(10.0, power(rng));
                char text[64];
                std::snprintf(text, sizeof text, format, x);
                vertices += (k == 0 ? "" : ", ") + std::string(text);
            }
            vertices += "]";
        }
        vertices += "]";
        MeshArrays m;
        m.vertices = vertices;
        // The Physique list needs one entry per vertex: the first null here and 1999 more from the
        // loop. The default list has only three. The default faces use the indices 0 to 2 and
        // still fit.
        m.physique = "[null";
        for (int v = 1; v < 2000; ++v)
            m.physique += ", null";
        m.physique += "]";
        // The text must also read: if both readers refused it in the same way, no number would
        // have been compared.
        EXPECT_TRUE(ExpectSameResult(MeshText(m), format)) << format;
    }
}

// The mesh cut short and with one character replaced at every offset.
TEST(ReaderReference, DamagedMeshesFailTheSame) {
    const std::string text = MeshText(MeshArrays{});
    // Every offset and eleven texts for each, which is affordable because this text is short. The
    // last cut takes away only the newline at the end, so that text is still complete.
    for (std::size_t at = 0; at < text.size(); ++at) {
        ExpectSameResult(text.substr(0, at), "cut at " + std::to_string(at));
        for (char c : {'x', '9', '"', '[', ']', '}', ',', '-', ' ', '.'}) {
            std::string damaged = text;
            damaged[at] = c;
            ExpectSameResult(damaged, std::string("'") + c + "' at " + std::to_string(at));
        }
        // Stops after the first offset with a difference; a fault in one reader would otherwise be
        // reported again for thousands of texts.
        if (HasFailure())
            return;
    }
}

// A scene of several megabytes: a bone and a mesh with every large array.
SceneDesc LargeScene() {
    SceneDesc desc;
    // Both nodes are made before a reference to the second is taken below. Adding a node later
    // could move them and leave that reference dangling.
    desc.nodes.resize(2);
    desc.nodes[0].id = "bone";
    desc.nodes[0].name = "Bone";
    NodeDesc& m = desc.nodes[1];
    m.name = "Mesh";
    m.object.kind = ObjectDesc::Kind::Mesh;
    ModifierDesc phy;
    phy.kind = ModifierDesc::Kind::Physique;
    constexpr std::uint32_t kVertices = 30000;
    for (std::uint32_t v = 0; v < kVertices; ++v) {
        // The detour through float and the division by 3 give values that mostly need many digits,
        // which makes the file large with few vertices and tests the number reading at the same
        // time. The largest x is about 3700.
        const double x = static_cast<double>(static_cast<float>(v * 0.37)) / 3.0;
        m.object.mesh.vertices.push_back({x, -x * 1e-5, x * 1e7});
        m.object.mesh.texVertices.push_back({x / kVertices, 1.0 - x / kVertices, 0.0});
        // The remainder keeps each index inside the mesh: for the last vertex, 29999, the face is
        // 29999, 0 and 209993 % 30000 = 29993.
        m.object.mesh.faces.push_back({v, (v + 1) % kVertices, (v * 7) % kVertices});
        m.object.mesh.texFaces.push_back(m.object.mesh.faces.back());
        // Goes through all 32 groups in turn, one per face. The remainder also keeps the shift
        // below 32, beyond which it would be undefined.
        m.object.mesh.smoothing.push_back(1u << (v % 32));
        PhysiqueVertexDesc pv;
        pv.kind = PhysiqueVertexDesc::Kind::Blended;
        // The two weights add up to 1: x / (x + 1) + 1 / (x + 1). For the first vertex x is 0, so
        // they are 0 and 1. The first influence names its node by id, the second by name.
        pv.blended.emplace_back(NodeRef{"bone", -1}, x / (x + 1.0));
        pv.blended.emplace_back(NodeRef{"Mesh", -1}, 1.0 / (x + 1.0));
        phy.vertices.push_back(pv);
    }
    // The modifier is copied into the node only now, after the loop has filled it; changes to phy
    // from here on would not reach the scene.
    m.object.modifiers = std::vector<ModifierDesc>{phy};
    return desc;
}

struct LargeCase {
    const char* label;
    // Whether the text should read. Stated for each case, so that two readers failing alike on a
    // text meant to be good are noticed.
    bool reads;
    // A node added after the mesh, or "".
    std::string node;
    // The first influence of the mesh's first vertex names this node.
    std::string firstInfluence = "bone";
};

// A file of several megabytes (read into memory of its own, whose pages the
// read gives back behind it) reads as the reference reads it, and so does
// its text from a string; a fault after the pages given back, and one that
// must be located among them, name the same place.
TEST(ReaderReference, LargeFilesReadTheSame) {
    const std::vector<LargeCase> cases = {
        {"plain", true, ""},
        {"a Physique vertex read value by value", true,
         R"({"name": "n", "object": {"type": "mesh", "mesh": {"vertices": [[0, 0, 0]],
            "faces": []}, "modifiers": [{"type": "physique",
            "vertices": [{"bl\u0065nded": [["bone", 1]]}]}]}})"},
        {"a syntax error at the end", false, R"({"name": })"},
        {"an unknown member at the end", false, R"({"name": "n", "colour": 1})"},
        {"a parent that is no node", false, R"({"name": "n", "parent": "nobody"})"},
        {"an influence on no node, among the pages given back", false, "", "nobody"},
    };
    SceneDesc desc = LargeScene();
    Scratch s;
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Set again in every round, so the name put in by one case does not stay for the next.
        desc.nodes[1].object.modifiers->at(0).vertices[0].blended[0].first.text = c.firstInfluence;
        std::string text = FormatSceneText(desc);
        // 5 << 20 is 5242880 bytes. If the formatter came to write shorter text, the test would
        // fail here and not quietly stop covering large files.
        ASSERT_GT(text.size(), std::size_t{5} << 20);
        if (!c.node.empty()) {
            // The last ']' closes the node list and the last '}' before it closes the mesh node.
            // The new node goes right behind that brace, with the comma it needs in front.
            const std::size_t last = text.rfind('}', text.rfind(']'));
            ASSERT_NE(last, std::string::npos);
            text.insert(last + 1, ",\n" + c.node);
        }
        const std::string path = (s.Path() / "large.json").string();
        clitest::WriteFile(path, text);
        const Result now = ReadWith([&] { return LoadSceneFile(path); });
        const Result before = ReadWith([&] { return reference::LoadSceneFile(path); });
        // Gets the path as its name, so its messages can be compared with those of the reads from
        // the file.
        const Result fromText = ReadWith([&] { return ParseSceneText(text, path); });
        EXPECT_EQ(now.ok, c.reads) << now.what;
        EXPECT_EQ(before.ok, c.reads) << before.what;
        // The read from the file and the one from the string are both held against the reference,
        // so a difference between the two ways of reading shows as well.
        for (const Result* r : {&now, &fromText}) {
            EXPECT_EQ(r->ok, before.ok);
            EXPECT_TRUE(r->fingerprint == before.fingerprint) << "the descriptions differ";
            EXPECT_EQ(r->what, before.what);
            EXPECT_EQ(r->line, before.line);
            EXPECT_EQ(r->column, before.column);
            EXPECT_EQ(r->pointer, before.pointer);
        }
    }
}

// Runs while the tests are being registered, before any of them starts. A missing folder therefore
// gives an empty list and not an exception, and the suite then has no tests.
std::vector<std::string> SharedAssets() {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(VGFEXP_TESTDATA_DIR, ec))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(VGFEXP_TESTDATA_DIR, ec)) {
        std::string ext = entry.path().extension().string();
        // The extension is compared in lower case, so ".DAE" is found too. The parameter is an
        // unsigned char because std::tolower is undefined for negative values, which a plain char
        // may have.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".gltf" || ext == ".glb" || ext == ".fbx" || ext == ".dae")
            found.push_back(entry.path().string());
    }
    // The order of the list decides the number at the end of each test's name, so it must not
    // depend on how the folder happens to be listed.
    std::sort(found.begin(), found.end());
    return found;
}

class ImportedSceneReads : public ::testing::TestWithParam<std::string> {};

TEST_P(ImportedSceneReads, TheSameAsBefore) {
    Scratch s;
    const Outcome i = Vgfexp(s, {"import", GetParam(), "-o", "scene.json"});
    // Whether an asset can be imported is not the question here; without a scene file there is
    // nothing for the two readers to compare.
    if (i.status != 0)
        GTEST_SKIP() << "the asset does not import: " << Shown(i);
    const std::string path = (s.Path() / "scene.json").string();
    const Result now = ReadWith([&] { return LoadSceneFile(path); });
    const Result before = ReadWith([&] { return reference::LoadSceneFile(path); });
    EXPECT_EQ(now.ok, before.ok) << now.what << "\n" << before.what;
    EXPECT_TRUE(now.fingerprint == before.fingerprint) << "the descriptions differ";
    EXPECT_EQ(now.what, before.what);
}

// The framework accepts only letters, digits and underscores in test names, and each name once.
// The index keeps apart files whose names become equal: "a b.glb" and "a_b.glb" both turn into
// "a_b_glb", and the same file name may occur in two folders.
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
// Without the asset folder the list is empty and the suite has no tests, which the framework would
// otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImportedSceneReads);

} // namespace
