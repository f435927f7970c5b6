// The animated GIF, written by hand: two colours and a transparent index, so
// that each frame after the first is only the rectangle it changes, long
// unchanged stretches of it transparent, and an LZW coder that keeps its
// table once full, as suits these pictures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "changed_area.h"
#include "writers/writers.h"

namespace writers {

namespace {

constexpr uint8_t GIF_BLACK_INDEX = 0;
constexpr uint8_t GIF_WHITE_INDEX = 1;
// Past the two colours of the table: every decoder takes the index the
// graphics control names as transparent before it looks a colour up, and
// the code size holds it without a larger table.
constexpr uint8_t GIF_CLEAR_INDEX = 2;

// LZW as GIF has it: the least code size, 2, codes 0 to 3 for the pixels,
// then the clear and end codes, then the table's strings, up to 12 bits.
constexpr int32_t LZW_MIN_CODE_SIZE = 2;
constexpr uint16_t LZW_ALPHABET = 1 << LZW_MIN_CODE_SIZE;
constexpr uint16_t LZW_CLEAR = LZW_ALPHABET;
constexpr uint16_t LZW_END = LZW_ALPHABET + 1;
constexpr int32_t LZW_MAX_CODE_SIZE = 12;
constexpr uint16_t LZW_LAST_CODE = (1 << LZW_MAX_CODE_SIZE) - 1;
constexpr int32_t SUB_BLOCK_MAX = 255;

// Graphics control: disposal "do not dispose", so that each frame is drawn
// over the last; bit 0 marks the transparent index as given.
constexpr uint8_t GIF_KEEP_FRAME = 1 << 2;
constexpr uint8_t GIF_HAS_TRANSPARENT = 1;

void put_byte(std::vector<uint8_t>* out, uint8_t byte) { out->push_back(byte); }

void put_word(std::vector<uint8_t>* out, int32_t word) {
    out->push_back(uint8_t(word & 0xFF));
    out->push_back(uint8_t(word >> 8));
}

void put_text(std::vector<uint8_t>* out, const char* text) { out->insert(out->end(), text, text + std::strlen(text)); }

// The NETSCAPE2.0 application extension with loop_count (0: for ever).
void put_loop(std::vector<uint8_t>* out, int32_t loop_count) {
    static constexpr uint8_t APPLICATION_LEADER[] = {0x21, 0xFF, 11};
    out->insert(out->end(), std::begin(APPLICATION_LEADER), std::end(APPLICATION_LEADER));
    put_text(out, "NETSCAPE2.0");
    put_byte(out, 3);
    put_byte(out, 1);
    put_word(out, loop_count);
    put_byte(out, 0);
}

// The delay of frame index in centiseconds: frame i ends at
// round(100 · (i + 1) / fps).
int32_t frame_delay(int32_t index, double fps) {
    // Differences of rounded end times keep rounding errors from adding up: at 30 fps the ends 3,
    // 7, 10 give delays 3, 4, 3.
    return int32_t(std::lround(100.0 * (index + 1) / fps) - std::lround(100.0 * index / fps));
}

// Bits packed least significant first, as GIF's LZW codes are.
struct BitPacker {
    std::vector<uint8_t>* out;
    uint32_t bits = 0;
    int32_t count = 0;
};

void put_code(BitPacker* packer, uint32_t code, int32_t size) {
    packer->bits |= code << packer->count;
    packer->count += size;
    while (packer->count >= 8) {
        packer->out->push_back(uint8_t(packer->bits));
        packer->bits >>= 8;
        packer->count -= 8;
    }
}

void flush_bits(BitPacker* packer) {
    if (packer->count > 0) packer->out->push_back(uint8_t(packer->bits));
    packer->bits = 0;
    packer->count = 0;
}

// The LZW codes of count pixels (each below LZW_ALPHABET) into packed,
// cleared first. The table is a trie: next[code · LZW_ALPHABET + pixel] is
// the code of that string and pixel, 0 when there is none (no string's code
// is 0). A full table is kept, not cleared: a GIF decoder goes on with it
// (the clear code may come late or never), and in a frame of these
// pictures the strings learnt first go on recurring, so that starting
// again from single pixels codes larger on every picture measured.
void lzw_code(const uint8_t* pixels, size_t count, std::vector<uint16_t>* next, std::vector<uint8_t>* packed) {
    packed->clear();
    BitPacker packer{packed};
    next->assign(size_t(LZW_LAST_CODE + 1) * LZW_ALPHABET, 0);
    int32_t size = LZW_MIN_CODE_SIZE + 1;
    uint16_t last = LZW_END;
    put_code(&packer, LZW_CLEAR, size);
    uint16_t string = pixels[0];
    for (size_t i = 1; i < count; ++i) {
        uint16_t* slot = &(*next)[size_t(string) * LZW_ALPHABET + pixels[i]];
        if (*slot != 0) {
            string = *slot;
            continue;
        }
        put_code(&packer, string, size);
        string = pixels[i];
        if (last == LZW_LAST_CODE) continue;
        *slot = ++last;
        if (last >= (1u << size) && size < LZW_MAX_CODE_SIZE) ++size;
    }
    put_code(&packer, string, size);
    put_code(&packer, LZW_END, size);
    flush_bits(&packer);
}

// packed as an image's data: the code size, sub-blocks of at most 255
// bytes, the empty block.
void put_image_data(std::vector<uint8_t>* out, const std::vector<uint8_t>& packed) {
    put_byte(out, LZW_MIN_CODE_SIZE);
    for (size_t at = 0; at < packed.size(); at += SUB_BLOCK_MAX) {
        size_t length = std::min(packed.size() - at, size_t(SUB_BLOCK_MAX));
        put_byte(out, uint8_t(length));
        out->insert(out->end(), packed.begin() + ptrdiff_t(at), packed.begin() + ptrdiff_t(at + length));
    }
    put_byte(out, 0);
}

// A stretch of pixels the screen already shows, in the rectangle's order,
// is made transparent when it holds both colours and is at least this
// long: one run then stands for several. A stretch of one colour keeps it,
// which joins the runs beside it, and so does a short one, whose runs are
// the rectangle's own. Measured on the sample, a moving square and noise,
// lengths from 32 to 64 code smallest; both coded at once, frame by frame,
// was larger still, at twice the time.
constexpr ptrdiff_t CLEAR_STRETCH_MIN = 48;

// The area's pixels of now, a screen of width a row, into pixels, row by
// row, with may_clear the stretches of unchanged ones CLEAR_STRETCH_MIN says
// as the transparent index: whether any is.
bool take_area(const uint8_t* shown, const uint8_t* now, int32_t width, const Area& area, bool may_clear,
               std::vector<uint8_t>* pixels) {
    pixels->resize(size_t(area.width) * size_t(area.height));
    uint8_t* to = pixels->data();
    uint8_t* stretch = nullptr;  // where the stretch of unchanged pixels under way begins
    bool mixed = false;
    bool cleared = false;
    auto end_stretch = [&](uint8_t* end) {
        if (may_clear && stretch && mixed && end - stretch >= CLEAR_STRETCH_MIN) {
            std::fill(stretch, end, GIF_CLEAR_INDEX);
            cleared = true;
        }
        stretch = nullptr;
    };
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        size_t at = size_t(y) * size_t(width) + size_t(area.left);
        for (int32_t x = 0; x < area.width; ++x, ++to) {
            uint8_t colour = now[at + size_t(x)];
            *to = colour;
            if (colour != shown[at + size_t(x)]) {
                end_stretch(to);
            } else if (!stretch) {
                stretch = to;
                mixed = false;
            } else {
                mixed = mixed || colour != *stretch;
            }
        }
    }
    end_stretch(to);
    return cleared;
}

void put_frame(GifStream* stream, const Area& area, bool clear, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t>* out = stream->out;
    static constexpr uint8_t CONTROL_LEADER[] = {0x21, 0xF9, 4};
    out->insert(out->end(), std::begin(CONTROL_LEADER), std::end(CONTROL_LEADER));
    put_byte(out, uint8_t(GIF_KEEP_FRAME | (clear ? GIF_HAS_TRANSPARENT : 0)));
    put_word(out, frame_delay(stream->frames, stream->fps));
    put_byte(out, clear ? GIF_CLEAR_INDEX : 0);
    put_byte(out, 0);
    put_byte(out, 0x2C);
    put_word(out, area.left);
    put_word(out, area.top);
    put_word(out, area.width);
    put_word(out, area.height);
    put_byte(out, 0);  // no local colour table, not interlaced
    put_image_data(out, packed);
}

}  // namespace

