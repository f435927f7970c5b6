#include "fileio/printable.h"

#include <cstring>

namespace fileio {

namespace {

// The escape of byte c into out (room for ESCAPED_BYTE_MAX bytes); its length.
size_t escape_byte(unsigned char c, char* out) {
    static const char HEX[] = "0123456789abcdef";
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
    out[0] = static_cast<char>(c);
    return 1;
}

}  // namespace

size_t escape_controls(const char* text, char* out, size_t out_size) {
    size_t needed = 0;
    bool cut = out_size == 0;
    for (const char* p = text; *p != 0; p++) {
        char piece[ESCAPED_BYTE_MAX];
        size_t length = escape_byte(static_cast<unsigned char>(*p), piece);
        if (!cut && needed + length < out_size) {
            std::memcpy(out + needed, piece, length);
        } else if (!cut) {
            out[needed] = 0;
            cut = true;
        }
        needed += length;
    }
    if (!cut) out[needed] = 0;
    return needed;
}

void print_escaped(FILE* stream, const char* text) {
    for (const char* p = text; *p != 0; p++) {
        char piece[ESCAPED_BYTE_MAX];
        size_t length = escape_byte(static_cast<unsigned char>(*p), piece);
        std::fwrite(piece, 1, length, stream);
    }
}

}  // namespace fileio
