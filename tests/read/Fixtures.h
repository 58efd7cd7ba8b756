// Small model and animation files built byte by byte, with the offsets of
// the fields the tests damage.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/Bytes.h"

namespace readtest {

using Bytes = std::vector<uint8_t>;

struct TVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{{0.0f, 0.0f, 1.0f}};
    float u = 0.0f, v = 0.0f;
    std::array<uint8_t, 4> bones{{255, 255, 255, 255}};
    std::array<float, 4> weights{};
};

struct TProp {
    std::string name;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{{0.0f, 0.0f, 0.0f, 1.0f}};
    uint8_t bone = 255;
};

// Translation x, y, z, then rotation x, y, z, w.
using TTransform = std::array<float, 7>;

struct TModel {
    std::vector<TVertex> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<TTransform> bones;
    std::vector<TProp> props;
};

struct TAnim {
    std::string name = "God Knows";
    float frameLength = 33.0f;
    uint32_t boneCount = 0;
    uint32_t frameCount = 0;
    std::vector<TTransform> keys; // frame-major
};

inline Bytes Container(const char* magic, uint32_t version, const Bytes& body) {
    return testbytes::ByteBuilder()
        .Chars(magic)
        .U32(version)
        .U32(static_cast<uint32_t>(body.size()))
        .Raw(body)
        .Bytes();
}

inline Bytes Encode(const TModel& m) {
    testbytes::ByteBuilder b;
    b.U32(static_cast<uint32_t>(m.vertices.size()));
    for (const TVertex& v : m.vertices) {
        for (float f : v.position)
            b.F32(f);
        for (float f : v.normal)
            b.F32(f);
        b.F32(v.u).F32(v.v);
        for (uint8_t i : v.bones)
            b.U8(i);
        for (float w : v.weights)
            b.F32(w);
    }
    b.U32(static_cast<uint32_t>(m.faces.size()));
    for (const auto& f : m.faces)
        b.U16(f[0]).U16(f[1]).U16(f[2]);
    b.U32(static_cast<uint32_t>(m.bones.size()));
    for (const TTransform& t : m.bones)
        for (float f : t)
            b.F32(f);
    b.U32(static_cast<uint32_t>(m.props.size()));
    for (const TProp& p : m.props) {
        b.LengthString(p.name);
        for (float f : p.position)
            b.F32(f);
        for (float f : p.rotation)
            b.F32(f);
        b.U8(p.bone);
    }
    return Container("VNGF", 2, b.Bytes());
}

inline Bytes Encode(const TAnim& a) {
    testbytes::ByteBuilder b;
    b.LengthString(a.name).F32(a.frameLength).U32(a.boneCount).U32(a.frameCount);
    for (const TTransform& t : a.keys)
        for (float f : t)
            b.F32(f);
    return Container("VNAK", 1, b.Bytes());
}

inline const float kHalfSqrt2 = std::sqrt(0.5f);

// Three vertices (rigid on bone 0, blended on bones 1 and 0, unskinned), one
// face, two bones (identity; up 1, turned 90 degrees about y), two prop
// points ("abc" on bone 1, an unnamed one on no bone).
inline TModel ValidModel() {
    TModel m;
    TVertex v0;
    v0.position = {{0.0f, 0.0f, 0.0f}};
    v0.u = 0.0f;
    v0.v = 0.0f;
    v0.bones = {{0, 255, 255, 255}};
    v0.weights = {{1.0f, 0.0f, 0.0f, 0.0f}};
    TVertex v1;
    v1.position = {{1.0f, 0.0f, 0.0f}};
    v1.normal = {{0.0f, 1.0f, 0.0f}};
    v1.u = 1.0f;
    v1.bones = {{1, 0, 255, 255}};
    v1.weights = {{0.75f, 0.25f, 0.0f, 0.0f}};
    TVertex v2;
    v2.position = {{0.0f, 2.0f, -1.0f}};
    v2.normal = {{kHalfSqrt2, 0.0f, kHalfSqrt2}};
    v2.v = 1.0f;
    m.vertices = {v0, v1, v2};
    m.faces = {{{0, 1, 2}}};
    m.bones = {TTransform{{0, 0, 0, 0, 0, 0, 1}},
               TTransform{{0, 1, 0, 0, kHalfSqrt2, 0, kHalfSqrt2}}};
    TProp abc;
    abc.name = "abc";
    abc.position = {{0.0f, 5.0f, 0.0f}};
    abc.bone = 1;
    TProp unnamed;
    unnamed.position = {{1.0f, 2.0f, 3.0f}};
    m.props = {abc, unnamed};
    return m;
}

// Offsets in the file of ValidModel().
namespace vm {
constexpr size_t kVertexCount = 12;
constexpr size_t kVertex0 = 16; // 3 x 52 bytes
constexpr size_t kFaceCount = 172;
constexpr size_t kFace0 = 176; // 6 bytes
constexpr size_t kBoneCount = 182;
constexpr size_t kBone0 = 186; // 2 x 28 bytes
constexpr size_t kPropCount = 242;
constexpr size_t kProp0 = 246; // 4 + 3 + 29 bytes
constexpr size_t kProp1 = 282; // 4 + 0 + 29 bytes
constexpr size_t kSize = 315;
constexpr size_t Vertex(size_t i) {
    return kVertex0 + 52 * i;
}
constexpr size_t Bone(size_t i) {
    return kBone0 + 28 * i;
}
} // namespace vm

// Two bones, three frames; key (f, b) has translation (f, b, 0) and the
// identity rotation.
inline TAnim ValidAnim() {
    TAnim a;
    a.boneCount = 2;
    a.frameCount = 3;
    for (uint32_t f = 0; f < a.frameCount; ++f)
        for (uint32_t b = 0; b < a.boneCount; ++b)
            a.keys.push_back(
                TTransform{{static_cast<float>(f), static_cast<float>(b), 0, 0, 0, 0, 1}});
    return a;
}

// Offsets in the file of ValidAnim().
namespace va {
constexpr size_t kNameLength = 12;
constexpr size_t kFrameLength = 25;
constexpr size_t kBoneCount = 29;
constexpr size_t kFrameCount = 33;
constexpr size_t kKeys = 37;
constexpr size_t kSize = 37 + 6 * 28;
constexpr size_t Key(size_t f, size_t b) {
    return kKeys + 28 * (f * 2 + b);
}
} // namespace va

inline void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutU16(Bytes& bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

inline void PutF32(Bytes& bytes, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, at, bits);
}

// Sets the body size field to the bytes that follow the header.
inline void FixBodySize(Bytes& bytes) {
    PutU32(bytes, 8, static_cast<uint32_t>(bytes.size() - 12));
}

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = std::numeric_limits<float>::infinity();

} // namespace readtest
