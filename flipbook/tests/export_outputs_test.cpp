// flipbook export at every scale, to standard output, and to page files:
// each output's pixels are the pages enlarged by the scale, nearest
// neighbour; what goes to standard output is what goes to a file; and a page
// file cut into parts and joined again by import is the file it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Checks nothing itself: a run meant to fail comes back like any other, so each caller compares
// the status, output and errors it expects.
RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

// The shape of errors about an option's value, which end with a pointer to the help. Refusals
// spelled out in full in the tests below are a single line without it.
std::string parse_error(const std::string& message) {
    return "flipbook: " + message + "\nRun 'flipbook export --help' for more information.\n";
}

// Three pages, as a page file and as the frame file pageconv makes of it.
struct ExportOutputs : FolderTest {
    // The pages every expected picture is built from. Their indexes are export's frame numbers,
    // which count from 0, so --frames 1 is masks[1].
    std::vector<Mask> masks;
    void SetUp() override {
        FolderTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the set-up would go on after it had failed.
        if (HasFatalFailure()) return;
        masks = {random_mask(1, 50), checker_mask(3), random_mask(2, 20)};
        write_file(path("in.pag"), page_file(masks));
        // Given no output name, pageconv leaves in.kdk beside in.pag, and the tests read it from
        // there.
        RunResult converted = run_program(PAGECONV_PATH, {path("in.pag")});
        ASSERT_EQ(converted.status, 0) << converted.err;
    }
};

// The page with each pixel a square of scale × scale, 255 where it is set.
Grey scaled(const Mask& mask, int scale) {
    Grey grey(size_t(MASK_WIDTH * scale) * size_t(MASK_HEIGHT * scale));
    // Integer division finds the page pixel behind each picture pixel: at scale 8, columns 0 to 7
    // come from page column 0 and column 8 from page column 1.
    for (int y = 0; y < MASK_HEIGHT * scale; ++y)
        for (int x = 0; x < MASK_WIDTH * scale; ++x)
            grey[size_t(y) * size_t(MASK_WIDTH * scale) + size_t(x)] =
                mask[size_t(y / scale) * MASK_WIDTH + size_t(x / scale)] ? 255 : 0;
    return grey;
}

// A contact sheet of thumbnails in rows of two, 4 pixels of grey 128 around
// and between them.
Grey scaled_sheet(const std::vector<Mask>& masks, int scale, int* width, int* height) {
    // Must agree with the --columns 2 the sheet test passes. The + 1 that rounds the number of
    // rows up also holds for two columns only: three pages give (3 + 1) / 2 = 2 rows.
    const int columns = 2;
    const int gap = 4;
    // A cell is a thumbnail and the gap after it; the sheet adds one more gap for its left and top
    // edges. At scale 1, with pages of 160 × 120, cells are 164 × 124 and three pages make a sheet
    // of 332 × 252.
    int cell_width = MASK_WIDTH * scale + gap;
    int cell_height = MASK_HEIGHT * scale + gap;
    *width = columns * cell_width + gap;
    *height = int(masks.size() + 1) / columns * cell_height + gap;
    // Starting from grey leaves the gaps right without drawing them, and also the empty cell after
    // an odd last page.
    Grey sheet(size_t(*width) * size_t(*height), 128);
    for (size_t f = 0; f < masks.size(); ++f) {
        Grey thumbnail = scaled(masks[f], scale);
        // Pages fill a row from left to right, then start the next: at scale 1 page 2 goes to
        // column 0 of row 1, at left 4 and top 4 + 124 = 128.
        int left = gap + int(f) % columns * cell_width;
        int top = gap + int(f) / columns * cell_height;
        for (int y = 0; y < MASK_HEIGHT * scale; ++y)
            for (int x = 0; x < MASK_WIDTH * scale; ++x)
                sheet[size_t(top + y) * size_t(*width) + size_t(left + x)] =
                    thumbnail[size_t(y) * size_t(MASK_WIDTH * scale) + size_t(x)];
    }
    return sheet;
}

