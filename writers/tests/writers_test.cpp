// PNG, contact sheet, PBM and GIF writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "writers/export.h"
#include "writers/writers.h"
#include "test_support.h"

namespace {

using writers::WriteError;
using Bytes = std::vector<uint8_t>;

struct CodecFiles : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }
};

std::string to_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The PNG libpng's simplified writer makes of the grey pixels, as flipbook
// wrote its PNGs whole: a palette of the grey levels in the order met when
// there are at most 16, else 8-bit greyscale.
std::string simplified_png(const Grey& grey, int width, int height) {
    std::vector<uint8_t> levels;
    std::vector<int> index_of(256, -1);
    for (uint8_t level : grey)
        if (index_of[level] < 0) {
            index_of[level] = int(levels.size());
            levels.push_back(level);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    Bytes pixels = grey;
    if (levels.size() <= 16) {
        for (uint8_t& pixel : pixels) pixel = uint8_t(index_of[pixel]);
        image.format = PNG_FORMAT_FLAG_COLORMAP;
        image.colormap_entries = png_uint_32(levels.size());
    } else {
        image.format = PNG_FORMAT_GRAY;
    }
    png_alloc_size_t size = 0;
    const void* colormap = levels.size() <= 16 ? levels.data() : nullptr;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap)) return "";
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, colormap)) return "";
    return png;
}

// ---------------------------------------------------------------- PNG

TEST(EncodePng, PacksFewGreyLevelsIntoPalette) {
    struct Case {
        const char* name;
        std::vector<uint8_t> levels;
        int bit_depth;
        int colour_type;  // 0 grey, 3 palette
    };
    std::vector<uint8_t> all_levels(256);
    for (int i = 0; i < 256; ++i) all_levels[size_t(i)] = uint8_t(i);
    const Case cases[] = {
        {"frame", {0, 255}, 1, 3},
        {"one level", {255}, 1, 3},
        {"contact sheet", {128, 0, 255}, 2, 3},
        {"sixteen levels", std::vector<uint8_t>(all_levels.begin(), all_levels.begin() + 16), 4, 3},
        {"seventeen levels", std::vector<uint8_t>(all_levels.begin(), all_levels.begin() + 17), 8, 0},
        {"all levels", all_levels, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grey grey(320 * 240);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = c.levels[(i * 31 + i / 320) % c.levels.size()];
        Bytes out;
        ASSERT_EQ(writers::encode_png(grey.data(), 320, 240, &out), WriteError::NONE);
        std::string png = to_string(out);
        // Written a row at a time, the bytes of the picture written whole.
        EXPECT_EQ(png, simplified_png(grey, 320, 240));
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(int(uint8_t(png[24])), c.bit_depth);
        EXPECT_EQ(int(uint8_t(png[25])), c.colour_type);
        Grey back;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_as_grey(png, &back, &width, &height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        EXPECT_EQ(back, grey);
    }
}

TEST(EncodePng, WritesUpToTheRowLimitAndNoMore) {
    // One pixel wide, so that the tallest image stays small: the bottom pixel
    // set apart to show that every row arrived.
    Grey tallest(size_t(writers::PNG_MAX_HEIGHT), 0);
    tallest.back() = 255;
    Bytes out;
    ASSERT_EQ(writers::encode_png(tallest.data(), 1, writers::PNG_MAX_HEIGHT, &out), WriteError::NONE);
    Grey back;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_as_grey(to_string(out), &back, &width, &height));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, writers::PNG_MAX_HEIGHT);
    EXPECT_EQ(back, tallest);

    // Refused before anything is appended: what out held stays as it was.
    Grey taller(size_t(writers::PNG_MAX_HEIGHT) + 1, 0);
    out = {'a', 'b', 'c'};
    EXPECT_EQ(writers::encode_png(taller.data(), 1, writers::PNG_MAX_HEIGHT + 1, &out), WriteError::TOO_TALL);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
    EXPECT_STREQ(writers::describe_write_error(WriteError::TOO_TALL), "more rows than libpng writes");
}

