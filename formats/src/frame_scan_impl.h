// The block scan shared by the portable and SSE2 encoders: KERNEL supplies
// the two per-block steps, high_mask and single_pixel_codes, so each
// instruction set compiles its own copy of the loop around them.
#ifndef FORMATS_SRC_FRAME_SCAN_IMPL_H
#define FORMATS_SRC_FRAME_SCAN_IMPL_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "formats/frame_file.h"
#include "frame_scan.h"

namespace formats {

constexpr uint64_t ALL_BITS = ~uint64_t(0);

// The run under way and where its codes go.
struct RunScan {
    int32_t start;  // its first pixel
    uint32_t high;  // 1 for class 255
    uint8_t* out;
};

// The codes of a run of length pixels: runs of MAX_RUN while more than
// MAX_RUN remain, then the rest, as a counter that restarts at 129 would give.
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

// Codes the total pixels into codes a block of SCAN_BLOCK at a time, one
// code after the other, and returns their number. KERNEL::high_mask(p) has
// bit j set when pixel p[j] is of class 255; KERNEL::single_pixel_codes
// stores the codes of SCAN_BLOCK one-pixel runs.
template <typename KERNEL>
inline int32_t scan_runs_blocks(const uint8_t* pixels, int32_t total, uint8_t* codes) {
    RunScan scan{0, is_high_pixel(pixels[0]), codes};
    uint64_t before = scan.high;  // class of the pixel before the block
    int32_t base = 0;
    for (; base + SCAN_BLOCK <= total; base += SCAN_BLOCK) {
        uint64_t high = KERNEL::high_mask(pixels + base);
        uint64_t starts = high ^ (high << 1 | before);
        before = high >> 63;
        if (starts != ALL_BITS) {
            end_runs(&scan, base, starts);
            continue;
        }
        // Every pixel begins a run: after the run that ends here come 63
        // runs of one pixel. At most base codes precede this block, so the
        // 64 bytes written stay inside the codes area.
        scan.out = emit_run(scan.out, scan.high, base - scan.start);
        KERNEL::single_pixel_codes(scan.out, pixels + base, high);
        scan.out += SCAN_BLOCK - 1;
        scan.start = base + SCAN_BLOCK - 1;
        scan.high = uint32_t(before);
    }
    if (base < total) {
        int32_t rest = total - base;
        uint64_t high = 0;
        for (int32_t j = 0; j < rest; ++j) high |= uint64_t(is_high_pixel(pixels[base + j])) << j;
        uint64_t starts = (high ^ (high << 1 | before)) & (ALL_BITS >> (SCAN_BLOCK - rest));
        end_runs(&scan, base, starts);
    }
    scan.out = emit_run(scan.out, scan.high, total - scan.start);
    return int32_t(scan.out - codes);
}

}  // namespace formats

#endif