TEST_F(ExportOutputs, EveryOutputIsThePagesEnlargedByTheScale) {
    // Both sources are held to the same expected pictures. The frame file stores each page pixel
    // as a 2 × 2 block, so scale 1 has to shrink it, scale 2 is its own size and 8 enlarges it.
    for (const char* source : {"in.pag", "in.kdk"})
        for (int scale : {1, 2, 8}) {
            SCOPED_TRACE(std::string(source) + " at " + std::to_string(scale));
            std::string n = std::to_string(scale);
            int width = MASK_WIDTH * scale;
            int height = MASK_HEIGHT * scale;

            RunResult run = flipbook({"export", path(source), path("out.gif"), "--scale", n});
            // Every round writes the same file names, so a failed export has to end the test here;
            // otherwise the checks below could read the picture left by the round before.
            ASSERT_EQ(run.status, 0) << run.err;
            DecodedGif gif = decode_gif(path("out.gif"));
            ASSERT_TRUE(gif.ok);
            EXPECT_EQ(gif.width, width);
            EXPECT_EQ(gif.height, height);
            // Fatal, because the loop below indexes the decoded frames by page number.
            ASSERT_EQ(gif.frames.size(), masks.size());
            for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(gif.frames[i], scaled(masks[i], scale)) << "GIF " << i;

            // One frame is chosen for the PNG, while the GIF and the PBM, given no --frames, hold
            // all the pages.
            run = flipbook({"export", path(source), path("out.png"), "--frames", "1", "--scale", n});
            ASSERT_EQ(run.status, 0) << run.err;
            Grey png;
            int png_width = 0;
            int png_height = 0;
            ASSERT_TRUE(read_png_as_grey(read_file(path("out.png")), &png, &png_width, &png_height));
            EXPECT_EQ(png_width, width);
            EXPECT_EQ(png_height, height);
            EXPECT_EQ(png, scaled(masks[1], scale)) << "PNG";

            run = flipbook({"export", path(source), path("out.pbm"), "--scale", n});
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<Grey> images;
            int pbm_width = 0;
            int pbm_height = 0;
            ASSERT_TRUE(read_pbm_stream(read_file(path("out.pbm")), &images, &pbm_width, &pbm_height));
            EXPECT_EQ(pbm_width, width);
            EXPECT_EQ(pbm_height, height);
            ASSERT_EQ(images.size(), masks.size());
            for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(images[i], scaled(masks[i], scale)) << "PBM " << i;

            run = flipbook({"export", path(source), path("sheet.png"), "--sheet", "--columns", "2", "--scale", n});
            ASSERT_EQ(run.status, 0) << run.err;
            Grey sheet;
            int sheet_width = 0;
            int sheet_height = 0;
            ASSERT_TRUE(read_png_as_grey(read_file(path("sheet.png")), &sheet, &sheet_width, &sheet_height));
            int expected_width = 0;
            int expected_height = 0;
            Grey expected = scaled_sheet(masks, scale, &expected_width, &expected_height);
            EXPECT_EQ(sheet_width, expected_width);
            EXPECT_EQ(sheet_height, expected_height);
            EXPECT_EQ(sheet, expected) << "sheet";
        }
}

// Two frames: all white, then all white but pixel (1, 0), whose 2 × 2
// block is of two levels.
std::string frame_file_of_a_split_block() {
    std::vector<uint8_t> split = {128, 0};  // a white pixel, a black one
    for (int i = 0; i < 599; ++i) split.push_back(255);  // 128 white pixels each
    // A white run of n pixels is stored as n + 127, so 128 is one pixel and 255 is 128 of them.
    // The record adds up to 1 + 1 + 599 × 128 + 126 = 76800 pixels, exactly one frame of 320 ×
    // 240.
    split.push_back(126 + 127);                          // the last 126
    return frame_file({uniform_record(true), split}, 2);
}