// ---------------------------------------------------------------- two-level frames

// Pages whose set pixels reach the first and last row and column, in odd and
// even places, and the frame each gives: every page pixel a 2 × 2 block.
std::vector<Mask> edge_masks() {
    Mask corners = blank_mask();
    corners[0] = corners[159] = corners[119 * 160] = corners[119 * 160 + 159] = 1;
    return {corners, checker_mask(1), random_mask(7, 50), full_mask()};
}

std::vector<uint8_t> indices_of(const Grey& grey) {
    std::vector<uint8_t> frame(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
    return frame;
}

// A frame file's frame need not be made of blocks, and any index but 10 is
// white: pixels one by one, and what a viewer shows of them.
std::vector<uint8_t> noisy_frame(Grey* shown) {
    const uint8_t values[] = {10, 255, 0, 9, 11, 10, 200};
    std::vector<uint8_t> frame(size_t(FRAME_W) * FRAME_H);
    uint32_t state = 12345;
    shown->resize(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        state = state * 1103515245u + 12345u;
        frame[i] = values[(state >> 16) % 7];
        (*shown)[i] = frame[i] == 10 ? 0 : 255;
    }
    return frame;
}

// ---------------------------------------------------------------- one PNG

// A frame in either form is the PNG of its grey: set pixels white.
TEST(AppendFramePng, EitherFormGivesThePngOfItsGrey) {
    for (const Mask& mask : edge_masks()) {
        std::string page = mask_to_page(mask);
        Grey grey = enlarge(mask);
        std::vector<uint8_t> indices = indices_of(grey);
        Bytes from_page;
        Bytes from_frame;
        ASSERT_EQ(writers::append_frame_png({reinterpret_cast<const uint8_t*>(page.data()), nullptr}, writers::SCALE_DEFAULT, &from_page),
                  WriteError::NONE);
        ASSERT_EQ(writers::append_frame_png({nullptr, indices.data()}, writers::SCALE_DEFAULT, &from_frame), WriteError::NONE);
        EXPECT_EQ(to_string(from_page), simplified_png(grey, 320, 240));
        EXPECT_EQ(from_frame, from_page);
    }
    Grey shown;
    std::vector<uint8_t> noisy = noisy_frame(&shown);
    Bytes out;
    ASSERT_EQ(writers::append_frame_png({nullptr, noisy.data()}, writers::SCALE_DEFAULT, &out), WriteError::NONE);
    EXPECT_EQ(to_string(out), simplified_png(shown, 320, 240));
}

// ---------------------------------------------------------------- contact sheet

// A frame whose 2 × 2 blocks have 0 to 4 pixels set, in turn and in varying
// places, with several indices that are white; and what each block's level
// is on the sheet: the mean rounded to nearest.
std::vector<uint8_t> mixed_block_frame(int shift, Mask* sets) {
    const uint8_t white[] = {255, 0, 9, 11, 200};
    std::vector<uint8_t> frame(size_t(FRAME_W) * FRAME_H, 10);
    sets->assign(size_t(MASK_WIDTH) * MASK_HEIGHT, 0);
    for (int by = 0; by < MASK_HEIGHT; ++by)
        for (int bx = 0; bx < MASK_WIDTH; ++bx) {
            int set = (bx + 2 * by + shift) % 5;
            (*sets)[size_t(by) * MASK_WIDTH + size_t(bx)] = uint8_t(set);
            for (int k = 0; k < set; ++k) {
                int corner = (k + bx + by) % 4;
                size_t at = size_t(2 * by + corner / 2) * FRAME_W + size_t(2 * bx + corner % 2);
                frame[at] = white[(k + bx) % 5];
            }
        }
    return frame;
}

constexpr uint8_t BLOCK_LEVEL[5] = {0, 64, 128, 191, 255};

// The whole sheet as the test draws it: the grey ground and each frame's
// blocks (counts of set pixels) at their level.
Grey drawn_sheet(const std::vector<Mask>& sets, int columns) {
    int rows = (int(sets.size()) + columns - 1) / columns;
    int width = columns * 164 + 4;
    Grey sheet(size_t(width) * size_t(rows * 124 + 4), 128);
    for (size_t i = 0; i < sets.size(); ++i)
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                sheet[size_t(4 + int(i) / columns * 124 + y) * size_t(width) + size_t(4 + int(i) % columns * 164 + x)] =
                    BLOCK_LEVEL[sets[i][size_t(y) * 160 + size_t(x)]];
    return sheet;
}

// The sheet of the frames, both passes, with what it writes taken after
// each step as export takes it; how many frames the first pass needed in
// *learned.
std::string write_sheet(const std::vector<writers::TwoLevelFrame>& frames, int columns, int* learned) {
    writers::SheetWriter sheet;
    writers::sheet_begin(&sheet, int32_t(frames.size()), columns, writers::SHEET_DEFAULT_SCALE);
    *learned = 0;
    for (const writers::TwoLevelFrame& frame : frames) {
        ++*learned;
        if (!writers::sheet_learn(&sheet, frame)) break;
    }
    Bytes out;
    std::string png;
    EXPECT_EQ(writers::sheet_start(&sheet, &out), WriteError::NONE);
    for (const writers::TwoLevelFrame& frame : frames) {
        png += to_string(out);
        out.clear();
        EXPECT_EQ(writers::sheet_add_frame(&sheet, frame), WriteError::NONE);
    }
    EXPECT_EQ(writers::sheet_end(&sheet), WriteError::NONE);
    return png + to_string(out);
}

// Written a row of thumbnails at a time, the sheet has the bytes of the
// whole sheet written at once: a palette in the order the rows meet the
// levels, the last row's empty places left grey. A block of 1, 2 or 3 set
// pixels of 4 is grey 64, 128 or 191.
TEST(ContactSheet, RowsOfThumbnailsGiveTheBytesOfTheWholeSheet) {
    std::vector<Mask> sets(7);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 7; ++i) frames.push_back(mixed_block_frame(i, &sets[size_t(i)]));
    std::vector<writers::TwoLevelFrame> two_level;
    for (const auto& frame : frames) two_level.push_back({nullptr, frame.data()});
    struct Case {
        size_t first, count;
        int columns;
    } cases[] = {{0, 7, 3}, {0, 7, 7}, {2, 5, 2}, {6, 1, 1}, {0, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " frames from " << c.first << " in " << c.columns);
        std::vector<Mask> part(sets.begin() + long(c.first), sets.begin() + long(c.first + c.count));
        std::vector<writers::TwoLevelFrame> given(two_level.begin() + long(c.first),
                                                  two_level.begin() + long(c.first + c.count));
        int learned = 0;
        std::string png = write_sheet(given, c.columns, &learned);
        Grey expected = drawn_sheet(part, c.columns);
        int rows = (int(c.count) + c.columns - 1) / c.columns;
        EXPECT_EQ(png, simplified_png(expected, c.columns * 164 + 4, rows * 124 + 4));
        Grey back;
        int width = 0, height = 0;
        ASSERT_TRUE(read_png_as_grey(png, &back, &width, &height));
        EXPECT_EQ(back, expected);
    }
}

