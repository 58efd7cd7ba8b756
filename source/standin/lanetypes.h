// The lane types the decomposition's kernel (lanekernel.h) runs on: two
// doubles to an SSE2 register, four to an AVX register. Each operation is
// the one IEEE operation a scalar double takes (the comparisons are the
// ordered ones, false with a NaN, as C++'s are; negation and the absolute
// value flip and clear the sign bit, as the scalar code's do).
//
// Internal linkage throughout (see lanekernel.h): a file includes this after
// choosing its instruction set.
#pragma once

#include <immintrin.h>

namespace standin {
namespace {

#if defined(__SSE2__)
// The kernel templates reach a lane type only through these member names and the free functions
// below, so a change to this set has to be made in AvxLanes and PairLanes as well.
struct Sse2Lanes {
    static constexpr int kWidth = 2;
    // Each lane is all ones or all zeros, as the comparisons produce it. Select and the bitwise
    // operators count on that.
    struct Mask {
        __m128d v;
    };
    __m128d v;
    static Sse2Lanes Splat(double x) { return {_mm_set1_pd(x)}; }
    // The unaligned forms of load and store let callers pass plain arrays of doubles with no
    // alignment requirement.
    static Sse2Lanes Load(const double* p) { return {_mm_loadu_pd(p)}; }
    void Store(double* p) const { _mm_storeu_pd(p, v); }
    // Set through integers because a double with every bit set is a NaN, which is awkward to write
    // as a value.
    static Mask AllLanes() { return {_mm_castsi128_pd(_mm_set1_epi32(-1))}; }
    static Mask NoLanes() { return {_mm_setzero_pd()}; }
};
inline Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_add_pd(a.v, b.v)};
}
inline Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_sub_pd(a.v, b.v)};
}
inline Sse2Lanes operator*(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_mul_pd(a.v, b.v)};
}
inline Sse2Lanes operator/(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_div_pd(a.v, b.v)};
}
// Flipping the sign bit turns 0.0 into -0.0 as scalar negation does, where 0.0 - x would give 0.0.
inline Sse2Lanes operator-(Sse2Lanes a) {
    return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))};
}
inline Sse2Lanes Abs(Sse2Lanes a) {
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
inline Sse2Lanes Sqrt(Sse2Lanes a) {
    return {_mm_sqrt_pd(a.v)};
}
// Narrows to two floats in the low half of the register, then widens those back. 0.1 comes out as
// about 0.100000001490, the value a float member would have kept.
inline Sse2Lanes RoundToFloat(Sse2Lanes a) {
    return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))};
}
// A NaN on either side leaves the lane clear. LaneRotations relies on this: a NaN determinant
// fails its `polar` test, so the lane is marked for the scalar code.
inline Sse2Lanes::Mask operator<(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_cmplt_pd(a.v, b.v)};
}
inline Sse2Lanes::Mask operator|(Sse2Lanes::Mask a, Sse2Lanes::Mask b) {
    return {_mm_or_pd(a.v, b.v)};
}
inline Sse2Lanes::Mask operator&(Sse2Lanes::Mask a, Sse2Lanes::Mask b) {
    return {_mm_and_pd(a.v, b.v)};
}
// Not a, and b.
inline Sse2Lanes::Mask AndNot(Sse2Lanes::Mask a, Sse2Lanes::Mask b) {
    // The operand order follows the intrinsic, which inverts its first argument. AndNot(m,
    // AllLanes()) is therefore the complement of m.
    return {_mm_andnot_pd(a.v, b.v)};
}
inline bool Any(Sse2Lanes::Mask m) {
    return _mm_movemask_pd(m.v) != 0;
}
// Bit i stands for lane i, counted from the lowest address loaded: a mask with only the second
// lane set gives 2.
inline unsigned Bits(Sse2Lanes::Mask m) {
    return static_cast<unsigned>(_mm_movemask_pd(m.v));
}
// The argument serves only to pick the overload by type, which lets the pair version of Bits find
// the width from a mask alone.
constexpr int MaskLanes(Sse2Lanes::Mask) {
    return Sse2Lanes::kWidth;
}
// a where the mask is set, else b.
inline Sse2Lanes Select(Sse2Lanes::Mask m, Sse2Lanes a, Sse2Lanes b) {
    // A bitwise merge, so a mask lane that was only partly set would mix bits of both values.
    return {_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v))};
}
#endif

