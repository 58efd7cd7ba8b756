/*
 * Reads a source file through Assimp in isolation and offers helpers for looking at the scene that
 * comes out. ReadSource hands ReadFileWork to RunIsolated; that function reads the file, then
 * packs the encoded scene and any bone lengths into one byte string, and DecodeResult unpacks it
 * on the other side. The packing and unpacking must keep the same order. Failures travel as text
 * and end up in the returned source's error. The remaining functions convert Assimp's numbers,
 * tell formats apart and look up metadata or user properties by name.
 */
#include "import/Source.h"

#include "import/BoneTails.h"
#include "import/ConfinedFiles.h"

#include <assimp/config.h>
#include <assimp/postprocess.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vgfimport {

// The scene belongs to `importer` and is gone when the importer is destroyed or reads again.
// `refused` may be null; otherwise it receives what ConfinedFiles refused, even when a scene was
// read.
const aiScene* ReadWithAssimp(Assimp::Importer& importer, const std::string& path,
                              std::string* refused) {
    // Without preserved pivots, Assimp folds an FBX node's pivot transforms into the node instead
    // of adding helper nodes. It must be set before ReadFile to have an effect.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // Every file the reader opens goes through ConfinedFiles: the file and
    // what it refers to inside its own folder, nothing else.
    auto* files = new ConfinedFiles(path);
    importer.SetIOHandler(files); // the importer owns it from here
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    if (refused != nullptr)
        *refused = files->Refused();
    return scene;
}

// Extends the reader's message with the place in the file where it went wrong, if that can be
// found. It searches the file for the first text the message puts in quotes; with no quoted text,
// an unreadable file or no matching line, the plain message is returned.
std::string ReadError(const std::string& path, const std::string& message) {
    std::string out = "cannot read " + path + ": " + message;
    // The quoted text, as Assimp's parsers quote what they could not read.
    const auto open = message.find('"');
    const auto close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos || close == open + 1)
        return out;
    const std::string text = message.substr(open + 1, close - open - 1);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // Lines are counted from 1, and the first line containing the text is the one reported, even
    // if the text occurs again later.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const auto at = line.find(text);
        if (at == std::string::npos)
            continue;
        out += " (line " + std::to_string(number);
        // Looks back from the text for the element around it. In the line <p> 1 x</p> with the
        // text " 1 x", the last '<' before it is at 0 and the name ends at '>', giving "in <p>". A
        // closing tag names no element.
        const auto tag = line.rfind('<', at);
        if (tag != std::string::npos && tag + 1 < line.size() && line[tag + 1] != '/') {
            auto endTag = line.find_first_of(" \t>", tag + 1);
            if (endTag == std::string::npos || endTag > at)
                endTag = at;
            out += ", in <" + line.substr(tag + 1, endTag - tag - 1) + ">";
        }
        out += ")";
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            out += "; the reader does not accept spaces before the first number: remove them "
                   "from the file";
        return out;
    }
    return out;
}

namespace {

// The reader's result: the scene's SceneWire bytes with their size before
// them, then the bone lengths (a count, then each id's size, id and length),
// all little-endian.
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}

// `at` must not be beyond the end, or the subtraction would wrap around. It moves only on success.
bool GetU64(const std::string& in, std::size_t& at, std::uint64_t& v) {
    if (in.size() - at < 8)
        return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 8;
    return true;
}

// The reader's work: the file at `path` as the result above, or a message.
bool ReadFileWork(const std::string& path, std::string& out) {
    Assimp::Importer importer;
    std::string refused;
    const aiScene* scene = ReadWithAssimp(importer, path, &refused);
    if (!refused.empty()) {
        // A reference refused is the reason, whatever the reader made of it.
        out = "cannot read " + path + ": " + refused;
        return false;
    }
    if (scene == nullptr || scene->mRootNode == nullptr) {
        out = ReadError(path, importer.GetErrorString());
        return false;
    }
    // Stays empty for other files, which then send a count of 0.
    std::map<std::string, double> lengths;
    if (IsBlenderCollada(scene, path)) {
        std::string xmlError;
        lengths = BlenderBoneLengths(path, &xmlError);
        if (!xmlError.empty()) {
            out = "cannot read " + path + ": " + xmlError;
            return false;
        }
    }
    // The scene is encoded while `importer` is still alive, since the importer owns it.
    const std::string wire = EncodeScene(*scene);
    out.clear();
    PutU64(out, wire.size());
    out += wire;
    PutU64(out, lengths.size());
    for (const auto& [id, length] : lengths) {
        PutU64(out, id.size());
        out += id;
        std::uint64_t bits = 0;
        // The double travels as its bit pattern, so the length comes back exactly and not rounded
        // through text.
        std::memcpy(&bits, &length, sizeof bits);
        PutU64(out, bits);
    }
    return true;
}

