// Reading a file with Assimp, and what the other steps need of Assimp's
// types: conversions to the importer's double-precision types, the file's
// format, and metadata values.
//
// Rules: Assimp triangulates and checks its own data, nothing more. Nothing
// welds, makes normals, limits or normalises weights: those are the
// exporter's rules. Pivots are folded into each node's own transform, since
// the host has one transform per node.
#pragma once

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstddef>
#include <map>
#include <string>

#include "import/Isolate.h"
#include "import/SceneWire.h"
#include "import/Xform.h"

namespace vgfimport {

// The scene, or null (the importer's GetErrorString says why). The importer
// owns what it returns. The reader opens only the file and the files it
// refers to inside its folder (ConfinedFiles.h); `refused`, when not null,
// gets why a reference was refused, "" when none was.
const aiScene* ReadWithAssimp(Assimp::Importer& importer, const std::string& path,
                              std::string* refused = nullptr);

// Why Assimp could not read the file, for the user: "cannot read PATH: "
// and Assimp's message, and, when that message quotes the text it could not
// read and the file holds that text, the line and element where it first
// stands (Assimp's readers name neither), with a hint for the known case of
// numbers with spaces before them (COLLADA's reader does not skip them).
std::string ReadError(const std::string& path, const std::string& assimpMessage);

// What the isolated reader gave: the scene, or why there is none ("cannot
// read PATH: ..." from Assimp, or "the file could not be read (...)" when
// the reader crashed, ran out of memory or time, or sent damaged bytes).
struct SourceScene {
    ScenePtr scene;
    std::string error;
    // For a COLLADA file written by Blender, its bones' lengths
    // (BlenderBoneLengths), read in the reader too; empty for other files.
    std::map<std::string, double> boneLengths;
};

// Whether the file is COLLADA written by Blender, whose bones' lengths are
// only in its own XML (BoneTails.h).
bool IsBlenderCollada(const aiScene* scene, const std::string& path);

// ReadWithAssimp in the isolated reader (Isolate.h), the scene passed back
// as SceneWire bytes, and for Blender's COLLADA files the bones' lengths read
// from the XML there as well, so that no part of a foreign file is parsed
// outside the reader's limits. `fault`, when set, runs in the reader before the file
// is read (tests make the reader crash, allocate or hang with it).
SourceScene ReadSource(const std::string& path, const ReaderLimits& limits,
                       void (*fault)() = nullptr);
// How many times this process has run the reader (ReadSource), for the
// tests and benchmarks that hold a command to one read of each input.
std::size_t ReaderRuns();

Mat4 FromAi(const aiMatrix4x4& a);
Vec3d FromAi(const aiVector3D& v);
// Normalised.
Quatd FromAi(const aiQuaternion& q);

// A coordinate as the host's single-precision vertex holds it; -0 and +0
// are one value.
float Canonical(double v);

std::string Lower(std::string s);
// The path's extension in lower case, without the dot; empty when none.
std::string Extension(const std::string& path);

// "glTF", "FBX" or "COLLADA", from the reader's own format name, or by the
// extension when the reader names none.
std::string DetectFormat(const aiScene* scene, const std::string& path);

// Metadata: the named value as truth (a number not zero; text "true", "1"
// or "yes" in any case), as an integer, as text. Missing: false / false / "".
bool MetaTruth(const aiMetadata* meta, const char* key);
// A number of any of Assimp's numeric kinds.
bool MetaReal(const aiMetadata* meta, const char* key, double& out);
bool MetaInt(const aiMetadata* meta, const char* key, int& out);
std::string MetaString(const aiMetadata* meta, const char* key);
// FBX keeps user properties as "name = value" lines in one text as well:
// whether `key`'s value there is true.
bool UserPropertyTruth(const std::string& text, const std::string& key);

} // namespace vgfimport
