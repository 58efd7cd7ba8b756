// The scene-file reader before its reading was made faster (see
// ReferenceReader.cpp): the same results, the same messages, more slowly.
#pragma once

#include <string>

#include "scenefile/SceneFile.h"

namespace scenefile::reference {

SceneDesc ParseSceneText(const std::string& text, const std::string& fileName);
SceneDesc LoadSceneFile(const std::string& path);

} // namespace scenefile::reference
