// The numbers the programs' options take, read from their text and refused
// in words, so that flipbook's command line and the page take the same
// texts and refuse the others alike.
#ifndef FORMATS_OPTION_TEXT_H
#define FORMATS_OPTION_TEXT_H

#include <cstdint>
#include <string>

namespace formats {

bool read_whole_number(const char* text, int32_t low, int32_t high, int32_t* value);
// A whole number from low to high, read as flipbook's command line reads
// one: strtoll's base 0 (so "0x10" is 16 and "010" is 8), leading spaces and
// a sign allowed, nothing after the digits. true with *value, or false with
// *value untouched.

std::string describe_number_refusal(const char* text, int32_t low, int32_t high);
// "Value <text> not in range <low> to <high>", as the command line words it.

bool read_fps(const char* text, double low, double high, double* fps);
// Frames per second from low to high: strtod's number (leading spaces
// allowed), nothing after it. true with *fps, or false with *fps untouched.

std::string describe_fps_refusal(const char* text, double low, double high);
// "frames per second must be a number from <low> to <high>, not <text>",
// the bounds as %g prints them.

}  // namespace formats

#endif
