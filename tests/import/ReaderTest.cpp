// The isolated reader: what a crash, a runaway allocation or a hang in
// Assimp becomes, and the bytes that carry the scene back (SceneWire).
#if defined(__unix__)
#include <sys/stat.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "Support.h"
#include "import/BoneTails.h"
#include "import/Isolate.h"
#include "import/SceneWire.h"
#include "import/Source.h"
#include "support/Sanitizers.h"

namespace importtest {
namespace {

void CrashReader() {
    std::raise(SIGSEGV);
}

// A write through an address the compiler cannot see is null.
volatile std::uintptr_t nowhere = 0;

void WriteThroughNull() {
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

// Recursion without end (`nowhere` stays 0), each call holding stack the
// compiler cannot drop.
int Recurse(int depth) {
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return nowhere == 0 ? Recurse(depth + 1) + frame[0] : depth;
}

void OverflowTheStack() {
    nowhere = static_cast<std::uintptr_t>(Recurse(0));
}

void AllocateForever() {
    std::vector<char*> blocks;
    for (;;) {
        char* block = new char[16u << 20];
        block[0] = 1; // touched, so it cannot be optimised away
        blocks.push_back(block);
    }
}

void HangReader() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

struct FaultCase {
    const char* name;
    void (*fault)();
    vgfimport::ReaderLimits limits;
    const char* message;
};

std::vector<FaultCase> FaultCases() {
    vgfimport::ReaderLimits small;
    small.memoryMegabytes = 64;
    vgfimport::ReaderLimits quick;
    quick.seconds = 0.5;
    return {
        {"crash", CrashReader, {}, "the file could not be read (the reader crashed)"},
        {"null", WriteThroughNull, {}, "the file could not be read (the reader crashed)"},
        {"stack", OverflowTheStack, {}, "the file could not be read (the reader crashed)"},
        {"allocate", AllocateForever, small,
         "the file could not be read (the reader ran out of its memory limit, 64 MB)"},
        {"hang", HangReader, quick,
         "the file could not be read (the reader took longer than 0.5 s)"},
    };
}

class ReaderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReaderFault, FailsTheImportWithItsReasonAndTheCallerGoesOn) {
    if (!vgfimport::ReaderIsolated())
        GTEST_SKIP() << "the reader runs in this process here";
#if defined(VGFEXP_ASAN)
    if (std::string(GetParam().name) == "allocate")
        GTEST_SKIP() << "AddressSanitizer's allocator ends the process itself on a failed "
                        "allocation, which reads as a crash";
#endif
    REQUIRE_ASSET(path, "gltf/Box.glb");
    vgfimport::ImportOptions options;
    options.reader = GetParam().limits;
    options.readerFault = GetParam().fault;
    const vgfimport::ImportResult r = vgfimport::DescribeFile(path, options);
    EXPECT_EQ(r.error, GetParam().message);
    EXPECT_TRUE(r.desc.nodes.empty());

    // The same process reads the next file as usual.
    const vgfimport::ImportResult again = vgfimport::DescribeFile(path);
    EXPECT_TRUE(again.ok()) << again.error;
    EXPECT_FALSE(again.desc.nodes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderFault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& c) { return std::string(c.param.name); });

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Reader, DamagedFilesEndAsMessages) {
    // Where the reader runs in this process (a system with no child
    // processes), Assimp's allocation for the huge file is unbounded and its
    // over-read of the short one can end the process: both need the isolated
    // reader.
    if (!vgfimport::ReaderIsolated())
        GTEST_SKIP() << "the reader runs in this process on this system";
    ScratchDir dir;
    // Before, a sparse accessor of a billion vectors made Assimp allocate
    // until the system stopped the program (22 GB); an 8-byte file read past
    // its buffer.
    const std::string huge = dir.File("huge.gltf");
    WriteFile(huge, R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"componentType":5126,"count":1000000000,"type":"VEC3",
 "sparse":{"count":1,"indices":{"bufferView":0,"componentType":5123},"values":{"bufferView":0}}}],
"buffers":[{"byteLength":12,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA"}],
"bufferViews":[{"buffer":0,"byteLength":12}]})");
    const std::string shortFile = dir.File("metricx.gltf");
    WriteFile(shortFile, "Metricx ");

