/*
 * Turns the bytes of a model file into a Model and then judges its values, as two separate passes.
 * ParseModel has the header checked, then lets ModelBodyParser walk the body once from front to
 * back, noting in ModelLayout where each part starts. ValidateModel uses those offsets, and the
 * ones kept in the prop points, to tie a bad value to its byte, so it needs the model as
 * ParseModel left it. The body parser stops at its first fault, while validation carries on and
 * gathers what it finds. LoadModel chains reading, parsing and validation.
 */
#include "read/Model.h"

#include <cmath>
#include <utility>

#include "read/Blends.h"
#include "read/detail/ByteReader.h"
#include "read/detail/Checks.h"
#include "read/detail/Container.h"
#include "read/detail/Text.h"

namespace vgfread {

using detail::ByteReader;
using detail::Format;
using detail::U;

// The 4 skips the count field that opens the part. If the vertex part starts at 100, vertex 2
// starts at 100 + 4 + 2 * 52 = 208. The index is not checked against the model.
std::uint64_t VertexOffset(const ModelLayout& layout, std::uint64_t i) {
    return layout.vertices + 4 + kVertexSize * i;
}

std::uint64_t FaceOffset(const ModelLayout& layout, std::uint64_t i) {
    return layout.faces + 4 + kFaceSize * i;
}

std::uint64_t BoneOffset(const ModelLayout& layout, std::uint64_t i) {
    return layout.bones + 4 + kTransformSize * i;
}

namespace {

// The body parser: each step reads one part and returns false after
// reporting the fault that stops it.
class ModelBodyParser {
public:
    // Keeps references only, so the reader, the diagnostics and the model must outlive the parser.
    ModelBodyParser(ByteReader& reader, Diagnostics& diagnostics, Model& model)
        : r_(reader), d_(diagnostics), m_(model) {}

    // Reads the parts in their file order: vertices, faces, bones, prop points. Each part follows
    // the same steps: Count reads the number of records, Fits proves that the remaining bytes can
    // hold them, and only then is memory reserved and filled. Since the parts lie back to back, a
    // step moved or skipped would make all later reads start at the wrong byte.
    bool Parse() {
        std::uint32_t n = 0;
        if (!Count("vertex count", m_.layout.vertices, n) ||
            !Fits("vertex count", m_.layout.vertices, n, kVertexSize))
            return false;
        // Fits has bounded n by the bytes left, so a damaged count cannot ask for memory out of
        // proportion to the file.
        m_.vertices.resize(n);
        // The order of these reads is the record's layout: position at byte 0, normal at 12, u at
        // 24, v at 28, the four bone indices at 32 and the four weights at 36, 52 bytes in all.
        // ValidateModel adds the same numbers to report a field, so both must change together.
        for (Vertex& v : m_.vertices) {
            v.position = r_.ReadVec3();
            v.normal = r_.ReadVec3();
            v.u = r_.F32();
            v.v = r_.F32();
            for (std::uint8_t& b : v.boneIndices)
                b = r_.U8();
            for (float& w : v.weights)
                w = r_.F32();
        }

        if (!Count("face count", m_.layout.faces, n) ||
            !Fits("face count", m_.layout.faces, n, kFaceSize))
            return false;
        m_.faces.resize(n);
        for (Face& f : m_.faces) {
            for (std::uint16_t& i : f.indices)
                i = r_.U16();
        }

        if (!Count("bone count", m_.layout.bones, n) ||
            !Fits("bone count", m_.layout.bones, n, kTransformSize))
            return false;
        m_.bones.resize(n);
        for (Transform& t : m_.bones)
            t = r_.ReadTransform();

        // Each prop point record takes at least its fixed part, so the count
        // is bounded by the bytes left before anything is allocated.
        if (!Count("prop point count", m_.layout.propPoints, n) ||
            !Fits("prop point count", m_.layout.propPoints, n, kPropPointFixedSize))
            return false;
        m_.propPoints.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            PropPoint p;
            // Taken before the name length is read, because the name makes these records vary in
            // size and a later offset cannot be computed from the index.
            p.offset = r_.Offset();
            if (!r_.Has(4)) {
                d_.Fault(code::kPropOverrun, p.offset,
                         Format("prop point %u: the data ends inside its name length "
                                "(%llu bytes remain)",
                                i, U(r_.Remaining())));
                return false;
            }
            // Held in 64 bits so that adding the fixed part to the largest 32-bit length cannot
            // wrap.
            const std::uint64_t nameLength = r_.U32();
            // The length field is already consumed, which leaves 33 - 4 = 29 bytes: 12 for the
            // position, 16 for the rotation and 1 for the bone.
            const std::uint64_t fixed = kPropPointFixedSize - 4;
            // The first test must come first: it keeps the unsigned subtraction in the second from
            // wrapping to a huge number. With 40 bytes left, a name of 11 leaves exactly 29 and
            // fits; a name of 12 leaves 28 and is a fault.
            if (nameLength > r_.Remaining() || r_.Remaining() - nameLength < fixed) {
                d_.Fault(code::kPropOverrun, p.offset,
                         Format("prop point %u: name length %llu plus %llu bytes of placement "
                                "and bone need %llu bytes, %llu remain",
                                i, U(nameLength), U(fixed), U(nameLength + fixed),
                                U(r_.Remaining())));
                return false;
            }
            p.name = r_.Chars(nameLength);
            p.position = r_.ReadVec3();
            p.rotation = r_.ReadQuat();
            p.bone = r_.U8();
            m_.propPoints.push_back(std::move(p));
        }