TEST_F(ExportOutputs, ScaleOneOfAFrameFileNeedsBlocksOfOneLevel) {
    write_file(path("split.kdk"), frame_file_of_a_split_block());
    // Frames count from 0, so frame 1 is the second one. The all-white frame before it is made of
    // whole blocks and must not be the one named.
    const std::string refusal = "flipbook: " + path("split.kdk") +
                                ": frame 1 is not made of 2 × 2 blocks of one level each, as pageconv draws a "
                                "page, so it is no page\n";
    // Each entry starts with the output's path, which the loop also uses for its trace and to look
    // for the file. The page file is refused without any --scale, as it holds one pixel for each
    // block.
    const std::vector<std::vector<std::string>> refused = {
        {path("out.gif"), "--scale", "1"},
        {path("out.png"), "--frames", "1", "--scale", "1"},
        {path("out.pbm"), "--scale", "1"},
        {path("out.pag")},
    };
    for (const std::vector<std::string>& out : refused) {
        SCOPED_TRACE(out[0]);
        std::vector<std::string> args = {"export", path("split.kdk")};
        args.insert(args.end(), out.begin(), out.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
        // Frame 0 is good, so a GIF or PBM could have been begun before the refusal; even so, no
        // file may remain.
        EXPECT_FALSE(file_exists(out[0]));
    }
    // Import's words for the same frame.
    RunResult imported = flipbook({"import", path("out.pag"), path("split.kdk")});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, refusal);

    // Any other scale takes the frame's own pixels: at 3 a frame pixel is
    // 1.5 page pixels, alternately 2 and 1 of the picture's.
    RunResult run = flipbook({"export", path("split.kdk"), path("out.png"), "--frames", "1", "--scale", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    Grey png;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_as_grey(read_file(path("out.png")), &png, &width, &height));
    ASSERT_EQ(width, 480);
    ASSERT_EQ(height, 360);
    Grey expected(size_t(width) * size_t(height), 255);
    // Picture column x takes frame column x × 2 / 3, rounded down: columns 0 and 1 show frame
    // pixel 0, and column 2 alone shows the black pixel 1. Rows go the same way, so frame row 0
    // covers picture rows 0 and 1, and the black pixel comes out one wide and two high.
    expected[2] = expected[size_t(width) + 2] = 0;
    EXPECT_EQ(png, expected);
}

TEST_F(ExportOutputs, ScaleIsOneToEightForPicturesOnly) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The values just outside either end of the range.
    const Case cases[] = {
        {{"--scale", "0"}, parse_error("--scale: Value 0 not in range 1 to 8")},
        {{"--scale", "9"}, parse_error("--scale: Value 9 not in range 1 to 8")},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", path("in.pag"), path("out.gif")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = flipbook(args);
        // Status 2 is for a command line that can't be carried out; input that is refused for its
        // contents, as in the split block test, gives 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
    // A scale of 2 is within the range, so it is the kind of output that gets refused here.
    RunResult run = flipbook({"export", path("in.pag"), path("out.pag"), "--scale", "2"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "flipbook: --scale applies to pictures and video; a page file's pages have one size\n");
    EXPECT_FALSE(file_exists(path("out.pag")));
}

// The formats --format takes, as export's help lists them.
std::string format_list() {
    RunResult help = flipbook({"export", "--help"});
    const std::string lead = "standard output's format (OUT -): ";
    size_t at = help.out.find(lead);
    // An empty list makes the test's own checks on the formats fail, so a change in the help's
    // wording does not pass unnoticed.
    if (at == std::string::npos) return "";
    at += lead.size();
    return help.out.substr(at, help.out.find_first_of(" \n", at) - at);
}

TEST_F(ExportOutputs, StandardOutputGetsTheFileByteForByte) {
    struct Case {
        const char* format;
        const char* file;
        std::vector<std::string> options;
    };
    // Each row's options go to both runs, so only the destination differs. The file's ending has
    // to name the same format as the first column; PAG in capitals shows that --format ignores
    // case.
    const Case cases[] = {
        {"gif", "out.gif", {"--scale", "3"}},
        {"png", "out.png", {"--frames", "2"}},
        {"png", "sheet.png", {"--sheet"}},
        {"pbm", "out.pbm", {}},
        {"pag", "out.pag", {"--frames", "1-2"}},
        {"PAG", "whole.pag", {}},
    };
    for (const char* source : {"in.pag", "in.kdk"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(source) + " " + c.file);
            std::vector<std::string> to_file = {"export", path(source), path(c.file)};
            to_file.insert(to_file.end(), c.options.begin(), c.options.end());
            RunResult written = flipbook(to_file);
            ASSERT_EQ(written.status, 0) << written.err;
            std::vector<std::string> to_output = {"export", path(source), "-", "--format", c.format};
            to_output.insert(to_output.end(), c.options.begin(), c.options.end());
            RunResult sent = flipbook(to_output);
            ASSERT_EQ(sent.status, 0) << sent.err;
            // Export to a file reports what it wrote on standard output. Here that stream must
            // carry the picture's bytes alone, and the report must not move to the errors either.
            EXPECT_EQ(sent.err, "");
            EXPECT_EQ(sent.out, read_file(path(c.file)));
        }

    std::string formats = format_list();
    // Checked in two pieces, so that other formats may stand between pbm and pag.
    EXPECT_NE(formats.find("gif|png|pbm"), std::string::npos) << formats;
    EXPECT_NE(formats.find("|pag"), std::string::npos) << formats;
    RunResult unnamed = flipbook({"export", path("in.pag"), "-"});
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.out, "");
    EXPECT_EQ(unnamed.err,
              "flipbook: standard output (OUT -) has no ending to name the format: give --format " + formats + "\n");
    RunResult unknown = flipbook({"export", path("in.pag"), "-", "--format", "bmp"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, parse_error("--format: bmp not in " + formats));
    // Refused even though the option and the file's ending agree.
    RunResult named = flipbook({"export", path("in.pag"), path("out.gif"), "--format", "gif"});
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.err,
              "flipbook: --format names the format of standard output (OUT -) only; a file's ending names its own\n");
}

TEST_F(ExportOutputs, PageFilesCutAndJoinedAreTheFileTheyWere) {
    const std::string sample = read_file(SAMPLE_PAGE_FILE);
    std::vector<Mask> pages = read_pages(sample);
    ASSERT_EQ(pages.size(), 300u);
    // Ranges include both ends: 10 + 11 + 279 pages make up the 300, with none missing or
    // repeated.
    const char* parts[][2] = {{"0-9", "a.pag"}, {"10-20", "b.pag"}, {"21-299", "c.pag"}};
    for (const auto& part : parts) {
        RunResult run = flipbook({"export", SAMPLE_PAGE_FILE, path(part[1]), "--frames", part[0]});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    std::vector<Mask> middle = read_pages(read_file(path("b.pag")));
    // The end iterator is one past page 20, the last page of the range.
    EXPECT_EQ(middle, std::vector<Mask>(pages.begin() + 10, pages.begin() + 21));
    // Import takes its output first and then the parts in the order they are to be joined, whereas
    // export takes its source first.
    RunResult joined = flipbook({"import", path("all.pag"), path("a.pag"), path("b.pag"), path("c.pag")});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(read_file(path("all.pag")), sample);

    // A frame file of blocks gives back the page file it was made from.
    write_file(path("life.pag"), sample);
    // The sample was copied into the test's folder so that pageconv puts life.kdk there, not
    // beside the sample.
    ASSERT_EQ(run_program(PAGECONV_PATH, {path("life.pag")}).status, 0);
    RunResult run = flipbook({"export", path("life.kdk"), path("back.pag")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, path("back.pag") + ": 300 frames of " + path("life.kdk") + "\n");
    EXPECT_EQ(read_file(path("back.pag")), sample);
}

}  // namespace
