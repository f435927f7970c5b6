#include "frame_file.h"
#include "frame_scan.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(RASTER_PORTABLE)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(RASTER_PORTABLE)
#include <immintrin.h>
#endif

namespace pageconv {

namespace {

// The frame is classified SCAN_BLOCK pixels at a time into a mask whose bit j
// is set when pixel j of the block is of class 255.
constexpr int32_t SCAN_BLOCK = 64;
constexpr uint64_t ALL_BITS = ~uint64_t(0);

// The scans store a whole block of codes of which only the first few count,
// up to one block beyond the last code.
uint8_t code_scratch[CODE_SCRATCH_SIZE + SCAN_BLOCK];

inline uint32_t is_high(uint8_t pixel) { return pixel != LOW_COLOUR; }

inline uint8_t run_code(uint32_t high, int32_t length) { return uint8_t(high ? length + 127 : length - 1); }

#if defined(__SSE2__) && !defined(RASTER_PORTABLE)

inline uint64_t high_mask(const uint8_t* pixels) {
    const __m128i low = _mm_set1_epi8(char(LOW_COLOUR));
    uint64_t is_low = 0;
    for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
        is_low |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, low)))) << (16 * k);
    }
    return ~is_low;
}

// The codes of SCAN_BLOCK one-pixel runs: 128 for class 255, 0 for class 10.
inline void single_pixel_codes(uint8_t* out, const uint8_t* pixels, uint64_t) {
    const __m128i low = _mm_set1_epi8(char(LOW_COLOUR));
    const __m128i top = _mm_set1_epi8(char(0x80));
    for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm_andnot_si128(_mm_cmpeq_epi8(v, low), top));
    }
}

#else

// Byte k of the result is pixels[k], whatever the host byte order.
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t word = 0;
    for (int32_t k = 0; k < 8; ++k) word |= uint64_t(p[k]) << (8 * k);
    return word;
}

// A word at a time: a byte of word ^ 0x0a0a… is 0 exactly where the pixel is
// 10; the top bit of each byte then says "not 10", and one multiplication
// gathers the eight top bits into one byte, byte k into bit k.
inline uint64_t high_mask(const uint8_t* pixels) {
    constexpr uint64_t LOW_BYTES = 0x0101010101010101u * LOW_COLOUR;
    constexpr uint64_t SEVEN_BITS = 0x7f7f7f7f7f7f7f7fu;
    constexpr uint64_t TOP_BITS = 0x8080808080808080u;
    constexpr uint64_t GATHER = 0x0102040810204080u;
    uint64_t mask = 0;
    for (int32_t k = 0; k < SCAN_BLOCK / 8; ++k) {
        uint64_t x = load_le64(pixels + 8 * k) ^ LOW_BYTES;
        uint64_t nonzero = (((x & SEVEN_BITS) + SEVEN_BITS) | x) & TOP_BITS;
        mask |= ((nonzero >> 7) * GATHER >> 56) << (8 * k);
    }
    return mask;
}

inline void single_pixel_codes(uint8_t* out, const uint8_t*, uint64_t high) {
    for (int32_t j = 0; j < SCAN_BLOCK; ++j) out[j] = uint8_t((high >> j & 1) << 7);
}

#endif

// The run under way and where its codes go.
struct RunScan {
    int32_t start;  // its first pixel
    uint32_t high;  // 1 for class 255
    uint8_t* out;
};

// The codes of a run of length pixels: runs of 128 while more than 128
// remain, then the rest, as a counter that restarts at 129 would give.
inline uint8_t* emit_run(uint8_t* out, uint32_t high, int32_t length) {
    if (length > MAX_RUN) {
        int32_t full = (length - 1) / MAX_RUN;
        std::memset(out, run_code(high, MAX_RUN), size_t(full));
        out += full;
        length -= full * MAX_RUN;
    }
    *out++ = run_code(high, length);
    return out;
}

// Closes the run under way at each set bit of starts (bit j: pixel base + j
// begins a run).
inline void end_runs(RunScan* scan, int32_t base, uint64_t starts) {
    for (; starts != 0; starts &= starts - 1) {
        int32_t at = base + std::countr_zero(starts);
        scan->out = emit_run(scan->out, scan->high, at - scan->start);
        scan->high ^= 1;
        scan->start = at;
    }
}

#if defined(__x86_64__) && !defined(RASTER_PORTABLE)

