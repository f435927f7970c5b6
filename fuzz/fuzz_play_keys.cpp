// The player's key decoder on arbitrary bytes, cut into reads where the
// input says, with the wait ending between some of them. Beyond the
// sanitizers: no more keys than bytes plus one per call, every key one the
// player knows, and whatever came before, once the wait ends the decoder
// takes q and an arrow as themselves.
#include <algorithm>
#include <cstdlib>

#include "fuzz_input.h"
#include "terminal/keys.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

// Decodes bytes as one read and checks the keys it gives.
void read_bytes(terminal::KeyDecoder* decoder, const uint8_t* bytes, int32_t size) {
    terminal::Key keys[256 + 1];
    bool escape_pending = decoder->state == terminal::KEYS_ESCAPE;
    int32_t count = terminal::decode_keys(decoder, bytes, size, keys);
    check(count >= 0 && count <= size + (escape_pending ? 1 : 0));
    for (int32_t i = 0; i < count; ++i) check(keys[i] > terminal::KEY_NONE && keys[i] <= terminal::KEY_ESCAPE);
}

void expect_alone(terminal::KeyDecoder* decoder, const char* bytes, int32_t size, terminal::Key key) {
    terminal::Key keys[16];
    int32_t count = terminal::decode_keys(decoder, reinterpret_cast<const uint8_t*>(bytes), size, keys);
    check(count == 1 && keys[0] == key && !terminal::key_sequence_pending(decoder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    terminal::KeyDecoder decoder{};
    while (in.size > 0) {
        // A control byte: the read's length, and whether the wait ends after it.
        int32_t control = take_int(&in, 0, 511);
        int32_t length = std::min<int32_t>(control & 255, int32_t(in.size));
        read_bytes(&decoder, in.data, length);
        in.data += length;
        in.size -= size_t(length);
        if (control & 256) {
            terminal::Key ended = terminal::end_key_sequence(&decoder);
            check(ended == terminal::KEY_NONE || ended == terminal::KEY_ESCAPE);
        }
    }
    terminal::end_key_sequence(&decoder);
    check(!terminal::key_sequence_pending(&decoder));
    expect_alone(&decoder, "q", 1, terminal::KEY_QUIT);
    expect_alone(&decoder, "\x1b[1;5C", 6, terminal::KEY_RIGHT);
    return 0;
}