        m_.layout.end = r_.Offset();
        // The last record must end exactly where the body ends. Leftover bytes are a fault even
        // though all the records were read.
        if (r_.Remaining() != 0) {
            d_.Fault(code::kTrailingBytes, r_.Offset(),
                     Format("%llu bytes follow the last prop point record", U(r_.Remaining())));
            return false;
        }
        return true;
    }

private:
    // Stores the field's offset before testing for its 4 bytes, so the fault here and a later one
    // from Fits can both point at the count. On failure the value is left as it was.
    bool Count(const char* what, std::uint64_t& offset, std::uint32_t& value) {
        offset = r_.Offset();
        if (!r_.Has(4)) {
            d_.Fault(code::kTruncated, offset,
                     Format("the data ends inside the %s (4 bytes needed, %llu remain)", what,
                            U(r_.Remaining())));
            return false;
        }
        value = r_.U32();
        return true;
    }

    bool Fits(const char* what, std::uint64_t offset, std::uint32_t count,
              std::uint64_t recordSize) {
        // Dividing rounds down to whole records: 103 bytes left hold one 52-byte vertex, so a
        // count of 2 is refused. A count of 0 passes even when nothing is left.
        if (count <= r_.Remaining() / recordSize)
            return true;
        d_.Fault(code::kCountOverrun, offset,
                 Format("%s %u needs at least %llu bytes of records, %llu remain", what, count,
                        U(count * recordSize), U(r_.Remaining())));
        return false;
    }

    ByteReader& r_;
    Diagnostics& d_;
    Model& m_;
};

// Warnings about one vertex's skin weights, all of them finite. A slot is
// filled when its bone index is not kNoBone; the filled slots should come
// first, largest weight first, and sum to 1.
void CheckSkinWeights(Diagnostics& d, std::uint64_t at, std::uint64_t i, const Vertex& v) {
    using detail::FloatText;
    // The order warnings are given at most once per vertex, the weight on an empty slot once per
    // slot. Take weights 0.25, 0, 0.75, 0 with bones in slots 0 and 2 only: slot 2 warns as not
    // contiguous at byte 34 and as not sorted at byte 44 of the vertex, while the sum is exactly 1
    // and passes.
    bool seenEmpty = false;
    bool contiguousWarned = false;
    bool sortedWarned = false;
    bool anyFilled = false;
    double sum = 0.0;
    float previous = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float w = v.weights[k];
        if (v.boneIndices[k] == kNoBone) {
            seenEmpty = true;
            if (w != 0.0f) {
                d.Warn(code::kWeightOnNoBone, at + 36 + 4 * k,
                       Format("vertex %llu: slot %d has no bone but weight %s", U(i), k,
                              FloatText(w).c_str()));
            }
            continue;
        }
        if (seenEmpty && !contiguousWarned) {
            contiguousWarned = true;
            d.Warn(code::kWeightsNotContiguous, at + 32 + k,
                   Format("vertex %llu: slot %d has bone %u after an empty slot", U(i), k,
                          v.boneIndices[k]));
        }
        // Compares with the last filled slot, not the neighbouring one, since empty slots leave
        // previous alone. Equal weights count as sorted.
        if (anyFilled && w > previous && !sortedWarned) {
            sortedWarned = true;
            d.Warn(code::kWeightsNotSorted, at + 36 + 4 * k,
                   Format("vertex %llu: slot %d weight %s is larger than the weight before it, %s",
                          U(i), k, FloatText(w).c_str(), FloatText(previous).c_str()));
        }
        anyFilled = true;
        previous = w;
        sum += w;
    }
    // A vertex without bones has a sum of 0, which is no error; without the anyFilled test it
    // would be reported here.
    if (anyFilled && std::fabs(sum - 1.0) > kWeightSumTolerance) {
        d.Warn(code::kWeightsNotNormalised, at + 36,
               Format("vertex %llu: the weights of the filled slots sum to %s", U(i),
                      FloatText(sum).c_str()));
    }
}

} // namespace

