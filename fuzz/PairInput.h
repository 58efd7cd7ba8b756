// The input of the preview and to-gltf fuzz targets: a .vgf model and a .vak
// animation in one byte string, with a few bytes of options first.
//
//   byte 0        options (each target reads its own bits)
//   byte 1        a frame choice
//   bytes 2..5    the model's length L (little-endian, taken modulo what is left)
//   bytes 6..     the model's L bytes, then the animation's (possibly none)
//
// Both files go through the reader as the commands read them: a model the
// reader rejects ends the run; an animation it rejects, or one whose bone
// count is not the model's or without frames, is left out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "read/Animation.h"
#include "read/Model.h"

namespace fuzzpair {

struct Pair {
    std::uint8_t options = 0;
    std::uint8_t frameChoice = 0;
    vgfread::Model model;
    bool hasAnimation = false;
    vgfread::Animation animation;
};

inline bool Split(const std::uint8_t* data, std::size_t size, Pair& pair) {
    if (size < 6)
        return false;
    pair.options = data[0];
    pair.frameChoice = data[1];
    const std::uint32_t declared =
        static_cast<std::uint32_t>(data[2]) | static_cast<std::uint32_t>(data[3]) << 8 |
        static_cast<std::uint32_t>(data[4]) << 16 | static_cast<std::uint32_t>(data[5]) << 24;
    const std::size_t rest = size - 6;
    const std::size_t modelSize = declared % (rest + 1);
    const std::uint8_t* model = data + 6;
    vgfread::Diagnostics d;
    if (vgfread::ParseModel(model, modelSize, pair.model, d) != vgfread::Result::Success ||
        vgfread::ValidateModel(pair.model, d) != vgfread::Result::Success)
        return false;
    vgfread::Diagnostics a;
    pair.hasAnimation = vgfread::ParseAnimation(model + modelSize, rest - modelSize, pair.animation,
                                                a) == vgfread::Result::Success &&
                        vgfread::ValidateAnimation(pair.animation, a) == vgfread::Result::Success &&
                        pair.animation.boneCount == pair.model.bones.size() &&
                        pair.animation.frameCount > 0;
    return true;
}

} // namespace fuzzpair
