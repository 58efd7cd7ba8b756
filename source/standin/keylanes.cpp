// KeyBlendMatrices: the times in batches of the chosen path's width, each
// batch through the lane kernel (keykernel.h); the last few that fill no
// batch through the scalar code.
#include "standin/keylanes.h"

#if VGFEXP_DECOMP_SSE2
#include "standin/lanetypes.h"

#include "standin/keykernel.h"
#endif

namespace standin {

Matrix3 TRSMatrix(const Point3& p, const Quat& q, const Point3& s) {
    Matrix3 r;
    q.MakeMatrix(r);
    // The product runs left to right, scale by rotation first and translation last, so p goes in
    // unscaled and unrotated. LaneKeyBlends nests its LaneProduct calls in the same grouping,
    // since another one could round differently.
    return ScaleMatrix(s) * r * TransMatrix(p);
}

Matrix3 KeyBlendMatrix(const KeyBlend& blend) {
    // At a key, q is used as it stands, without normalising, and p1, s1 and f are not read. The
    // kernel's Select on its `between` mask keeps the same rule.
    if (!blend.between)
        return TRSMatrix(blend.p0, blend.q, blend.s0);
    Quat q = blend.q;
    q.Normalize();
    return TRSMatrix(blend.p0 + (blend.p1 - blend.p0) * blend.f, q,
                     blend.s0 + (blend.s1 - blend.s0) * blend.f);
}

namespace {

// Also finishes the tail of a batched run, so a count of 0 is ordinary and touches neither array.
void ScalarBlends(const KeyBlend* blends, size_t count, const Matrix3* parent, Matrix3* out) {
    for (size_t i = 0; i < count; ++i)
        out[i] =
            parent != nullptr ? KeyBlendMatrix(blends[i]) * parent[i] : KeyBlendMatrix(blends[i]);
}

#if VGFEXP_DECOMP_SSE2
// One batch of W times through the kernel `lanes`.
template <int W, class Kernel>
void RunKeyBatch(Kernel lanes, const KeyBlend* blends, const Matrix3* parent, Matrix3* out) {
    // Transposes the blends from one struct per time to one row per field, as the kernel loads
    // whole rows. `above` stays unset without a parent, which is why null is passed in its place
    // below.
    float in[kKeyRows][W], above[12][W], result[12][W];
    for (int lane = 0; lane < W; ++lane) {
        const KeyBlend& b = blends[lane];
        for (int c = 0; c < 3; ++c) {
            in[kP0 + c][lane] = b.p0[c];
            in[kP1 + c][lane] = b.p1[c];
            in[kS0 + c][lane] = b.s0[c];
            in[kS1 + c][lane] = b.s1[c];
        }
        in[kQ][lane] = b.q.x;
        in[kQ + 1][lane] = b.q.y;
        in[kQ + 2][lane] = b.q.z;
        in[kQ + 3][lane] = b.q.w;
        in[kF][lane] = b.f;
        // The kernel turns this back into a mask with 0 < value, so 1.0 selects the blended
        // results and 0.0 the first key's.
        in[kBetween][lane] = b.between ? 1.0f : 0.0f;
        if (parent != nullptr)
            for (int e = 0; e < 12; ++e)
                above[e][lane] = parent[lane][e / 3][e % 3];
    }
    lanes(in, parent != nullptr ? above : nullptr, result);
    for (int lane = 0; lane < W; ++lane)
        for (int e = 0; e < 12; ++e)
            out[lane][e / 3][e % 3] = result[e][lane];
}

void KeyBlendLanesSse2(const float (&in)[kKeyRows][4], const float (*parent)[4],
                       float (&out)[12][4]) {
    LaneKeyBlends<Sse2Floats>(in, parent, out);
}
#endif

} // namespace

void KeyBlendMatricesOn(LanePath path, const KeyBlend* blends, size_t count, const Matrix3* parent,
                        Matrix3* out) {
    (void)path; // without lanes (a 32-bit build), every time takes the scalar code
    // Counts the times finished so far and is carried through each stage. With 15 times on the
    // AVX2 path, 8 go through the first loop, 4 through the second and 3 through the scalar code.
    size_t done = 0;
    // Keeps a null parent null, as an offset added to it would look like a real array to the
    // callee.
    auto parentAt = [parent](size_t i) { return parent != nullptr ? parent + i : nullptr; };
#if VGFEXP_DECOMP_AVX2
    if (path == LanePath::Avx2 && LanePathAvailable(LanePath::Avx2))
        for (; done + 8 <= count; done += 8)
            RunKeyBatch<8>(KeyBlendLanesAvx2, blends + done, parentAt(done), out + done);
#endif
#if VGFEXP_DECOMP_SSE2
    // The AVX2 path comes here too, for a remaining group of four, or for all its groups when the
    // processor lacks AVX2.
    if (path == LanePath::Sse2 || path == LanePath::Avx2)
        for (; done + 4 <= count; done += 4)
            RunKeyBatch<4>(KeyBlendLanesSse2, blends + done, parentAt(done), out + done);
#endif
    ScalarBlends(blends + done, count - done, parentAt(done), out + done);
}

void KeyBlendMatrices(const KeyBlend* blends, size_t count, const Matrix3* parent, Matrix3* out) {
    KeyBlendMatricesOn(ChosenLanePath(), blends, count, parent, out);
}

} // namespace standin
