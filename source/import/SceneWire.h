// Assimp's scene as compact bytes and back, for the reader's child process
// to send what it read to the importer (Isolate.h).
//
// What passes is what the import steps read, exactly: the node tree (names,
// transforms, mesh lists, metadata), the meshes (name, primitive types,
// material index, positions, normals, every texture coordinate set with its
// component count, faces, bones with their weights and offset matrices),
// the clips (name, duration, ticks per second, node channels with every key
// and the pre and post states) and the scene's metadata. Materials,
// textures, lights, cameras and morph targets do not pass. Arrays go as
// their bytes, so the numbers are the same bits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct aiNode;
struct aiScene;

namespace vgfimport {

// Deletes a node tree of any depth (Assimp's own deletion recurses).
struct DeleteNodeTree {
    void operator()(aiNode* root) const;
};
struct DeleteScene {
    void operator()(aiScene* scene) const;
};
using ScenePtr = std::unique_ptr<aiScene, DeleteScene>;

std::string EncodeScene(const aiScene& scene);

// The scene, or null with the reason in `error` when the bytes are not what
// EncodeScene writes (each count is checked against the bytes left before
// anything is allocated, so damaged bytes cannot make it allocate more than
// their own size allows).
ScenePtr DecodeScene(const std::string& bytes, std::string& error);
// The same over the `size` bytes at `data`.
ScenePtr DecodeScene(const char* data, std::size_t size, std::string& error);

} // namespace vgfimport
