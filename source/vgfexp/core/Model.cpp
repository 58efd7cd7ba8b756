#include "Model.h"

#include <limits>

#include "FilePacker.h"

ExportModel::~ExportModel() {
    delete[] vertices;
    delete[] faces;
    delete[] bones;
    delete[] propPoints;
}

uint64_t ModelBodySize(const ExportModel& model) {
    uint64_t size =
        16 + 52ull * model.vertexCount + 6ull * model.faceCount + 28ull * model.boneCount;
    for (uint32_t i = 0; i < model.propPointCount; ++i)
        size += 33u + model.propPoints[i].name.Length();
    return size;
}

void PackModel(const ExportModel& model, CFilePacker& packer) {
    const uint64_t size = packer.Body().size() + ModelBodySize(model);
    if (size <= std::numeric_limits<size_t>::max())
        packer.Reserve(static_cast<size_t>(size));

    packer.AppendUInt32(model.vertexCount);
    for (uint32_t i = 0; i < model.vertexCount; ++i) {
        const ModelVertex& v = model.vertices[i];
        packer.AppendVector3(v.position);
        packer.AppendVector3(v.normal);
        packer.AppendFloat(v.u);
        packer.AppendFloat(v.v);
        for (uint8_t index : v.skin.boneIndices)
            packer.AppendUInt8(index);
        for (float weight : v.skin.weights)
            packer.AppendFloat(weight);
    }

    packer.AppendUInt32(model.faceCount);
    for (uint32_t i = 0; i < model.faceCount; ++i) {
        for (uint16_t index : model.faces[i].indices)
            packer.AppendUInt16(index);
    }

    packer.AppendUInt32(model.boneCount);
    for (uint32_t i = 0; i < model.boneCount; ++i)
        packer.AppendBoneTransform(model.bones[i]);

    packer.AppendUInt32(model.propPointCount);
    for (uint32_t i = 0; i < model.propPointCount; ++i) {
        const PropPoint& p = model.propPoints[i];
        packer.AppendString(p.name);
        packer.AppendVector3(p.position);
        packer.AppendQuaternion(p.rotation);
        packer.AppendUInt8(p.bone);
    }
}

void WriteModel(const char* fileName, const ExportModel& model) {
    CFilePacker packer;
    PackModel(model, packer);
    packer.WriteToFile(fileName, 2, "VNGF");
}
