// A clip longer than any animation is refused before anything is sampled.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "Support.h"

namespace importtest {
namespace {

// A minimal skinned glTF file is built in memory, with its binary data embedded as base64, so that
// a clip of any length can be tested without a stored asset. Numbers are appended to a byte
// buffer, encoded, and placed in JSON whose views point back into that buffer. The test writes one
// such file per case, describes it under a given clip limit, and expects either one bone or a
// refusal that leaves no nodes.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static const char* const kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        // A short last group is padded with '='. The 200 bytes built below are 66 full groups and
        // two bytes over, so the text ends in three digits and one '='.
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// T has to be written at the call, since a braced list can't deduce it, and it sets the width of
// each element. Bytes are copied in the machine's own order, while glTF expects little-endian.
template <typename T> void Append(std::vector<std::uint8_t>& buffer, std::vector<T> values) {
    const std::size_t at = buffer.size();
    buffer.resize(at + values.size() * sizeof(T));
    std::memcpy(buffer.data() + at, values.data(), values.size() * sizeof(T));
}

// A triangle skinned to one joint, whose clip "far" moves the joint at the
// two key times (seconds).
std::string SkinnedTriangle(float first, float last) {
    // The order and sizes of these appends fix the byte offsets that bufferViews repeats in the
    // JSON; changing one means changing the views after it and the total of 200.
    std::vector<std::uint8_t> b;
    Append<float>(b, {0, 0, 0, 1, 0, 0, 0, 1, 0});                      // 0: positions
    // The fourth index is only padding: three indices end at byte 42, and the extra one moves the
    // joints to 44, a multiple of four. The view's byteLength stays 6.
    Append<std::uint16_t>(b, {0, 1, 2, 0});                             // 36: indices
    // These zeros index the skin's joints list, not the nodes, so every vertex follows node 1.
    Append<std::uint8_t>(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});      // 44: joints
    Append<float>(b, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});             // 56: weights
    Append<float>(b, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); // 104: bind
    Append<float>(b, {first, last});                                    // 168: times
    Append<float>(b, {0, 0, 0, 0, 1, 0});                               // 176: moves
    // The key times appear twice, in the buffer and as the accessor's min and max, and both come
    // from the same arguments so that they agree.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"mesh":0,"skin":0},{"name":"bone"}],"skins":[{"joints":[1],"inverseBindMatrices":4}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":2,"WEIGHTS_0":3},"indices":1}]}],
"animations":[{"name":"far","channels":[{"sampler":0,"target":{"node":1,"path":"translation"}}],
 "samplers":[{"input":5,"output":6}]}],
"accessors":[
 {"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
 {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},
 {"bufferView":2,"componentType":5121,"count":3,"type":"VEC4"},
 {"bufferView":3,"componentType":5126,"count":3,"type":"VEC4"},
 {"bufferView":4,"componentType":5126,"count":1,"type":"MAT4"},
 {"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR","min":[)" +
           std::to_string(first) + "],\"max\":[" + std::to_string(last) + R"(]},
 {"bufferView":6,"componentType":5126,"count":2,"type":"VEC3"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},
 {"buffer":0,"byteOffset":44,"byteLength":12},{"buffer":0,"byteOffset":56,"byteLength":48},
 {"buffer":0,"byteOffset":104,"byteLength":64},{"buffer":0,"byteOffset":168,"byteLength":8},
 {"buffer":0,"byteOffset":176,"byteLength":24}],
"buffers":[{"byteLength":200,"uri":"data:application/octet-stream;base64,)" +
           Base64(b) + "\"}]}";
}

TEST(Import, AClipLongerThanAnyAnimationIsRefusedBeforeSampling) {
    // Before, a clip of 4e5 s fitted the host's time and the animation
    // export sampled 12 million frames into a file of gigabytes.
    ScratchDir dir;
    // At 4800 units a second, 4e5 s is 1.92e9 units and still fits a signed 32-bit integer, while
    // 1.5e13 s is far beyond it. The last row repeats 4e5 s under a higher limit, showing that the
    // option decides and not the length alone.
    const struct {
        float last;
        double maxClipSeconds;
        const char* error; // empty: imports
    } cases[] = {
        {2.0f, 3600.0, ""},
        {4e5f, 3600.0,
         "clip 'far' lasts 400000 s, longer than any plausible animation (clips of at most "
         "3600 s are imported)"},
        {1.5e13f, 3600.0, "clip 'far' lasts 1.5e+13 s"},
        {4e5f, 1e6, ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("far.gltf");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read. Each case overwrites the one before.
        std::ofstream(path, std::ios::binary) << SkinnedTriangle(0.0f, c.last);
        vgfimport::ImportOptions options;
        options.maxClipSeconds = c.maxClipSeconds;
        const vgfimport::ImportResult r = vgfimport::DescribeFile(path, options);
        SCOPED_TRACE(c.last);
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.boneCount, 1u);
        } else {
            // Finding the text at position 0 makes this a prefix test, which lets a row give just
            // the start of the message.
            EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
            EXPECT_TRUE(r.desc.nodes.empty());
        }
    }
}

} // namespace
} // namespace importtest
