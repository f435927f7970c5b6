// flipbook on a machine where libavformat cannot be loaded: its soname found
// first in a folder on LD_LIBRARY_PATH, as an empty file or one that is no
// library. Every command on page files, frame files and pictures says and
// writes what it says and writes with the libraries there; a source that
// needs them is refused in words that name the library and the loader's
// reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libav_sonames.h"
#include "test_support.h"

namespace {

// How libavformat's soname is spoilt, and the loader's words for it.
struct Spoilt {
    const char* name;
    std::string bytes;
    const char* reason;
};
const Spoilt SPOILT[] = {
    {"empty", "", "file too short"},
    {"no library", std::string(4096, 'x'), "invalid ELF header"},
};

struct WithoutVideo : testing::TestWithParam<Spoilt> {
    std::string dir;
    std::string libraries;  // the folder put on LD_LIBRARY_PATH
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
        libraries = path("libraries");
        ASSERT_EQ(run_program("mkdir", {libraries}).status, 0);
        write_file(libraries + "/" + libav::LIBAVFORMAT_SONAME, GetParam().bytes);
    }
    void TearDown() override { remove_tree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    RunResult flipbook(const std::vector<std::string>& args, bool spoilt) const {
        RunOptions options;
        if (spoilt) options.environment = {"LD_LIBRARY_PATH=" + libraries};
        return run_program(FLIPBOOK_PATH, args, options);
    }
};

TEST_P(WithoutVideo, CommandsOnPageFilesFrameFilesAndPicturesSayWhatTheySay) {
    write_file(path("life.pag"), read_file(SAMPLE_PAGE_FILE));
    ASSERT_EQ(run_program(PAGECONV_PATH, {path("life.pag")}).status, 0);
    std::string pages = read_file(path("life.pag"));
    write_file(path("cut.pag"), pages.substr(0, pages.size() - 100));
    write_file(path("words.pag"), with_word(pages, 0, 7));  // offered to the probe
    write_file(path("notes.txt"), "not a page file\n");
    ASSERT_EQ(flipbook({"export", path("life.pag"), path("still.png"), "--frames", "5"}, false).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string written;  // a file the command writes, compared too
    } cases[] = {
        {{"info", path("life.pag")}, ""},
        {{"info", path("life.kdk")}, ""},
        {{"info", path("cut.pag")}, ""},
        {{"info", path("words.pag")}, ""},
        {{"info", path("notes.txt")}, ""},
        {{"info", path("still.png")}, ""},
        {{"verify", path("life.pag"), path("life.kdk")}, ""},
        {{"verify", path("cut.pag"), path("life.kdk")}, ""},
        {{"export", path("life.pag"), path("out.gif")}, "out.gif"},
        {{"export", path("life.kdk"), path("out.pbm"), "--frames", "10-20"}, "out.pbm"},
        {{"export", path("cut.pag"), path("out.png")}, "out.png"},
        {{"import", path("out.pag"), path("still.png")}, "out.pag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RunResult loaded = flipbook(c.args, false);
        std::string written = c.written.empty() ? "" : read_file(path(c.written));
        RunResult spoilt = flipbook(c.args, true);
        EXPECT_EQ(spoilt.status, loaded.status) << spoilt.err;
        EXPECT_EQ(spoilt.out, loaded.out);
        EXPECT_EQ(spoilt.err, loaded.err);
        if (!c.written.empty()) {
            EXPECT_EQ(read_file(path(c.written)), written);
        }
    }
}

TEST_P(WithoutVideo, SourcesThatNeedTheLibrariesSaySoNamingTheLibrary) {
    write_file(path("notes.txt"), "not a picture\n");
    std::vector<std::string> sources = {"notes.txt"};
    // A video, and an APNG, which is read as one; an FLV long enough for
    // its bytes to pass the page file's check (bytes 8 to 11 a count of 9),
    // which only the probe tells from a page file whose header words are
    // not 0.
    struct Made {
        const char* name;
        const char* format;
        const char* frames;
    } made_with_ffmpeg[] = {{"clip.mp4", "mp4", "3"}, {"animated.png", "apng", "3"}, {"clip.flv", "flv", "100"}};
    for (const Made& m : made_with_ffmpeg) {
        if (!have_ffmpeg()) break;
        RunResult made = run_program("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48",
                                                "-frames:v", m.frames, "-f", m.format, path(m.name)});
        ASSERT_EQ(made.status, 0) << made.err;
        sources.push_back(m.name);
    }
    std::string loader = libraries + "/" + libav::LIBAVFORMAT_SONAME + ": " + GetParam().reason;
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        RunResult run = flipbook({"import", path("out.pag"), path(source)}, true);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: " + path(source) +
                               ": video files and animated PNGs need libavformat and libavcodec, which cannot be "
                               "loaded (" + loader + "); flipbook reads still PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF "
                               "and WebP pictures without them\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

INSTANTIATE_TEST_SUITE_P(LibavformatSpoilt, WithoutVideo, testing::ValuesIn(SPOILT),
                         [](const testing::TestParamInfo<Spoilt>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

}  // namespace
