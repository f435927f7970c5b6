// Which raster library a Windows process has loaded: libraster.dll, by the
// module list.
#include "linkage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

// path made full, with backslashes and without a trailing one, for
// comparing: "" when it cannot be worked out.
std::string full_path(const char* path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    // On success the length leaves out the terminator. When the buffer is too small it is the size
    // needed instead, so MAX_PATH or more means full holds no usable path.
    if (length == 0 || length >= MAX_PATH) return "";
    std::string directory(full, length);
    for (char& c : directory)
        if (c == '/') c = '\\';
    while (!directory.empty() && directory.back() == '\\') directory.pop_back();
    return directory;
}

}  // namespace

int check_linkage(int argc, char** argv) {
    HMODULE dll = GetModuleHandleA("libraster.dll");
    std::string loaded_from;
    char file[MAX_PATH];
    if (dll && GetModuleFileNameA(dll, file, MAX_PATH) > 0) {
        loaded_from = full_path(file);
        size_t slash = loaded_from.find_last_of('\\');
        // Erasing from the backslash itself leaves the directory in the form full_path gives:
        // C:\out\libraster.dll becomes C:\out.
        loaded_from.erase(slash == std::string::npos ? 0 : slash);
    }
    if (argc == 2 && std::strcmp(argv[1], "static") == 0) {
        // Tests the handle, not loaded_from, which also stays empty when the module is loaded but
        // its path could not be had.
        if (!dll) return 0;
        std::printf("consumer: linked statically, yet libraster.dll is loaded from %s\n", loaded_from.c_str());
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "shared") == 0) {
        std::string want = full_path(argv[2]);
        // An empty want must not pass, since it would equal an empty loaded_from. The comparison
        // ignores case, as Windows file names do.
        if (dll && !want.empty() && lstrcmpiA(loaded_from.c_str(), want.c_str()) == 0) return 0;
        std::printf("consumer: libraster.dll should be loaded from %s; it is %s%s\n", want.c_str(),
                    dll ? "loaded from " : "not loaded", loaded_from.c_str());
        return 1;
    }
    std::printf("usage: consumer static | consumer shared DIR\n");
    return 1;
}
