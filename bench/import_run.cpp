// flipbook import against what feeds it, each pair in the same run: ffmpeg
// decoding an H.264 clip into import through a pipe against the same ffmpeg
// into /dev/null, import of the clip itself against ffmpeg -f null and
// against ffmpeg's own scaling to one-bit PBMs of the page's size, import
// of a PPM file against cat of it, a 16000 x 12000 JPEG (by cjpeg) against ffmpeg -f
// null of it, and pictures far larger than a frame. The clips and files are made on the fly with ffmpeg
// (the large pictures by this program) in a folder removed afterwards. Every
// process is spawned on its own, so that each one's peak resident memory is
// its own; times are medians, from spawn to the last exit.
//
//   [FLIPBOOK=path] import_run [rounds] [stream_frames]
//                          the benchmark (default 3 rounds, and a stream of
//                          10 000 1080p frames for the flat-memory case)
//   import_run --netpbm TYPE WIDTH HEIGHT COUNT
//                          writes COUNT netpbm images (5 PGM, 6 PPM) of a
//                          moving ramp to standard output
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int32_t DEFAULT_ROUNDS = 3;
constexpr int32_t DEFAULT_STREAM_FRAMES = 10000;
constexpr double PIPE_TARGET = 1.15;
constexpr double DIRECT_TARGET = 1.1;
// Against ffmpeg's own one-command road to one-bit pictures of the page's
// size: faster.
constexpr double OWN_ROAD_TARGET = 1.0;
constexpr double FILE_TARGET = 4.0;
// A JPEG far larger than the page, decoded at its smallest DCT scale,
// against ffmpeg's whole decoding of it: half the time.
constexpr double JPEG_TARGET = 0.5;
constexpr int64_t MEMORY_TARGET = int64_t(64) << 20;

// One process of a pipeline: its arguments, and files for its ends (empty:
// the pipe to or from its neighbour, or /dev/null at the ends).
struct Stage {
    std::vector<std::string> args;
    std::string input;
    std::string output;
};

struct Timing {
    double seconds;
    std::vector<int64_t> peak_bytes;  // per stage
    std::vector<double> cpu_seconds;  // per stage, user and system
    bool ok;
};

