#include "tools/files.h"

#include <cerrno>
#include <cstdint>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

// A name that no member has: a leading dot, the member's name and random digits.
std::string TemporaryName(const char* name) {
    thread_local std::minstd_rand random{std::random_device{}()};
    // Appended piece by piece: GCC 12 warns falsely about operator+ chains here.
    std::string path = ".";
    path.append(name).append(".").append(std::to_string(random())).append(".part");
    return path;
}

// O_EXCL makes the create fail on any existing entry, a dangling link included.
int OpenNew(const std::string& path) {
#ifdef _WIN32
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

std::FILE* StreamOf(int fd) {
#ifdef _WIN32
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) _close(fd);
#else
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) close(fd);
#endif
    return stream;
}

}  // namespace

std::FILE* CreateTemporaryFile(const char* name, std::string& temporary) {
    temporary.clear();
    // Another entry of the same name is only a reason to draw again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = TemporaryName(name);
        const int fd = OpenNew(path);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* stream = StreamOf(fd);
        if (!stream) {
            std::remove(path.c_str());
            return nullptr;
        }
        temporary = path;
        return stream;
    }
    return nullptr;
}

#ifdef _WIN32

bool RenameOver(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void IgnoreFileSizeSignal() {}

#else

bool RenameOver(const char* from, const char* to) { return std::rename(from, to) == 0; }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

#endif
