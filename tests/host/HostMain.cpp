// nuvarek-host: renders a signal file through a CLAP or VST3 deliverable, the way a host does.
//
//   nuvarek-host signal OUT.f32 RATE FRAMES
//       writes the voice-like test signal
//   nuvarek-host render clap|vst3 PLUGIN IN.f32 OUT.f32 [--rate R] [--block N] [--program P]
//                [--set BLOCK:INDEX=VALUE]... [--meters METERS.txt]
//       renders IN through the plug-in; parameter INDEX (0 to 13) takes VALUE (display units) with
//       block BLOCK; METERS gets the four meters after every block, one line per block
//   nuvarek-host compare A B TOLERANCE
//       compares two signal files (or two meter files, *.txt) and fails when any value differs by
//       more than TOLERANCE
#include "PluginFile.hpp"
#include "Render.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: nuvarek-host signal OUT RATE FRAMES\n"
                         "       nuvarek-host render clap|vst3 PLUGIN IN OUT [--rate R] [--block N] [--program P]"
                         " [--set BLOCK:INDEX=VALUE]... [--meters FILE]\n"
                         "       nuvarek-host compare A B TOLERANCE\n");
    // Exit status 2 marks bad usage, apart from 1 for a failed run.
    return 2;
}

std::vector<double> readNumbers(const std::string& path)
{
    std::ifstream in(path);
    // Reads whitespace-separated numbers until the end or the first token that is not a number; an
    // unreadable file gives an empty list, which compare rejects.
    return std::vector<double>(std::istream_iterator<double>(in), std::istream_iterator<double>());
}

int compare(const std::string& a, const std::string& b, double tolerance)
{
    std::vector<double> x, y;
    // Only A's name picks the mode: with A ending in .txt, B is read as numbers too.
    const bool text = a.size() > 4 && a.compare(a.size() - 4, 4, ".txt") == 0;
    if (text) {
        x = readNumbers(a);
        y = readNumbers(b);
    } else {
        Signal sa, sb;
        if (!readSignal(a, sa) || !readSignal(b, sb)) {
            std::fprintf(stderr, "compare: cannot read %s or %s\n", a.c_str(), b.c_str());
            return 1;
        }
        // Left and right are joined into one list, so a difference in either channel or in length
        // is caught.
        x.assign(sa.left.begin(), sa.left.end());
        x.insert(x.end(), sa.right.begin(), sa.right.end());
        y.assign(sb.left.begin(), sb.left.end());
        y.insert(y.end(), sb.right.begin(), sb.right.end());
    }
    // Two empty inputs fail rather than pass vacuously.
    if (x.size() != y.size() || x.empty()) {
        std::fprintf(stderr, "compare: %s has %zu values, %s has %zu\n", a.c_str(), x.size(), b.c_str(), y.size());
        return 1;
    }
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double d = std::fabs(x[i] - y[i]);
        if (!(d <= worst))
            worst = d;  // NaN is the worst
    }
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // printed.
    auto name = [](const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); };
    std::printf("compare: %s vs %s: largest difference %.3g over %zu values\n", name(a).c_str(), name(b).c_str(),
                worst, x.size());
    // Passes when the largest difference is at most the tolerance; a tolerance of 0 demands
    // identical values.
    return worst <= tolerance ? 0 : 1;
}

int renderCommand(int argc, char** argv)
{
    // argv[2] to argv[5] are the format, plug-in, input and output; options follow from argv[6] in
    // pairs.
    if (argc < 6)
        return usage();
    const std::string formatName = argv[2];
    if (formatName != "clap" && formatName != "vst3")
        return usage();
    const PluginFormat format = formatName == "clap" ? PluginFormat::Clap : PluginFormat::Vst3;
    double rate = 48000.0;
    uint32_t blockSize = 256;
    int program = -1;
    std::string metersPath;
    std::vector<ParameterChange> changes;
    for (int i = 6; i < argc; ++i) {
        const std::string opt = argv[i];
        // An option given without its value is a usage error.
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (opt == "--rate") {
            // atof and atoi turn text they cannot read into 0, so a bad block size is caught by
            // the check below.
            rate = std::atof(value);
        } else if (opt == "--block") {
            blockSize = static_cast<uint32_t>(std::atoi(value));
        } else if (opt == "--program") {
            program = std::atoi(value);
        } else if (opt == "--meters") {
            metersPath = value;
        } else if (opt == "--set") {
            ParameterChange c {};
            // For example 10:8=-24 sets parameter 8 to -24 from block 10; anything that does not
            // yield all three numbers is a usage error.
            if (std::sscanf(value, "%u:%u=%lf", &c.block, &c.index, &c.value) != 3)
                return usage();
            changes.push_back(c);
        } else {
            return usage();
        }
    }
    // A zero block size could never advance through the signal.
    if (blockSize == 0)
        return usage();

    Signal input;
    if (!readSignal(argv[4], input)) {
        std::fprintf(stderr, "render: cannot read %s\n", argv[4]);
        return 1;
    }
    PluginFile file(format, argv[3]);
    if (!file.isLoaded()) {
        std::fprintf(stderr, "render: %s: %s\n", argv[3], file.error().c_str());
        return 1;
    }
    std::unique_ptr<HostedPlugin> plugin = file.create();
    if (!plugin) {
        std::fprintf(stderr, "render: the plug-in refused to create an instance\n");
        return 1;
    }
    // A program is selected before activation, so the render starts from its values; -1 means none
    // was asked for.
    if (program >= 0 && !plugin->selectProgram(static_cast<uint32_t>(program)))
        return 1;
    if (!plugin->activate(rate, blockSize))
        return 1;
    const RenderResult result = render(*plugin, input, blockSize, changes);
    // Deactivated before any file is written, so the plug-in is idle even when writing fails.
    plugin->deactivate();
    if (!result.ok || !writeSignal(argv[5], result.output))
        return 1;
    if (!metersPath.empty()) {
        // One line per block, four meters each, printed with nine significant digits.
        FILE* f = std::fopen(metersPath.c_str(), "w");
        if (f == nullptr)
            return 1;
        for (const BlockMeters& m : result.meters)
            std::fprintf(f, "%.9g %.9g %.9g %.9g\n", m[0], m[1], m[2], m[3]);
        std::fclose(f);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    // Writes a voice-like test signal of the given rate and frame count.
    if (command == "signal" && argc == 5) {
        const Signal s = makeVoiceSignal(std::atof(argv[3]), static_cast<uint32_t>(std::atol(argv[4])));
        return writeSignal(argv[2], s) ? 0 : 1;
    }
    if (command == "render")
        return renderCommand(argc, argv);
    if (command == "compare" && argc == 5)
        return compare(argv[2], argv[3], std::atof(argv[4]));
    return usage();
}
