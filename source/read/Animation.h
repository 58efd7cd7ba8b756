// The animation file (.vak): one skeletal animation, sampled at a fixed
// interval, every bone at every sample.
//
//     vgfread::Animation anim;
//     vgfread::Diagnostics diagnostics;
//     if (vgfread::LoadAnimation("walk.vak", anim, diagnostics) == vgfread::Result::Success) {
//         const vgfread::Transform& root = anim.Key(0, 0);   // frame 0, bone 0
//     }
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "read/Common.h"
#include "read/Diagnostics.h"

namespace vgfread {

// Where the parts of a parsed animation start in its file, for diagnostics.
struct AnimationLayout {
    std::uint64_t name = 0;        // the name length field
    std::uint64_t frameLength = 0; // the frame length field
    std::uint64_t boneCount = 0;   // the bone count field (the frame count follows)
    std::uint64_t keys = 0;        // the first key
    std::uint64_t end = 0;         // just past the last key
};

struct Animation {
    std::uint32_t version = 0;
    std::string name;         // the bytes of the file, no terminator was stored
    float frameLength = 0.0f; // time between two samples, in host time units
    std::uint32_t boneCount = 0;
    std::uint32_t frameCount = 0;
    // frameCount * boneCount samples, frame-major: frame f, bone b is at
    // f * boneCount + b. Bone b is bone b of the matching model.
    std::vector<Transform> keys;
    AnimationLayout layout;

    // The sample of bone b at frame f. Throws std::out_of_range when the frame
    // or the bone is out of range, or the keys are fewer than the counts say
    // (a hand-made Animation): a bone past the last would otherwise answer
    // another frame's key.
    const Transform& Key(std::uint32_t frame, std::uint32_t bone) const {
        const std::uint64_t index = static_cast<std::uint64_t>(frame) * boneCount + bone;
        if (frame >= frameCount || bone >= boneCount || index >= keys.size())
            throw std::out_of_range("no key of frame " + std::to_string(frame) + ", bone " +
                                    std::to_string(bone) + " in an animation of " +
                                    std::to_string(frameCount) + " frames of " +
                                    std::to_string(boneCount) + " bones");
        return keys[static_cast<std::size_t>(index)];
    }
    // (frameCount - 1) * frameLength host time units; 0 without frames.
    double Duration() const;
};

// File offset of the key of frame f, bone b.
std::uint64_t KeyOffset(const Animation& animation, std::uint64_t frame, std::uint64_t bone);

// Parses a whole animation file held in data[0..size). On Success, animation
// holds the file's contents; otherwise it is empty and diagnostics hold at
// least one fault. Returns Success, UnknownFormat, UnsupportedVersion or
// Malformed.
Result ParseAnimation(const void* data, std::size_t size, Animation& animation,
                      Diagnostics& diagnostics);

// Checks the values of a parsed animation. Returns InvalidData when it found
// a fault, else Success.
//
// Faults: a NaN or infinite frame length or key component.
// Warnings: a frame length that is not > 0; no frames; a key rotation whose
// length is not 1 within kUnitTolerance.
Result ValidateAnimation(const Animation& animation, Diagnostics& diagnostics);

// Reads the file, parses and validates it.
Result LoadAnimation(const std::string& path, Animation& animation, Diagnostics& diagnostics);

// Host time units per second of the modelling host; a frame length of 33
// units is therefore 6.875 ms.
inline constexpr double kHostUnitsPerSecond = 4800.0;

} // namespace vgfread
