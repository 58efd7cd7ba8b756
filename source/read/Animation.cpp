/*
 * Reads an animation from bytes in two stages: parsing checks that the structure fits the data,
 * and validation then checks the values. Parsing records the file offset of each part in the
 * layout, which validation uses to say where a bad value lies. Both add to the caller's
 * Diagnostics. LoadAnimation runs the stages in order and stops at the first that does not
 * succeed.
 */
#include "read/Animation.h"

#include <cmath>

#include "read/Model.h"
#include "read/detail/ByteReader.h"
#include "read/detail/Checks.h"
#include "read/detail/Container.h"
#include "read/detail/Text.h"

namespace vgfread {

using detail::ByteReader;
using detail::Format;
using detail::U;

// Ten frames of length 33 span nine intervals, 297 units, and a single frame spans 0. Without the
// test, zero frames would give minus one interval.
double Animation::Duration() const {
    return frameCount == 0 ? 0.0 : (static_cast<double>(frameCount) - 1.0) * frameLength;
}

// With 20 bones, frame 2 and bone 3 give key 2 * 20 + 3 = 43. Neither index is checked against the
// counts.
std::uint64_t KeyOffset(const Animation& animation, std::uint64_t frame, std::uint64_t bone) {
    return animation.layout.keys + kTransformSize * (frame * animation.boneCount + bone);
}

namespace {

// Checks with Has that a field is present before reading it, and returns false at the first fault.
// The animation may then be partly filled, and ParseAnimation empties it.
bool ParseAnimationBody(ByteReader& r, Diagnostics& d, Animation& a) {
    a.layout.name = r.Offset();
    if (!r.Has(4)) {
        d.Fault(code::kTruncated, r.Offset(),
                Format("the data ends inside the name length (4 bytes needed, %llu remain)",
                       U(r.Remaining())));
        return false;
    }
    const std::uint64_t nameLength = r.U32();
    if (!r.Has(nameLength)) {
        d.Fault(code::kNameOverrun, a.layout.name,
                Format("name length %llu, but %llu bytes remain", U(nameLength), U(r.Remaining())));
        return false;
    }
    a.name = r.Chars(nameLength);

    a.layout.frameLength = r.Offset();
    // The frame length takes 4 bytes, so the bone count starts 4 further on. The offsets are taken
    // before the reads, which move the reader on.
    a.layout.boneCount = r.Offset() + 4;
    if (!r.Has(12)) {
        d.Fault(code::kTruncated, r.Offset(),
                Format("the data ends inside the frame length, bone count and frame count "
                       "(12 bytes needed, %llu remain)",
                       U(r.Remaining())));
        return false;
    }
    a.frameLength = r.F32();
    a.boneCount = r.U32();
    a.frameCount = r.U32();

    // At most (2^32 - 1)^2 keys: the product fits in 64 bits, the byte count
    // may not, so compare key counts.
    const std::uint64_t keyCount = static_cast<std::uint64_t>(a.boneCount) * a.frameCount;
    // Rounds down, so a partial key at the end does not count as present. If the counts fit, its
    // bytes are reported below as trailing.
    const std::uint64_t keysPresent = r.Remaining() / kTransformSize;
    a.layout.keys = r.Offset();
    if (keyCount > keysPresent) {
        d.Fault(code::kCountOverrun, a.layout.boneCount,
                Format("%u bones x %u frames = %llu keys of %llu bytes, but %llu bytes remain",
                       a.boneCount, a.frameCount, U(keyCount), U(kTransformSize),
                       U(r.Remaining())));
        return false;
    }
    // Comes after the count check, so the vector never grows beyond the keys that the data can
    // hold.
    a.keys.resize(static_cast<std::size_t>(keyCount));
    for (Transform& key : a.keys)
        key = r.ReadTransform();

    a.layout.end = r.Offset();
    if (r.Remaining() != 0) {
        d.Fault(code::kTrailingBytes, r.Offset(),
                Format("%llu bytes follow the last key", U(r.Remaining())));
        return false;
    }
    return true;
}

} // namespace

Result ParseAnimation(const void* data, std::size_t size, Animation& animation,
                      Diagnostics& diagnostics) {
    animation = Animation{};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    detail::Container container;
    const Result header = detail::ParseContainer(bytes, size, kAnimationMagic, kAnimationVersion,
                                                 diagnostics, container);
    if (header != Result::Success)
        return header;

    // The reader ends at the body's end as the container gives it, not at the size of the data.
    ByteReader reader(bytes, kHeaderSize, container.bodyEnd);
    animation.version = container.version;
    const bool parsed = ParseAnimationBody(reader, diagnostics, animation);
    // ReadsFitted stands first so that it runs even after a failed parse. A size mismatch is
    // refused only here, after the body has been parsed, so that faults in the body are reported
    // as well.
    if (!detail::ReadsFitted(reader, diagnostics) || !parsed || container.sizeMismatch) {
        animation = Animation{};
        return Result::Malformed;
    }
    return Result::Success;
}

// Leaves the animation as it is, even when it returns InvalidData. Only faults added during this
// call decide the result: earlier ones are subtracted through faultsBefore, and warnings do not
// count.
Result ValidateAnimation(const Animation& animation, Diagnostics& diagnostics) {
    using detail::Where;
    const std::size_t faultsBefore = diagnostics.FaultCount();
    const AnimationLayout& layout = animation.layout;

    if (!std::isfinite(animation.frameLength)) {
        diagnostics.Fault(
            code::kNonFinite, layout.frameLength,
            Format("the frame length is %s", detail::FloatText(animation.frameLength).c_str()));
    } else if (!(animation.frameLength > 0.0f)) {
        diagnostics.Warn(code::kFrameLengthNotPositive, layout.frameLength,
                         Format("the frame length is %s host time units",
                                detail::FloatText(animation.frameLength).c_str()));
    }
    if (animation.frameCount == 0) {
        // The frame count field follows the 4 bytes of the bone count.
        diagnostics.Warn(code::kNoFrames, layout.boneCount + 4, "the animation has no frames");
    }

    // Walk the keys that are there, so that a hand-made Animation whose
    // counts disagree with its keys is not read past its end.
    const std::uint64_t boneCount = animation.boneCount;
    for (std::uint64_t i = 0; i < animation.keys.size(); ++i) {
        const Transform& key = animation.keys[i];
        // Turns the position back into frame and bone: with 20 bones, key 43 is frame 2, bone 3.
        // Without bones the division is avoided and the bone shown is the key's own index.
        const std::uint64_t frame = boneCount == 0 ? 0 : i / boneCount;
        const std::uint64_t bone = boneCount == 0 ? i : i % boneCount;
        const std::uint64_t at = layout.keys + kTransformSize * i;
        const Where where{"key", frame, bone};
        detail::CheckVec3(diagnostics, at, where, "translation", key.translation);
        // The rotation starts 12 bytes into a key, after the translation.
        detail::CheckRotation(diagnostics, at + 12, where, "rotation", key.rotation);
    }

    return diagnostics.FaultCount() == faultsBefore ? Result::Success : Result::InvalidData;
}

Result LoadAnimation(const std::string& path, Animation& animation, Diagnostics& diagnostics) {
    animation = Animation{};
    std::vector<std::uint8_t> bytes;
    const Result read = detail::ReadForLoad(path, bytes, diagnostics);
    if (read != Result::Success)
        return read;
    const Result parsed = ParseAnimation(bytes.data(), bytes.size(), animation, diagnostics);
    if (parsed != Result::Success)
        return parsed;
    return ValidateAnimation(animation, diagnostics);
}

} // namespace vgfread
