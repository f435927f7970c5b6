// The player's key decoder over byte strings as terminals send them, whole
// and cut at every place a read could end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/keys.h"

using terminal::Key;

namespace {

struct Decoded {
    std::vector<Key> keys;
    bool pending;  // an escape sequence left waiting for its rest
};

// Feeds the pieces one call each, as successive reads.
Decoded decode(const std::vector<std::string>& reads) {
    terminal::KeyDecoder decoder{};
    Decoded result{};
    for (const std::string& bytes : reads) {
        std::vector<Key> keys(bytes.size() + 1, terminal::KEY_NONE);
        int32_t count = terminal::decode_keys(&decoder, reinterpret_cast<const uint8_t*>(bytes.data()),
                                              int32_t(bytes.size()), keys.data());
        result.keys.insert(result.keys.end(), keys.begin(), keys.begin() + count);
    }
    result.pending = terminal::key_sequence_pending(&decoder);
    return result;
}

using enum terminal::Key;

struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
    bool pending;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"plain keys", "q Q+=-_", {KEY_QUIT, KEY_PAUSE, KEY_QUIT, KEY_FASTER, KEY_FASTER, KEY_SLOWER, KEY_SLOWER}, false},
        {"other bytes are no key", std::string("ax\r\n\x7f\0", 6), {}, false},
        {"arrows", "\x1b[C\x1b[D", {KEY_RIGHT, KEY_LEFT}, false},
        {"arrows in application mode", "\x1bOC\x1bOD", {KEY_RIGHT, KEY_LEFT}, false},
        {"arrows with a modifier", "\x1b[1;5C\x1b[1;2D", {KEY_RIGHT, KEY_LEFT}, false},
        {"other sequences are no key", "\x1b[A\x1b[15~\x1bOP\x1b[<0;10;5M", {}, false},
        {"a sequence between keys", "q\x1b[Cq", {KEY_QUIT, KEY_RIGHT, KEY_QUIT}, false},
        {"ESC then a key: both", "\x1bq", {KEY_ESCAPE, KEY_QUIT}, false},
        {"ESC ESC then an arrow", "\x1b\x1b\x1b[D", {KEY_ESCAPE, KEY_ESCAPE, KEY_LEFT}, false},
        {"a control byte ends a sequence", "\x1b[1\rq", {KEY_QUIT}, false},
        {"ESC inside a sequence starts another", "\x1b[1\x1b[C", {KEY_RIGHT}, false},
        {"a byte that cannot follow ESC O is taken afresh", "\x1bO q", {KEY_PAUSE, KEY_QUIT}, false},
        // Intermediate bytes (0x20-0x2F) go on to the final byte, as in the
        // mode reports terminals send: the report gives no key, and no byte of
        // it reaches the player as one.
        {"a mode report, intermediate $ before its final", "\x1b[?1049;1$yq", {KEY_QUIT}, false},
        {"two reports, then an arrow", "\x1b[4;2$y\x1b[?2004;1$y\x1b[C", {KEY_RIGHT}, false},
        {"a report cut after its intermediate waits for its final", "\x1b[?1049;2$", {}, true},
        {"every intermediate byte, then an arrow", "\x1b[ !\"#$%&'()*+,-./y\x1b[D", {KEY_LEFT}, false},
        {"the last byte an unfinished sequence", "q\x1b[1;", {KEY_QUIT}, true},
        {"a lone ESC at the end waits", "\x1b", {}, true},
    };
    return table;
}

TEST(KeyDecoder, WholeReads) {
    for (const Case& c : cases()) {
        Decoded got = decode({c.bytes});
        EXPECT_EQ(got.keys, c.keys) << c.what;
        EXPECT_EQ(got.pending, c.pending) << c.what;
    }
}

