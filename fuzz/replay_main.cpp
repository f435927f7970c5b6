// Runs a fuzz target over files and directories of inputs without libFuzzer,
// so that a corpus replays in any build and under any debugger. A file or
// directory that cannot be read fails the replay: a seed that silently went
// missing would otherwise count as tested.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Replays the file; false when it could not be read whole.
bool replay_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", path.c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0, failed = 0;
    auto replay = [&](const std::filesystem::path& path) { replay_file(path) ? ++count : ++failed; };
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            replay(path);
            continue;
        }
        std::filesystem::directory_iterator entries(path, error), end;
        for (; !error && entries != end; entries.increment(error))
            if (!entries->is_directory(error)) replay(entries->path());
        if (error) {
            std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), error.message().c_str());
            ++failed;
        }
    }
    std::printf("replayed %d inputs", count);
    if (failed) std::printf(", %d could not be read", failed);
    std::printf("\n");
    return count > 0 && failed == 0 ? 0 : 1;
}
