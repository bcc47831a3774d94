// Tone filter design (Audio EQ Cookbook high-pass and peaking forms, normalised by a0).
#include "ToneFilters.hpp"

#include <algorithm>
#include <cmath>
#include <math.h>

namespace {

constexpr double kTwoPi = 6.283185307179586;

void designHighPass(Biquad& bq, double f0, double rate, double d)
{
    const double w = (f0 * kTwoPi) / rate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s / d;
    const double a0 = alpha + 1.0;
    bq.b0 = ((c + 1.0) * 0.5) / a0;
    bq.b1 = -(c + 1.0) / a0;
    bq.b2 = bq.b0;
    bq.a1 = (c * -2.0) / a0;
    bq.a2 = (1.0 - alpha) / a0;
}

// gainExponent is the gain in dB divided by 40, so A = 10^(dB / 40).
void designPeak(Biquad& bq, double f0, double rate, double d, double gainExponent)
{
    const double w = (f0 * kTwoPi) / rate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s / d;
    const double A = std::pow(10.0, gainExponent);
    const double a0 = alpha / A + 1.0;
    bq.b0 = (alpha * A + 1.0) / a0;
    bq.b1 = (c * -2.0) / a0;
    bq.b2 = (1.0 - alpha * A) / a0;
    bq.a1 = bq.b1;
    bq.a2 = (1.0 - alpha / A) / a0;
}

void copyCoefficients(Biquad& to, const Biquad& from)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

} // namespace

void VocalChain::updateToneCoefficients()
{
    const float front = smoothed[1];
    const float body = smoothed[2];
    const float clarity = smoothed[3];

    // Against the values of the last design, so a slow glide still redesigns once it moved 0.001.
    if (fabsf(lastFront - front) < 0.001f && fabsf(lastBody - body) < 0.001f
        && fabsf(lastClarity - clarity) < 0.001f)
        return;

    lastFront = front;
    lastBody = body;
    lastClarity = clarity;

    const float f = front * 0.01f;
    const double hpFreq = 32.0f * f + 58.0f;  // 58 to 90 Hz, in float, then widened
    const double fd = f;
    const double rate = sampleRate;

    const double bodyExponent = (static_cast<double>(body) * 3.0 * 0.01 * fd) / 40.0;      // 0 to +3 dB
    const double mudExponent = (-2.5 * fd) / 40.0;                                          // -2.5 to 0 dB
    const double presenceExponent = (static_cast<double>(clarity) * 4.0 * 0.01 * fd) / 40.0; // 0 to +4 dB

    designHighPass(highPass[0], hpFreq, rate, 1.41421356237);
    designPeak(bodyPeak[0], std::min(rate * 0.4, 180.0), rate, 1.5, bodyExponent);
    designPeak(mudCut[0], std::min(rate * 0.4, 360.0), rate, 1.6, mudExponent);
    designPeak(presencePeak[0], std::min(rate * 0.4, 3200.0), rate, 1.4, presenceExponent);

    copyCoefficients(highPass[1], highPass[0]);
    copyCoefficients(bodyPeak[1], bodyPeak[0]);
    copyCoefficients(mudCut[1], mudCut[0]);
    copyCoefficients(presencePeak[1], presencePeak[0]);
}
