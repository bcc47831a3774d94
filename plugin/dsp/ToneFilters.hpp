// Tone stage: a high-pass blended with its input, then the body peak, the mud cut and the
// presence peak, each a biquad computed in double precision.
#pragma once

#include "ChannelPair.hpp"
#include "VocalChain.hpp"

// The left and right section of one filter as pairs: the step of both channels at once.
struct BiquadPair {
    DoublePair b0, b1, b2, a1, a2, z1, z2;

    void loadCoefficients(const Biquad (&bq)[2])
    {
        b0 = _mm_set_pd(bq[1].b0, bq[0].b0);
        b1 = _mm_set_pd(bq[1].b1, bq[0].b1);
        b2 = _mm_set_pd(bq[1].b2, bq[0].b2);
        a1 = _mm_set_pd(bq[1].a1, bq[0].a1);
        a2 = _mm_set_pd(bq[1].a2, bq[0].a2);
    }

    void loadState(const Biquad (&bq)[2])
    {
        z1 = _mm_set_pd(bq[1].z1, bq[0].z1);
        z2 = _mm_set_pd(bq[1].z2, bq[0].z2);
    }

    void storeState(Biquad (&bq)[2]) const
    {
        _mm_storel_pd(&bq[0].z1, z1);
        _mm_storeh_pd(&bq[1].z1, z1);
        _mm_storel_pd(&bq[0].z2, z2);
        _mm_storeh_pd(&bq[1].z2, z2);
    }

    // One step of both lanes, transposed direct form II: y = b0 x + z1, z1 = (b1 x - a1 y) + z2,
    // z2 = b2 x - a2 y, in double, y rounded to float.
    FloatPair step(FloatPair x)
    {
        const DoublePair xd = _mm_cvtps_pd(x);
        const DoublePair y = _mm_add_pd(_mm_mul_pd(b0, xd), z1);
        z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, xd), _mm_mul_pd(a1, y)), z2);
        z2 = _mm_sub_pd(_mm_mul_pd(b2, xd), _mm_mul_pd(a2, y));
        return _mm_cvtpd_ps(y);
    }
};

// The four filters of both channels, taken from the engine for a chunk and given back after it.
struct TonePair {
    BiquadPair highPass, bodyPeak, mudCut, presencePeak;

    void loadCoefficients(const VocalChain& chain)
    {
        highPass.loadCoefficients(chain.highPass);
        bodyPeak.loadCoefficients(chain.bodyPeak);
        mudCut.loadCoefficients(chain.mudCut);
        presencePeak.loadCoefficients(chain.presencePeak);
    }

    explicit TonePair(const VocalChain& chain)
    {
        loadCoefficients(chain);
        highPass.loadState(chain.highPass);
        bodyPeak.loadState(chain.bodyPeak);
        mudCut.loadState(chain.mudCut);
        presencePeak.loadState(chain.presencePeak);
    }

    void storeState(VocalChain& chain) const
    {
        highPass.storeState(chain.highPass);
        bodyPeak.storeState(chain.bodyPeak);
        mudCut.storeState(chain.mudCut);
        presencePeak.storeState(chain.presencePeak);
    }

    // blend is front x 0.01 in both lanes, taken once per frame from the freshly smoothed front.
    FloatPair step(FloatPair x, FloatPair blend)
    {
        const FloatPair h = highPass.step(x);
        const FloatPair x1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(h, x), blend), x);  // 1: high-passed alone, 0: the input alone
        const FloatPair x2 = bodyPeak.step(x1);
        const FloatPair x3 = mudCut.step(x2);
        return presencePeak.step(x3);
    }
};
