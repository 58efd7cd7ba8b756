// Helpers of the preview tests: small models built in memory, a scratch
// folder, running the vgfexp command line in-process, and .vgf/.vak bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "raster/Canvas.h"
#include "raster/Png.h"
#include "read/Animation.h"
#include "read/Model.h"
#include "support/Scratch.h"

namespace previewtest {

namespace fs = std::filesystem;

// Placed and At build the parts of a model or animation in memory, the Encode overloads turn one
// into file bytes, and WriteFile puts those on disk, where Vgfexp can be run on them. Each Encode
// fills a Writer with the body and hands it to Container, which puts the header in front. The
// order of the writes is the file layout itself, so moving one changes the format. Nothing is
// shared between calls except the files they write and read.
inline vgfread::Transform Placed(float tx, float ty, float tz, float qx = 0, float qy = 0,
                                 float qz = 0, float qw = 1) {
    vgfread::Transform t;
    t.translation = {tx, ty, tz};
    t.rotation = {qx, qy, qz, qw};
    return t;
}

// A negative bone leaves the bone slots as a new Vertex has them; otherwise slot 0 carries the
// whole weight. The index is cut to 8 bits, so 256 would become 0.
inline vgfread::Vertex At(float x, float y, float z, int bone = -1) {
    vgfread::Vertex v;
    v.position = {x, y, z};
    v.normal = {0, 0, -1}; // towards the front view's viewer
    if (bone >= 0) {
        v.boneIndices[0] = static_cast<std::uint8_t>(bone);
        v.weights[0] = 1.0f;
    }
    return v;
}

// The shared scratch folder, with the name this folder's tests use.
class Scratch : public testsupport::ScratchDir {
public:
    std::string Path(const std::string& name) const { return File(name); }
};

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline Outcome Vgfexp(std::vector<std::string> args) {
    // Main gets the program name as argv[0], so callers start at the subcommand. This must come
    // before the loop below, whose pointers go stale if args changes.
    args.insert(args.begin(), "vgfexp");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    Outcome o;
    o.status = vgfexpcli::Main(static_cast<int>(argv.size()), argv.data(), out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

inline std::string SamplePath() {
    return std::string(VGFEXP_SOURCE_DIR) + "/samples/walker.json";
}

// --- .vgf and .vak bytes ----------------------------------------------------

class Writer {
public:
    void U8(std::uint8_t v) { bytes.push_back(v); }
    // Low byte first whatever the host's order: 0x1234 goes out as 34 12.
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        std::uint32_t bits;
        // Copies the bit pattern, not the value: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Transform(const vgfread::Transform& t) {
        F32(t.translation.x);
        F32(t.translation.y);
        F32(t.translation.z);
        F32(t.rotation.x);
        F32(t.rotation.y);
        F32(t.rotation.z);
        F32(t.rotation.w);
    }
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> Container(const char* magic, std::uint32_t version,
                                           const std::vector<std::uint8_t>& body) {
    Writer w;
    for (int i = 0; i < 4; ++i)
        w.U8(static_cast<std::uint8_t>(magic[i]));
    w.U32(version);
    // The length counts the body only, without the 12 header bytes: a 28-byte body makes a 40-byte
    // file.
    w.U32(static_cast<std::uint32_t>(body.size()));
    w.bytes.insert(w.bytes.end(), body.begin(), body.end());
    return w.bytes;
}

// Each list follows its count, which is written even when it is 0, so an empty model has a 16-byte
// body of four zero counts.
inline std::vector<std::uint8_t> Encode(const vgfread::Model& m) {
    Writer w;
    w.U32(static_cast<std::uint32_t>(m.vertices.size()));
    for (const vgfread::Vertex& v : m.vertices) {
        for (float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                        v.normal.z, v.u, v.v})
            w.F32(f);
        for (std::uint8_t b : v.boneIndices)
            w.U8(b);
        for (float f : v.weights)
            w.F32(f);
    }
    w.U32(static_cast<std::uint32_t>(m.faces.size()));
    for (const vgfread::Face& f : m.faces)
        for (std::uint16_t i : f.indices)
            w.U16(i);
    w.U32(static_cast<std::uint32_t>(m.bones.size()));
    for (const vgfread::Transform& t : m.bones)
        w.Transform(t);
    w.U32(static_cast<std::uint32_t>(m.propPoints.size()));
    for (const vgfread::PropPoint& p : m.propPoints) {
        // The length stands in front of the name and no terminator follows it.
        w.U32(static_cast<std::uint32_t>(p.name.size()));
        for (char c : p.name)
            w.U8(static_cast<std::uint8_t>(c));
        w.Transform({p.position, p.rotation});
        w.U8(p.bone);
    }
    return Container("VNGF", 2, w.bytes);
}

// The number of keys is not written and not checked here: 2 bones and 3 frames call for 6 keys,
// 168 bytes.
inline std::vector<std::uint8_t> Encode(const vgfread::Animation& a) {
    Writer w;
    w.U32(static_cast<std::uint32_t>(a.name.size()));
    for (char c : a.name)
        w.U8(static_cast<std::uint8_t>(c));
    w.F32(a.frameLength);
    w.U32(a.boneCount);
    w.U32(a.frameCount);
    for (const vgfread::Transform& t : a.keys)
        w.Transform(t);
    return Container("VNAK", 1, w.bytes);
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode keeps Windows from turning each 0A byte into 0D 0A.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take raw bytes, whitespace included; a file that does not open gives
    // an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace previewtest