// The wide scan, with AVX-512 (BW, VBMI, VBMI2) where the processor has it,
// makes a block's codes at once. It marks the pixels that begin a code (a
// change of class, or the 129th pixel of a code) and packs their positions
// into consecutive lanes; since the codes partition the frame, a code's
// length is the distance between the beginnings of its own code and the
// next, and its class that of the pixel before the next beginning.
struct WideScan {
    uint8_t* out;
    int64_t code_start;  // the first pixel of the code under way
    uint64_t before;     // class of the pixel before the block
};

template <bool WHOLE>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,lzcnt,popcnt"), gnu::always_inline]] inline void
wide_block(WideScan* scan, const uint8_t* pixels, int32_t base, int32_t rest, __m512i iota, __m512i iota_high,
           __m512i lane_before) {
    const __m512i low = _mm512_set1_epi8(char(LOW_COLOUR));
    const __m512i top = _mm512_set1_epi8(char(0x80));
    const __m512i minus_one = _mm512_set1_epi8(-1);
    uint64_t valid = WHOLE ? ALL_BITS : ALL_BITS >> (SCAN_BLOCK - rest);
    __m512i v = WHOLE ? _mm512_loadu_si512(pixels + base) : _mm512_maskz_loadu_epi8(valid, pixels + base);
    uint64_t high = uint64_t(_mm512_cmpneq_epi8_mask(v, low)) & valid;
    uint64_t high_before = high << 1 | scan->before;  // bit j: class of pixel j - 1
    uint64_t starts = (high ^ high_before) & valid;
    scan->before = high >> 63;
    // Codes begin at most 128 pixels apart, so code_start >= base - 128, and
    // the code under way reaches 129 pixels at most once in the block, and
    // only before the first change of class.
    int64_t full = scan->code_start + MAX_RUN - base;
    uint64_t full_bit = 0;
    if (full < (WHOLE ? SCAN_BLOCK : rest) && full <= std::countr_zero(starts)) full_bit = uint64_t(1) << full;
    uint64_t begins = starts | full_bit;

    __m512i begun = _mm512_maskz_compress_epi8(begins, _mm512_mask_blend_epi8(high_before, iota, iota_high));
    __m512i previous =
        _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(char(scan->code_start - base)), ~uint64_t(1), lane_before, begun);
    __m512i length_less_one = _mm512_add_epi8(_mm512_sub_epi8(begun, previous), minus_one);
    // The class bit of the lane, the length - 1 in the low seven bits.
    _mm512_storeu_si512(scan->out, _mm512_ternarylogic_epi32(top, begun, length_less_one, 0xca));
    scan->out += std::popcount(begins);
    // A branch, not a select: most blocks hold a change, and then the next
    // block need not wait for this one's code_start (measured faster).
    if (starts != 0)
        scan->code_start = base + SCAN_BLOCK - 1 - std::countl_zero(starts);
    else if (full_bit != 0)
        scan->code_start += MAX_RUN;
}

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,lzcnt,popcnt")]] int32_t scan_runs_wide(
    const uint8_t* pixels, int32_t total) {
    alignas(64) uint8_t lanes[SCAN_BLOCK];
    for (int32_t j = 0; j < SCAN_BLOCK; ++j) lanes[j] = uint8_t(j);
    const __m512i iota = _mm512_load_si512(lanes);
    const __m512i iota_high = _mm512_or_si512(iota, _mm512_set1_epi8(char(0x80)));
    const __m512i lane_before = _mm512_add_epi8(iota, _mm512_set1_epi8(-1));
    WideScan scan{code_scratch, 0, is_high(pixels[0])};
    int32_t base = 0;
    for (; base + SCAN_BLOCK <= total; base += SCAN_BLOCK)
        wide_block<true>(&scan, pixels, base, SCAN_BLOCK, iota, iota_high, lane_before);
    if (base < total) wide_block<false>(&scan, pixels, base, total - base, iota, iota_high, lane_before);
    // The last code: what remains after the last beginning, at most 128.
    *scan.out++ = run_code(is_high(pixels[total - 1]), int32_t(total - scan.code_start));
    return int32_t(scan.out - code_scratch);
}

#endif

