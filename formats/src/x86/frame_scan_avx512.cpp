// The wide scan, with AVX-512 (F, BW, VBMI, VBMI2): a block's codes at once.
// It marks the pixels that begin a code (a change of class, or the 129th
// pixel of a code) and packs their positions into consecutive lanes; since
// the codes partition the frame, a code's length is the distance between the
// beginnings of its own code and the next, and its class that of the pixel
// before the next beginning.
#include <immintrin.h>

#include <bit>

#include "formats/frame_file.h"
#include "../frame_scan.h"

namespace formats {

namespace {

constexpr uint64_t ALL_LANES = ~uint64_t(0);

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
    const __m512i top = _mm512_set1_epi8(char(FIRST_HIGH_CODE));
    const __m512i minus_one = _mm512_set1_epi8(-1);
    uint64_t valid = WHOLE ? ALL_LANES : ALL_LANES >> (SCAN_BLOCK - rest);
    __m512i v = WHOLE ? _mm512_loadu_si512(pixels + base) : _mm512_maskz_loadu_epi8(valid, pixels + base);
    uint64_t high = uint64_t(_mm512_cmpneq_epi8_mask(v, low)) & valid;
    uint64_t high_before = high << 1 | scan->before;  // bit j: class of pixel j - 1
    uint64_t starts = (high ^ high_before) & valid;
    scan->before = high >> 63;
    // Codes begin at most MAX_RUN pixels apart, so code_start >= base - 128,
    // and the code under way reaches 129 pixels at most once in the block,
    // and only before the first change of class.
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

}  // namespace

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,lzcnt,popcnt")]] int32_t scan_runs_avx512(
    const uint8_t* pixels, int32_t total, uint8_t* codes) {
    alignas(64) uint8_t lanes[SCAN_BLOCK];
    for (int32_t j = 0; j < SCAN_BLOCK; ++j) lanes[j] = uint8_t(j);
    const __m512i iota = _mm512_load_si512(lanes);
    const __m512i iota_high = _mm512_or_si512(iota, _mm512_set1_epi8(char(FIRST_HIGH_CODE)));
    const __m512i lane_before = _mm512_add_epi8(iota, _mm512_set1_epi8(-1));
    WideScan scan{codes, 0, is_high_pixel(pixels[0])};
    int32_t base = 0;
    for (; base + SCAN_BLOCK <= total; base += SCAN_BLOCK)
        wide_block<true>(&scan, pixels, base, SCAN_BLOCK, iota, iota_high, lane_before);
    if (base < total) wide_block<false>(&scan, pixels, base, total - base, iota, iota_high, lane_before);
    // The last code: what remains after the last beginning, at most 128.
    *scan.out++ = run_code(is_high_pixel(pixels[total - 1]), int32_t(total - scan.code_start));
    return int32_t(scan.out - codes);
}

}  // namespace formats
