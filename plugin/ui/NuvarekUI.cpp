#include "NuvarekUI.hpp"

START_NAMESPACE_DISTRHO

NuvarekUI::NuvarekUI()
    : UI(780, 520, false),
      dragIndex(-1),
      hoverIndex(-1),
      dragStartY(0.0f),
      dragStartValue(0.0f),
      currentProgram(0),
      textColor(231, 233, 237, 1.0f),
      mutedColor(133, 143, 153, 1.0f),
      accentColor(190, 237, 150, 1.0f)
{
    for (uint32_t i = 0; i < kParameterCount; ++i)
        values[i] = kParameterSpecs[i].def;
    for (int k = 0; k < kKnobCount; ++k)
        knobs[k] = kKnobDescriptors[k];

    // DPF's built-in DejaVu Sans; drawing goes on without it should it fail.
    loadSharedResources();

    // The minimum follows the scale factor of this moment and is not revised later.
    const double scale = getScaleFactor();
    setGeometryConstraints(static_cast<uint>(600.0 * scale), static_cast<uint>(400.0 * scale), true, false, false);
}

NuvarekUI::~NuvarekUI() = default;

// Values from the host are shown as they come, unclamped.
void NuvarekUI::parameterChanged(uint32_t index, float value)
{
    if (index >= kParameterCount)
        return;
    values[index] = value;
    repaint();
}

// The host's values follow at once and replace the program's.
void NuvarekUI::programLoaded(uint32_t index)
{
    if (index >= kProgramCount)
        return;
    currentProgram = index;
    for (uint32_t i = 0; i < kInputParameterCount; ++i)
        values[i] = kProgramPresets[index].values[i];
    repaint();
}

UI* createUI()
{
    return new NuvarekUI();
}

END_NAMESPACE_DISTRHO