    vgfimport::ImportOptions options;
    options.reader.memoryMegabytes = 256;
    const vgfimport::ImportResult r = vgfimport::DescribeFile(huge, options);
    if (vgfimport::ReaderIsolated()) {
#if defined(VGFEXP_ASAN)
        EXPECT_EQ(r.error.rfind("the file could not be read (the reader ", 0), 0u) << r.error;
#else
        EXPECT_EQ(r.error,
                  "the file could not be read (the reader ran out of its memory limit, 256 MB)");
#endif
    }
    // Assimp reads past the 8 bytes' buffer: unseen in a plain build (its
    // own message), a crash of the reader under AddressSanitizer.
    const vgfimport::ImportResult s = vgfimport::DescribeFile(shortFile, options);
#if defined(VGFEXP_ASAN)
    if (vgfimport::ReaderIsolated()) {
        EXPECT_EQ(s.error, "the file could not be read (the reader crashed)");
    }
#else
    EXPECT_EQ(s.error.rfind("cannot read " + shortFile + ": ", 0), 0u) << s.error;
#endif

    std::string error;
    EXPECT_TRUE(vgfimport::ListClips(huge, &error, options.reader).empty());
    if (vgfimport::ReaderIsolated()) {
        EXPECT_EQ(error.rfind(huge + ": the file could not be read (the reader ", 0), 0u) << error;
    }
}

// Every asset: the bytes carry everything they hold, and decoding then
// encoding again gives the same bytes.
TEST(SceneWire, CarriesEveryAssetExactly) {
    if (!fs::exists(TestData()))
        GTEST_SKIP() << "no shared assets";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TestData())) {
        const std::string path = entry.path().string();
        if (!vgfimport::IsImportable(path))
            continue;
        SCOPED_TRACE(path);
        Assimp::Importer importer;
        const aiScene* scene = vgfimport::ReadWithAssimp(importer, path);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        const std::string bytes = vgfimport::EncodeScene(*scene);
        std::string error;
        const vgfimport::ScenePtr back = vgfimport::DecodeScene(bytes, error);
        ASSERT_NE(back, nullptr) << error;
        EXPECT_EQ(vgfimport::EncodeScene(*back), bytes);
        ASSERT_EQ(back->mNumMeshes, scene->mNumMeshes);
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh& a = *scene->mMeshes[m];
            const aiMesh& b = *back->mMeshes[m];
            ASSERT_EQ(a.mNumVertices, b.mNumVertices);
            EXPECT_EQ(std::memcmp(a.mVertices, b.mVertices, a.mNumVertices * sizeof(aiVector3D)),
                      0);
            EXPECT_EQ(a.HasNormals(), b.HasNormals());
            EXPECT_EQ(a.HasTextureCoords(0), b.HasTextureCoords(0));
            EXPECT_EQ(a.mNumFaces, b.mNumFaces);
            EXPECT_EQ(a.mNumBones, b.mNumBones);
        }
        EXPECT_EQ(back->mNumAnimations, scene->mNumAnimations);
        EXPECT_EQ(vgfimport::MetaString(back->mMetaData, "SourceAsset_Format"),
                  vgfimport::MetaString(scene->mMetaData, "SourceAsset_Format"));
        ++files;
    }
    EXPECT_GT(files, 10);
}

// The bone lengths of Blender's COLLADA files are read from the XML in the
// reader, not in the caller, and reach it whole; other files carry none.
TEST(Reader, BlendersBoneLengthsComeFromTheReader) {
    std::vector<std::string> paths;
    if (fs::exists(TestData()))
        for (const auto& entry : fs::recursive_directory_iterator(TestData()))
            if (vgfimport::IsImportable(entry.path().string()))
                paths.push_back(entry.path().string());
    // Blender's own COLLADA characters, whose joints have tips.
    for (const char* name : {"props.dae", "moved.dae", "scaled.dae"})
        paths.push_back(std::string(VGFEXP_SOURCE_DIR) + "/tests/blender/characters/" + name);
    int withLengths = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const vgfimport::SourceScene source = vgfimport::ReadSource(path, {});
        ASSERT_NE(source.scene, nullptr) << source.error;
        if (!vgfimport::IsBlenderCollada(source.scene.get(), path)) {
            EXPECT_TRUE(source.boneLengths.empty());
            continue;
        }
        EXPECT_EQ(source.boneLengths, vgfimport::BlenderBoneLengths(path)); // the same bits
        withLengths += source.boneLengths.empty() ? 0 : 1;
    }
    EXPECT_EQ(withLengths, 3);
}

