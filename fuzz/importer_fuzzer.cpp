// libFuzzer target: glTF and .glb bytes through the importer, along the path
// users get (the isolated reader in a child process, then the import steps
// in this process).
//
// Oracles: the import ends either with a message or with a description that
// builds into a scene; nothing crashes, leaks or trips a sanitizer in our
// code. A crash, runaway allocation or hang of Assimp in the reader is an
// ordinary outcome (a message), not a finding.
//
// The mutator (ImporterMutator.h) knows glTF's structure: most mutations
// change what a file's JSON says about its data (counts, offsets, strides,
// sparse indices, skin joints, node trees, sampler times) and keep it a
// well-formed glTF or .glb, which reaches far deeper into the importer than
// bytes changed at random; the rest are libFuzzer's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ImporterMutator.h"
#include "import/Import.h"

namespace {

// The input as a file the importer reads by its extension: a .glb when the
// bytes start like one, else a .gltf.
std::string WriteInput(const std::uint8_t* data, std::size_t size) {
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr ? tmp : "/tmp");
    }();
    const std::string path =
        dir + "/vgfexp_import_fuzz." + std::to_string(getpid()) + (binary ? ".glb" : ".gltf");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteInput(data, size);
    vgfimport::ImportOptions options;
    // Small limits keep each input quick; a file needing more is a message.
    options.reader.memoryMegabytes = 512;
    options.reader.seconds = 5.0;
    vgfimport::ImportResult result = vgfimport::DescribeFile(path, options);
    std::remove(path.c_str());
    if (!result.ok())
        return 0; // a message: the oracle holds
    try {
        vgfimport::BuildImportedScene(result);
    } catch (const std::exception&) {
        // A description the importer checked must build.
        std::abort();
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    return importmutator::Mutate(data, size, maxSize, seed);
}