#if defined(__AVX__)
// The same interface as Sse2Lanes at twice the width. It needs only AVX, as the integer constant
// in AllLanes is set and cast, with no AVX2 arithmetic.
struct AvxLanes {
    static constexpr int kWidth = 4;
    struct Mask {
        __m256d v;
    };
    __m256d v;
    static AvxLanes Splat(double x) { return {_mm256_set1_pd(x)}; }
    static AvxLanes Load(const double* p) { return {_mm256_loadu_pd(p)}; }
    void Store(double* p) const { _mm256_storeu_pd(p, v); }
    static Mask AllLanes() { return {_mm256_castsi256_pd(_mm256_set1_epi32(-1))}; }
    static Mask NoLanes() { return {_mm256_setzero_pd()}; }
};
inline AvxLanes operator+(AvxLanes a, AvxLanes b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline AvxLanes operator-(AvxLanes a, AvxLanes b) {
    return {_mm256_sub_pd(a.v, b.v)};
}
inline AvxLanes operator*(AvxLanes a, AvxLanes b) {
    return {_mm256_mul_pd(a.v, b.v)};
}
inline AvxLanes operator/(AvxLanes a, AvxLanes b) {
    return {_mm256_div_pd(a.v, b.v)};
}
inline AvxLanes operator-(AvxLanes a) {
    return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))};
}
inline AvxLanes Abs(AvxLanes a) {
    return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)};
}
inline AvxLanes Sqrt(AvxLanes a) {
    return {_mm256_sqrt_pd(a.v)};
}
inline AvxLanes RoundToFloat(AvxLanes a) {
    // The narrowing step yields a 128-bit register of four floats, which the widening step spreads
    // over the full 256 bits again.
    return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))};
}
inline AvxLanes::Mask operator<(AvxLanes a, AvxLanes b) {
    // Ordered and quiet: false with a NaN, giving the same mask as the SSE2 comparison.
    return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)};
}
inline AvxLanes::Mask operator|(AvxLanes::Mask a, AvxLanes::Mask b) {
    return {_mm256_or_pd(a.v, b.v)};
}
inline AvxLanes::Mask operator&(AvxLanes::Mask a, AvxLanes::Mask b) {
    return {_mm256_and_pd(a.v, b.v)};
}
inline AvxLanes::Mask AndNot(AvxLanes::Mask a, AvxLanes::Mask b) {
    return {_mm256_andnot_pd(a.v, b.v)};
}
inline bool Any(AvxLanes::Mask m) {
    return _mm256_movemask_pd(m.v) != 0;
}
inline unsigned Bits(AvxLanes::Mask m) {
    return static_cast<unsigned>(_mm256_movemask_pd(m.v));
}
constexpr int MaskLanes(AvxLanes::Mask) {
    return AvxLanes::kWidth;
}
inline AvxLanes Select(AvxLanes::Mask m, AvxLanes a, AvxLanes b) {
    // The blend takes its second operand where the mask's sign bit is set, so b is passed first
    // and a second. Swapping them would invert the choice.
    return {_mm256_blendv_pd(b.v, a.v, m.v)};
}
#endif

