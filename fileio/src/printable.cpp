#include "fileio/printable.h"

#include <cstdarg>
#include <cstring>

#include "fileio/standard_output.h"
#include "platform.h"

namespace fileio {

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text_list(format, args);
    va_end(args);
    return text;
}

std::string format_text_list(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

namespace {

// The most one escape takes: "\u009b" for a C1 control's two bytes.
constexpr size_t ESCAPE_MAX = 6;
constexpr char HEX[] = "0123456789abcdef";

// The escape of the control character at text, if it is one, into out (room
// for ESCAPE_MAX bytes); its length, and in *taken the bytes of text it
// stands for. Anything else is copied, a byte at a time.
size_t escape_at(const unsigned char* text, char* out, size_t* taken) {
    unsigned char c = text[0];
    *taken = 1;
    char letter = 0;
    switch (c) {
    case '\a': letter = 'a'; break;
    case '\b': letter = 'b'; break;
    case '\t': letter = 't'; break;
    case '\n': letter = 'n'; break;
    case '\v': letter = 'v'; break;
    case '\f': letter = 'f'; break;
    case '\r': letter = 'r'; break;
    case 0x1B: letter = 'e'; break;
    default: break;
    }
    if (letter != 0) {
        out[0] = '\\';
        out[1] = letter;
        return 2;
    }
    if (c < 0x20 || c == 0x7F) {
        out[0] = '\\';
        out[1] = 'x';
        out[2] = HEX[c >> 4];
        out[3] = HEX[c & 15];
        return 4;
    }
    // text ends with a NUL, so text[1] can be read after a C2.
    if (c == 0xC2 && text[1] >= 0x80 && text[1] <= 0x9F) {
        *taken = 2;
        std::memcpy(out, "\\u00", 4);
        out[4] = HEX[text[1] >> 4];
        out[5] = HEX[text[1] & 15];
        return 6;
    }
    out[0] = static_cast<char>(c);
    return 1;
}

// The character that starts bytes (size > 0) as a code point into *code;
// its length in bytes, or 0 when it is no valid UTF-8: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate or a code point
// past U+10FFFF.
size_t decode_utf8(const unsigned char* bytes, size_t size, char32_t* code) {
    unsigned char lead = bytes[0];
    size_t length = lead < 0x80 ? 1 : lead >= 0xC0 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xF0 && lead < 0xF8 ? 4 : 0;
    if (length == 0 || length > size) return 0;
    constexpr char32_t LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t value = lead & LEAD_BITS[length];
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    if (value < SMALLEST[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

// The columns of code point code.
int32_t character_columns(char32_t code) {
    if (code < 0x80 && code >= 0x20 && code != 0x7F) return 1;
    return columns_of_other(code);
}

}  // namespace

size_t escape_controls(const char* text, char* out, size_t out_size) {
    size_t needed = 0;
    bool cut = out_size == 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        char piece[ESCAPE_MAX];
        size_t taken = 0;
        size_t length = escape_at(p, piece, &taken);
        if (!cut && needed + length < out_size) {
            std::memcpy(out + needed, piece, length);
        } else if (!cut) {
            out[needed] = 0;
            cut = true;
        }
        needed += length;
        p += taken;
    }
    if (!cut) out[needed] = 0;
    return needed;
}

std::string escape_text(const char* text) {
    std::string escaped(escape_controls(text, nullptr, 0), '\0');
    escape_controls(text, escaped.data(), escaped.size() + 1);
    return escaped;
}

void print_escaped(FILE* stream, const char* text) { print_message(stream, escape_text(text), TextCode::UTF8); }

size_t fit_columns(const char* text, size_t size, int32_t columns) {
    if (columns <= 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t fits = 0;
    int32_t used = 0;
    while (fits < size) {
        char32_t code = 0;
        size_t length = decode_utf8(bytes + fits, size - fits, &code);
        int32_t width = length == 0 ? 1 : character_columns(code);
        if (used + width > columns) break;
        used += width;
        fits += length == 0 ? 1 : length;
    }
    return fits;
}

}  // namespace fileio
