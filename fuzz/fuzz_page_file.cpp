// The page file reader and the whole conversion, through a temporary file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "pageconv.h"

namespace {

std::string work_directory() {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/pageconv-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir = pattern;
        // The console messages are not under test here; keep the log readable.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input = work_directory() + "/input.pag";
    std::string output = work_directory() + "/input.kdk";
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    pageconv::convert_file(input.c_str());
    std::remove(output.c_str());
    std::remove(input.c_str());
    return 0;
}
