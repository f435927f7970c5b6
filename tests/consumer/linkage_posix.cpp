// Which raster library a Linux process has loaded, by the dynamic linker's
// list of objects.
#include "linkage.h"

#include <link.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The directory (resolved) libraster.so.1 was loaded from, or "" when no
// such object is in the process.
char loaded_from[PATH_MAX];

int find_shared_raster(dl_phdr_info* info, size_t, void*) {
    const char* slash = std::strrchr(info->dlpi_name, '/');
    if (slash == nullptr || std::strcmp(slash + 1, "libraster.so.1") != 0) return 0;
    char dir[PATH_MAX];
    std::snprintf(dir, sizeof dir, "%.*s", int(slash - info->dlpi_name), info->dlpi_name);
    if (realpath(dir, loaded_from) == nullptr) std::snprintf(loaded_from, sizeof loaded_from, "%s", dir);
    return 1;
}

}  // namespace

int check_linkage(int argc, char** argv) {
    dl_iterate_phdr(find_shared_raster, nullptr);
    if (argc == 2 && std::strcmp(argv[1], "static") == 0) {
        if (loaded_from[0] == '\0') return 0;
        std::printf("consumer: linked statically, yet libraster.so.1 is loaded from %s\n", loaded_from);
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "shared") == 0) {
        char want[PATH_MAX];
        if (realpath(argv[2], want) == nullptr) std::snprintf(want, sizeof want, "%s", argv[2]);
        if (std::strcmp(loaded_from, want) == 0) return 0;
        std::printf("consumer: libraster.so.1 should be loaded from %s; it is %s%s\n", want,
                    loaded_from[0] ? "loaded from " : "not loaded", loaded_from);
        return 1;
    }
    std::printf("usage: consumer static | consumer shared DIR\n");
    return 1;
}