// The first pass stops once every level the frames' form can have has
// been met: a page is black and white, a frame's blocks have five levels.
TEST(ContactSheet, LearnsLevelsUntilNoFrameCanAddOne) {
    std::vector<std::string> pages = {mask_to_page(blank_mask()), mask_to_page(checker_mask(4)),
                                      mask_to_page(full_mask()), mask_to_page(blank_mask())};
    std::vector<writers::TwoLevelFrame> from_pages;
    for (const std::string& page : pages) from_pages.push_back({reinterpret_cast<const uint8_t*>(page.data()), nullptr});
    std::vector<Mask> masks = {blank_mask(), checker_mask(4), full_mask(), blank_mask()};
    struct Case {
        int columns;
        int learned;  // the last frame of the row of thumbnails that holds the checker
    } cases[] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        int learned = 0;
        std::string png = write_sheet(from_pages, c.columns, &learned);
        EXPECT_EQ(learned, c.learned);
        std::vector<Mask> sets;
        for (const Mask& mask : masks) {
            Mask set(mask.size());
            for (size_t i = 0; i < mask.size(); ++i) set[i] = uint8_t(mask[i] * 4);
            sets.push_back(set);
        }
        int rows = (4 + c.columns - 1) / c.columns;
        EXPECT_EQ(png, simplified_png(drawn_sheet(sets, c.columns), c.columns * 164 + 4, rows * 124 + 4));
    }
    // Frames of whole blocks never show 64 or 191: every frame is learned.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<writers::TwoLevelFrame> from_frames;
    for (const Mask& mask : masks) frames.push_back(indices_of(enlarge(mask)));
    for (const auto& frame : frames) from_frames.push_back({nullptr, frame.data()});
    int learned = 0;
    write_sheet(from_frames, 2, &learned);
    EXPECT_EQ(learned, 4);
}

