// The player's keys from the bytes a terminal sends. A key may come in
// pieces: an arrow's escape sequence can be split across reads, so the
// decoder carries what it has seen of an unfinished sequence from one byte
// to the next. It depends on nothing but its bytes, so that it can be tested
// and fuzzed on its own.
#ifndef TERMINAL_KEYS_H
#define TERMINAL_KEYS_H

#include <cstdint>

namespace terminal {

enum Key : uint8_t {
    KEY_NONE,
    KEY_QUIT,    // q or Q
    KEY_PAUSE,   // space
    KEY_LEFT,    // ESC [ D or ESC O D, with or without parameters (ESC [ 1 ; 2 D)
    KEY_RIGHT,   // ESC [ C or ESC O C, likewise
    KEY_FASTER,  // + or = (+ without shift)
    KEY_SLOWER,  // - or _
    KEY_ESCAPE,  // ESC on its own: followed by nothing within the wait, or by a byte that starts no sequence
};

// How long a lone ESC waits for the rest of a sequence before it counts as
// ESC. The bytes of one key are written together; they arrive apart only
// when a read ends between them, which is a matter of milliseconds.
constexpr int32_t ESCAPE_WAIT_MS = 200;

enum KeyState : uint8_t {
    KEYS_GROUND,  // between keys
    KEYS_ESCAPE,  // after ESC
    KEYS_CSI,     // after ESC [ and any parameter bytes
    KEYS_SS3,     // after ESC O
};

// What the decoder has seen of an unfinished escape sequence. Zero it to
// start.
struct KeyDecoder {
    KeyState state;
};

Key key_of_character(char32_t character);
// The key a character typed on its own is: q, space, +, - and their
// neighbours as the list above says; KEY_NONE for any other (ESC too, which
// only a terminal's byte stream makes the start of a sequence). A console
// that gives characters rather than bytes (Windows') maps them here, as the
// decoder maps a terminal's bytes.

int32_t decode_keys(KeyDecoder* decoder, const uint8_t* bytes, int32_t size, Key* keys);
// Takes the next size bytes from the terminal and writes the keys they
// finish into keys, in order, which must have room for size + 1 (an ESC
// pending from before and the byte after it make two keys); returns how
// many. A sequence the bytes leave unfinished stays in the decoder for the
// next call, so bytes split anywhere between calls give the same keys.
// Bytes that are no key of the player, and whole escape sequences that are
// none (function keys, mouse reports), give no key. A byte that cannot
// continue a sequence ends it unfinished and is taken afresh.

bool key_sequence_pending(const KeyDecoder* decoder);
// Whether the decoder is inside an escape sequence, waiting for its rest.

Key end_key_sequence(KeyDecoder* decoder);
// The wait is over: drops an unfinished sequence and returns KEY_ESCAPE when
// it was a lone ESC, else KEY_NONE. The decoder is then between keys.

}  // namespace terminal

#endif
