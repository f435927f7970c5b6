// How import turns a picture into a page, as options: the fit, the
// background, the dither, its threshold and the inversion. flipbook import
// declares them, and the page takes the same words through them.
#ifndef FLIPBOOK_TONE_OPTIONS_H
#define FLIPBOOK_TONE_OPTIONS_H

#include <cstdint>
#include <optional>

#include <CLI/CLI.hpp>

#include "tone/tone.h"

namespace flipbook {

struct ToneSettings {
    tone::Fit fit = tone::Fit::FIT;
    tone::Dither dither = tone::Dither::ORDERED;
    std::optional<int32_t> threshold;   // --dither none only (tone::DEFAULT_THRESHOLD)
    uint8_t background = tone::GREY_BLACK;  // of FIT's bars and behind transparency: 0 or 255
    bool invert = false;                // set and clear swapped
};

void declare_tone_options(CLI::App* command, ToneSettings* settings);
// Declares --fit, --fill, --stretch, --background, --dither, --threshold and
// --invert on command, each setting its field of *settings, which must
// outlive the parse; help names ToneSettings' defaults.

int32_t check_tone_settings(const ToneSettings& settings);
// EXIT_OK, or EXIT_USAGE, said, for a threshold with a dither other than
// none.

void dither_by_settings(const ToneSettings& settings, const uint8_t* page_grey, uint8_t* page);
// tone::dither_page of a scaled page by settings' dither, threshold (its
// default when none was given) and inversion.

}  // namespace flipbook

#endif
