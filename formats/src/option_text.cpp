/*
 * Parses option numbers strictly, storing one only when the whole text converts and lies within
 * inclusive bounds, and words the refusals.
 */
#include "formats/option_text.h"

#include <cstdio>
#include <cstdlib>

namespace formats {

bool read_whole_number(const char* text, int32_t low, int32_t high, int32_t* value) {
    // Otherwise empty text would convert to 0.
    if (*text == '\0') return false;
    char* end = nullptr;
    // Base 0 reads 0x10 as 16 and 010 as 8; overflow saturates far outside int32_t.
    long long number = std::strtoll(text, &end, 0);
    if (*end != '\0' || number < low || number > high) return false;
    *value = int32_t(number);
    return true;
}

std::string describe_number_refusal(const char* text, int32_t low, int32_t high) {
    return "Value " + std::string(text) + " not in range " + std::to_string(low) + " to " + std::to_string(high);
}

bool read_fps(const char* text, double low, double high, double* fps) {
    char* end = nullptr;
    double number = std::strtod(text, &end);
    // Negated so that NaN, which fails both comparisons, is refused.
    if (end == text || *end != '\0' || !(number >= low && number <= high)) return false;
    *fps = number;
    return true;
}

std::string describe_fps_refusal(const char* text, double low, double high) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    return "frames per second must be a number from " + std::string(range) + ", not " + text;
}

}  // namespace formats