// The reader's result back into `source`; false when the bytes are not what
// ReadFileWork writes, `error` saying how.
bool DecodeResult(const std::string& bytes, SourceScene& source, std::string& error) {
    std::size_t at = 0;
    std::uint64_t size = 0;
    // Comparing with the bytes left, rather than adding size to `at`, cannot overflow however
    // large the size is.
    if (!GetU64(bytes, at, size) || size > bytes.size() - at) {
        error = "the reader's result is damaged: the scene is cut short";
        return false;
    }
    source.scene = DecodeScene(bytes.data() + at, static_cast<std::size_t>(size), error);
    if (!source.scene)
        return false;
    at += static_cast<std::size_t>(size);
    std::uint64_t count = 0;
    // Each length takes at least 16 bytes, so a count the bytes cannot hold
    // is refused before anything is read for it.
    if (!GetU64(bytes, at, count) || count > (bytes.size() - at) / 16) {
        // The 16 bytes are the id's size and the length, 8 each, for an empty id. With 40 bytes
        // left, a count of 2 passes and 3 is refused.
        error = "the reader's result is damaged: the bone lengths are cut short";
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t idSize = 0, bits = 0;
        if (!GetU64(bytes, at, idSize) || idSize > bytes.size() - at) {
            error = "the reader's result is damaged: a bone length is cut short";
            return false;
        }
        std::string id = bytes.substr(at, static_cast<std::size_t>(idSize));
        at += static_cast<std::size_t>(idSize);
        if (!GetU64(bytes, at, bits)) {
            error = "the reader's result is damaged: a bone length is cut short";
            return false;
        }
        double length = 0.0;
        std::memcpy(&length, &bits, sizeof length);
        // Should an id come twice, the later length replaces the earlier one.
        source.boneLengths[std::move(id)] = length;
    }
    if (at != bytes.size()) {
        error = "the reader's result is damaged: bytes follow its end";
        return false;
    }
    return true;
}

} // namespace

namespace {
// Counts calls of ReadSource, including those that fail; atomic, so calls from several threads are
// counted correctly.
std::atomic<std::size_t> readerRuns{0};
} // namespace

std::size_t ReaderRuns() {
    return readerRuns.load();
}

// Does not report failure by its return: the caller has to look at the source's error. The outcome
// decides what the run's bytes mean, either a packed result or a message.
SourceScene ReadSource(const std::string& path, const ReaderLimits& limits, void (*fault)()) {
    readerRuns.fetch_add(1);
    IsolatedWork work;
    work.function = ReadFileWork;
    work.argument = path;
    work.fault = fault;
    IsolatedRun run = RunIsolated(work, limits);
    SourceScene source;
    switch (run.outcome) {
    case IsolatedRun::Outcome::Done: {
        std::string damage;
        if (!DecodeResult(run.bytes, source, damage)) {
            // DecodeResult may have filled in the scene and some lengths before it found the
            // damage, so both are dropped and no partial result gets out.
            source.scene.reset();
            source.boneLengths.clear();
            source.error = "the file could not be read (" + damage + ")";
        }
        break;
    }
    case IsolatedRun::Outcome::Failed:
        // Here the bytes are the message that ReadFileWork left in `out`, already naming the file.
        source.error = std::move(run.bytes);
        break;
    default:
        source.error = "the file could not be read (" + OutcomeReason(run.outcome, limits) + ")";
        break;
    }
    return source;
}

// Rows and columns keep their places, so a translation stays in the fourth column, where Assimp
// has it.
Mat4 FromAi(const aiMatrix4x4& a) {
    Mat4 r;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<double>(a[i][j]);
    return r;
}

