// How import turns a picture into a page, as options: the fit, the
// background, the dither, its threshold and the inversion, filling
// tone::ToneSettings.
#ifndef FLIPBOOK_TONE_OPTIONS_H
#define FLIPBOOK_TONE_OPTIONS_H

#include <CLI/CLI.hpp>

#include "tone/tone.h"

namespace flipbook {

using tone::ToneSettings;

void declare_tone_options(CLI::App* command, ToneSettings* settings);
// Declares --fit, --fill, --stretch, --background, --dither, --threshold and
// --invert on command, each setting its field of *settings, which must
// outlive the parse; help names ToneSettings' defaults.

}  // namespace flipbook

#endif
