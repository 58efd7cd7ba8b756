// The low-level parts both glTF forms write with: the binary chunk with its
// buffer views and accessors, node transforms, and the .glb container.
// Internal to vgfexp_gltf.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "skinning/Pose.h"

namespace vgfgltf::detail {

using nlohmann::json;
using vgfpreview::Placement;

inline constexpr int kFloat = 5126;
inline constexpr int kUnsignedByte = 5121;
inline constexpr int kUnsignedShort = 5123;
inline constexpr int kUnsignedInt = 5125;
inline constexpr int kArrayBuffer = 34962;
inline constexpr int kElementArrayBuffer = 34963;

// The inverse of a rigid placement: [Rᵀ | -Rᵀ t].
inline Placement Inverse(const Placement& p) {
    Placement r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = p.m[j][i];
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * p.m[0][3] + r.m[i][1] * p.m[1][3] + r.m[i][2] * p.m[2][3]);
    return r;
}

// The unit quaternion (x, y, z, w) of a rotation matrix, w >= 0 where it can be.
inline void ToQuaternion(const Placement& p, double q[4]) {
    const auto& m = p.m;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q[3] = 0.25 * s;
        q[0] = (m[2][1] - m[1][2]) / s;
        q[1] = (m[0][2] - m[2][0]) / s;
        q[2] = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        q[3] = (m[2][1] - m[1][2]) / s;
        q[0] = 0.25 * s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        q[3] = (m[0][2] - m[2][0]) / s;
        q[0] = (m[0][1] + m[1][0]) / s;
        q[1] = 0.25 * s;
        q[2] = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        q[3] = (m[1][0] - m[0][1]) / s;
        q[0] = (m[0][2] + m[2][0]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
        q[2] = 0.25 * s;
    }
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        q[i] /= length;
}

// The binary chunk and the accessors into it.
class Buffer {
public:
    std::vector<std::uint8_t> bytes;
    json bufferViews = json::array();
    json accessors = json::array();

    // Appends a buffer view of the data (aligned to 4 bytes) and an accessor
    // over it; returns the accessor's index.
    int Add(const void* data, std::size_t size, int componentType, std::size_t count,
            const char* type, int target, const json& extra = json::object()) {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        json view = {{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", size}};
        if (target != 0)
            view["target"] = target;
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        bufferViews.push_back(view);
        json accessor = {{"bufferView", bufferViews.size() - 1},
                         {"componentType", componentType},
                         {"count", count},
                         {"type", type}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            accessor[it.key()] = it.value();
        accessors.push_back(accessor);
        return static_cast<int>(accessors.size() - 1);
    }

    int AddFloats(const std::vector<float>& values, std::size_t components, const char* type,
                  int target, bool bounds) {
        json extra = json::object();
        const std::size_t count = components ? values.size() / components : 0;
        if (bounds && count > 0) {
            std::vector<float> lo(components, std::numeric_limits<float>::infinity());
            std::vector<float> hi(components, -std::numeric_limits<float>::infinity());
            for (std::size_t i = 0; i < values.size(); ++i) {
                lo[i % components] = std::min(lo[i % components], values[i]);
                hi[i % components] = std::max(hi[i % components], values[i]);
            }
            extra["min"] = lo;
            extra["max"] = hi;
        }
        return Add(values.data(), values.size() * sizeof(float), kFloat, count, type, target,
                   extra);
    }
};

inline void PushTranslation(std::vector<float>& out, const Placement& p) {
    out.push_back(static_cast<float>(p.m[0][3]));
    out.push_back(static_cast<float>(p.m[1][3]));
    out.push_back(static_cast<float>(p.m[2][3]));
}

inline json NodeTransform(const Placement& local) {
    double q[4];
    ToQuaternion(local, q);
    json node = json::object();
    node["translation"] = {static_cast<float>(local.m[0][3]), static_cast<float>(local.m[1][3]),
                           static_cast<float>(local.m[2][3])};
    node["rotation"] = {static_cast<float>(q[0]), static_cast<float>(q[1]),
                        static_cast<float>(q[2]), static_cast<float>(q[3])};
    return node;
}

inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The .glb file: header, JSON chunk (padded with spaces) and, when there is
// one, the binary chunk. Fills in the buffer's views and accessors.
inline std::vector<std::uint8_t> PackGlb(json& gltf, Buffer& buffer) {
    if (!buffer.accessors.empty()) {
        while (buffer.bytes.size() % 4 != 0)
            buffer.bytes.push_back(0);
        gltf["buffers"] = json::array({{{"byteLength", buffer.bytes.size()}}});
        // Moved, not copied: a skeleton of many bones makes many accessors.
        gltf["bufferViews"] = std::move(buffer.bufferViews);
        gltf["accessors"] = std::move(buffer.accessors);
    }
    // The names are UTF-8 already (TextOf); any other text that is not gets
    // U+FFFD for each byte that is not, as glTF holds only UTF-8.
    std::string text = gltf.dump(-1, ' ', false, json::error_handler_t::replace);
    while (text.size() % 4 != 0)
        text.push_back(' ');
    std::vector<std::uint8_t> glb;
    const std::size_t total =
        12 + 8 + text.size() + (buffer.bytes.empty() ? 0 : 8 + buffer.bytes.size());
    glb.reserve(total);
    AppendU32(glb, 0x46546C67); // "glTF"
    AppendU32(glb, 2);
    AppendU32(glb, static_cast<std::uint32_t>(total));
    AppendU32(glb, static_cast<std::uint32_t>(text.size()));
    AppendU32(glb, 0x4E4F534A); // "JSON"
    glb.insert(glb.end(), text.begin(), text.end());
    if (!buffer.bytes.empty()) {
        AppendU32(glb, static_cast<std::uint32_t>(buffer.bytes.size()));
        AppendU32(glb, 0x004E4942); // "BIN\0"
        glb.insert(glb.end(), buffer.bytes.begin(), buffer.bytes.end());
    }
    return glb;
}

} // namespace vgfgltf::detail