// Float lanes for the key interpolation (keykernel.h): four to an SSE
// register, eight to an AVX register, with the operations its kernel takes.
#if defined(__SSE2__)
struct Sse2Floats {
    // Has to equal the 4 in the array bounds of KeyBlendLanesSse2, since LaneKeyBlends sizes its
    // parameters by kWidth.
    static constexpr int kWidth = 4;
    struct Mask {
        __m128 v;
    };
    __m128 v;
    static Sse2Floats Splat(float x) { return {_mm_set1_ps(x)}; }
    static Sse2Floats Load(const float* p) { return {_mm_loadu_ps(p)}; }
    void Store(float* p) const { _mm_storeu_ps(p, v); }
};
inline Sse2Floats operator+(Sse2Floats a, Sse2Floats b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Sse2Floats operator-(Sse2Floats a, Sse2Floats b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline Sse2Floats operator*(Sse2Floats a, Sse2Floats b) {
    return {_mm_mul_ps(a.v, b.v)};
}
// A zero divisor is harmless to the other lanes: for a zero quaternion the kernel computes 0 / 0,
// a NaN, and then drops it with Select.
inline Sse2Floats operator/(Sse2Floats a, Sse2Floats b) {
    return {_mm_div_ps(a.v, b.v)};
}
inline Sse2Floats Sqrt(Sse2Floats a) {
    return {_mm_sqrt_ps(a.v)};
}
// Equal for 0.0 and -0.0, and false with a NaN, so a quaternion of NaN length is not replaced by
// the identity and its NaNs carry on into the matrix.
inline Sse2Floats::Mask operator==(Sse2Floats a, Sse2Floats b) {
    return {_mm_cmpeq_ps(a.v, b.v)};
}
inline Sse2Floats::Mask operator<(Sse2Floats a, Sse2Floats b) {
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline Sse2Floats Select(Sse2Floats::Mask m, Sse2Floats a, Sse2Floats b) {
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
#endif

#if defined(__AVX__)
struct AvxFloats {
    // Has to equal the 8 in the declaration of KeyBlendLanesAvx2, which is written out as a number
    // in lanepaths.h.
    static constexpr int kWidth = 8;
    struct Mask {
        __m256 v;
    };
    __m256 v;
    static AvxFloats Splat(float x) { return {_mm256_set1_ps(x)}; }
    static AvxFloats Load(const float* p) { return {_mm256_loadu_ps(p)}; }
    void Store(float* p) const { _mm256_storeu_ps(p, v); }
};
inline AvxFloats operator+(AvxFloats a, AvxFloats b) {
    return {_mm256_add_ps(a.v, b.v)};
}
inline AvxFloats operator-(AvxFloats a, AvxFloats b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
inline AvxFloats operator*(AvxFloats a, AvxFloats b) {
    return {_mm256_mul_ps(a.v, b.v)};
}
inline AvxFloats operator/(AvxFloats a, AvxFloats b) {
    return {_mm256_div_ps(a.v, b.v)};
}
inline AvxFloats Sqrt(AvxFloats a) {
    return {_mm256_sqrt_ps(a.v)};
}
inline AvxFloats::Mask operator==(AvxFloats a, AvxFloats b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)};
}
inline AvxFloats::Mask operator<(AvxFloats a, AvxFloats b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
inline AvxFloats Select(AvxFloats::Mask m, AvxFloats a, AvxFloats b) {
    // Second operand where the mask is set, as in the AvxLanes version, hence b before a.
    return {_mm256_blendv_ps(b.v, a.v, m.v)};
}
#endif

// Two registers of lanes side by side: a batch of twice the width whose two
// halves are independent, so that the processor overlaps their long chains
// of divisions and square roots.
template <class M> struct PairMask { M a, b; };
// Every operation is handed to V's own function for each half, found through the argument types
// when the template is instantiated, so V needs the full set that Sse2Lanes and AvxLanes provide.
template <class V> struct PairLanes {
    // 4 over Sse2Lanes and 8 over AvxLanes; the kernel's arrays take their last dimension from it.
    static constexpr int kWidth = 2 * V::kWidth;
    using Mask = PairMask<typename V::Mask>;
    V a, b;
    static PairLanes Splat(double x) { return {V::Splat(x), V::Splat(x)}; }
    // Lanes 0 to V::kWidth - 1 go to a and the rest to b. Store and Bits keep the same order, so a
    // lane's number means the same matrix throughout.
    static PairLanes Load(const double* p) { return {V::Load(p), V::Load(p + V::kWidth)}; }
    void Store(double* p) const {
        a.Store(p);
        b.Store(p + V::kWidth);
    }
    static Mask AllLanes() { return {V::AllLanes(), V::AllLanes()}; }
    static Mask NoLanes() { return {V::NoLanes(), V::NoLanes()}; }
};
template <class V> PairLanes<V> operator+(PairLanes<V> x, PairLanes<V> y) {
    return {x.a + y.a, x.b + y.b};
}
template <class V> PairLanes<V> operator-(PairLanes<V> x, PairLanes<V> y) {
    return {x.a - y.a, x.b - y.b};
}
template <class V> PairLanes<V> operator*(PairLanes<V> x, PairLanes<V> y) {
    return {x.a * y.a, x.b * y.b};
}
template <class V> PairLanes<V> operator/(PairLanes<V> x, PairLanes<V> y) {
    return {x.a / y.a, x.b / y.b};
}
template <class V> PairLanes<V> operator-(PairLanes<V> x) {
    return {-x.a, -x.b};
}
template <class V> PairLanes<V> Abs(PairLanes<V> x) {
    return {Abs(x.a), Abs(x.b)};
}
template <class V> PairLanes<V> Sqrt(PairLanes<V> x) {
    return {Sqrt(x.a), Sqrt(x.b)};
}
template <class V> PairLanes<V> RoundToFloat(PairLanes<V> x) {
    return {RoundToFloat(x.a), RoundToFloat(x.b)};
}
template <class V> PairMask<typename V::Mask> operator<(PairLanes<V> x, PairLanes<V> y) {
    return {x.a < y.a, x.b < y.b};
}
template <class M> PairMask<M> operator|(PairMask<M> x, PairMask<M> y) {
    return {x.a | y.a, x.b | y.b};
}
template <class M> PairMask<M> operator&(PairMask<M> x, PairMask<M> y) {
    return {x.a & y.a, x.b & y.b};
}
template <class M> PairMask<M> AndNot(PairMask<M> x, PairMask<M> y) {
    return {AndNot(x.a, y.a), AndNot(x.b, y.b)};
}
// Merges the halves and tests once. In LanePolarRotation both halves therefore keep stepping until
// the slower one has converged, with finished lanes held by Select.
template <class M> bool Any(PairMask<M> x) {
    return Any(x.a | x.b);
}
// V is deduced from x and y alone, because a nested name such as V::Mask cannot be deduced from.
template <class V>
PairLanes<V> Select(PairMask<typename V::Mask> m, PairLanes<V> x, PairLanes<V> y) {
    return {Select(m.a, x.a, y.a), Select(m.b, x.b, y.b)};
}
template <class M> unsigned Bits(PairMask<M> m) {
    // Moves the second half's bits above the first's. Over Sse2Lanes, with lane 0 set in a and
    // lane 1 set in b, this is 1 | (2 << 2) = 9, meaning lanes 0 and 3 of the batch.
    return Bits(m.a) | (Bits(m.b) << MaskLanes(m.a));
}

} // namespace
} // namespace standin