// Clears the model first and again on a body failure, so a caller never sees old contents or a
// half-read model.
Result ParseModel(const void* data, std::size_t size, Model& model, Diagnostics& diagnostics) {
    model = Model{};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    detail::Container container;
    const Result header =
        detail::ParseContainer(bytes, size, kModelMagic, kModelVersion, diagnostics, container);
    if (header != Result::Success)
        return header;

    // The reader starts after the header but counts from the start of the buffer, so its offsets
    // can go into diagnostics as file offsets. It ends at bodyEnd, not at size.
    ByteReader reader(bytes, kHeaderSize, container.bodyEnd);
    model.version = container.version;
    const bool parsed = ModelBodyParser(reader, diagnostics, model).Parse();
    // ReadsFitted stands first so that it runs even when the parse failed. A body size mismatch
    // does not stop the parse, which lets faults in the body be reported as well, but the model is
    // refused here all the same.
    if (!detail::ReadsFitted(reader, diagnostics) || !parsed || container.sizeMismatch) {
        model = Model{};
        return Result::Malformed;
    }
    return Result::Success;
}

Result ValidateModel(const Model& model, Diagnostics& diagnostics) {
    using detail::CheckFloat;
    using detail::CheckRotation;
    using detail::CheckVec3;
    using detail::FloatText;
    using detail::Where;
    // The caller may pass diagnostics that already hold faults, so the result depends on the
    // growth of the count. The count includes faults beyond the cap, which therefore still make
    // the model invalid.
    const std::size_t faultsBefore = diagnostics.FaultCount();
    const ModelLayout& layout = model.layout;
    const std::uint64_t vertexCount = model.vertices.size();
    const std::uint64_t boneCount = model.bones.size();

    if (vertexCount > 65536) {
        diagnostics.Warn(code::kVertexCountOverIndexRange, layout.vertices,
                         Format("%llu vertices: 16-bit face indices reach only the first 65536",
                                U(vertexCount)));
    }
    // The limit is 255 and not 256 because the index value 255 is taken by the no-bone mark,
    // leaving 0 to 254 for bones.
    if (boneCount > 255) {
        diagnostics.Warn(code::kBoneCountOverIndexRange, layout.bones,
                         Format("%llu bones: 8-bit bone indices reach only the first 255 "
                                "(255 means no bone)",
                                U(boneCount)));
    }

    static const char* const kWeightFields[] = {"weight 0", "weight 1", "weight 2", "weight 3"};
    for (std::uint64_t i = 0; i < vertexCount; ++i) {
        const Vertex& v = model.vertices[i];
        const std::uint64_t at = VertexOffset(layout, i);
        const Where where{"vertex", i, Where::kNoExtra};
        CheckVec3(diagnostics, at, where, "position", v.position);
        const bool normalFinite = CheckVec3(diagnostics, at + 12, where, "normal", v.normal);
        CheckFloat(diagnostics, at + 24, where, "u", v.u);
        CheckFloat(diagnostics, at + 28, where, "v", v.v);

        bool weightsFinite = true;
        for (int k = 0; k < 4; ++k) {
            const unsigned b = v.boneIndices[k];
            if (b != kNoBone && b >= boneCount) {
                diagnostics.Fault(code::kBoneIndexRange, at + 32 + k,
                                  Format("vertex %llu: slot %d has bone index %u, but the model "
                                         "has %llu bones",
                                         U(i), k, b, U(boneCount)));
            }
            // The compound assignment calls CheckFloat for each weight; a short-circuiting &&
            // would leave the weights after the first bad one unreported.
            weightsFinite &=
                CheckFloat(diagnostics, at + 36 + 4 * k, where, kWeightFields[k], v.weights[k]);
        }
        // Comparisons and sums with a NaN mean nothing, so the weight rules are tested only when
        // all four are finite. The same holds for the normal's length below.
        if (weightsFinite)
            CheckSkinWeights(diagnostics, at, i, v);

        if (normalFinite) {
            const double length = detail::Length(v.normal);
            if (std::fabs(length - 1.0) > kUnitTolerance) {
                diagnostics.Warn(code::kNormalNotUnit, at + 12,
                                 Format("vertex %llu: the normal %s has length %s", U(i),
                                        detail::VecText(v.normal).c_str(),
                                        FloatText(length).c_str()));
            }
        }
    }

    for (std::uint64_t i = 0; i < model.faces.size(); ++i) {
        const Face& f = model.faces[i];
        for (int k = 0; k < 3; ++k) {
            // With no vertices, any index is out of range, so a model that has faces but no
            // vertices gets a fault for each corner.
            if (f.indices[k] >= vertexCount) {
                diagnostics.Fault(code::kFaceIndexRange, FaceOffset(layout, i) + 2 * k,
                                  Format("face %llu: index %u, but the model has %llu vertices",
                                         U(i), f.indices[k], U(vertexCount)));
            }
        }
    }

    // A blend results from the bone indices and the weights together, so the warning points at
    // byte 32, where the indices start and the weights follow. These are warnings and leave the
    // result unchanged.
    for (const BlendIssue& b : FindBlendIssues(model))
        diagnostics.Warn(b.invertible ? code::kBlendMagnified : code::kBlendNotInvertible,
                         VertexOffset(layout, b.vertex) + 32, BlendIssueText(b));

    for (std::uint64_t i = 0; i < boneCount; ++i) {
        const Transform& t = model.bones[i];
        const std::uint64_t at = BoneOffset(layout, i);
        const Where where{"bone", i, Where::kNoExtra};
        CheckVec3(diagnostics, at, where, "translation", t.translation);
        CheckRotation(diagnostics, at + 12, where, "rotation", t.rotation);
    }

    for (std::uint64_t i = 0; i < model.propPoints.size(); ++i) {
        const PropPoint& p = model.propPoints[i];
        // Skips the length field and the name to reach the position. For a record at 200 with a
        // 5-byte name, the position is at 209, the rotation at 221 and the bone at 237.
        const std::uint64_t at = p.offset + 4 + p.name.size();
        const Where where{"prop point", i, Where::kNoExtra};
        CheckVec3(diagnostics, at, where, "position", p.position);
        CheckRotation(diagnostics, at + 12, where, "rotation", p.rotation);
        if (p.bone != kNoBone && p.bone >= boneCount) {
            diagnostics.Fault(code::kBoneIndexRange, at + 28,
                              Format("prop point %llu %s: bone index %u, but the model has %llu "
                                     "bones",
                                     U(i), detail::Quote(p.name).c_str(), p.bone, U(boneCount)));
        }
    }

    return diagnostics.FaultCount() == faultsBefore ? Result::Success : Result::InvalidData;
}