TEST(SceneWire, DamagedBytesAreRefusedNotTrusted) {
    REQUIRE_ASSET(path, "gltf/RiggedSimple.glb");
    Assimp::Importer importer;
    const aiScene* scene = vgfimport::ReadWithAssimp(importer, path);
    ASSERT_NE(scene, nullptr);
    const std::string bytes = vgfimport::EncodeScene(*scene);
    std::string error;
    // Every truncation, and a byte more.
    for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 64) {
        error.clear();
        EXPECT_EQ(vgfimport::DecodeScene(bytes.substr(0, n), error), nullptr) << n;
        EXPECT_EQ(error.rfind("the reader's result is damaged: ", 0), 0u) << error;
    }
    EXPECT_EQ(vgfimport::DecodeScene(bytes + '\0', error), nullptr);
    // Counts set to their largest: refused before anything that size is
    // allocated.
    for (std::size_t at = 8; at + 4 <= bytes.size(); at += 97) {
        std::string damaged = bytes;
        damaged.replace(at, 4, "\xff\xff\xff\xff");
        const vgfimport::ScenePtr s = vgfimport::DecodeScene(damaged, error);
        (void)s;
    }
}

TEST(SceneWire, ADeepTreeTravelsAndIsDeletedWithoutRecursion) {
    // Assimp's own node destructor recurses; a chain this deep would run
    // out of stack.
    constexpr unsigned kDepth = 300000;
    vgfimport::ScenePtr scene(new aiScene);
    scene->mRootNode = new aiNode("n0");
    aiNode* at = scene->mRootNode;
    for (unsigned i = 1; i < kDepth; ++i) {
        auto* child = new aiNode("n" + std::to_string(i));
        at->mChildren = new aiNode* [1] { child };
        at->mNumChildren = 1;
        child->mParent = at;
        at = child;
    }
    std::string error;
    const vgfimport::ScenePtr back = vgfimport::DecodeScene(vgfimport::EncodeScene(*scene), error);
    ASSERT_NE(back, nullptr) << error;
    unsigned depth = 0;
    for (const aiNode* n = back->mRootNode; n != nullptr;
         n = n->mNumChildren > 0 ? n->mChildren[0] : nullptr)
        ++depth;
    EXPECT_EQ(depth, kDepth);
}

// A clip whose key arrays are made in memory filled with `fill` first, so the
// bytes between a key's fields differ from one call to the next.
vgfimport::ScenePtr SceneWithKeysOver(unsigned char fill) {
    vgfimport::ScenePtr scene(new aiScene);
    scene->mRootNode = new aiNode("root");
    auto* clip = new aiAnimation;
    clip->mName = aiString("walk");
    clip->mChannels = new aiNodeAnim* [1] { new aiNodeAnim };
    clip->mNumChannels = 1;
    aiNodeAnim& ch = *clip->mChannels[0];
    ch.mNodeName = aiString("root");
    constexpr unsigned kKeys = 3;
    ch.mPositionKeys = new aiVectorKey[kKeys];
    ch.mRotationKeys = new aiQuatKey[kKeys];
    ch.mNumPositionKeys = kKeys;
    ch.mNumRotationKeys = kKeys;
    // Assigning the fields leaves the padding between them as filled.
    std::memset(static_cast<void*>(ch.mPositionKeys), fill, sizeof(aiVectorKey) * kKeys);
    std::memset(static_cast<void*>(ch.mRotationKeys), fill, sizeof(aiQuatKey) * kKeys);
    for (unsigned k = 0; k < kKeys; ++k) {
        ch.mPositionKeys[k].mTime = k;
        ch.mPositionKeys[k].mValue = aiVector3D(1.0f * k, 2.0f, -3.5f);
        ch.mRotationKeys[k].mTime = 0.5 * k;
        ch.mRotationKeys[k].mValue = aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f);
    }
    scene->mAnimations = new aiAnimation* [1] { clip };
    scene->mNumAnimations = 1;
    return scene;
}

