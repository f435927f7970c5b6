// Import's pages: the settings checked, and each picture scaled, dithered
// and stored against the page before.
#include <cstring>

#include "formats/option_text.h"
#include "formats/page_file.h"
#include "tone/tone.h"

namespace tone {

// Only the threshold's presence counts, not its value: an explicit 128 with ORDERED is refused
// although it equals DEFAULT_THRESHOLD. Its range is not checked here.
ToneError check_tone_settings(const ToneSettings& settings) {
    return settings.threshold && settings.dither != Dither::NONE ? ToneError::THRESHOLD_WITHOUT_NONE : ToneError::NONE;
}

// The match is exact, case included, and the first of equal names wins.
int32_t find_name(std::span<const char* const> names, const char* text) {
    for (size_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i], text) == 0) return int32_t(i);
    return -1;
}

std::string list_names(std::span<const char* const> names) {
    std::string list = "{";
    for (size_t i = 0; i < names.size(); ++i) {
        // The comma goes before each name but the first, so an empty list gives "{}".
        if (i > 0) list += ',';
        list += names[i];
    }
    return list + "}";
}

std::string describe_name_refusal(const char* text, std::span<const char* const> names) {
    return std::string(text) + " not in " + list_names(names);
}

bool read_threshold(const char* text, int32_t* level) {
    return formats::read_whole_number(text, GREY_BLACK, GREY_WHITE, level);
}

std::string describe_threshold_refusal(const char* text) {
    return formats::describe_number_refusal(text, GREY_BLACK, GREY_WHITE);
}

const char* describe_tone_error(ToneError error) {
    switch (error) {
        case ToneError::NONE:
            return "";
        case ToneError::THRESHOLD_WITHOUT_NONE:
            return "--threshold applies to --dither none only";
    }
    // Reached only by a value outside the enum.
    return "";
}

// Must come before the first begin_picture or store_page, which read what is set here. The scaler
// is left alone, so its blocks are reused.
void begin_pages(PageBuilder* builder, const ToneSettings& settings) {
    builder->settings = settings;
    std::memset(builder->previous, 0, sizeof builder->previous);
}

int32_t begin_picture(PageBuilder* builder, int32_t width, int32_t height) {
    return begin_scaling(&builder->scaler, width, height, builder->settings.fit, builder->settings.background);
}

const uint8_t* finish_page(PageBuilder* builder) {
    const ToneSettings& settings = builder->settings;
    // Needs every source row in, since page_grey is complete only then. An unset threshold becomes
    // 128, which matters to Dither::NONE alone.
    dither_page(builder->scaler.page_grey, settings.dither, settings.threshold.value_or(DEFAULT_THRESHOLD),
                settings.invert, builder->page);
    return store_page(builder, builder->page);
}

const uint8_t* store_page(PageBuilder* builder, const uint8_t page[formats::PAGE_BYTES]) {
    formats::encode_page(page, builder->previous, builder->stored);
    // Must follow encode_page: copied earlier, the page would be stored against itself, not the
    // one before.
    std::memcpy(builder->previous, page, formats::PAGE_BYTES);
    return builder->stored;
}

}  // namespace tone