// Clears the model itself because a failed read returns before ParseModel would do so. After a
// validation fault the model stays filled, unlike after a parse failure, so the caller must look
// at the result and not at whether the model is empty.
Result LoadModel(const std::string& path, Model& model, Diagnostics& diagnostics) {
    model = Model{};
    std::vector<std::uint8_t> bytes;
    const Result read = detail::ReadForLoad(path, bytes, diagnostics);
    if (read != Result::Success)
        return read;
    const Result parsed = ParseModel(bytes.data(), bytes.size(), model, diagnostics);
    if (parsed != Result::Success)
        return parsed;
    return ValidateModel(model, diagnostics);
}

// Compares exactly, without a tolerance. Two quaternions of opposite sign describe the same
// rotation but count as different here, and a NaN in any bone gives false because it equals
// nothing, itself included.
bool BonesShareRestPlacement(const Model& model) {
    // With fewer than two bones there is nothing to share, so the answer is false and the reports
    // call a single bone's frame its own.
    if (model.bones.size() < 2)
        return false;
    const Transform& first = model.bones[0];
    for (const Transform& b : model.bones) {
        if (b.translation.x != first.translation.x || b.translation.y != first.translation.y ||
            b.translation.z != first.translation.z || b.rotation.x != first.rotation.x ||
            b.rotation.y != first.rotation.y || b.rotation.z != first.rotation.z ||
            b.rotation.w != first.rotation.w)
            return false;
    }
    return true;
}

} // namespace vgfread
