#include "terminal/keys.h"

namespace terminal {

Key key_of_character(char32_t character) {
    switch (character) {
        case 'q':
        case 'Q':
            return KEY_QUIT;
        case ' ':
            return KEY_PAUSE;
        case '+':
        case '=':
            return KEY_FASTER;
        case '-':
        case '_':
            return KEY_SLOWER;
        default:
            return KEY_NONE;
    }
}

namespace {

constexpr uint8_t ESC = 0x1B;

Key arrow_key(uint8_t final_byte) {
    if (final_byte == 'C') return KEY_RIGHT;
    if (final_byte == 'D') return KEY_LEFT;
    return KEY_NONE;
}

// A byte between keys: ESC begins a sequence, anything else is a key or
// nothing.
int32_t ground_byte(KeyDecoder* decoder, uint8_t byte, Key* keys) {
    if (byte == ESC) {
        decoder->state = KEYS_ESCAPE;
        return 0;
    }
    keys[0] = key_of_character(byte);
    return keys[0] == KEY_NONE ? 0 : 1;
}

// The byte that ends a sequence: a final byte (0x40-0x7E) with its key, if it
// is one of the player's; any other ends it unfinished and is taken afresh.
int32_t end_sequence(KeyDecoder* decoder, uint8_t byte, Key* keys) {
    decoder->state = KEYS_GROUND;
    if (byte >= 0x40 && byte <= 0x7E) {
        keys[0] = arrow_key(byte);
        return keys[0] == KEY_NONE ? 0 : 1;
    }
    return ground_byte(decoder, byte, keys);
}

// One byte; writes at most two keys: a pending ESC and the byte's own.
int32_t decode_key_byte(KeyDecoder* decoder, uint8_t byte, Key* keys) {
    switch (decoder->state) {
        case KEYS_ESCAPE:
            if (byte == '[') {
                decoder->state = KEYS_CSI;
                return 0;
            }
            if (byte == 'O') {
                decoder->state = KEYS_SS3;
                return 0;
            }
            // ESC then a byte that starts no sequence: the ESC was a key of
            // its own (a second ESC waits in its turn).
            decoder->state = KEYS_GROUND;
            keys[0] = KEY_ESCAPE;
            return 1 + ground_byte(decoder, byte, keys + 1);
        case KEYS_CSI:
            // Parameter and intermediate bytes (0x20-0x3F) go on.
            if (byte >= 0x20 && byte <= 0x3F) return 0;
            return end_sequence(decoder, byte, keys);
        case KEYS_SS3:
            return end_sequence(decoder, byte, keys);
        case KEYS_GROUND:
            break;
    }
    return ground_byte(decoder, byte, keys);
}

}  // namespace

int32_t decode_keys(KeyDecoder* decoder, const uint8_t* bytes, int32_t size, Key* keys) {
    int32_t count = 0;
    for (int32_t i = 0; i < size; ++i) count += decode_key_byte(decoder, bytes[i], keys + count);
    return count;
}

bool key_sequence_pending(const KeyDecoder* decoder) { return decoder->state != KEYS_GROUND; }

Key end_key_sequence(KeyDecoder* decoder) {
    Key key = decoder->state == KEYS_ESCAPE ? KEY_ESCAPE : KEY_NONE;
    decoder->state = KEYS_GROUND;
    return key;
}

}  // namespace terminal
