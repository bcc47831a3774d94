// For the output probe's own test: makes DPF's VST3 wrapper print one assertion on the audio
// thread (a block larger than the set-up maximum, refused inside process) and one on the main
// thread (a parameter index the controller does not have).
// Usage: probe-trigger BUNDLE.vst3
#include "Vst3Host.hpp"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: probe-trigger BUNDLE.vst3\n");
        return 2;
    }
    Vst3Module module(argv[1]);
    Vst3Plugin plugin(module);
    if (!plugin.isCreated()) {
        std::fprintf(stderr, "probe-trigger: %s\n", module.error().c_str());
        return 1;
    }
    v3_param_info info {};
    const bool mainRefused = plugin.edit()->ctrl.get_parameter_info(plugin.controller, 999, &info) != V3_OK;

    std::vector<float> left(128), right(128);
    float* io[2] = { left.data(), right.data() };
    const bool audioRefused = plugin.activate(48000, 64) && !plugin.process(io, io, 128);
    return mainRefused && audioRefused ? 0 : 1;
}
