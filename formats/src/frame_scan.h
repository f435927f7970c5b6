// The run-length encoder's ways through a frame. All give the same codes;
// they differ in speed and in what the processor must offer. One is chosen
// once, from raster::cpu_level(), by pick_scan_runs.
#ifndef FORMATS_SRC_FRAME_SCAN_H
#define FORMATS_SRC_FRAME_SCAN_H

#include <cstdint>

namespace formats {

// Frames are classified this many pixels at a time. The scans store a whole
// block of codes of which only the first few count, so the codes area needs
// SCAN_BLOCK bytes of room beyond the last code.
constexpr int32_t SCAN_BLOCK = 64;

// Codes the total pixels (at least 1) into codes and returns their number.
using ScanRuns = int32_t (*)(const uint8_t* pixels, int32_t total, uint8_t* codes);

// 64-pixel class masks a word at a time, then the codes one by one.
int32_t scan_runs_portable(const uint8_t* pixels, int32_t total, uint8_t* codes);
// The same with SSE2 masks.
int32_t scan_runs_sse2(const uint8_t* pixels, int32_t total, uint8_t* codes);
// 64-pixel blocks whose codes are made all at once with AVX-512 (F, BW,
// VBMI, VBMI2).
int32_t scan_runs_avx512(const uint8_t* pixels, int32_t total, uint8_t* codes);
// The SSE2 scan's steps in WebAssembly SIMD, for a module built with it.
int32_t scan_runs_simd128(const uint8_t* pixels, int32_t total, uint8_t* codes);

ScanRuns pick_scan_runs(int32_t cpu_level);
// The fastest scan built into this library that a processor of cpu_level
// (raster::CPU_PORTABLE … CPU_AVX512) can run.

int32_t scan_runs(const uint8_t* pixels, int32_t total, uint8_t* codes);
// The scan pick_scan_runs chooses for raster::cpu_level(), chosen at the
// first call.

}  // namespace formats

#endif
