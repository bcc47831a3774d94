// The whole panel, drawn anew on every redraw from the editor's state.
#include "NuvarekUI.hpp"

START_NAMESPACE_DISTRHO

namespace {

constexpr int kAlignLeft = NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE;      // 17
constexpr int kAlignCenter = NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE;  // 18
constexpr int kAlignRight = NanoVG::ALIGN_RIGHT | NanoVG::ALIGN_MIDDLE;    // 20

// Each meter's label sits at (x, y) in canvas units, and its bar is drawn 13 units lower;
// parameter indexes the editor's values array.
struct MeterDescriptor {
    const char* label;
    float x;
    float y;
    uint32_t parameter;
    bool isReduction;
};

// All four meters share this width, so the left column ends at 260 + 190 = 450 and leaves a
// 40-unit gap before the right column at 490.
constexpr float kMeterWidth = 190.0f;

// Two rows: peak levels at y 487 and gain reductions at y 535, so each column pairs a level with a
// reduction.
constexpr MeterDescriptor kMeters[] = {
    { "ENTRADA",    260.0f, 487.0f, kParameterInPeak,  false },
    { "SALIDA",     490.0f, 487.0f, kParameterOutPeak, false },
    { "COMPRESION", 260.0f, 535.0f, kParameterCompGr,  true },
    { "ESES",       490.0f, 535.0f, kParameterEssGr,   true },
};

// The argument is a parameter index or -1 for no hovered knob. Both -1 and knobs without a case of
// their own, such as CUERPO and CLARIDAD, get the general line.
const char* helpLine(int32_t parameter)
{
    switch (parameter) {
    case kParameterInput:
        return "ENTRADA: ajusta la senal que llega al compresor. Busca picos entre -18 y -6 dBFS.";
    case kParameterFront:
        return "OSTRALA: limpia graves y coordina el tono. No modifica la afinacion.";
    case kParameterControl:
        return "COMPRESION: controla diferencias de nivel. Si ya comprimiste, empieza en 0.";
    case kParameterDeess:
        return "ESES: atenua agudos dominantes. Si la voz queda opaca, reduce este control.";
    case kParameterSpace:
        return "AMBIENTE: reflexiones cortas para dar espacio. Empieza con 0 si usas otra reverb.";
    case kParameterMix:
        return "MEZCLA: 0 = original, 100 = procesado. Compara a un volumen similar.";
    case kParameterOutput:
        return "SALIDA: iguala el volumen al original antes de decidir si mejora.";
    default:
        return "Limpieza / afinacion > Nuvarek > reverb o delay. Arrastra verticalmente; clic derecho restablece.";
    }
}

} // namespace

void NuvarekUI::onNanoDisplay()
{
    // The lambdas capture this so they can call NanoVG members. Each one starts a fresh path, so
    // no shape carries into the next.
    const auto panel = [this](float x, float y, float w, float h, float radius, const Color& colour) {
        beginPath();
        roundedRect(x, y, w, h, radius);
        fillColor(colour);
        fill();
    };
    const auto rule = [this](float x1, float x2, float y, const Color& colour) {
        beginPath();
        moveTo(x1, y);
        lineTo(x2, y);
        strokeColor(colour);
        strokeWidth(1.0f);
        stroke();
    };
    const auto label = [this](float x, float y, const char* string, float size, const Color& colour, int align) {
        fontSize(size);
        fillColor(colour);
        textAlign(align);
        text(x, y, string, nullptr);
    };

    const Color ruleColor(48, 54, 61, 1.0f);
    // A value that is not a number is shown as active here, since the comparison fails.
    const bool bypassed = values[kParameterBypass] > 0.5f;

    save();
    // The axes scale independently, in the same way mapToCanvas maps the pointer, so drawn
    // rectangles match the click areas. For example, a 780 x 520 window gives 0.8125 on both axes.
    scale(static_cast<float>(getWidth()) / kCanvasWidth, static_cast<float>(getHeight()) / kCanvasHeight);
    // The font is set once here, and drawKnob and drawMeter draw their text with it.
    fontFace(NANOVG_DEJAVU_SANS_TTF);

    // The inset card leaves an 18-unit margin on every side: 18 + 924 + 18 = 960 and 18 + 604 + 18
    // = 640.
    panel(0.0f, 0.0f, 960.0f, 640.0f, 0.0f, Color(12, 15, 19, 1.0f));
    panel(18.0f, 18.0f, 924.0f, 604.0f, 18.0f, Color(18, 22, 27, 1.0f));

    // Header: brand mark, brand name and subtitle at the left, the product title at the right.
    drawBrandMark(53.0f, 34.0f);
    label(112.0f, 57.0f, "Nuvarek", 28.0f, textColor, kAlignLeft);
    label(113.0f, 83.0f, "VOCAL PROCESSOR", 9.0f, mutedColor, kAlignLeft);
    label(910.0f, 50.0f, "OSTRALA", 17.0f, textColor, kAlignRight);
    rule(45.0f, 915.0f, 113.0f, ruleColor);

    // Program bar and bypass button, at exactly the rectangles that take the clicks.
    panel(kProgramBarLeft, kButtonRowTop, kProgramBarRight - kProgramBarLeft, kButtonRowBottom - kButtonRowTop,
          6.0f, Color(28, 34, 40, 1.0f));
    // currentProgram stays below kProgramCount, because the bar wraps it with a modulo and
    // programLoaded rejects larger indexes.
    label(62.0f, 149.0f, kProgramNames[currentProgram], 12.0f, textColor, kAlignLeft);
    label(691.0f, 149.0f, ">", 17.0f, accentColor, kAlignCenter);
    panel(kBypassButtonLeft, kButtonRowTop, kBypassButtonRight - kBypassButtonLeft, kButtonRowBottom - kButtonRowTop,
          6.0f, bypassed ? Color(83, 49, 44, 1.0f) : Color(37, 47, 39, 1.0f));
    if (bypassed)
        label(823.0f, 149.0f, "BYPASS / ORIGINAL", 11.0f, textColor, kAlignCenter);
    else
        label(823.0f, 149.0f, "ACTIVO", 11.0f, accentColor, kAlignCenter);

    // Main area: the left panel around the main knob, the knob grid at the right.
    panel(48.0f, 187.0f, 365.0f, 259.0f, 14.0f, Color(21, 27, 32, 1.0f));
    label(250.0f, 204.0f, "TU VOZ, AL FRENTE.", 11.0f, mutedColor, kAlignCenter);
    // The knobs are drawn after the left panel so they sit on top of it.
    for (const KnobDescriptor& knob : knobs)
        drawKnob(knob);
    label(250.0f, 412.0f, "Tono y limpieza de graves", 11.0f, mutedColor, kAlignCenter);
    rule(448.0f, 900.0f, 308.0f, Color(38, 45, 51, 1.0f));

    // Meter row and help line.
    rule(48.0f, 912.0f, 458.0f, ruleColor);
    for (const MeterDescriptor& meter : kMeters)
        drawMeter(meter.x, meter.y, kMeterWidth, meter.label, values[meter.parameter], meter.isReduction);
    rule(48.0f, 912.0f, 580.0f, ruleColor);
    // onMotion leaves hoverIndex unchanged during a drag, so the help line keeps the text of the
    // knob under the press.
    label(48.0f, 603.0f, helpLine(hoverIndex), 10.0f, mutedColor, kAlignLeft);

    // This pairs with the save above and undoes the scale before the next frame.
    restore();
}

END_NAMESPACE_DISTRHO
