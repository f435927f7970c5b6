// The page's engine: flipbook's info and verify commands, pageconv's
// conversion and the frame reader, run on files the page has put in the
// module's in-memory file system. What the commands print reaches the page
// as the bytes of standard output and error, so the page shows the words the
// programs print. Standard output is not a terminal there: each call
// flushes it before it returns.
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands.h"
#include "formats/render.h"
#include "formats/two_level.h"
#include "pipeline.h"
#include "reader/animation.h"

namespace {

// The animation the page shows, the frame file's record drawn, and the
// frame as RGBA for the canvas.
reader::AnimationHandle shown;
std::vector<uint8_t> frame_indices(formats::FRAME_PIXELS);
std::vector<uint8_t> frame_rgba(size_t(formats::FRAME_PIXELS) * 4);

// Runs one flipbook command on the files given, as the program would; its
// exit status. "--" ends the options, so that a name may begin with "-". CLI11 reports a bad line by throwing, and memory running out
// throws too: both end here, as at the program's edge.
int32_t run_command(const char* name, flipbook::RunCommand (*declare)(CLI::App*), std::vector<const char*> files) {
    try {
        CLI::App app{"flipbook"};
        CLI::App* command = app.add_subcommand(name);
        flipbook::RunCommand run = declare(command);
        files.insert(files.begin(), {"flipbook", name, "--"});
        app.parse(int(files.size()), files.data());
        int32_t status = run();
        std::fflush(stdout);
        return status;
    } catch (const CLI::ParseError& error) {
        return flipbook::report(flipbook::EXIT_USAGE, nullptr, "%s", error.what());
    } catch (const std::bad_alloc&) {
        return flipbook::report(flipbook::EXIT_FILE_FAILED, nullptr, "out of memory");
    }
}

}  // namespace

extern "C" {

int32_t web_info(const char* path) { return run_command("info", flipbook::declare_info, {path}); }
// flipbook info PATH: the facts, or the file's first fault.

int32_t web_verify(const char* page_path, const char* frame_path) {
    return run_command("verify", flipbook::declare_verify, {page_path, frame_path});
}
// flipbook verify PAGEFILE FRAMEFILE: the verdict and the first difference.

int32_t web_convert(const char* path) {
    int32_t status = pageconv::convert_file(path);
    std::fflush(stdout);
    return status;
}
// pageconv's conversion of the page file at path into the frame file beside
// it (the path ending in "kdk"); 0, or -1 with pageconv's message on
// standard error.

int32_t web_open(const char* path) {
    reader::ReadError error{};
    shown = reader::open_animation(path, nullptr, &error);
    return shown ? shown->facts.count : -1;
}
// Opens a page or frame file to show; its frame count, or -1 when it does
// not open (web_info says why).

int32_t web_kind(void) { return shown ? int32_t(shown->facts.kind) : -1; }
// The kind of the file shown: 0 a page file, 1 a frame file, -1 none.

const uint8_t* web_draw(int32_t index) {
    if (!shown || index < 0 || index >= shown->facts.count) return nullptr;
    formats::TwoLevelFrame frame{};
    reader::ReadError error = reader::read_two_level(shown.get(), index, frame_indices.data(), &frame);
    if (error.code != reader::ReadErrorCode::NONE) return nullptr;
    uint8_t* pixel = frame_rgba.data();
    for (int32_t y = 0; y < formats::FRAME_HEIGHT; ++y)
        for (int32_t x = 0; x < formats::FRAME_WIDTH; ++x, pixel += 4) {
            pixel[0] = pixel[1] = pixel[2] = formats::two_level_pixel(frame, x, y) ? 255 : 0;
            pixel[3] = 255;
        }
    return frame_rgba.data();
}
// Frame index of the file shown as FRAME_WIDTH × FRAME_HEIGHT RGBA pixels,
// black and white as flipbook's PNG holds them; the buffer stays the
// module's. Null when there is no such frame or it cannot be read.

}  // extern "C"