TEST(ContactSheet, SizeAndTheMostFramesThatFit) {
    EXPECT_EQ(writers::sheet_width(1), 168);
    EXPECT_EQ(writers::sheet_width(100), 16404);
    EXPECT_EQ(writers::sheet_height(1, 1), 128);
    EXPECT_EQ(writers::sheet_height(11, 10), 252);
    EXPECT_EQ(writers::sheet_height(20, 10), 252);
    EXPECT_EQ(writers::sheet_height(8064, 1), 999940);
    EXPECT_EQ(writers::sheet_most_frames(1, writers::SHEET_DEFAULT_SCALE), 8064);
    EXPECT_EQ(writers::sheet_most_frames(10, writers::SHEET_DEFAULT_SCALE), 80640);
    EXPECT_LE(writers::sheet_height(writers::sheet_most_frames(7, writers::SHEET_DEFAULT_SCALE), 7), writers::PNG_MAX_HEIGHT);
    EXPECT_GT(writers::sheet_height(writers::sheet_most_frames(7, writers::SHEET_DEFAULT_SCALE) + 1, 7), writers::PNG_MAX_HEIGHT);
}

// ---------------------------------------------------------------- PBM out

TEST(AppendPbm, BothFormsGiveTheFrameImageAfterImage) {
    Bytes from_pages;
    Bytes from_frames;
    std::vector<Grey> expected;
    std::vector<std::string> pages;
    std::vector<std::vector<uint8_t>> frames;
    for (const Mask& mask : edge_masks()) {
        expected.push_back(enlarge(mask));
        pages.push_back(mask_to_page(mask));
        frames.push_back(indices_of(expected.back()));
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(writers::append_pbm({reinterpret_cast<const uint8_t*>(pages[i].data()), nullptr}, writers::SCALE_DEFAULT, &from_pages),
                  WriteError::NONE);
        ASSERT_EQ(writers::append_pbm({nullptr, frames[i].data()}, writers::SCALE_DEFAULT, &from_frames), WriteError::NONE);
    }
    EXPECT_EQ(to_string(from_pages), to_string(from_frames));
    Grey shown;
    std::vector<uint8_t> noisy = noisy_frame(&shown);
    ASSERT_EQ(writers::append_pbm({nullptr, noisy.data()}, writers::SCALE_DEFAULT, &from_frames), WriteError::NONE);
    expected.push_back(shown);

    std::vector<Grey> images;
    int width = 0, height = 0;
    ASSERT_TRUE(read_pbm_stream(to_string(from_frames), &images, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i], expected[i]) << "image " << i;
}

