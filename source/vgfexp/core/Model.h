// ExportModel, the assembled model, and WriteModel, which writes it as a
// model file: magic "VNGF", version 2.
//
// Body: vertex count, vertices (52 bytes each), face count, faces (3 x uint16),
// bone count, bones (28 bytes each, absent when 0), prop point count, prop
// points (name length, name, position, rotation, bone). All little-endian.
#pragma once

#include <cstdint>

#include "Limits.h"
#include "Math.h"
#include "SerialString.h"

// Bone index meaning "no bone".
constexpr uint8_t kNoBone = 255;

// Up to four bone influences, filled from slot 0, largest weight first.
struct SkinWeights {
    uint8_t boneIndices[vgflimits::kMaxInfluences] = {kNoBone, kNoBone, kNoBone, kNoBone};
    float weights[vgflimits::kMaxInfluences] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct ModelVertex {
    Vector3 position;
    Vector3 normal;
    float u, v;
    SkinWeights skin;
};

struct ModelFace {
    uint16_t indices[3];
};

struct PropPoint {
    CSerialString name;
    Vector3 position;
    Quaternion rotation;
    uint8_t bone = kNoBone;
};

class ExportModel {
public:
    ExportModel() = default;
    ExportModel(const ExportModel&) = delete;
    ExportModel& operator=(const ExportModel&) = delete;
    virtual ~ExportModel();

    uint32_t vertexCount = 0;
    ModelVertex* vertices = nullptr;
    uint32_t faceCount = 0;
    ModelFace* faces = nullptr;
    uint32_t boneCount = 0;
    BoneTransform* bones = nullptr;
    uint32_t propPointCount = 0;
    PropPoint* propPoints = nullptr;
};

// Body size of the model's file, without the 12-byte container header.
uint64_t ModelBodySize(const ExportModel& model);
// Packs the model into a packer (the body only).
void PackModel(const ExportModel& model, class CFilePacker& packer);
// Writes the model file. Throws CFilePacker::CFileOpenError or
// CFilePacker::CFileWriteError; the model is not changed.
void WriteModel(const char* fileName, const ExportModel& model);
