// DecompRotations: the matrices in batches of the chosen path's width, each
// batch through the lane kernel (lanekernel.h); a matrix the lanes do not
// follow, and the last few that fill no batch, through the scalar code.
#include "standin/decomplanes.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if VGFEXP_DECOMP_SSE2
#include "standin/lanetypes.h"

#include "standin/lanekernel.h"
#endif

namespace standin {
namespace {

// Gathers `width` matrices' 3x3 parts into lanes.
template <int W> void Gather(const Matrix3* m, double (&in)[3][3][W]) {
    // The lane index runs innermost in `in`, so the same matrix element of all W matrices lies
    // side by side, ready to load into a register.
    for (int lane = 0; lane < W; ++lane)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                in[i][j][lane] = m[lane][i][j];
}

// The lanes' results, and the scalar code's for the lanes in `fallback`.
template <int W>
void Scatter(const Matrix3* m, const double (&out)[4][W], unsigned fallback, bool noScale,
             Point3* t, Quat* q) {
    for (int lane = 0; lane < W; ++lane) {
        // Bit n of the mask stands for lane n: a fallback of 5 (binary 101) sends lanes 0 and 2 to
        // the scalar code, and their values in `out` are ignored.
        if ((fallback >> lane) & 1u) {
            DecompRotation(m[lane], noScale, t[lane], q[lane]);
            continue;
        }
        // The kernel is handed the 3x3 part alone, so the translation comes straight from the
        // matrix.
        t[lane] = m[lane].GetTrans();
        q[lane] = Quat(static_cast<float>(out[0][lane]), static_cast<float>(out[1][lane]),
                       static_cast<float>(out[2][lane]), static_cast<float>(out[3][lane]));
    }
}

bool HasAvx2() {
#if VGFEXP_DECOMP_AVX2
    // A function-local static, so the processor is asked once, on the first call.
    static const bool has = [] {
        // Has to come before __builtin_cpu_supports when this runs during static initialisation,
        // ahead of the runtime's own setup.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

LanePath WidestPath() {
    if (LanePathAvailable(LanePath::Avx2))
        return LanePath::Avx2;
    if (LanePathAvailable(LanePath::Sse2))
        return LanePath::Sse2;
    return LanePath::Scalar;
}

} // namespace

const char* LanePathName(LanePath path) {
    switch (path) {
    case LanePath::Scalar:
        return "scalar";
    case LanePath::Sse2:
        return "sse2";
    case LanePath::Avx2:
        return "avx2";
    }
    // Reached only by a value outside the enumerators.
    return "scalar";
}

bool LanePathAvailable(LanePath path) {
    switch (path) {
    case LanePath::Scalar:
        return true;
    case LanePath::Sse2:
        return VGFEXP_DECOMP_SSE2 != 0;
    case LanePath::Avx2:
        return HasAvx2();
    }
    return false;
}

LanePath ChosenLanePath() {
    // The environment is read on the first call only; changing VGFEXP_LANES later in the process
    // has no effect.
    static const LanePath chosen = [] {
        const char* forced = std::getenv("VGFEXP_LANES");
        if (forced != nullptr) {
            // The match is exact and case-sensitive: "AVX2" names no path and ends at WidestPath,
            // as does a path that is not available.
            for (LanePath path : {LanePath::Scalar, LanePath::Sse2, LanePath::Avx2})
                if (std::strcmp(forced, LanePathName(path)) == 0 && LanePathAvailable(path))
                    return path;
        }
        return WidestPath();
    }();
    return chosen;
}

namespace {

// One batch of W matrices through the kernel `lanes`.
template <int W, class Kernel>
void RunBatch(Kernel lanes, const Matrix3* m, bool noScale, Point3* t, Quat* q) {
    double in[3][3][W], out[4][W];
    Gather<W>(m, in);
    const unsigned fallback = lanes(in, noScale, out);
    Scatter<W>(m, out, fallback, noScale, t, q);
}

#if VGFEXP_DECOMP_SSE2
unsigned RotationLanesSse2x2(const double (&in)[3][3][4], bool noScale, double (&out)[4][4]) {
    return Bits(LaneRotations<PairLanes<Sse2Lanes>>(in, noScale, out));
}
unsigned RotationLanesSse2(const double (&in)[3][3][2], bool noScale, double (&out)[4][2]) {
    return Bits(LaneRotations<Sse2Lanes>(in, noScale, out));
}
#endif

} // namespace

void DecompRotationsOn(LanePath path, const Matrix3* m, size_t count, bool noScale, Point3* t,
                       Quat* q) {
    (void)path; // without lanes (a 32-bit build), every matrix takes the scalar code
    // Shared by all the loops below, each going on where the one before stopped: 15 matrices on
    // the Avx2 path go as 8, 4, 2 and 1.
    size_t done = 0;
#if VGFEXP_DECOMP_AVX2
    // Asked again because a caller can pass Avx2 without checking; running the kernel on a
    // processor without it would be an illegal instruction.
    if (path == LanePath::Avx2 && HasAvx2())
        for (; done + 8 <= count; done += 8)
            RunBatch<8>(RotationLanesAvx2, m + done, noScale, t + done, q + done);
#endif
#if VGFEXP_DECOMP_SSE2
    if (path == LanePath::Sse2 || path == LanePath::Avx2) {
        // The sum stays on the left because count - 4 would wrap round for an unsigned count below
        // 4.
        for (; done + 4 <= count; done += 4)
            RunBatch<4>(RotationLanesSse2x2, m + done, noScale, t + done, q + done);
        for (; done + 2 <= count; done += 2)
            RunBatch<2>(RotationLanesSse2, m + done, noScale, t + done, q + done);
    }
#endif
    // The Scalar path skips the batches and does all its matrices here.
    for (; done < count; ++done)
        DecompRotation(m[done], noScale, t[done], q[done]);
}

} // namespace standin

void DecompRotations(const Matrix3* m, size_t count, bool noScale, Point3* t, Quat* q) {
    standin::DecompRotationsOn(standin::ChosenLanePath(), m, count, noScale, t, q);
}