// ---------------------------------------------------------------- GIF

// The frames as an animated GIF at fps, written to path.
void write_frames_as_gif(const std::string& path, const std::vector<writers::TwoLevelFrame>& frames, double fps) {
    Bytes out;
    writers::GifStream stream;
    ASSERT_EQ(writers::gif_begin(&stream, &out, fps, writers::GIF_LOOP_FOR_EVER, writers::SCALE_DEFAULT), WriteError::NONE);
    for (const writers::TwoLevelFrame& frame : frames) ASSERT_EQ(writers::gif_add_frame(&stream, frame), WriteError::NONE);
    ASSERT_EQ(writers::gif_end(&stream), WriteError::NONE);
    write_file(path, to_string(out));
}

// Frame i ends at round(100 (i + 1) / fps) centiseconds: whole delays that
// average out at the frame rate.
TEST_F(CodecFiles, GifDelaysAverageOutAtTheFrameRate) {
    struct Case {
        double fps;
        std::vector<int> delays;
    };
    const Case cases[] = {
        {30, {3, 4, 3, 3, 4, 3}}, {20, {5, 5, 5, 5, 5, 5}},       {50, {2, 2, 2, 2, 2, 2}},
        {7, {14, 15, 14, 14, 14, 15}}, {0.1, {1000, 1000, 1000, 1000, 1000, 1000}}, {45, {2, 2, 3, 2, 2, 2}},
    };
    std::string page = mask_to_page(checker_mask(2));
    const writers::TwoLevelFrame frame{reinterpret_cast<const uint8_t*>(page.data()), nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        std::string path = dir + "/delays.gif";
        write_frames_as_gif(path, std::vector<writers::TwoLevelFrame>(c.delays.size(), frame), c.fps);
        DecodedGif gif = decode_gif(path);
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.delays, c.delays);
    }
}

TEST_F(CodecFiles, GifStreamWritesLoopingTwoColourFrames) {
    std::vector<Mask> masks = edge_masks();
    std::vector<std::string> pages;
    for (const Mask& mask : masks) pages.push_back(mask_to_page(mask));
    Grey shown;
    std::vector<uint8_t> noisy = noisy_frame(&shown);
    std::vector<uint8_t> corners = indices_of(enlarge(masks[0]));
    std::vector<writers::TwoLevelFrame> frames;
    for (const std::string& page : pages) frames.push_back({reinterpret_cast<const uint8_t*>(page.data()), nullptr});
    frames.push_back({nullptr, noisy.data()});
    frames.push_back({nullptr, corners.data()});
    std::string path = dir + "/frames.gif";
    write_frames_as_gif(path, frames, 25);

    DecodedGif gif = decode_gif(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 240);
    EXPECT_EQ(gif.loop_count, 0);
    ASSERT_EQ(gif.frames.size(), masks.size() + 2);
    for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(gif.frames[i], enlarge(masks[i])) << "page " << i;
    EXPECT_EQ(gif.frames[masks.size()], shown);
    EXPECT_EQ(gif.frames[masks.size() + 1], enlarge(masks[0]));
    EXPECT_EQ(gif.delays, (std::vector<int>{4, 4, 4, 4, 4, 4}));
}

}  // namespace

// ---------------------------------------------------------------- export

// An export's frames from a table, its bytes gathered, until the frame or
// the take it is told to refuse.
struct ExportFrames {
    std::vector<std::vector<uint8_t>> frames;
    int32_t unreadable = -1;  // the frame read refuses
    size_t takes_left = SIZE_MAX;
    Bytes taken;
    int32_t passes = 0;
};

