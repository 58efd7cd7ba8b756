/*
 * Turns an assembled model into the body of a model file and frees the arrays the model owns.
 * WriteModel creates a packer, PackModel fills it in file order, and the packer then writes the
 * container around it. ModelBodySize works out the same layout without packing, so a change to a
 * record's layout has to be made in both places.
 */
#include "Model.h"

#include <cstring>
#include <limits>

#include "FilePacker.h"

namespace {

// A record takes 52 bytes: 12 position, 12 normal, 8 for u and v, 4 bone indices, 16 weights. The
// stores must fill exactly that, because the appended space starts unset.
void PackVertices(const ModelVertex* vertices, uint32_t count, CFilePacker& packer) {
    uint8_t* p = packer.AppendSpace(52 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const ModelVertex v = vertices[i]; // read before the stores, which may alias anything
        p = StoreFloatLE(p, v.position.x);
        p = StoreFloatLE(p, v.position.y);
        p = StoreFloatLE(p, v.position.z);
        p = StoreFloatLE(p, v.normal.x);
        p = StoreFloatLE(p, v.normal.y);
        p = StoreFloatLE(p, v.normal.z);
        p = StoreFloatLE(p, v.u);
        p = StoreFloatLE(p, v.v);
        for (uint8_t index : v.skin.boneIndices)
            *p++ = index;
        for (float weight : v.skin.weights)
            p = StoreFloatLE(p, weight);
    }
}

void PackFaces(const ModelFace* faces, uint32_t count, CFilePacker& packer) {
    uint8_t* p = packer.AppendSpace(6 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const ModelFace f = faces[i];
        for (uint16_t index : f.indices) {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) &&                                 \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            std::memcpy(p, &index, sizeof index);
            p += 2;
#else
            *p++ = static_cast<uint8_t>(index);
            *p++ = static_cast<uint8_t>(index >> 8);
#endif
        }
    }
}

} // namespace

// The arrays must come from new[]; one left null is fine to delete.
ExportModel::~ExportModel() {
    delete[] vertices;
    delete[] faces;
    delete[] bones;
    delete[] propPoints;
}

uint64_t ModelBodySize(const ExportModel& model) {
    uint64_t size =
        16 + 52ull * model.vertexCount + 6ull * model.faceCount + 28ull * model.boneCount;
    // 33 is 4 for the name length, 12 position, 16 rotation and 1 bone, so a point named "hand"
    // takes 37.
    for (uint32_t i = 0; i < model.propPointCount; ++i)
        size += 33u + model.propPoints[i].name.Length();
    return size;
}

void PackModel(const ExportModel& model, CFilePacker& packer) {
    // Includes what the packer already holds, since Reserve takes a total capacity, not an
    // increment.
    const uint64_t size = packer.Body().size() + ModelBodySize(model);
    if (size <= std::numeric_limits<size_t>::max())
        packer.Reserve(static_cast<size_t>(size));

    packer.AppendUInt32(model.vertexCount);
    PackVertices(model.vertices, model.vertexCount, packer);

    packer.AppendUInt32(model.faceCount);
    PackFaces(model.faces, model.faceCount, packer);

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
