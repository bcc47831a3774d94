// Both channels of a frame side by side in the two low lanes of one SSE2 register, element 0 left
// and 1 right. Packed float and double operations round every lane exactly as the scalar ones do,
// so a pair costs one instruction where two channels cost two.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

using FloatPair = __m128;
using DoublePair = __m128d;

inline FloatPair pairOf(float left, float right) { return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)); }
inline FloatPair splat(float v) { return _mm_set1_ps(v); }
inline float leftOf(FloatPair p) { return _mm_cvtss_f32(p); }
inline float rightOf(FloatPair p) { return _mm_cvtss_f32(_mm_shuffle_ps(p, p, 1)); }

// Two adjacent floats, left first.
inline FloatPair loadPair(const float* p)
{
    double both;
    std::memcpy(&both, p, sizeof both);
    return _mm_castpd_ps(_mm_set_sd(both));
}

inline void storePair(float* p, FloatPair v)
{
    const double both = _mm_cvtsd_f64(_mm_castps_pd(v));
    std::memcpy(p, &both, sizeof both);
}

// The floats at left and right as a pair.
inline FloatPair loadPair(const float* left, const float* right)
{
    return _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right));
}

// fabsf of every lane: the sign bit cleared.
inline FloatPair absPair(FloatPair v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// The larger lane of two values that are neither NaN nor zeros of opposite sign, where every
// form of max agrees.
inline float largerLane(FloatPair v) { return _mm_cvtss_f32(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1))); }

inline uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