// Codes the total pixels into code_scratch a block of 64 at a time, one code
// after the other, and returns their number.
int32_t scan_runs_blocks(const uint8_t* pixels, int32_t total) {
    RunScan scan{0, is_high(pixels[0]), code_scratch};
    uint64_t before = scan.high;  // class of the pixel before the block
    int32_t base = 0;
    for (; base + SCAN_BLOCK <= total; base += SCAN_BLOCK) {
        uint64_t high = high_mask(pixels + base);
        uint64_t starts = high ^ (high << 1 | before);
        before = high >> 63;
        if (starts != ALL_BITS) {
            end_runs(&scan, base, starts);
            continue;
        }
        // Every pixel begins a run: after the run that ends here come 63
        // runs of one pixel. At most base codes precede this block, so the
        // 64 bytes written stay inside the scratch area.
        scan.out = emit_run(scan.out, scan.high, base - scan.start);
        single_pixel_codes(scan.out, pixels + base, high);
        scan.out += SCAN_BLOCK - 1;
        scan.start = base + SCAN_BLOCK - 1;
        scan.high = uint32_t(before);
    }
    if (base < total) {
        int32_t rest = total - base;
        uint64_t high = 0;
        for (int32_t j = 0; j < rest; ++j) high |= uint64_t(is_high(pixels[base + j])) << j;
        uint64_t starts = (high ^ (high << 1 | before)) & (ALL_BITS >> (SCAN_BLOCK - rest));
        end_runs(&scan, base, starts);
    }
    scan.out = emit_run(scan.out, scan.high, total - scan.start);
    return int32_t(scan.out - code_scratch);
}

bool has_wide_scan() {
#if defined(__x86_64__) && !defined(RASTER_PORTABLE)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
#else
    return false;
#endif
}

int32_t scan_runs([[maybe_unused]] int32_t path, const uint8_t* pixels, int32_t total) {
#if defined(__x86_64__) && !defined(RASTER_PORTABLE)
    if (path == SCAN_WIDE) return scan_runs_wide(pixels, total);
#endif
    return scan_runs_blocks(pixels, total);
}

}  // namespace

FrameFileHeader make_frame_file_header(int32_t frame_count) {
    return FrameFileHeader{FRAME_HEADER_SIZE, FRAME_WIDTH, FRAME_HEIGHT, frame_count, FRAME_FORMAT_TAG, 0};
}

void store_frame_file_header(const FrameFileHeader& header, uint8_t bytes[FRAME_HEADER_SIZE]) {
    store_le32(bytes + 0, header.header_size);
    store_le32(bytes + 4, header.frame_width);
    store_le32(bytes + 8, header.frame_height);
    store_le32(bytes + 12, header.frame_count);
    store_le32(bytes + 16, header.format_tag);
    store_le32(bytes + 20, header.reserved);
}

FrameFileHeader load_frame_file_header(const uint8_t bytes[FRAME_HEADER_SIZE]) {
    return FrameFileHeader{load_le32(bytes + 0),  load_le32(bytes + 4),  load_le32(bytes + 8),
                           load_le32(bytes + 12), load_le32(bytes + 16), load_le32(bytes + 20)};
}

bool scan_available(int32_t path) {
    static const bool wide = has_wide_scan();
    return path == SCAN_BLOCKS || (path == SCAN_WIDE && wide);
}

int32_t encode_frame_runs_by(int32_t path, const uint8_t* pixels, int32_t width, int32_t height, void** slot) {
    std::free(*slot);
    *slot = nullptr;
    if (width <= 0 || height <= 0 || int64_t(width) * height > CODE_SCRATCH_SIZE) return -1;
    int32_t n = scan_runs(path, pixels, width * height);

    auto* record = static_cast<uint8_t*>(std::malloc(size_t(n) + sizeof(RunRecord)));
    if (!record) return -1;
    store_le32(record, n);
    std::memcpy(record + sizeof(RunRecord), code_scratch, size_t(n));
    *slot = record;
    return n;
}

int32_t encode_frame_runs(const uint8_t* pixels, int32_t width, int32_t height, void** slot) {
    static const int32_t best = scan_available(SCAN_WIDE) ? SCAN_WIDE : SCAN_BLOCKS;
    return encode_frame_runs_by(best, pixels, width, height, slot);
}

void draw_frame_runs(uint8_t* dst, int32_t dst_width, int32_t dst_height, const RunRecord* record,
                     uint8_t low_colour, uint8_t high_colour) {
    int32_t n = run_record_code_count(record);
    const uint8_t* codes = run_record_codes(record);
    bool bounded = dst_width > 0 && dst_height > 0;
    int64_t room = bounded ? int64_t(dst_width) * dst_height : INT64_MAX;
    int64_t cursor = 0;
    for (int32_t i = 0; i < n && cursor < room; ++i) {
        uint8_t c = codes[i];
        bool high = c >= 128;
        int64_t length = high ? c - 127 : c + 1;
        if (length > room - cursor) length = room - cursor;
        uint8_t colour = high ? high_colour : low_colour;
        if (colour != 0) std::memset(dst + cursor, colour, size_t(length));
        cursor += length;
    }
}

}  // namespace pageconv