// Runs the stages as a pipeline, each a process of its own.
Timing run(const std::vector<Stage>& stages) {
    Timing timing{0, {}, {}, true};
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    int previous = -1;
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage& stage = stages[i];
        int pipe_ends[2] = {-1, -1};
        bool last = i + 1 == stages.size();
        if (!last && pipe(pipe_ends) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (previous >= 0)
            posix_spawn_file_actions_adddup2(&actions, previous, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, stage.input.empty() ? "/dev/null" : stage.input.c_str(),
                                             O_RDONLY, 0);
        if (!last)
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, stage.output.empty() ? "/dev/null" : stage.output.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (previous >= 0) posix_spawn_file_actions_addclose(&actions, previous);
        if (!last) {
            posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
            posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
        }
        std::vector<char*> argv;
        for (const std::string& arg : stage.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        pids.push_back(pid);
        if (previous >= 0) close(previous);
        if (!last) close(pipe_ends[1]);
        previous = last ? -1 : pipe_ends[0];
    }
    timing.peak_bytes.resize(pids.size());
    timing.cpu_seconds.resize(pids.size());
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        rusage usage{};
        wait4(pids[i], &status, 0, &usage);
        timing.ok = timing.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        timing.peak_bytes[i] = int64_t(usage.ru_maxrss) * 1024;
        timing.cpu_seconds[i] = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return timing;
}

// Each job's median seconds over rounds, each stage's largest peak and mean
// processor time. The jobs take turns, each round in another order, so that
// the machine's drift during the run weighs on all of them alike.
std::vector<Timing> measure_together(const std::vector<std::vector<Stage>>& jobs, int32_t rounds) {
    std::vector<Timing> all;
    std::vector<std::vector<double>> times(jobs.size());
    for (const auto& stages : jobs)
        all.push_back(Timing{0, std::vector<int64_t>(stages.size(), 0), std::vector<double>(stages.size(), 0), true});
    for (int32_t r = 0; r < rounds; ++r)
        for (size_t k = 0; k < jobs.size(); ++k) {
            size_t j = (k + size_t(r)) % jobs.size();
            Timing t = run(jobs[j]);
            all[j].ok = all[j].ok && t.ok;
            times[j].push_back(t.seconds);
            for (size_t i = 0; i < jobs[j].size(); ++i) {
                all[j].peak_bytes[i] = std::max(all[j].peak_bytes[i], t.peak_bytes[i]);
                all[j].cpu_seconds[i] += t.cpu_seconds[i] / rounds;
            }
        }
    for (size_t j = 0; j < jobs.size(); ++j) {
        std::sort(times[j].begin(), times[j].end());
        all[j].seconds = times[j][times[j].size() / 2];
    }
    return all;
}

Timing measure(const std::vector<Stage>& stages, int32_t rounds) { return measure_together({stages}, rounds)[0]; }

// Images of a diagonal ramp that moves a pixel a frame, so that no two are
// alike: each row is a window into one long ramp, written straight from it,
// so that the writer costs little beside the reader.
int write_netpbm(int type, int64_t width, int64_t height, int64_t count) {
    int64_t channels = type == 6 ? 3 : 1;
    int64_t span = width + height + count;
    std::vector<uint8_t> ramp(size_t(span * channels));
    for (int64_t p = 0; p < span; ++p)
        for (int64_t c = 0; c < channels; ++c) ramp[size_t(p * channels + c)] = uint8_t(p * 255 / span);
    size_t row_bytes = size_t(width * channels);
    char header[64];
    for (int64_t i = 0; i < count; ++i) {
        int size = std::snprintf(header, sizeof header, "P%d\n%lld %lld\n255\n", type, static_cast<long long>(width),
                                 static_cast<long long>(height));
        if (fwrite(header, 1, size_t(size), stdout) != size_t(size)) return 1;
        for (int64_t y = 0; y < height; ++y)
            if (fwrite(ramp.data() + (y + i) * channels, 1, row_bytes, stdout) != row_bytes) return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

double mib(int64_t bytes) { return double(bytes) / (1 << 20); }

const char* verdict(bool met, int32_t* missed) {
    if (!met) ++*missed;
    return met ? "met" : "MISSED";
}

bool make(const std::vector<std::string>& args) { return run({Stage{args, "", ""}}).ok; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--netpbm") == 0)
        return write_netpbm(std::atoi(argv[2]), std::atoll(argv[3]), std::atoll(argv[4]), std::atoll(argv[5]));
    int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : DEFAULT_ROUNDS;
    int32_t stream_frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : DEFAULT_STREAM_FRAMES;
    std::string self = argv[0];
    std::string dir = IMPORT_RUN_DIR;
    mkdir(dir.c_str(), 0755);
    // FLIPBOOK in the environment times another build against the same inputs.
    const std::string flipbook = std::getenv("FLIPBOOK") ? std::getenv("FLIPBOOK") : FLIPBOOK_PATH;
    const std::string out = dir + "/out.pag";
    std::printf("import_run: %d rounds, medians; peak resident memory of import\n\n", rounds);
    std::printf("%-46s %9s %9s %7s %7s %9s %9s %9s\n", "job", "import s", "base s", "ratio", "target", "import MiB",
                "cpu feed", "cpu import");
    int32_t missed = 0;

    // ffmpeg decoding H.264 into import, against the same ffmpeg into /dev/null.
    struct Clip {
        const char* name;
        const char* size;
        int frames;
    };
    const Clip clips[] = {{"720p", "1280x720", 300}, {"1080p", "1920x1080", 150}};
    for (const Clip& clip : clips) {
        std::string mp4 = dir + "/clip" + clip.name + ".mp4";
        if (!make({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   std::string("testsrc2=size=") + clip.size + ":rate=30", "-frames:v", std::to_string(clip.frames),
                   "-c:v", "libx264", "-pix_fmt", "yuv420p", mp4})) {
            std::fprintf(stderr, "import_run: ffmpeg could not make %s\n", mp4.c_str());
            return 1;
        }
        Stage decode{{"ffmpeg", "-loglevel", "error", "-i", mp4, "-f", "image2pipe", "-c:v", "ppm", "-"}, "", ""};
        Stage import{{flipbook, "import", out, "-"}, "", "/dev/null"};
        std::vector<Timing> piped = measure_together({{decode}, {decode, import}}, rounds);
        const Timing& base = piped[0];
        const Timing& with = piped[1];
        double ratio = with.seconds / base.seconds;
        std::printf("%-46s %9.3f %9.3f %6.2fx %6.2fx %9.1f %9.3f %9.3f  %s%s\n",
                    (std::string("ffmpeg | import, ") + clip.name + " (" + std::to_string(clip.frames) + " frames)").c_str(),
                    with.seconds, base.seconds, ratio, PIPE_TARGET, mib(with.peak_bytes[1]), with.cpu_seconds[0],
                    with.cpu_seconds[1], verdict(ratio <= PIPE_TARGET && with.ok, &missed), with.ok ? "" : " (failed)");
        // The clip read directly, against the same ffmpeg decoding it alone.
        Stage direct{{flipbook, "import", out, mp4}, "", "/dev/null"};
        Stage null_output{{"ffmpeg", "-loglevel", "error", "-i", mp4, "-f", "null", "-"}, "", ""};
        Stage to_pbm{{"ffmpeg", "-loglevel", "error", "-i", mp4, "-vf", "scale=160:120:flags=area,format=monob", "-c:v",
                      "pbm", "-f", "image2pipe", "-"},
                     "", "/dev/null"};
        std::vector<Timing> direct_jobs = measure_together({{direct}, {null_output}, {to_pbm}}, rounds);
        const Timing& read = direct_jobs[0];
        const Timing& alone = direct_jobs[1];
        const Timing& own_road = direct_jobs[2];
        double direct_ratio = read.seconds / alone.seconds;
        std::printf("%-46s %9.3f %9.3f %6.2fx %6.2fx %9.1f %9s %9.3f  %s%s\n",
                    (std::string("import clip, ") + clip.name + " (vs ffmpeg -f null)").c_str(), read.seconds,
                    alone.seconds, direct_ratio, DIRECT_TARGET, mib(read.peak_bytes[0]), "-", read.cpu_seconds[0],
                    verdict(direct_ratio <= DIRECT_TARGET && read.ok, &missed), read.ok ? "" : " (failed)");
        double own_ratio = read.seconds / own_road.seconds;
        std::printf("%-46s %9.3f %9.3f %6.2fx %6.2fx %9.1f %9.3f %9.3f  %s%s\n",
                    (std::string("import clip, ") + clip.name + " (vs ffmpeg to PBM)").c_str(), read.seconds,
                    own_road.seconds, own_ratio, OWN_ROAD_TARGET, mib(read.peak_bytes[0]), own_road.cpu_seconds[0],
                    read.cpu_seconds[0], verdict(own_ratio < OWN_ROAD_TARGET && read.ok && own_road.ok, &missed),
                    read.ok && own_road.ok ? "" : " (failed)");
        std::fflush(stdout);
        std::remove(mp4.c_str());
    }

    // A 1080p PPM file of 150 frames, against cat of it.
    {
        std::string ppm = dir + "/f1080.ppm";
        run({Stage{{self, "--netpbm", "6", "1920", "1080", "150"}, "", ppm}});
        std::vector<Timing> jobs = measure_together(
            {{Stage{{"cat", ppm}, "", "/dev/null"}}, {Stage{{flipbook, "import", out, ppm}, "", "/dev/null"}}}, rounds);
        const Timing& base = jobs[0];
        const Timing& with = jobs[1];
        double ratio = with.seconds / base.seconds;
        std::printf("%-46s %9.3f %9.3f %6.2fx %6.2fx %9.1f %9.3f %9.3f  %s\n",
                    "import f1080.ppm (150 frames, 933 MB) / cat", with.seconds, base.seconds, ratio, FILE_TARGET,
                    mib(with.peak_bytes[0]), base.cpu_seconds[0], with.cpu_seconds[0],
                    verdict(ratio <= FILE_TARGET && with.ok, &missed));
        std::fflush(stdout);
        std::remove(ppm.c_str());
    }

    // 16000 x 12000 JPEGs by cjpeg of ffmpeg's test picture, plain and
    // with noise (the entropy of a photo's grain, three times the bytes),
    // against ffmpeg decoding them.
    for (const char* source : {"testsrc2=size=16000x12000", "testsrc2=size=16000x12000,noise=alls=12:allf=t"}) {
        std::string jpg = dir + "/huge.jpg";
        run({Stage{{"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", source, "-frames:v", "1", "-f", "image2pipe",
                    "-c:v", "ppm", "-"}, "", ""},
             Stage{{"cjpeg", "-quality", "90"}, "", jpg}});
        struct stat made{};
        stat(jpg.c_str(), &made);
        std::vector<Timing> jobs =
            measure_together({{Stage{{"ffmpeg", "-loglevel", "error", "-i", jpg, "-f", "null", "-"}, "", ""}},
                              {Stage{{flipbook, "import", out, jpg}, "", "/dev/null"}}},
                             rounds);
        const Timing& base = jobs[0];
        const Timing& with = jobs[1];
        double ratio = with.seconds / base.seconds;
        std::string name = "16000 x 12000 JPEG (" + std::to_string((made.st_size + (1 << 19)) >> 20) +
                           " MB) / ffmpeg -f null";
        std::printf("%-46s %9.3f %9.3f %6.2fx %6.2fx %9.1f %9.3f %9.3f  %s\n", name.c_str(), with.seconds,
                    base.seconds, ratio, JPEG_TARGET, mib(with.peak_bytes[0]), base.cpu_seconds[0],
                    with.cpu_seconds[0],
                    verdict(ratio <= JPEG_TARGET && with.peak_bytes[0] <= MEMORY_TARGET && with.ok && base.ok,
                            &missed));
        std::fflush(stdout);
        std::remove(jpg.c_str());
    }

    // Large pictures, in bounded memory.
    std::printf("\n%-46s %9s %9s %9s %9s\n", "picture", "import s", "MiB", "target MiB", "cpu import");
    {
        std::string pgm = dir + "/big.pgm";
        std::string png = dir + "/big.png";
        run({Stage{{self, "--netpbm", "5", "8000", "6000", "1"}, "", pgm}});
        make({"ffmpeg", "-loglevel", "error", "-y", "-i", pgm, "-compression_level", "1", png});
        struct Big {
            std::string name;
            std::vector<Stage> stages;
            size_t import_stage;
        };
        const Big bigs[] = {
            {"8000 x 6000 PGM", {Stage{{flipbook, "import", out, pgm}, "", "/dev/null"}}, 0},
            {"8000 x 6000 PNG", {Stage{{flipbook, "import", out, png}, "", "/dev/null"}}, 0},
            {"20000 x 20000 PGM from a pipe",
             {Stage{{self, "--netpbm", "5", "20000", "20000", "1"}, "", ""},
              Stage{{flipbook, "import", out, "-"}, "", "/dev/null"}},
             1},
            {"1080p PPM stream, 100 frames",
             {Stage{{self, "--netpbm", "6", "1920", "1080", "100"}, "", ""},
              Stage{{flipbook, "import", out, "-"}, "", "/dev/null"}},
             1},
            {"1080p PPM stream, " + std::to_string(stream_frames) + " frames",
             {Stage{{self, "--netpbm", "6", "1920", "1080", std::to_string(stream_frames)}, "", ""},
              Stage{{flipbook, "import", out, "-"}, "", "/dev/null"}},
             1},
        };
        for (const Big& big : bigs) {
            Timing t = measure(big.stages, 1);
            int64_t peak = t.peak_bytes[big.import_stage];
            std::printf("%-46s %9.3f %9.1f %9.1f %9.3f  %s%s\n", big.name.c_str(), t.seconds, mib(peak),
                        mib(MEMORY_TARGET), t.cpu_seconds[big.import_stage], verdict(peak <= MEMORY_TARGET && t.ok, &missed),
                        t.ok ? "" : " (failed)");
            std::fflush(stdout);
        }
        std::remove(pgm.c_str());
        std::remove(png.c_str());
    }
    std::remove(out.c_str());
    rmdir(dir.c_str());
    std::printf("\n%d target%s missed\n", missed, missed == 1 ? "" : "s");
    return 0;
}
