// A deliverable opened as CLAP or VST3 behind one interface, for the render tool and the tests.
#pragma once

#include "ClapHost.hpp"
#include "Vst3Host.hpp"

#include <memory>
#include <string>

enum class PluginFormat { Clap, Vst3 };

class PluginFile
{
public:
    PluginFile(PluginFormat format, const std::string& path)
        : format(format)
    {
        if (format == PluginFormat::Clap)
            clap.reset(new ClapModule(path));
        else
            vst3.reset(new Vst3Module(path));
    }

    bool isLoaded() const { return clap ? clap->isLoaded() : vst3->isLoaded(); }
    const std::string& error() const { return clap ? clap->error() : vst3->error(); }

    // A new instance; null when the plug-in refuses to create one.
    std::unique_ptr<HostedPlugin> create() const
    {
        if (clap) {
            std::unique_ptr<ClapPlugin> p(new ClapPlugin(*clap));
            return p->isCreated() ? std::move(p) : nullptr;
        }
        std::unique_ptr<Vst3Plugin> p(new Vst3Plugin(*vst3));
        return p->isCreated() ? std::move(p) : nullptr;
    }

    const PluginFormat format;
    std::unique_ptr<ClapModule> clap;
    std::unique_ptr<Vst3Module> vst3;
};