// A read may end after any byte: every cut into two reads, and the bytes one
// read each, give the same keys as the whole.
TEST(KeyDecoder, ReadsCutAnywhere) {
    for (const Case& c : cases()) {
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Decoded got = decode({c.bytes.substr(0, cut), c.bytes.substr(cut)});
            EXPECT_EQ(got.keys, c.keys) << c.what << ", cut after byte " << cut;
            EXPECT_EQ(got.pending, c.pending) << c.what << ", cut after byte " << cut;
        }
        std::vector<std::string> single;
        for (char byte : c.bytes) single.push_back(std::string(1, byte));
        EXPECT_EQ(decode(single).keys, c.keys) << c.what << ", a byte a read";
    }
}

// The wait ends: a lone ESC is ESC and what follows is taken afresh; an
// unfinished sequence is dropped.
TEST(KeyDecoder, EndOfTheWait) {
    struct EndCase {
        const char* what;
        std::string before, after;
        Key ended;
        std::vector<Key> then;
    } end_cases[] = {
        {"lone ESC", "\x1b", "[C", KEY_ESCAPE, {}},
        {"lone ESC, then a key", "\x1b", "q", KEY_ESCAPE, {KEY_QUIT}},
        {"ESC [", "\x1b[", "Cq", KEY_NONE, {KEY_QUIT}},
        {"ESC [ with parameters", "\x1b[1;5", "C", KEY_NONE, {}},
        {"ESC O", "\x1bO", "D ", KEY_NONE, {KEY_PAUSE}},
        {"nothing pending", "q", "\x1b[C", KEY_NONE, {KEY_RIGHT}},
    };
    for (const EndCase& c : end_cases) {
        terminal::KeyDecoder decoder{};
        Key keys[16];
        terminal::decode_keys(&decoder, reinterpret_cast<const uint8_t*>(c.before.data()), int32_t(c.before.size()),
                              keys);
        EXPECT_EQ(terminal::end_key_sequence(&decoder), c.ended) << c.what;
        EXPECT_FALSE(terminal::key_sequence_pending(&decoder)) << c.what;
        int32_t count = terminal::decode_keys(&decoder, reinterpret_cast<const uint8_t*>(c.after.data()),
                                              int32_t(c.after.size()), keys);
        EXPECT_EQ(std::vector<Key>(keys, keys + count), c.then) << c.what;
    }
}

// The room decode_keys asks for, size + 1, is what a pending ESC and one
// byte need: ESC from the read before, then a key.
TEST(KeyDecoder, OneByteAfterAPendingEscapeGivesTwoKeys) {
    terminal::KeyDecoder decoder{};
    Key keys[2] = {KEY_NONE, KEY_NONE};
    EXPECT_EQ(terminal::decode_keys(&decoder, reinterpret_cast<const uint8_t*>("\x1b"), 1, keys), 0);
    EXPECT_EQ(terminal::decode_keys(&decoder, reinterpret_cast<const uint8_t*>(" "), 1, keys), 2);
    EXPECT_EQ(keys[0], KEY_ESCAPE);
    EXPECT_EQ(keys[1], KEY_PAUSE);
}

}  // namespace

// A console that gives characters (Windows') maps each as the decoder maps
// the same byte, ESC aside, and a character beyond ASCII whose low byte is a
// key's is no key.
TEST(KeyOfCharacter, AsTheDecoderAndNoMore) {
    struct CharacterCase {
        char32_t character;
        Key key;
    } character_cases[] = {
        {U'q', KEY_QUIT},   {U'Q', KEY_QUIT},     {U' ', KEY_PAUSE},    {U'+', KEY_FASTER}, {U'=', KEY_FASTER},
        {U'-', KEY_SLOWER}, {U'_', KEY_SLOWER},   {U'\x1b', KEY_NONE},  {U'a', KEY_NONE},   {U'\0', KEY_NONE},
        {U'\x171', KEY_NONE}, {U'\x120', KEY_NONE}, {U'\xff0b', KEY_NONE},
    };
    for (const CharacterCase& c : character_cases)
        EXPECT_EQ(terminal::key_of_character(c.character), c.key) << uint32_t(c.character);
}
