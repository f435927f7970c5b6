// Fixtures for flipbook's tests: pages built from masks, and PNG/PBM/GIF
// reading and writing done with the libraries directly rather than through
// flipbook. Processes and files come from run_program.h.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

// A test in a folder of its own, made before it and removed after it;
// path(name) names a file in it.
struct FolderTest : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) remove_tree(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// A page as one byte per pixel, 160 × 120, 1 for a set (white) pixel.
using Mask = std::vector<uint8_t>;
// Grey pixels, 0 black, 255 white.
using Grey = std::vector<uint8_t>;

constexpr int MASK_WIDTH = 160;
constexpr int MASK_HEIGHT = 120;
constexpr int FRAME_W = 320;
constexpr int FRAME_H = 240;

Mask blank_mask();
Mask full_mask();
Mask random_mask(uint32_t seed, int percent_set);
Mask checker_mask(int cell);
std::vector<Mask> read_pages(const std::string& bytes);  // a page file's pages, XOR chain undone;
                                                         // empty when it is not a whole page file
bool have_ffmpeg();

// The frames of file as ffmpeg decodes them to grey, width × height each,
// none dropped or repeated; input_options go before its -i (a demuxer, a
// check). ffmpeg's standard error goes to *err when err is given.
std::vector<Grey> ffmpeg_grey_frames(const std::string& file, int width, int height,
                                     const std::vector<std::string>& input_options = {}, std::string* err = nullptr);

std::string mask_to_page(const Mask& mask);  // 2400 bytes, most significant bit leftmost
Grey enlarge(const Mask& mask);              // the 320 × 240 frame pageconv makes, as grey
Grey halve_to_grey(const Mask& mask);        // the mask as 160 × 120 grey

// A page file of the masks: header words 0, 0, count, then the XOR chain.
std::string page_file(const std::vector<Mask>& masks);

// A frame file holding the given records, each code_count then codes.
std::string frame_file(const std::vector<std::vector<uint8_t>>& records, int32_t count_word);
std::vector<uint8_t> uniform_record(bool set);  // 600 codes of one class
void put_le32(std::string& bytes, size_t offset, int32_t value);
std::string le32(int32_t value);
std::string with_word(std::string bytes, size_t offset, int32_t value);  // a copy with one word put

// PNG through libpng's simplified API.
void write_grey_png(const std::string& path, const Grey& grey, int width, int height);
void write_rgb_png(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
// Decodes any PNG to grey; false when it cannot.
bool read_png_as_grey(const std::string& bytes, Grey* grey, int* width, int* height);

// PBM images of a mask: set pixels white, that is bit 0.
std::string raw_pbm(const Mask& mask);
std::string plain_pbm(const Mask& mask);
// Splits a stream of raw PBM images into grey images; false when malformed.
bool read_pbm_stream(const std::string& bytes, std::vector<Grey>* images, int* width, int* height);

// A GIF decoded with giflib: every frame composed onto the screen as grey.
struct DecodedGif {
    bool ok;
    int width;
    int height;
    std::vector<Grey> frames;
    std::vector<int> delays;  // centiseconds
    int loop_count;           // the NETSCAPE2.0 block's (0: for ever), -1 without one
    int transparent_frames;   // frames whose graphics control names a transparent index
};
DecodedGif decode_gif(const std::string& path);

// A GIF written with giflib's encoder: a global colour table (a power of two
// of entries) and the frames, each with a graphics control block.
struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
struct GifFrame {
    int left;
    int top;
    int width;
    int height;
    int disposal;     // DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS
    int transparent;  // colour index, or -1
    bool interlace;
    std::vector<uint8_t> indices;  // width × height, top row first
};
void write_gif(const std::string& path, int width, int height, const std::vector<Rgb>& colours,
               const std::vector<GifFrame>& frames);

// Luminance of a colour of 8-bit channels by BT.709's weights, as a grey
// level: what import makes of it.
double luma(Rgb colour);

#endif
