// The vocal chain's engine: one plain record holding everything the chain keeps from one sample
// to the next. Free of DPF types; the processor owns exactly one by value.
#pragma once

#include "ChannelPair.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// One second-order section in transposed direct form II, coefficients divided by a0.
// Transfer function (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). Starts as the identity.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;
};

// One ambience delay line: delays by exactly its length (the buffer's element count).
struct DelayLine {
    std::vector<float> buffer;
    size_t index = 0;       // read, then rewritten, at the next sample; below the length once sized
    float dampState = 0.0f; // state of the loop's one-pole damping low-pass
};

struct VocalChain {
    static constexpr uint32_t kControlCount = 10;

    double sampleRate = 48000.0;  // always within 8000 to 384000 Hz

    // One-pole coefficients, computed in double and stored as float, per sample rate.
    float smoothCoeff = 0.0f;       // control smoothing, 20 ms
    float rmsCoeff = 0.0f;          // compressor mean-square detector, 8 ms
    float compAttackCoeff = 0.0f;   // compressor reduction rising, 8 ms
    float compReleaseCoeff = 0.0f;  // compressor reduction falling or holding, 110 ms
    float deessAttackCoeff = 0.0f;  // de-esser envelopes and reduction rising, 0.6 ms
    float deessReleaseCoeff = 0.0f; // the same falling or holding, 65 ms
    float splitCoeff = 0.0f;        // de-esser band split low-pass, 0.3 x rate up to 4800 Hz
    float dampCoeff = 0.0f;         // ambience damping low-pass, 0.3 x rate up to 4500 Hz

    float targets[kControlCount];   // control values the engine glides towards (display units)
    float smoothed[kControlCount];  // the controls as smoothed per sample

    // Tone filters, element 0 left and 1 right.
    Biquad highPass[2];
    Biquad bodyPeak[2];
    Biquad mudCut[2];
    Biquad presencePeak[2];

    float splitLow[2] = { 0.0f, 0.0f };  // de-esser band-split low-pass state per channel
    float compMeanSquare = 0.0f;         // compressor detector, linear power
    float deessHighEnv = 0.0f;           // de-esser high-band envelope, linear
    float deessFullEnv = 0.0f;           // de-esser full-band envelope, linear
    float compReductionDb = 0.0f;
    float deessReductionDb = 0.0f;

    DelayLine lines[2][4];   // [channel][line]

    uint32_t sampleCounter = 0;  // samples since the last preparation; tone updates every 32

    // Block meters: set to 0 by the owner before each block, only raised here.
    float inputPeak = 0.0f;          // linear, sanitised input before the input gain
    float outputPeak = 0.0f;         // linear
    float compReductionMax = 0.0f;   // dB
    float deessReductionMax = 0.0f;  // dB

    // The smoothed front, body and clarity the tone filters were last designed for; -1000 is none.
    float lastFront = -1000.0f;
    float lastBody = -1000.0f;
    float lastClarity = -1000.0f;

    // False after a preparation that could not allocate its delay lines: the engine then passes
    // the sanitised input through until a preparation succeeds.
    bool linesReady = false;

    VocalChain();
    ~VocalChain() = default;

    // Adopts the rate (anything outside 8000 to 384000 Hz, or not finite, becomes 48000), copies
    // the targets into the smoothed values and clears all running state. Never throws: when the
    // delay lines cannot be allocated it leaves linesReady false.
    void prepare(double sampleRate);

    // Redesigns the eight tone filters once front, body or clarity moved by 0.001 or more.
    void updateToneCoefficients();

    // One block. inputs[1] is read only when channelCount >= 2; outputs[c] written for c < channelCount.
    // Inputs and outputs may share memory.
    void process(const float* const* inputs, float* const* outputs, uint32_t frames, uint32_t channelCount);

    // The stages of one frame, public like every member of the record: the compressor's gain for a
    // toned pair, the de-esser in place on a compressed pair, and the ambience of channel c
    // (Dynamics.hpp, Ambience.hpp). They use the
    // smoothed controls as they stand; process runs the same operations a chunk at a time.
    inline float compressorGain(float t0, float t1);
    inline void deesser(float& x0, float& x1);
    inline float ambience(int c, float y, float level);

private:
    // Frames per chunk: a block runs in chunks, each through the front of the chain (smoothing,
    // input gain, tone, compressor, de-esser), then the ambience lines, then the output stage.
    static constexpr uint32_t kChunkFrames = 256;

    // The smoothed controls as the later stages of one frame use them.
    struct FrameControls {
        float compAmount;   // control x 0.01
        float deessAmount;  // deess x 0.01
        bool deessOn;       // deessAmount != 0
        float level;        // ambience return scale
        float outGain;      // output gain, linear
        float mixWeight;    // 0 all dry, 1 all processed
    };

    // What one chunk hands from stage to stage (on process's stack); both channels of a frame side
    // by side. While the controls stand still the whole chunk uses controls[0].
    struct Chunk {
        float dry[kChunkFrames][2];  // sanitised input
        float wet[kChunkFrames][2];  // toned, then de-essed
        float lineSum[2][kChunkFrames];  // the ambience lines' returns added, channel by channel
        float reduction[kChunkFrames][2];  // compressor and de-esser reduction after each frame, dB
        FrameControls controls[kChunkFrames];
    };

    // The last result of a pure float function for the bits of its last argument. Emptied at the
    // start of every block, so a result never outlives the floating-point mode it was made in.
    struct Memo {
        static constexpr uint32_t kEmpty = 0xffffffffu;  // a NaN that no argument here can be
        uint32_t argument = kEmpty;
        float result = 0.0f;
    };

    // The passes of one chunk, in this order. kSettled: the controls stood still before the chunk.
    // (Inlined into process, where the chunk lives; GCC otherwise keeps two of them apart.)
    template <bool kSettled>
    __attribute__((always_inline)) inline void runTone(Chunk& chunk, const float* in0, const float* in1,
                                                       uint32_t frames);
    template <bool kSettled> inline void runDynamics(Chunk& chunk, uint32_t frames);
    template <int channel> inline void runAmbienceChannel(Chunk& chunk, uint32_t frames);
    template <bool kSettled>
    __attribute__((always_inline)) inline void runOutput(Chunk& chunk, float* const* outputs, uint32_t offset,
                                                         uint32_t frames, uint32_t channelCount);
    inline bool smoothingWouldMove() const;
    inline bool smoothControls();
    inline FrameControls frameControls();

    // The compressor's static curve for one amount.
    struct CompressorCurve {
        float threshold;  // dB
        float makeUp;     // dB
        float slope;      // 1 - 1 / ratio
        float quietLevel; // at or below this RMS the curve gives 0 dB
        bool active;      // slope != 0
    };
    inline CompressorCurve compressorCurve(float amount);
    // Both also leave the new reduction in reduction, before the power function is called.
    inline float compressorGain(float t0, float t1, const CompressorCurve& curve, float& reduction);
    inline FloatPair deesser(FloatPair x, float amount, bool amountNonZero, float& reduction);
    inline float memoised(Memo& memo, float argument, float (*function)(float));
    void passThrough(const float* in0, const float* in1, float* const* outputs, uint32_t frames,
                     uint32_t channelCount);

    Memo inputGainMemo, outputGainMemo, deessGainMemo;
    float compQuietLevel = 0.0f;       // below it the compressor's curve gives 0 dB (see compressorGain)
    uint32_t compQuietThreshold = Memo::kEmpty;  // the threshold's bits compQuietLevel belongs to
    bool controlsSettled = false;  // within a block: a smoothing step changed no control
};