writers::ExportIo export_io(ExportFrames* source) {
    return writers::ExportIo{
        source,
        [](void* context, int32_t index, writers::TwoLevelFrame* frame) {
            auto* source = static_cast<ExportFrames*>(context);
            *frame = {nullptr, source->frames[size_t(index)].data()};
            return index != source->unreadable;
        },
        [](void* context, const Bytes& bytes) {
            auto* source = static_cast<ExportFrames*>(context);
            if (source->takes_left-- == 0) return false;
source->taken.insert(source->taken.end(), bytes.begin(), bytes.end());
return true;
}
, [](void* context, int32_t) { ++static_cast<ExportFrames*>(context)->passes; }, nullptr, nullptr
}
;
}

TEST(Export, PassesGiveTheWritersBytesOfTheRangeAndStopWhereTold) {
    ExportFrames source;
    for (const Mask& mask : edge_masks()) source.frames.push_back(indices_of(enlarge(mask)));
    int32_t last = int32_t(source.frames.size()) - 1;
    Bytes pbm;
    for (int32_t i = 1; i <= last; ++i)
        ASSERT_EQ(writers::append_pbm({nullptr, source.frames[size_t(i)].data()}, writers::SCALE_DEFAULT, &pbm), WriteError::NONE);
    writers::ExportResult result =
        writers::run_export(writers::plan_export(writers::ExportOutput::PBM, 1, last, 0, 0), export_io(&source));
    EXPECT_EQ(result.stop, writers::ExportStop::NONE);
    EXPECT_EQ(to_string(source.taken), to_string(pbm));

    // The sheet's rows are the band's, in columns no more than its frames.
    writers::ExportPlan sheet = writers::plan_export(writers::ExportOutput::SHEET_ROWS, 0, 1, 0, 5);
    EXPECT_EQ(sheet.columns, 2);
    Bytes band_rows;
    writers::SheetBand band{};
    writers::sheet_band_begin(&band, 2, 2, writers::SHEET_DEFAULT_SCALE);
    const writers::SheetRows rows{&band_rows, [](void* context, const uint8_t* grey) {
                                      static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), grey,
                                                                           grey + writers::sheet_width(2));
                                      return WriteError::NONE;
                                  }};
    ASSERT_EQ(writers::sheet_band_top(&band, rows), WriteError::NONE);
    for (int32_t i = 0; i < 2; ++i)
        ASSERT_EQ(writers::sheet_band_add(&band, {nullptr, source.frames[size_t(i)].data()}, rows), WriteError::NONE);
    source.taken.clear();
    EXPECT_EQ(writers::run_export(sheet, export_io(&source)).stop, writers::ExportStop::NONE);
    EXPECT_EQ(to_string(source.taken), to_string(band_rows));

    // A contact sheet's PNG takes its frames twice.
    source.passes = 0;
    EXPECT_EQ(
        writers::run_export(writers::plan_export(writers::ExportOutput::SHEET, 0, last, 0, 3), export_io(&source)).stop,
        writers::ExportStop::NONE);
    EXPECT_EQ(source.passes, 2);

    source.unreadable = 2;
    source.taken.clear();
    EXPECT_EQ(
        writers::run_export(writers::plan_export(writers::ExportOutput::PBM, 0, last, 0, 0), export_io(&source)).stop,
        writers::ExportStop::UNREAD);
    Bytes two;
    for (int32_t i = 0; i < 2; ++i)
        ASSERT_EQ(writers::append_pbm({nullptr, source.frames[size_t(i)].data()}, writers::SCALE_DEFAULT, &two), WriteError::NONE);
    EXPECT_EQ(to_string(source.taken), to_string(two));
    source.takes_left = 0;
    EXPECT_EQ(
        writers::run_export(writers::plan_export(writers::ExportOutput::GIF, 0, 1, 10, 0), export_io(&source)).stop,
        writers::ExportStop::UNTAKEN);
    EXPECT_EQ(writers::describe_unencoded(WriteError::TOO_TALL),
              "cannot encode the image: more rows than libpng writes");
}