TEST(SceneWire, TheBytesAreAFunctionOfTheValuesAlone) {
    // The reader's child sends these bytes down a pipe: padding inside a key
    // must not travel, or the same file gives other bytes from run to run.
    const std::string a = vgfimport::EncodeScene(*SceneWithKeysOver(0x00));
    const std::string b = vgfimport::EncodeScene(*SceneWithKeysOver(0xA5));
    EXPECT_EQ(a, b);
    std::string error;
    const vgfimport::ScenePtr back = vgfimport::DecodeScene(a, error);
    ASSERT_NE(back, nullptr) << error;
    const aiNodeAnim& ch = *back->mAnimations[0]->mChannels[0];
    ASSERT_EQ(ch.mNumPositionKeys, 3u);
    ASSERT_EQ(ch.mNumRotationKeys, 3u);
    EXPECT_EQ(ch.mPositionKeys[2].mTime, 2.0);
    EXPECT_EQ(ch.mPositionKeys[2].mValue, aiVector3D(2.0f, 2.0f, -3.5f));
    EXPECT_EQ(ch.mRotationKeys[1].mTime, 0.5);
    EXPECT_EQ(ch.mRotationKeys[1].mValue, aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
}

vgfimport::IsolatedWork Work(vgfimport::IsolatedFunction function, std::string argument = {}) {
    vgfimport::IsolatedWork work;
    work.function = function;
    work.argument = std::move(argument);
    return work;
}

TEST(Isolate, InProcessRunnerCatchesAFailedAllocationOnly) {
    const vgfimport::IsolatedRun done = vgfimport::RunInProcess(Work(
        [](const std::string& argument, std::string& out) {
            out = "result " + argument;
            return true;
        },
        "of it"));
    EXPECT_EQ(done.outcome, vgfimport::IsolatedRun::Outcome::Done);
    EXPECT_EQ(done.bytes, "result of it");
    const vgfimport::IsolatedRun failed =
        vgfimport::RunInProcess(Work([](const std::string&, std::string& out) {
            out = "why";
            return false;
        }));
    EXPECT_EQ(failed.outcome, vgfimport::IsolatedRun::Outcome::Failed);
    EXPECT_EQ(failed.bytes, "why");
    const vgfimport::IsolatedRun oom = vgfimport::RunInProcess(
        Work([](const std::string&, std::string&) -> bool { throw std::bad_alloc(); }));
    EXPECT_EQ(oom.outcome, vgfimport::IsolatedRun::Outcome::OutOfMemory);
}

// Bytes of every value, `size` of them.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131u >> 3);
    return bytes;
}

TEST(Isolate, ALargeResultComesBackWhole) {
    // More than a pipe holds at once, so the parent reads while the child
    // writes.
    const vgfimport::IsolatedRun run =
        vgfimport::RunIsolated(Work(
                                   [](const std::string& argument, std::string& out) {
                                       out = Pattern(std::stoul(argument));
                                       return true;
                                   },
                                   std::to_string(5u << 20)),
                               {});
    EXPECT_EQ(run.outcome, vgfimport::IsolatedRun::Outcome::Done);
    EXPECT_TRUE(run.bytes == Pattern(5u << 20));
}

