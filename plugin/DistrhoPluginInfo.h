// Compile-time identity and DPF options of Nuvarek Ostrala.
#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

#define DISTRHO_PLUGIN_BRAND   "Nuvarek"
#define DISTRHO_PLUGIN_NAME    "Nuvarek Ostrala"

// Four-character codes. DPF 1.7 reads neither macro itself: NuvarekPlugin::getUniqueId answers
// the unique id, and DPF's VST3 class ids carry no brand word.
#define DISTRHO_PLUGIN_BRAND_ID  Nvrk
#define DISTRHO_PLUGIN_UNIQUE_ID Nvo1

#define DISTRHO_PLUGIN_CLAP_ID "audio.nuvarek.ostrala"

// DPF insists on an URI; only its LV2 wrapper, which we do not build, reads it.
#define DISTRHO_PLUGIN_URI "urn:nuvarek:ostrala"

#define DISTRHO_PLUGIN_NUM_INPUTS  2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2

#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
#define DISTRHO_PLUGIN_WANT_STATE    0

// The build passes NUVAREK_WITH_UI=0 for a processor-only plug-in.
#ifndef NUVAREK_WITH_UI
# define NUVAREK_WITH_UI 1
#endif
#define DISTRHO_PLUGIN_HAS_UI       NUVAREK_WITH_UI
#define DISTRHO_UI_USE_NANOVG       1
#define DISTRHO_UI_DEFAULT_WIDTH    780
#define DISTRHO_UI_DEFAULT_HEIGHT   520
#define DISTRHO_UI_USER_RESIZABLE   1

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics|EQ"
#define DISTRHO_PLUGIN_CLAP_FEATURES   "audio-effect", "compressor", "equalizer", "stereo"

#endif // DISTRHO_PLUGIN_INFO_H_INCLUDED
