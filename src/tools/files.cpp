#include "tools/files.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

// The folder part of a path, with its separator ("" for a bare name).
std::string FolderPart(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A short name that no member or user file has, in the folder of name: it fits
// every file system's name limit whatever name's own length.
std::string TemporaryName(const char* name) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char digits[24];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    // Appended piece by piece: GCC 12 warns falsely about operator+ chains here.
    std::string path = FolderPart(name);
    path.append(".varnek-").append(digits).append(".tmp");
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

std::FILE* StreamOf(int fd, const char* mode) {
#ifdef _WIN32
    std::FILE* stream = _fdopen(fd, mode);
    if (!stream) _close(fd);
#else
    std::FILE* stream = fdopen(fd, mode);
    if (!stream) close(fd);
#endif
    return stream;
}

std::atomic<unsigned> stepsToKill{0}, stepsToFail{0};  // 0: none armed

// Counts one down; true when it reached the armed step.
bool Arrived(std::atomic<unsigned>& Left) {
    unsigned left = Left.load();
    while (left != 0 && !Left.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

// Each change of an entry passes here first, so that a test can end the process
// between any two of them, or have one fail; false for a change that must fail.
bool FileStep() {
    const bool fail = Arrived(stepsToFail);
    if (Arrived(stepsToKill)) {
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), 9);
#else
        raise(SIGKILL);
#endif
    }
    if (fail) errno = EIO;
    return !fail;
}

// What a stat's mode names, for a refusal.
const char* KindOf(unsigned mode) {
#ifdef _WIN32
    if ((mode & _S_IFMT) == _S_IFDIR) return "a folder";
    return "a device";
#else
    switch (mode & S_IFMT) {
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO";
        case S_IFSOCK: return "a socket";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        default: return "not a plain file";
    }
#endif
}

}  // namespace

std::string SystemReason(int Error) { return std::generic_category().message(Error); }

std::FILE* CreateNewFile(const char* path) {
    const int fd = OpenNew(path);
    return fd < 0 ? nullptr : StreamOf(fd, "wb");
}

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
        std::FILE* stream = StreamOf(fd, "wb");
        if (!stream) {
            const int error = errno;
            std::remove(path.c_str());
            errno = error;
            return nullptr;
        }
        temporary = path;
        return stream;
    }
    return nullptr;
}

bool ReplaceWithTemporary(std::FILE* file, const std::string& temporary, const char* target,
                          std::string& reason) {
    const bool synced = SyncFile(file);
    int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (synced && !closed) error = errno;
    if (!synced || !closed) {
        reason = "cannot write the file: " + SystemReason(error);
        std::remove(temporary.c_str());
        return false;
    }
    if (!RenameOver(temporary.c_str(), target)) {
        reason = "cannot rename the file into place: " + SystemReason(errno);
        std::remove(temporary.c_str());
        return false;
    }
    if (!SyncFolder(target)) {
        reason = "cannot make the rename durable: " + SystemReason(errno);
        return false;
    }
    return true;
}

#ifdef _WIN32

bool RenameOver(const char* from, const char* to) {
    if (!FileStep()) return false;
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION
                ? EACCES
                : EIO;
    return false;
}

bool RemoveEntry(const char* path) {
    if (!FileStep()) return false;
    if (DeleteFileA(path)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool MakeFolder(const char* path) { return _mkdir(path) == 0; }

bool RemoveFolder(const char* path) {
    if (!FileStep()) return false;
    return _rmdir(path) == 0 || errno == ENOENT;
}

bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool SyncFolder(const char*, bool) { return true; }

std::FILE* OpenRegularFile(const char* path, std::string& reason) {
    // Windows has no FIFO that an open waits on; the kind is checked after.
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        reason = SystemReason(errno);
        return nullptr;
    }
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        reason = std::string("not a regular file: ") + KindOf(st.st_mode);
        _close(fd);
        return nullptr;
    }
    std::FILE* stream = StreamOf(fd, "rb");
    if (!stream) reason = SystemReason(errno);
    return stream;
}

std::FILE* OpenForWriting(const char* path, std::string& reason) {
    std::FILE* stream = std::fopen(path, "wb");
    if (!stream) reason = SystemReason(errno);
    return stream;
}

void IgnoreFileSizeSignal() {}

namespace {

// The mutex's name: the folder's full path, case-folded as Windows compares names,
// hashed (a name may not hold backslashes and is bounded in length).
std::wstring MutexName(const char* folder) {
    wchar_t full[32768];
    std::wstring given(folder, folder + std::strlen(folder));
    const DWORD n = GetFullPathNameW(given.c_str(), 32768, full, nullptr);
    std::wstring path = n > 0 && n < 32768 ? std::wstring(full, n) : given;
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const wchar_t c : path) h = (h ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ull;
    wchar_t name[64];
    swprintf(name, 64, L"Local\\varnek-folder-%016llx", static_cast<unsigned long long>(h));
    return name;
}

}  // namespace

FolderLock::FolderLock(const char* folder) {
    mutex_ = CreateMutexW(nullptr, FALSE, MutexName(folder).c_str());
    if (!mutex_) return;
    // An abandoned mutex (its holder died) is held now as well.
    const DWORD got = WaitForSingleObject(static_cast<HANDLE>(mutex_), INFINITE);
    held_ = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

FolderLock::~FolderLock() {
    if (!mutex_) return;
    if (held_) ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
}

#else

bool RenameOver(const char* from, const char* to) {
    if (!FileStep()) return false;
    return std::rename(from, to) == 0;
}

bool RemoveEntry(const char* path) {
    if (!FileStep()) return false;
    return unlink(path) == 0 || errno == ENOENT;
}

bool MakeFolder(const char* path) { return mkdir(path, 0777) == 0; }

bool RemoveFolder(const char* path) {
    if (!FileStep()) return false;
    return rmdir(path) == 0 || errno == ENOENT;
}

bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool SyncFolder(const char* path, bool IsFolder) {
    // Built in one expression: GCC 12 reports a false overlap for an assignment of
    // "." to the string under ThreadSanitizer.
    const std::string part = IsFolder ? std::string(path) : FolderPart(path);
    const std::string folder = part.empty() ? std::string(".") : part;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder; their renames are as durable as they get.
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

namespace {

// An open that cannot wait: O_NONBLOCK lets a FIFO's open return at once; the
// descriptor goes back to blocking for the reads and writes that follow.
int OpenWithoutWaiting(const char* path, int flags) {
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

std::FILE* OpenRegularFile(const char* path, std::string& reason) {
    const int fd = OpenWithoutWaiting(path, O_RDONLY);
    if (fd < 0) {
        reason = SystemReason(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = SystemReason(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = std::string("not a regular file: ") + KindOf(st.st_mode);
        close(fd);
        return nullptr;
    }
    std::FILE* stream = StreamOf(fd, "rb");
    if (!stream) reason = SystemReason(errno);
    return stream;
}

std::FILE* OpenForWriting(const char* path, std::string& reason) {
    // A FIFO without a reader gives ENXIO here instead of waiting for one.
    const int fd = OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        reason = errno == ENXIO ? "a FIFO that no program reads" : SystemReason(errno);
        return nullptr;
    }
    std::FILE* stream = StreamOf(fd, "w");
    if (!stream) reason = SystemReason(errno);
    return stream;
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

FolderLock::FolderLock(const char* folder) {
    fd_ = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    int got;
    while ((got = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    held_ = got == 0;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

#endif

void EndProcessAtFileStep(unsigned Step) { stepsToKill.store(Step); }

void FailAtFileStep(unsigned Step) { stepsToFail.store(Step); }