TEST(Isolate, TheArgumentReachesTheWorkByteForByte) {
    // Every byte value, a quote, spaces and a leading dash: none of it may be
    // read as anything but the work's argument.
    std::string argument = "--reader \"x\" ";
    for (int c = 0; c < 256; ++c)
        argument += static_cast<char>(c);
    argument += Pattern(3u << 20);
    for (const bool ok : {true, false}) {
        vgfimport::IsolatedWork work =
            Work(ok ? vgfimport::IsolatedFunction([](const std::string& a, std::string& out) {
                     out = a;
                     return true;
                 })
                    : vgfimport::IsolatedFunction([](const std::string& a, std::string& out) {
                          out = a.substr(0, 20);
                          return false;
                      }),
                 argument);
        const vgfimport::IsolatedRun run = vgfimport::RunIsolated(work, {});
        EXPECT_EQ(run.outcome, ok ? vgfimport::IsolatedRun::Outcome::Done
                                  : vgfimport::IsolatedRun::Outcome::Failed);
        EXPECT_TRUE(run.bytes == (ok ? argument : argument.substr(0, 20)));
    }
}

TEST(Reader, AFileNameOfAnyCharactersIsReadAsItIs) {
    // Spaces, a leading dash, quotes where the system allows them, and
    // characters beyond ASCII: the reader gets the name as one path.
    REQUIRE_ASSET(box, "gltf/Box.glb");
    ScratchDir dir;
#if defined(_WIN32)
    const std::string name = "-o 'x' & %PATH% \xc3\xbcn\xc3\xaf \xe5\x90\x8d.glb";
#else
    const std::string name = "-o \"x\" & $PATH \xc3\xbcn\xc3\xaf \xe5\x90\x8d.glb";
#endif
    const fs::path copy = dir.Path() / fs::u8path(name);
    fs::copy_file(fs::u8path(box), copy);
    const vgfimport::ImportResult r = vgfimport::DescribeFile(copy.u8string());
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.desc.nodes.empty());
}

// A glTF file's buffers are read from its own folder and the folders below
// it only: a reference out of it (by "..", or through a link), or to a named
// pipe, is refused with a message naming it, before anything is read from
// it; references inside are read as before.
TEST(Reader, ReferencesStayInTheFilesOwnFolder) {
    ScratchDir dir;
    const std::filesystem::path root(dir.File(""));
    std::filesystem::create_directories(root / "model" / "deeper");
    // 36 bytes: the three corners of a triangle.
    const std::string corners(36, '\0');
    WriteFile((root / "secret.bin").string(), corners);
    WriteFile((root / "model" / "ok.bin").string(), corners);
    WriteFile((root / "model" / "deeper" / "ok.bin").string(), corners);
    std::error_code ec;
    std::filesystem::create_symlink("../secret.bin", root / "model" / "link.bin", ec);
    const bool links = !ec;
#if defined(__unix__)
    ::mkfifo((root / "model" / "pipe.bin").c_str(), 0644);
#endif
    struct Case {
        std::string uri;
        std::string refused; // "" when it is read
    };
    const std::string rule = "; a file's buffers and images are read only from its folder and "
                             "the folders below it";
    std::vector<Case> cases = {
        {"ok.bin", ""},
        {"deeper/ok.bin", ""},
        {"deeper/../ok.bin", ""},
        {"../secret.bin", "it refers to '../secret.bin', outside the file's own folder" + rule},
        {"deeper/../../secret.bin",
         "it refers to 'deeper/../../secret.bin', outside the file's own folder" + rule},
        {"../../../../../../../../etc/passwd",
         "it refers to '../../../../../../../../etc/passwd', outside the file's own folder" + rule},
    };
    if (links)
        cases.push_back(
            {"link.bin",
             "it refers to 'link.bin', a link that leads out of the file's own folder" + rule});
#if defined(__unix__)
    cases.push_back({"pipe.bin", "it refers to 'pipe.bin', not a regular file (a named pipe or a "
                                 "device); only files are read"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string path = (root / "model" / "triangle.gltf").string();
        WriteFile(path, R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
 "min":[0,0,0],"max":[0,0,0]}],
"buffers":[{"byteLength":36,"uri":")" +
                            c.uri + R"("}],
"bufferViews":[{"buffer":0,"byteLength":36}]})");
        const vgfimport::ImportResult r = vgfimport::DescribeFile(path, vgfimport::ImportOptions{});
        if (c.refused.empty())
            EXPECT_EQ(r.error, "");
        else
            EXPECT_EQ(r.error, "cannot read " + path + ": " + c.refused);
    }
}

} // namespace
} // namespace importtest
