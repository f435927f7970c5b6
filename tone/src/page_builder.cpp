// Import's pages: the settings checked, and each picture scaled, dithered
// and stored against the page before.
#include <cstring>

#include "formats/page_file.h"
#include "tone/tone.h"

namespace tone {

ToneError check_tone_settings(const ToneSettings& settings) {
    return settings.threshold && settings.dither != Dither::NONE ? ToneError::THRESHOLD_WITHOUT_NONE : ToneError::NONE;
}

const char* describe_tone_error(ToneError error) {
    switch (error) {
        case ToneError::NONE:
            return "";
        case ToneError::THRESHOLD_WITHOUT_NONE:
            return "--threshold applies to --dither none only";
    }
    return "";
}

void begin_pages(PageBuilder* builder, const ToneSettings& settings) {
    builder->settings = settings;
    std::memset(builder->previous, 0, sizeof builder->previous);
}

int32_t begin_picture(PageBuilder* builder, int32_t width, int32_t height) {
    return begin_scaling(&builder->scaler, width, height, builder->settings.fit, builder->settings.background);
}

const uint8_t* finish_page(PageBuilder* builder) {
    const ToneSettings& settings = builder->settings;
    dither_page(builder->scaler.page_grey, settings.dither, settings.threshold.value_or(DEFAULT_THRESHOLD),
                settings.invert, builder->page);
    formats::encode_page(builder->page, builder->previous, builder->stored);
    std::memcpy(builder->previous, builder->page, formats::PAGE_BYTES);
    return builder->stored;
}

}  // namespace tone
