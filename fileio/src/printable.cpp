#include "fileio/printable.h"

#include <cstring>

namespace fileio {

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

void print_escaped(FILE* stream, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        char piece[ESCAPE_MAX];
        size_t taken = 0;
        size_t length = escape_at(p, piece, &taken);
        std::fwrite(piece, 1, length, stream);
        p += taken;
    }
}

}  // namespace fileio