WriteError gif_begin(GifStream* stream, std::vector<uint8_t>* out, double fps, int32_t loop_count, int32_t scale) {
    stream->out = out;
    stream->fps = fps;
    stream->scale = scale;
    stream->width = scaled_width(scale);
    stream->height = scaled_height(scale);
    stream->frames = 0;
    size_t pixels = size_t(stream->width) * size_t(stream->height);
    stream->shown.assign(pixels, GIF_WHITE_INDEX);
    stream->now.resize(pixels);
    put_text(out, "GIF89a");
    put_word(out, stream->width);
    put_word(out, stream->height);
    put_byte(out, 0x80);  // a global colour table of two entries
    put_byte(out, GIF_WHITE_INDEX);
    put_byte(out, 0);
    static constexpr uint8_t COLOURS[] = {0, 0, 0, 255, 255, 255};  // black, white
    out->insert(out->end(), std::begin(COLOURS), std::end(COLOURS));
    if (loop_count != GIF_PLAY_ONCE) put_loop(out, loop_count);
    return WriteError::NONE;
}

WriteError gif_add_frame(GifStream* stream, const TwoLevelFrame& frame) {
    uint8_t* now = stream->now.data();
    int32_t width = stream->width;
    for (int32_t y = 0; y < stream->height; ++y) {
        uint8_t* row = now + size_t(y) * size_t(width);
        // A page's rows come in runs of scale: the rest of a run is its
        // first row again.
        if (frame.page && y % stream->scale != 0) {
            std::memcpy(row, row - width, size_t(width));
            continue;
        }
        scaled_row(frame, stream->scale, y, GIF_WHITE_INDEX, GIF_BLACK_INDEX, row);
    }
    const uint8_t* shown = stream->shown.data();
    // The first frame is drawn whole: no viewer is sure to show the screen's
    // background under it.
    Area area = stream->frames == 0 ? Area{0, 0, width, stream->height}
                                    : changed_area(shown, now, width, stream->height);
    bool clear = take_area(shown, now, width, area, stream->frames > 0, &stream->pixels);
    lzw_code(stream->pixels.data(), stream->pixels.size(), &stream->codes, &stream->packed);
    put_frame(stream, area, clear, stream->packed);
    stream->shown.swap(stream->now);
    ++stream->frames;
    return WriteError::NONE;
}

WriteError gif_end(GifStream* stream) {
    put_byte(stream->out, 0x3B);
    stream->shown.clear();
    stream->now.clear();
    return WriteError::NONE;
}

}  // namespace writers