Vec3d FromAi(const aiVector3D& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// Assimp keeps w first while Quatd takes it last, hence the reordering. The result is normalized
// because the source values are floats and may be slightly off unit length.
Quatd FromAi(const aiQuaternion& q) {
    return Normalized(Quatd{static_cast<double>(q.x), static_cast<double>(q.y),
                            static_cast<double>(q.z), static_cast<double>(q.w)});
}

// Turns negative zero into plain zero, so equal values also have equal bits. The test is made
// after narrowing, because a tiny double such as -1e-60 becomes -0 only as a float.
float Canonical(double v) {
    const float f = static_cast<float>(v);
    return f == 0.0f ? 0.0f : f;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the lower-case extension without its dot. A dot before the last slash belongs to a folder:
// "a.b/model" gives "", while "a/Model.FBX" gives "fbx".
std::string Extension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return Lower(path.substr(dot + 1));
}

// What the scene's metadata says wins over the file name; the extension counts only when the
// metadata names no format. A format not listed here is returned as the metadata spells it, or
// else as the bare extension.
std::string DetectFormat(const aiScene* scene, const std::string& path) {
    const std::string f = MetaString(scene->mMetaData, "SourceAsset_Format");
    const std::string ext = Extension(path);
    if (f.find("glTF") != std::string::npos || (f.empty() && (ext == "gltf" || ext == "glb")))
        return "glTF";
    if (f.find("FBX") != std::string::npos || (f.empty() && ext == "fbx"))
        return "FBX";
    if (f.find("Collada") != std::string::npos || (f.empty() && ext == "dae"))
        return "COLLADA";
    return f.empty() ? ext : f;
}

bool IsBlenderCollada(const aiScene* scene, const std::string& path) {
    return DetectFormat(scene, path) == "COLLADA" &&
           MetaString(scene->mMetaData, "SourceAsset_Generator").rfind("Blender", 0) == 0;
}

namespace {

// The entry of the first property named `key`, or null.
const aiMetadataEntry* FindMeta(const aiMetadata* meta, const char* key) {
    if (meta == nullptr)
        return nullptr;
    for (unsigned i = 0; i < meta->mNumProperties; ++i)
        if (std::strcmp(meta->mKeys[i].C_Str(), key) == 0)
            return &meta->mValues[i];
    return nullptr;
}

} // namespace

// Numbers are true when they are not zero, but text only when it is "true", "1" or "yes" in any
// case: the integer 2 is true, the string "2" is not. A missing key or another type is false.
bool MetaTruth(const aiMetadata* meta, const char* key) {
    const aiMetadataEntry* found = FindMeta(meta, key);
    if (found == nullptr)
        return false;
    const aiMetadataEntry& e = *found;
    switch (e.mType) {
    case AI_BOOL:
        return *static_cast<const bool*>(e.mData);
    case AI_INT32:
        return *static_cast<const int32_t*>(e.mData) != 0;
    case AI_UINT64:
        return *static_cast<const uint64_t*>(e.mData) != 0;
    case AI_FLOAT:
        return *static_cast<const float*>(e.mData) != 0.0f;
    case AI_DOUBLE:
        return *static_cast<const double*>(e.mData) != 0.0;
    case AI_AISTRING: {
        const std::string v = Lower(static_cast<const aiString*>(e.mData)->C_Str());
        return v == "true" || v == "1" || v == "yes";
    }
    default:
        return false;
    }
}

// Accepts the numeric types only; for a bool, a string or a missing key it returns false and
// leaves `out` as it was, so the caller can preset a default.
bool MetaReal(const aiMetadata* meta, const char* key, double& out) {
    const aiMetadataEntry* found = FindMeta(meta, key);
    if (found == nullptr)
        return false;
    const aiMetadataEntry& e = *found;
    switch (e.mType) {
    case AI_INT32:
        out = *static_cast<const int32_t*>(e.mData);
        return true;
    case AI_UINT64:
        out = static_cast<double>(*static_cast<const uint64_t*>(e.mData));
        return true;
    case AI_FLOAT:
        out = *static_cast<const float*>(e.mData);
        return true;
    case AI_DOUBLE:
        out = *static_cast<const double*>(e.mData);
        return true;
    default:
        return false;
    }
}

// Takes integer types only: a float of 3.0 is not accepted, and `out` is then left alone.
bool MetaInt(const aiMetadata* meta, const char* key, int& out) {
    const aiMetadataEntry* found = FindMeta(meta, key);
    if (found == nullptr)
        return false;
    const aiMetadataEntry& e = *found;
    if (e.mType == AI_INT32) {
        out = *static_cast<const int32_t*>(e.mData);
        return true;
    }
    if (e.mType == AI_UINT64) {
        out = static_cast<int>(*static_cast<const uint64_t*>(e.mData));
        return true;
    }
    return false;
}

// Unlike FindMeta, this passes over a property of the right name that is not a string and goes on
// to later ones.
std::string MetaString(const aiMetadata* meta, const char* key) {
    if (meta == nullptr)
        return "";
    for (unsigned i = 0; i < meta->mNumProperties; ++i)
        if (std::strcmp(meta->mKeys[i].C_Str(), key) == 0 && meta->mValues[i].mType == AI_AISTRING)
            return static_cast<const aiString*>(meta->mValues[i].mData)->C_Str();
    return "";
}

// Reads `text` as lines of key=value, split at the first '='. Spaces, tabs, carriage returns and
// quotes around both sides are dropped, so the line fold = "Yes" makes the key fold true. The key
// must match in case, the value need not.
bool UserPropertyTruth(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r\"");
            const auto e = s.find_last_not_of(" \t\r\"");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        if (trim(line.substr(0, eq)) != key)
            continue;
        const std::string v = Lower(trim(line.substr(eq + 1)));
        // The first line with the key decides; later lines with the same key are not looked at.
        return v == "true" || v == "1" || v == "yes";
    }
    return false;
}

} // namespace vgfimport
