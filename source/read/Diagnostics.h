// Diagnostics: what the parser and the validator found, each with the byte
// offset in the file it is about.
//
// A Fault makes the file invalid (the parse or validation result is not
// Success). A Warning marks an oddity a loader can live with, for example
// skin weights that do not quite sum to 1.
//
// Every diagnostic has a stable code (one of the constants in vgfread::code)
// meant for programs, and a message meant for people. A damaged file can
// produce the same problem thousands of times, so only the first
// capPerCode diagnostics of each code are kept; the rest are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vgfread {

enum class Severity { Warning, Fault };

// "warning" or "fault".
const char* SeverityName(Severity severity);

struct Diagnostic {
    std::uint64_t offset = 0; // byte offset into the file (header included)
    Severity severity = Severity::Fault;
    std::string code;
    std::string message;
};

// The stable codes. Faults first, then warnings.
namespace code {
// Faults: container and structure (found by parsing).
inline constexpr const char* kFileNotFound = "file-not-found";
inline constexpr const char* kIoError = "io-error";
inline constexpr const char* kFileTooLarge =
    "file-too-large";                                  // more than a uint32 body size can hold
inline constexpr const char* kTruncated = "truncated"; // the data ends inside a fixed field
inline constexpr const char* kBadMagic = "bad-magic";
inline constexpr const char* kBadVersion = "bad-version";
inline constexpr const char* kBodySizeMismatch = "body-size-mismatch";
inline constexpr const char* kCountOverrun =
    "count-overrun";                                        // a count needs more bytes than remain
inline constexpr const char* kPropOverrun = "prop-overrun"; // a prop point record runs past the end
inline constexpr const char* kNameOverrun = "name-overrun"; // the animation name runs past the end
inline constexpr const char* kTrailingBytes = "trailing-bytes"; // bytes after the last record
// A read reached past the data: the reader's own checks before it missed a
// field. No file should cause it; when one does, the file is refused.
inline constexpr const char* kReadPastEnd = "read-past-end";
// Faults: values (found by validation).
inline constexpr const char* kFaceIndexRange = "face-index-range"; // index >= vertex count
inline constexpr const char* kBoneIndexRange = "bone-index-range"; // neither < bone count nor 255
inline constexpr const char* kNonFinite = "non-finite";            // NaN or infinity
// Warnings (found by validation).
inline constexpr const char* kWeightsNotContiguous = "weights-not-contiguous";
inline constexpr const char* kWeightsNotSorted = "weights-not-sorted";
inline constexpr const char* kWeightsNotNormalised = "weights-not-normalised";
inline constexpr const char* kWeightOnNoBone = "weight-on-no-bone";
inline constexpr const char* kNormalNotUnit = "normal-not-unit";
inline constexpr const char* kQuaternionNotUnit = "quaternion-not-unit";
// A blended vertex whose blend cannot be inverted, or whose stored position
// the blend's inverse magnifies (see Blends.h).
inline constexpr const char* kBlendNotInvertible = "blend-not-invertible";
inline constexpr const char* kBlendMagnified = "blend-magnified";
inline constexpr const char* kVertexCountOverIndexRange = "vertex-count-over-index-range";
inline constexpr const char* kBoneCountOverIndexRange = "bone-count-over-index-range";
inline constexpr const char* kFrameLengthNotPositive = "frame-length-not-positive";
inline constexpr const char* kNoFrames = "no-frames";
} // namespace code

// How many diagnostics of one code were found beyond the cap.
struct SuppressedCount {
    std::string code;
    Severity severity = Severity::Fault;
    std::size_t count = 0;
};

class Diagnostics {
public:
    static constexpr std::size_t kDefaultCapPerCode = 10;

    explicit Diagnostics(std::size_t capPerCode = kDefaultCapPerCode);

    void Add(Severity severity, const char* code, std::uint64_t offset, std::string message);
    void Fault(const char* code, std::uint64_t offset, std::string message);
    void Warn(const char* code, std::uint64_t offset, std::string message);

    // The kept diagnostics, in the order they were found.
    const std::vector<Diagnostic>& Items() const { return items_; }

    // Per code, in code order, how many were found beyond the cap and not kept.
    std::vector<SuppressedCount> Suppressed() const;

    // How many diagnostics of this code were found, kept or not.
    std::size_t Count(const std::string& code) const;
    // The first kept diagnostic of this code, or null.
    const Diagnostic* Find(const std::string& code) const;

    // Totals, suppressed ones included.
    std::size_t FaultCount() const { return faults_; }
    std::size_t WarningCount() const { return warnings_; }
    bool HasFaults() const { return faults_ != 0; }

    std::size_t CapPerCode() const { return cap_; }

private:
    struct Tally {
        Severity severity;
        std::size_t total;
    };
    std::size_t cap_;
    std::vector<Diagnostic> items_;
    std::map<std::string, Tally> tallies_;
    std::size_t faults_ = 0;
    std::size_t warnings_ = 0;
};

} // namespace vgfread
