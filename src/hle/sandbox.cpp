/*
 * Turns the file names a guest program gives into host files below one or two mounted folders, and
 * keeps the program's table of open descriptors. A name is first cut into a device and parts by
 * text alone, then matched to a mount; the host folders on the way are opened one at a time,
 * refusing links, before the last part is acted on. The POSIX and Windows halves give the same
 * methods over different primitives, while naming, configuration and the table are shared.
 * Configure has to succeed before a name reaches the host, and results below zero are error codes.
 * The table can be written to bytes and read back, which opens its files again by name through the
 * sandbox.
 */
#include "hle/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "hle/kernel/bytes.h"

namespace hle {

namespace {

// The console's limits on a whole name and on one component of it.
constexpr std::size_t kMaxName = 1024;
// Both limits are compared with string sizes, so they count bytes: a letter that takes two bytes
// in UTF-8 uses up two of the 255.
constexpr std::size_t kMaxComponent = 255;

// ASCII letters only, so the host's locale has no say and the bytes of longer UTF-8 characters
// compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test comes first, so the loop can index b by a's length.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Windows opens a device, not a file, for these names, whatever follows the first dot.
bool IsDeviceName(std::string_view part) {
    // Without a dot, find gives npos and substr keeps the whole part. "nul .txt" gives "nul ",
    // which the loop below trims to "nul".
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (SameLetters(base, device)) return true;
    // The remaining device names need something after three letters, so a plain "com" or "lpt" is
    // an ordinary name.
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3);
    if (!SameLetters(stem, "com") && !SameLetters(stem, "lpt")) return false;
    // "com1" leaves "1" and is a device; "com10" leaves two bytes that are not a superscript digit
    // and is allowed.
    const std::string_view number = base.substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    // The superscript digits one, two and three, in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The part must not be empty, since back() is used below; Split skips empty parts before it asks.
// The Windows rules hold on POSIX hosts too, so a program gets the same answer on both.
bool IsValidComponent(std::string_view part) {
    if (part.size() > kMaxComponent) return false;
    for (char c : part) {
        // char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative and
        // refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        // strchr also finds the string's own terminating zero, hence the second test. The colon is
        // in the set because on NTFS "a:b" names a stream of the file a. The separators "/" and
        // "\\" are missing from it because Split has already cut there.
        if (std::strchr("<>:\"|?*", c) && c != '\0') return false;
    }
    // Win32 drops trailing dots and spaces from ordinary names, so "save." and "save" could
    // otherwise mean one file there and two on POSIX.
    if (part.back() == '.' || part.back() == ' ') return false;
    return !IsDeviceName(part);
}

// The devices a program may name, each with the one it stands for.
struct Device {
    // Compared without regard to case, so "MS0:" is found too.
    const char* name;
    // What Split hands on. Later code compares this spelling exactly, as Resolve does with
    // "host0".
    const char* canonical;
};
// "fatms0:/a" and "ms0:/a" therefore end up as the same absolute name, "ms0:/a".
constexpr Device kDevices[] = {{"ms0", "ms0"}, {"fatms0", "ms0"}, {"host0", "host0"}};

// The one form of an absolute guest name: {"PSP", "GAME"} on ms0 gives "ms0:/PSP/GAME", and no
// parts give "ms0:/". cwd_ is kept in this form, and Split relies on it when it takes cwd_ apart.
std::string Join(const std::string& device, const std::vector<std::string>& parts) {
    std::string text = device + ":/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += '/';
        text += parts[i];
    }
    return text;
}

// "games/demo/" is first trimmed to "games/demo" and gives "demo". The loop keeps a lone "/", for
// which the result is empty.
std::string BaseName(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Byte order, not alphabetical order: "Z" comes before "a".
bool ByName(const DirEntry& a, const DirEntry& b) { return a.name < b.name; }

}  // namespace

// ---- Guest names ----

int Sandbox::Split(std::string_view name, std::string& device,
                   std::vector<std::string>& parts) const {
    // The length is that of the name as given, before "." and ".." are worked out. On a failure
    // further down, device and parts may be partly filled, so callers use them only when the
    // result is 0.
    if (name.size() > kMaxName) return IoFail(kIoNameTooLong);
    if (name.empty()) return IoFail(kIoNoEntry);
    parts.clear();
    // A colon ends a device only if no separator stands before it: "ms0:/a" names one, while
    // "a/b:c" does not and is later refused for its part "b:c".
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos &&
        name.substr(0, colon).find_first_of("/\\") == std::string_view::npos) {
        const std::string_view given = name.substr(0, colon);
        // Emptied so that the test after the loop can tell that no known device matched.
        device.clear();
        for (const Device& known : kDevices)
            if (SameLetters(given, known.name)) device = known.canonical;
        if (device.empty()) return IoFail(kIoNoDevice);
        // What is left counts from the device's root with or without a leading separator, because
        // empty parts are skipped: "ms0:a" and "ms0:/a" are the same name.
        name.remove_prefix(colon + 1);
    } else {
        // No device: the working folder's, from its root for a name that starts with
        // a separator, else from the working folder itself.
        std::vector<std::string> cwdParts;
        std::string cwdDevice;
        // In "ms0:/PSP/GAME" this is 3. After Close cwd_ is empty: find gives npos, the device is
        // empty, and at + 1 wraps round to 0, so no parts are taken from it.
        const std::size_t at = cwd_.find(':');
        cwdDevice = cwd_.substr(0, at);
        device = cwdDevice;
        // front() is allowed here because the empty name was refused at the top.
        if (name.front() != '/' && name.front() != '\\') {
            std::string_view rest = std::string_view(cwd_).substr(at + 1);
            while (!rest.empty()) {
                // rest begins with the slash after the colon, so the first end is 0 and adds
                // nothing. The last part has no slash behind it, and there min turns npos into the
                // length left.
                const std::size_t end = std::min(rest.find('/'), rest.size());
                if (end) parts.emplace_back(rest.substr(0, end));
                // Steps over the slash as well, but not past the end, which remove_prefix does not
                // permit.
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
    }
    // Works on the text alone: "ms0:/PSP/./GAME/../x" collects PSP and GAME, drops GAME at "..",
    // and ends as PSP, x. A folder that is passed and left again need not exist.
    while (!name.empty()) {
        const std::size_t end = std::min(name.find_first_of("/\\"), name.size());
        const std::string_view part = name.substr(0, end);
        name.remove_prefix(std::min(end + 1, name.size()));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the device's root ".." stays there, so parts cannot lead above it. Since this
            // happens before a mount is chosen, ".." can lead from the program's folder to its
            // neighbours on the memory stick.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        // Only the parts written in the name are checked here; those taken from cwd_ are not
        // checked again.
        if (!IsValidComponent(part)) return IoFail(kIoInvalid);
        parts.emplace_back(part);
    }
    return 0;
}

// Asks nothing of the host, so the name need not exist. absolute is left as it was on failure.
int Sandbox::Normalize(std::string_view guestName, std::string& absolute) const {
    std::string device;
    std::vector<std::string> parts;
    if (const int error = Split(guestName, device, parts); error < 0) return error;
    absolute = Join(device, parts);
    return 0;
}

// Picks the mount and leaves in target.parts the way below it. With the game name X,
// "ms0:/PSP/GAME/X/data/a.bin" becomes root_ with data, a.bin. Empty parts mean the mount's own
// folder, which callers must handle before they use parts.back(). The mount pointer points into
// this object.
int Sandbox::Resolve(std::string_view guestName, Target& target) const {
    std::string device;
    if (const int error = Split(guestName, device, target.parts); error < 0) return error;
    // An empty hostPath marks a mount that is not open: OpenMount sets it last and CloseMounts
    // clears it.
    if (root_.hostPath.empty()) return IoFail(kIoNoDevice);
    std::vector<std::string>& parts = target.parts;
    if (device == "host0") {
        target.mount = &root_;
    } else if (parts.size() >= 3 && SameLetters(parts[0], "PSP") && SameLetters(parts[1], "GAME") &&
               SameLetters(parts[2], gameName_)) {
        // Tested before ms0_, so the program's folder hides a folder of that name on the mounted
        // memory stick. Letter case is ignored in these three parts only; the parts below are left
        // to the host's file system.
        target.mount = &root_;
        parts.erase(parts.begin(), parts.begin() + 3);
    } else if (hasMs0_) {
        target.mount = &ms0_;
    } else {
        // Without a memory stick only the program's own folder exists on ms0; even "ms0:/" and
        // "ms0:/PSP" have no entry.
        return IoFail(kIoNoEntry);
    }
    return 0;
}

// A relative name is worked out against the old working folder, and cwd_ changes only once the new
// one is known to be a folder, so a failed call leaves it alone.
int Sandbox::ChangeFolder(std::string_view guestName) {
    std::string absolute;
    if (const int error = Normalize(guestName, absolute); error < 0) return error;
    FileStatus status;
    if (const int error = Status(absolute, status); error < 0) return error;
    if (!status.directory) return IoFail(kIoNotDirectory);
    // The normalized name, not the one given: Split cuts cwd_ at "/" only and expects neither "."
    // nor "..".
    cwd_ = absolute;
    return 0;
}

// Does not look at the host. Provided gameName_ is a single component, names relative to this
// folder pass the three-part test in Resolve and so reach root_.
void Sandbox::ResetWorkingFolder() { cwd_ = Join("ms0", {"PSP", "GAME", gameName_}); }

// Takes only a name already in Join's form: "ms0:/a/../b" normalizes to "ms0:/b" and is refused.
// Whether the folder still exists is not asked, so later calls may fail on it.
bool Sandbox::RestoreWorkingFolder(const std::string& absolute) {
    std::string normal;
    if (Normalize(absolute, normal) < 0 || normal != absolute) return false;
    cwd_ = absolute;
    return true;
}

// Afterwards Resolve answers kIoNoDevice until Configure is called again. A HostFile opened
// earlier owns its own descriptor or handle and stays open.
void Sandbox::Close() {
    CloseMounts();
    gameName_.clear();
    cwd_.clear();
}

Sandbox::Sandbox() = default;
// On POSIX the mounts hold plain descriptors that nothing else closes.
Sandbox::~Sandbox() { CloseMounts(); }

#ifndef _WIN32

// ---- POSIX ----

namespace {

// Callers pass errno as part of the return, so it is read before their Fd objects close
// descriptors, which could change it. Codes without a case become kIoError.
int FromErrno(int error) {
    switch (error) {
        case ENOENT: return IoFail(kIoNoEntry);
        case EEXIST: return IoFail(kIoExists);
        case ENOTDIR: return IoFail(kIoNotDirectory);
        case EISDIR: return IoFail(kIoIsDirectory);
        case ENOTEMPTY: return IoFail(kIoNotEmpty);
        case ENOSPC:
        case EDQUOT: return IoFail(kIoNoSpace);
        case EXDEV: return IoFail(kIoCrossDevice);
        case ENAMETOOLONG: return IoFail(kIoNameTooLong);
        case EINVAL: return IoFail(kIoInvalid);
        // ELOOP: a link, refused by O_NOFOLLOW.
        case ELOOP:
        case EACCES:
        case EPERM:
        case EROFS: return IoFail(kIoAccess);
        default: return IoFail(kIoError);
    }
}

// An owned descriptor.
struct Fd {
    // -1 means that nothing is owned.
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    // The source is left with -1, so the descriptor is closed once.
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // The descriptor held before goes to other, whose destructor closes it.
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens, one at a time and never through a link, the first count folders of parts
// under the mount's folder.
int OpenFolders(int mountFd, const std::vector<std::string>& parts, std::size_t count, Fd& out) {
    // A copy, so that closing the result leaves the mount's descriptor open. With count 0 the copy
    // itself is the result: the mount's folder.
    Fd at(::fcntl(mountFd, F_DUPFD_CLOEXEC, 0));
    if (at.fd < 0) return FromErrno(errno);
    for (std::size_t i = 0; i < count; ++i) {
        // One part per call, because O_NOFOLLOW guards only the last component: opening "a/b" at
        // once would follow a link at a. Each step starts from the descriptor just opened, so
        // renaming a folder already passed does not lead the walk elsewhere.
        Fd next(::openat(at.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) return FromErrno(errno);
        // The swap puts the parent into next, which closes it at the end of this round, so at most
        // two folders are open at a time here.
        at = std::move(next);
    }
    out = std::move(at);
    return 0;
}

// What stands at a name in a folder, without following a link: a regular file or a
// folder, else refused.
int StatusAt(int folder, const char* name, struct stat& info) {
    // Looks at the name itself, so a link shows up as a link and fails the test below, as FIFOs,
    // sockets and devices do.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return IoFail(kIoAccess);
    return 0;
}

}  // namespace

HostFile::~HostFile() { Close(); }
HostFile::HostFile(HostFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
// The file this object held passes to other and is closed when other is closed or destroyed.
HostFile& HostFile::operator=(HostFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}
bool HostFile::IsOpen() const { return fd_ >= 0; }
void HostFile::Close() {
    // fd_ becomes -1 along with the close, so a second Close, or the destructor after it, does
    // nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Repeats until size bytes are there or the file ends: asking for 100 with 60 left returns 60, and
// the next call returns 0.
std::int64_t HostFile::Read(void* buffer, std::uint32_t size) {
    if (fd_ < 0) return IoFail(kIoBadDescriptor);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, static_cast<char*>(buffer) + done, size - done);
        // A signal interrupted the call before it read anything, so it is simply made again.
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read count for more than the error: they have moved the offset, and the
        // program has to learn of them.
        if (got < 0) return done ? static_cast<std::int64_t>(done) : FromErrno(errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Repeats after short writes. If the disk fills after 4096 of 10000 bytes, the result is 4096; the
// error code is returned only when nothing was written.
std::int64_t HostFile::Write(const void* buffer, std::uint32_t size) {
    if (fd_ < 0) return IoFail(kIoBadDescriptor);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd_, static_cast<const char*>(buffer) + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return done ? static_cast<std::int64_t>(done) : FromErrno(errno);
        done += static_cast<std::size_t>(put);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t HostFile::Seek(std::int64_t offset, int whence) {
    if (fd_ < 0) return IoFail(kIoBadDescriptor);
    // Maps 0, 1 and 2 by name instead of trusting the host's SEEK_ constants to have those values;
    // anything else becomes -1 and is refused.
    const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (how < 0) return IoFail(kIoInvalid);
    // Going past the end is allowed. A position before the start gives EINVAL and so kIoInvalid.
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), how);
    return at < 0 ? FromErrno(errno) : static_cast<std::int64_t>(at);
}

// A move by 0 from the current position reports it unchanged. The result is an error code below 0
// when the file is not open.
std::int64_t HostFile::Offset() { return Seek(0, 1); }

void Sandbox::CloseMounts() {
    for (Mount* mount : {&root_, &ms0_}) {
        if (mount->fd >= 0) ::close(mount->fd);
        // Close may be followed by the destructor; without the reset that would close the same
        // number again, which by then could belong to another file.
        mount->fd = -1;
        mount->hostPath.clear();
    }
    hasMs0_ = false;
}

// The mount must be closed beforehand, or its old descriptor is lost; Configure sees to that.
// Unlike the folders below it, the mount's own path may lead through a link, as there is no
// O_NOFOLLOW here.
bool Sandbox::OpenMount(const std::string& path, Mount& mount, std::string& error) {
    mount.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mount.fd < 0) {
        error = "cannot open the folder " + path + ": " + std::strerror(errno);
        return false;
    }
    mount.hostPath = path;
    return true;
}

int Sandbox::Open(std::string_view guestName, uint flags, HostFile& file) {
    Target target;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    // Also makes parts.size() - 1 and parts.back() below valid.
    if (target.parts.empty()) return IoFail(kIoIsDirectory);
    Fd folder;
    if (const int error =
            OpenFolders(target.mount->fd, target.parts, target.parts.size() - 1, folder);
        error < 0)
        return error;
    const bool writing = flags & kOpenWrite;
    // Both access bits give O_RDWR and write alone O_WRONLY; read alone or neither gives O_RDONLY.
    int host = (flags & kOpenAccessMask) == (kOpenRead | kOpenWrite) ? O_RDWR
               : writing                                             ? O_WRONLY
                                                                     : O_RDONLY;
    // Append and truncate count only when writing, since POSIX leaves O_TRUNC with O_RDONLY
    // undefined.
    if (writing && (flags & kOpenAppend)) host |= O_APPEND;
    if (writing && (flags & kOpenTruncate)) host |= O_TRUNC;
    if (flags & kOpenCreate) host |= O_CREAT;
    // O_EXCL without O_CREAT is undefined too, so the exclusive flag alone has no effect.
    if ((flags & kOpenCreate) && (flags & kOpenExclusive)) host |= O_EXCL;
    // Non-blocking so that a FIFO cannot hang the open; it is refused just after.
    Fd opened(::openat(folder.fd, target.parts.back().c_str(),
                       host | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (opened.fd < 0) return FromErrno(errno);
    struct stat info;
    // Asks the open descriptor, not the name, so the answer is about the object opened even if the
    // name has changed hands since. The test for a folder is needed because POSIX lets one be
    // opened for reading.
    if (::fstat(opened.fd, &info) != 0) return FromErrno(errno);
    if (S_ISDIR(info.st_mode)) return IoFail(kIoIsDirectory);
    if (!S_ISREG(info.st_mode)) return IoFail(kIoAccess);
    ::fcntl(opened.fd, F_SETFL, ::fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
    // Reached only when the new file has passed the checks, so on failure the caller's file is
    // still open as before.
    file.Close();
    // Ownership passes to file; the -1 left behind keeps opened from closing it on return.
    file.fd_ = std::exchange(opened.fd, -1);
    return 0;
}

int Sandbox::OpenFolder(std::string_view guestName, std::vector<DirEntry>& entries) {
    Target target;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    Fd folder;
    // Opens the full count, not one less: the last part is the folder to list, and O_DIRECTORY
    // makes a file there fail.
    if (const int error = OpenFolders(target.mount->fd, target.parts, target.parts.size(), folder);
        error < 0)
        return error;
    // A fresh open of the folder, not a copy of its descriptor: a copy shares the
    // position in the listing with the mount's, and a second listing would start at
    // the first one's end.
    Fd listing(::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // If fdopendir fails it has not taken the descriptor, so listing still owns and closes it.
    DIR* dir = listing.fd < 0 ? nullptr : ::fdopendir(listing.fd);
    if (!dir) return FromErrno(errno);
    listing.fd = -1;  // the DIR owns it now
    std::vector<DirEntry> found;
    while (const dirent* entry = ::readdir(dir)) {
        // Only a view of readdir's buffer, which the next readdir may overwrite; the std::string
        // made below is the lasting copy.
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        // Links, special files and entries that vanished since readdir are left out and do not
        // fail the listing, which matches Open's refusal to open them.
        if (StatusAt(folder.fd, entry->d_name, info) < 0) continue;
        found.push_back({std::string(name), S_ISDIR(info.st_mode),
                         S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0});
    }
    ::closedir(dir);
    // Sorted, so that runs repeat whatever order the host lists in.
    std::sort(found.begin(), found.end(), ByName);
    entries.clear();
    // A folder below a device's root lists itself and its parent first, as FAT does.
    std::string device;
    std::vector<std::string> guestParts;
    // Cuts the guest's name again because target.parts counts from the mount. "ms0:/PSP/GAME/X"
    // has no parts below root_ yet lies three below ms0's root, so it needs the two dot entries.
    // The result can be ignored: Resolve has already split the same name successfully.
    Split(guestName, device, guestParts);
    if (!guestParts.empty()) {
        entries.push_back({".", true, 0});
        entries.push_back({"..", true, 0});
    }
    // Put after the dot entries without sorting again, so those two stay in front.
    entries.insert(entries.end(), found.begin(), found.end());
    return 0;
}

int Sandbox::Status(std::string_view guestName, FileStatus& status) {
    Target target;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    struct stat info;
    // A mount's root has no last part to look up in a parent, so its own descriptor is asked.
    if (target.parts.empty()) {
        if (::fstat(target.mount->fd, &info) != 0) return FromErrno(errno);
    } else {
        Fd folder;
        if (const int error =
                OpenFolders(target.mount->fd, target.parts, target.parts.size() - 1, folder);
            error < 0)
            return error;
        if (const int error = StatusAt(folder.fd, target.parts.back().c_str(), info); error < 0)
            return error;
    }
    status.directory = S_ISDIR(info.st_mode);
    // Folders report 0, whatever size the host gives them.
    status.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return 0;
}

namespace {

// Opens the folder that holds a name's last component; a device's root has none.
int OpenParent(int mountFd, const std::vector<std::string>& parts, Fd& folder) {
    // So a mount's own folder cannot be removed or renamed. The same goes for
    // "ms0:/PSP/GAME/<name>", which Resolve turns into root_ with no parts.
    if (parts.empty()) return IoFail(kIoAccess);
    return OpenFolders(mountFd, parts, parts.size() - 1, folder);
}

}  // namespace

int Sandbox::Remove(std::string_view guestName) {
    Target target;
    Fd folder;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    if (const int error = OpenParent(target.mount->fd, target.parts, folder); error < 0)
        return error;
    struct stat info;
    if (const int error = StatusAt(folder.fd, target.parts.back().c_str(), info); error < 0)
        return error;
    if (S_ISDIR(info.st_mode)) return IoFail(kIoIsDirectory);
    // Flag 0 removes only what is not a folder, so a folder put there after the check is not
    // removed either.
    return ::unlinkat(folder.fd, target.parts.back().c_str(), 0) == 0 ? 0 : FromErrno(errno);
}

int Sandbox::MakeFolder(std::string_view guestName) {
    Target target;
    Fd folder;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    // Answered before OpenParent, which would report a root as kIoAccess.
    if (target.parts.empty()) return IoFail(kIoExists);
    if (const int error = OpenParent(target.mount->fd, target.parts, folder); error < 0)
        return error;
    // Makes one level only: a missing parent has already failed in OpenParent. The host's umask
    // narrows the mode.
    return ::mkdirat(folder.fd, target.parts.back().c_str(), 0777) == 0 ? 0 : FromErrno(errno);
}

int Sandbox::RemoveFolder(std::string_view guestName) {
    Target target;
    Fd folder;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    if (const int error = OpenParent(target.mount->fd, target.parts, folder); error < 0)
        return error;
    struct stat info;
    if (const int error = StatusAt(folder.fd, target.parts.back().c_str(), info); error < 0)
        return error;
    if (!S_ISDIR(info.st_mode)) return IoFail(kIoNotDirectory);
    // The host refuses a folder that still has entries, which becomes kIoNotEmpty.
    return ::unlinkat(folder.fd, target.parts.back().c_str(), AT_REMOVEDIR) == 0 ? 0
                                                                                 : FromErrno(errno);
}

int Sandbox::Rename(std::string_view from, std::string_view to) {
    Target source, destination;
    if (const int error = Resolve(from, source); error < 0) return error;
    if (const int error = Resolve(to, destination); error < 0) return error;
    // Compares mounts, not guest devices. "host0:/a" and "ms0:/PSP/GAME/X/a" are both under root_
    // and can be renamed into each other; a move from the program's folder to "ms0:/a" crosses
    // mounts although both names start with ms0.
    if (source.mount != destination.mount) return IoFail(kIoCrossDevice);
    Fd sourceFolder, destinationFolder;
    if (const int error = OpenParent(source.mount->fd, source.parts, sourceFolder); error < 0)
        return error;
    if (const int error = OpenParent(destination.mount->fd, destination.parts, destinationFolder);
        error < 0)
        return error;
    struct stat info;
    // Renaming would move a link as readily as a file, so the source has to be a regular file or a
    // folder first.
    if (const int error = StatusAt(sourceFolder.fd, source.parts.back().c_str(), info); error < 0)
        return error;
    // Never over an existing name, as the console's file system refuses.
    if (::renameat2(sourceFolder.fd, source.parts.back().c_str(), destinationFolder.fd,
                    destination.parts.back().c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // With RENAME_NOREPLACE a taken name gives EEXIST, hence kIoExists, and the check and the move
    // are one step on the host.
    return FromErrno(errno);
}

#else

// ---- Windows ----

namespace {

// Gives the same kIo codes as the POSIX half, so a program cannot tell the hosts apart by them for
// the cases named here; the rest become kIoError.
int FromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return IoFail(kIoNoEntry);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return IoFail(kIoExists);
        case ERROR_DIRECTORY: return IoFail(kIoNotDirectory);
        case ERROR_DIR_NOT_EMPTY: return IoFail(kIoNotEmpty);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return IoFail(kIoNoSpace);
        case ERROR_NOT_SAME_DEVICE: return IoFail(kIoCrossDevice);
        case ERROR_FILENAME_EXCED_RANGE: return IoFail(kIoNameTooLong);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return IoFail(kIoAccess);
        default: return IoFail(kIoError);
    }
}

// Strict: invalid UTF-8 fails and is not replaced, since replacement could make two different
// guest names one on the host.
bool Widen(std::string_view text, std::wstring& wide) {
    wide.clear();
    // MultiByteToWideChar reports a length of 0 as an error, so empty text is dealt with first.
    if (text.empty()) return true;
    // The call without a buffer only measures: "é.txt" is 6 bytes and needs 5 wide characters.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return true;
}

// length counts wide characters, and the text needs no terminating zero.
std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr,
                        nullptr);
    return narrow;
}

// The name's entry as its folder lists it, without opening it: a reparse point there
// is refused before anything is opened (Wine opens no link on itself, but lists it so).
int CheckEntry(const std::wstring& path) {
    // FindFirstFileW would take "*" and "?" in the last component as a pattern; IsValidComponent
    // refuses both in guest names, so this matches the one entry.
    WIN32_FIND_DATAW data;
    const HANDLE found = FindFirstFileW(path.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    FindClose(found);
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return IoFail(kIoAccess);
    return 0;
}

struct Handle {
    // The value CreateFileW returns on failure, so a failed open can be wrapped directly. HostFile
    // marks a closed file with nullptr instead.
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE value) : h(value) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        // The handle held before is closed by other's destructor.
        std::swap(h, other.h);
        return *this;
    }
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The folders on the way to a name, each opened on itself (a reparse point is opened,
// not followed, then refused) and held without shared deletion, so that none can be
// renamed or replaced by a link until the call is done. path ends as the full wide
// name of the first count parts.
struct HeldFolders {
    // The handles close when this object is destroyed, so it has to live until the call that uses
    // the path has returned.
    std::vector<Handle> held;
    std::wstring path;
};

int OpenFolders(const std::wstring& mountPath, const std::vector<std::string>& parts,
                std::size_t count, HeldFolders& folders) {
    // The mount's path has no trailing backslash, as OpenMount strips it, so each part is added
    // with one in front.
    folders.path = mountPath;
    for (std::size_t i = 0; i < count; ++i) {
        std::wstring wide;
        if (!Widen(parts[i], wide)) return IoFail(kIoInvalid);
        folders.path += L'\\';
        folders.path += wide;
        if (const int error = CheckEntry(folders.path); error < 0) return error;
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. Reading
        // attributes is the only access asked for; listing needs a handle of its own.
        Handle folder(CreateFileW(
            folders.path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (folder.h == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(folder.h, &info)) return FromWindows(GetLastError());
        // Checked again on the handle, because the entry may have changed between CheckEntry and
        // the open. From here on it is held.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return IoFail(kIoAccess);
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return IoFail(kIoNotDirectory);
        folders.held.push_back(std::move(folder));
    }
    return 0;
}

// The name's last part appended to the held folders' path.
int LastPath(const HeldFolders& folders, const std::string& last, std::wstring& path) {
    // Builds the name without looking at the host, so it also serves names that do not exist yet.
    std::wstring wide;
    if (!Widen(last, wide)) return IoFail(kIoInvalid);
    path = folders.path + L'\\' + wide;
    return 0;
}

// What stands at a full name, opened on itself: a file or a folder, no reparse point.
int StatusOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // A missing name comes back as kIoNoEntry, which Open relies on to tell it from a refusal.
    if (const int error = CheckEntry(path); error < 0) return error;
    Handle object(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (object.h == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    if (!GetFileInformationByHandle(object.h, &info)) return FromWindows(GetLastError());
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return IoFail(kIoAccess);
    return 0;
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    // Widened before the shift, which on 32 bits would be undefined: high 1 and low 5 give
    // 4294967301.
    return std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

}  // namespace

HostFile::~HostFile() { Close(); }
HostFile::HostFile(HostFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
HostFile& HostFile::operator=(HostFile&& other) noexcept {
    // As on POSIX, the file held before goes to other and is closed with it.
    std::swap(handle_, other.handle_);
    return *this;
}
bool HostFile::IsOpen() const { return handle_ != nullptr; }
void HostFile::Close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
}

// One call is enough here: Open admits disk files only, and for those a short count means the end
// of the file, where ReadFile succeeds with 0.
std::int64_t HostFile::Read(void* buffer, std::uint32_t size) {
    if (!handle_) return IoFail(kIoBadDescriptor);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer, size, &got, nullptr))
        return FromWindows(GetLastError());
    return got;
}

// For a file opened to append, the handle has no plain write access, so the bytes go to the end
// wherever Seek has left the position.
std::int64_t HostFile::Write(const void* buffer, std::uint32_t size) {
    if (!handle_) return IoFail(kIoBadDescriptor);
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), buffer, size, &put, nullptr))
        return FromWindows(GetLastError());
    return put;
}

std::int64_t HostFile::Seek(std::int64_t offset, int whence) {
    if (!handle_) return IoFail(kIoBadDescriptor);
    const DWORD how = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
    // how is already FILE_END for an unknown whence, so this test has to come before it is used.
    if (whence < 0 || whence > 2) return IoFail(kIoInvalid);
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    // Translated here and not in FromWindows, so that a position before the start gives kIoInvalid
    // as on POSIX.
    if (!SetFilePointerEx(static_cast<HANDLE>(handle_), distance, &at, how))
        return GetLastError() == ERROR_NEGATIVE_SEEK ? IoFail(kIoInvalid)
                                                     : FromWindows(GetLastError());
    return at.QuadPart;
}

std::int64_t HostFile::Offset() { return Seek(0, 1); }

// A mount is only a path here, with no handle to close.
void Sandbox::CloseMounts() {
    for (Mount* mount : {&root_, &ms0_}) {
        mount->hostPath.clear();
        mount->widePath.clear();
    }
    hasMs0_ = false;
}

bool Sandbox::OpenMount(const std::string& path, Mount& mount, std::string& error) {
    std::wstring wide;
    // 32768 characters is the longest path Windows handles. A result as large as the buffer or
    // larger is the size that would be needed, not a path, and is refused below.
    std::vector<wchar_t> full(32768);
    DWORD length = 0;
    if (Widen(path, wide) && !wide.empty())
        length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        error = "cannot open the folder " + path;
        return false;
    }
    std::wstring absolute(full.data(), length);
    // Stops at three characters to keep "C:\\" whole: "C:" alone would mean the drive's current
    // folder in the attribute check that follows.
    while (absolute.size() > 3 && (absolute.back() == L'\\' || absolute.back() == L'/'))
        absolute.pop_back();
    const DWORD attributes = GetFileAttributesW(absolute.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "cannot open the folder " + path + ": not a folder";
        return false;
    }
    // The long-name form: no length limit, no rewriting of the names below it.
    if (absolute.rfind(L"\\\\", 0) != 0)
        absolute = L"\\\\?\\" + absolute;
    else if (absolute.rfind(L"\\\\?\\", 0) != 0)
        absolute = L"\\\\?\\UNC\\" + absolute.substr(2);
    // A drive's root still ends in a backslash and loses it now, because OpenFolders puts one
    // before each part. A path "\\\\server\\share" has become "\\\\?\\UNC\\server\\share" by this
    // point.
    if (absolute.back() == L'\\') absolute.pop_back();
    mount.widePath = absolute;
    mount.hostPath = path;
    return true;
}

int Sandbox::Open(std::string_view guestName, uint flags, HostFile& file) {
    Target target;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    if (target.parts.empty()) return IoFail(kIoIsDirectory);
    HeldFolders folders;
    std::wstring path;
    if (const int error =
            OpenFolders(target.mount->widePath, target.parts, target.parts.size() - 1, folders);
        error < 0)
        return error;
    if (const int error = LastPath(folders, target.parts.back(), path); error < 0) return error;
    const bool writing = flags & kOpenWrite;
    // With neither read nor write asked for, the file is opened for reading, like O_RDONLY in the
    // POSIX half.
    DWORD access = (flags & kOpenRead) || !writing ? GENERIC_READ : 0;
    // Append access without general write access makes Windows put each write at the end, as
    // O_APPEND does.
    if (writing) access |= (flags & kOpenAppend) ? FILE_APPEND_DATA : GENERIC_WRITE;
    const bool create = flags & kOpenCreate, truncate = writing && (flags & kOpenTruncate);
    // Exclusive is tested first, so together with truncate it still fails on an existing file and
    // does not empty it. Without create, a missing file is an error in both remaining cases.
    const DWORD disposition = create && (flags & kOpenExclusive) ? CREATE_NEW
                              : create && truncate               ? CREATE_ALWAYS
                              : create                           ? OPEN_ALWAYS
                              : truncate                         ? TRUNCATE_EXISTING
                                                                 : OPEN_EXISTING;
    // An existing name is looked at first, so a reparse point or a folder is never
    // truncated or written.
    BY_HANDLE_FILE_INFORMATION info;
    const int existing = StatusOf(path, info);
    if (existing == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return IoFail(kIoIsDirectory);
    // A missing name goes on: the disposition decides whether CreateFileW makes the file or
    // reports it.
    if (existing < 0 && existing != IoFail(kIoNoEntry)) return existing;
    // Shared for deletion, so a program may remove or rename a file it holds open, as on
    // POSIX hosts.
    Handle opened(CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (opened.h == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    if (!GetFileInformationByHandle(opened.h, &info)) return FromWindows(GetLastError());
    // The same checks once more on the handle, for an object that took the name after StatusOf
    // looked.
    if (info.dwFileAttributes &
        (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return IoFail(kIoAccess);
    if (GetFileType(opened.h) != FILE_TYPE_DISK) return IoFail(kIoAccess);
    file.Close();
    // Only a valid handle gets here, so nullptr remains HostFile's one mark for closed.
    file.handle_ = std::exchange(opened.h, INVALID_HANDLE_VALUE);
    return 0;
}

int Sandbox::OpenFolder(std::string_view guestName, std::vector<DirEntry>& entries) {
    Target target;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    HeldFolders folders;
    if (const int error =
            OpenFolders(target.mount->widePath, target.parts, target.parts.size(), folders);
        error < 0)
        return error;
    // The held handles may only read attributes, and for a mount's root none is held, so the
    // folder is opened anew with the right to list.
    Handle folder(CreateFileW(folders.path.c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (folder.h == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    std::vector<DirEntry> found;
    // Entries are 8-byte aligned records: the buffer is of 8-byte words.
    std::vector<std::uint64_t> buffer(8 * 1024);
    const auto bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    // Used for the first call only. Left in place, it would start over each time and return the
    // first batch again.
    FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
    // Each success fills the buffer with a batch of records; the loop ends when the call fails, as
    // it does after the last batch.
    while (GetFileInformationByHandleEx(folder.h, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * 8))) {
        kind = FileFullDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + at);
            // FileNameLength is in bytes and the name has no terminating zero: 10 bytes are 5
            // characters.
            const std::string name =
                Narrow(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            const DWORD attributes = entry->FileAttributes;
            if (name != "." && name != ".." &&
                !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
                const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
                found.push_back(
                    {name, directory,
                     directory ? 0 : static_cast<std::uint64_t>(entry->EndOfFile.QuadPart)});
            }
            // The offset counts from the current record, not from the buffer's start, and 0 marks
            // the last record of the batch.
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    std::sort(found.begin(), found.end(), ByName);
    entries.clear();
    std::string device;
    std::vector<std::string> guestParts;
    // The guest's own name decides about the dot entries, since the program's folder has no
    // target.parts.
    Split(guestName, device, guestParts);
    if (!guestParts.empty()) {
        entries.push_back({".", true, 0});
        entries.push_back({"..", true, 0});
    }
    entries.insert(entries.end(), found.begin(), found.end());
    return 0;
}

int Sandbox::Status(std::string_view guestName, FileStatus& status) {
    Target target;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    // OpenMount has already found the root to be a folder, so it is reported without asking the
    // host.
    if (target.parts.empty()) {
        status.directory = true;
        status.size = 0;
        return 0;
    }
    HeldFolders folders;
    std::wstring path;
    if (const int error =
            OpenFolders(target.mount->widePath, target.parts, target.parts.size() - 1, folders);
        error < 0)
        return error;
    if (const int error = LastPath(folders, target.parts.back(), path); error < 0) return error;
    BY_HANDLE_FILE_INFORMATION info;
    if (const int error = StatusOf(path, info); error < 0) return error;
    status.directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    status.size = status.directory ? 0 : SizeOf(info);
    return 0;
}

namespace {

// The held folders above a name and the name's full path, checked to be a file or
// folder (no reparse point) when it must exist.
int Prepare(const std::wstring& mountPath, const std::vector<std::string>& parts,
            HeldFolders& folders, std::wstring& path) {
    // Looks only at the folders above. Remove, RemoveFolder and Rename call StatusOf on the path
    // next; MakeFolder does not, as its name should be free.
    if (parts.empty()) return IoFail(kIoAccess);
    if (const int error = OpenFolders(mountPath, parts, parts.size() - 1, folders); error < 0)
        return error;
    return LastPath(folders, parts.back(), path);
}

}  // namespace

int Sandbox::Remove(std::string_view guestName) {
    Target target;
    // Declared at the top so the folders stay held until after the delete.
    HeldFolders folders;
    std::wstring path;
    BY_HANDLE_FILE_INFORMATION info;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    if (const int error = Prepare(target.mount->widePath, target.parts, folders, path); error < 0)
        return error;
    if (const int error = StatusOf(path, info); error < 0) return error;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return IoFail(kIoIsDirectory);
    return DeleteFileW(path.c_str()) ? 0 : FromWindows(GetLastError());
}

int Sandbox::MakeFolder(std::string_view guestName) {
    Target target;
    HeldFolders folders;
    std::wstring path;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    if (target.parts.empty()) return IoFail(kIoExists);
    if (const int error = Prepare(target.mount->widePath, target.parts, folders, path); error < 0)
        return error;
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : FromWindows(GetLastError());
}

int Sandbox::RemoveFolder(std::string_view guestName) {
    Target target;
    HeldFolders folders;
    std::wstring path;
    BY_HANDLE_FILE_INFORMATION info;
    if (const int error = Resolve(guestName, target); error < 0) return error;
    if (const int error = Prepare(target.mount->widePath, target.parts, folders, path); error < 0)
        return error;
    if (const int error = StatusOf(path, info); error < 0) return error;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return IoFail(kIoNotDirectory);
    return RemoveDirectoryW(path.c_str()) ? 0 : FromWindows(GetLastError());
}

int Sandbox::Rename(std::string_view from, std::string_view to) {
    Target source, destination;
    if (const int error = Resolve(from, source); error < 0) return error;
    if (const int error = Resolve(to, destination); error < 0) return error;
    if (source.mount != destination.mount) return IoFail(kIoCrossDevice);
    // Both sets are held together until the move is done, so neither parent can be renamed away
    // between the checks and the move.
    HeldFolders sourceFolders, destinationFolders;
    std::wstring sourcePath, destinationPath;
    BY_HANDLE_FILE_INFORMATION info;
    if (const int error = Prepare(source.mount->widePath, source.parts, sourceFolders, sourcePath);
        error < 0)
        return error;
    if (const int error = Prepare(destination.mount->widePath, destination.parts,
                                  destinationFolders, destinationPath);
        error < 0)
        return error;
    if (const int error = StatusOf(sourcePath, info); error < 0) return error;
    // Without MOVEFILE_REPLACE_EXISTING: never over an existing name.
    return MoveFileExW(sourcePath.c_str(), destinationPath.c_str(), 0)
               ? 0
               : FromWindows(GetLastError());
}

#endif

bool Sandbox::Configure(const std::string& root, const std::string& ms0,
                        const std::string& gameName, std::string& error) {
    // OpenMount overwrites what a mount holds, so the old ones are closed first.
    CloseMounts();
    // An empty ms0 is no error and skips the second open. If either folder fails, neither stays
    // mounted, while the game name and working folder keep their old values.
    if (!OpenMount(root, root_, error) || (!ms0.empty() && !OpenMount(ms0, ms0_, error))) {
        CloseMounts();
        return false;
    }
    hasMs0_ = !ms0.empty();
    // Has to be set before ResetWorkingFolder, which builds the path from it. The root
    // "games/demo" without a name gives "demo" and the working folder "ms0:/PSP/GAME/demo".
    gameName_ = gameName.empty() ? BaseName(root) : gameName;
    ResetWorkingFolder();
    return true;
}

// ---- The open-file table ----

namespace {

constexpr uint kTableMagic = 0x53454C46;  // "FLES"
// Has to change whenever the fields of a row change, because Load tells layouts apart only by it.
constexpr uint kTableVersion = 1;

OpenEntry ConsoleEntry() {
    OpenEntry entry;
    entry.kind = OpenEntry::Kind::Console;
    return entry;
}

}  // namespace

FileTable::FileTable() { Reset(); }

void FileTable::Reset() {
    // Destroys the old entries, which closes their files; resize alone would keep them, as the
    // size stays the same.
    slots_.clear();
    slots_.resize(kMaxDescriptors);
    used_.assign(kMaxDescriptors, false);
    // Descriptors 0, 1 and 2 start as the console, so the first file added gets 3.
    for (int fd = 0; fd < 3; ++fd) {
        slots_[static_cast<std::size_t>(fd)] = ConsoleEntry();
        used_[static_cast<std::size_t>(fd)] = true;
    }
}

// Gives out the lowest free number: with 0 to 6 in use and 4 closed, the next is 4. When the table
// is full, the entry is destroyed on return and its file closed with it.
int FileTable::Add(OpenEntry entry) {
    for (std::size_t fd = 0; fd < slots_.size(); ++fd) {
        if (used_[fd]) continue;
        slots_[fd] = std::move(entry);
        used_[fd] = true;
        return static_cast<int>(fd);
    }
    return IoFail(kIoTooManyFiles);
}

// While this is true, the next Add succeeds.
bool FileTable::HasRoom() const {
    return std::find(used_.begin(), used_.end(), false) != used_.end();
}

// The pointer goes straight into slots_: Close empties what it points to, and Reset and Load put
// other entries in place, so it should not be kept across those calls.
OpenEntry* FileTable::Get(int fd) {
    if (fd < 0 || fd >= kMaxDescriptors || !used_[static_cast<std::size_t>(fd)]) return nullptr;
    return &slots_[static_cast<std::size_t>(fd)];
}

bool FileTable::Close(int fd) {
    if (!Get(fd)) return false;
    // The assignment hands the old file to the temporary entry, which closes it at the end of the
    // statement.
    slots_[static_cast<std::size_t>(fd)] = OpenEntry();
    used_[static_cast<std::size_t>(fd)] = false;
    return true;
}

// Writes a header and one row for each used descriptor. Neither file contents nor folder listings
// are included, only the path and position from which Load can open them again.
std::vector<ubyte> FileTable::Save() {
    ByteWriter out;
    out.Put<uint>(kTableMagic);
    out.Put<uint>(kTableVersion);
    uint count = 0;
    for (bool used : used_) count += used;
    out.Put<uint>(count);
    for (std::size_t fd = 0; fd < slots_.size(); ++fd) {
        if (!used_[fd]) continue;
        OpenEntry& entry = slots_[fd];
        out.Put<uint>(static_cast<uint>(fd));
        out.Put<uint>(static_cast<uint>(entry.kind));
        out.Put<uint>(entry.flags);
        out.Put<uint>(entry.lost);
        // Bit 0 is the pending call and bit 1 the closing mark, so both together give 3, the
        // largest value Load accepts.
        out.Put<uint>(entry.asyncPending | uint{entry.closing} << 1);
        out.Put<std::uint64_t>(static_cast<std::uint64_t>(entry.asyncResult));
        // Stays 0 for the console, for folders, and for files not open on the host, such as lost
        // ones.
        const std::int64_t offset =
            entry.kind == OpenEntry::Kind::File && entry.file.IsOpen() ? entry.file.Offset() : 0;
        // One field with two meanings: an index into the listing for a folder, a byte offset for a
        // file. An error code from Offset is below 0 and is stored as 0.
        out.Put<std::uint64_t>(static_cast<std::uint64_t>(entry.kind == OpenEntry::Kind::Folder
                                                              ? entry.next
                                                              : std::max<std::int64_t>(offset, 0)));
        out.PutString(entry.path);
    }
    return out.Take();
}

// Works in two passes: the first checks the bytes in full and can return false with the table
// untouched; the second opens the files. The sandbox must be set up before, and its working folder
// restored if a stored path could be relative to it.
bool FileTable::Load(const std::vector<ubyte>& bytes, Sandbox& sandbox) {
    ByteReader in(bytes);
    uint magic, version, count;
    if (!in.Get(magic) || !in.Get(version) || !in.Get(count)) return false;
    // The bound on count also limits what is allocated for the rows before they are read.
    if (magic != kTableMagic || version != kTableVersion || count > kMaxDescriptors) return false;

    struct Saved {
        uint fd, kind, flags, lost, pending;
        std::uint64_t result, position;
        std::string path;
    };
    std::vector<Saved> saved(count);
    std::vector<bool> seen(kMaxDescriptors, false);
    for (Saved& row : saved) {
        if (!in.Get(row.fd) || !in.Get(row.kind) || !in.Get(row.flags) || !in.Get(row.lost) ||
            !in.Get(row.pending) || !in.Get(row.result) || !in.Get(row.position) ||
            !in.GetString(row.path, kMaxName))
            return false;
        // kind is checked before it is cast to the enum, and position before it is cast to the
        // signed offset that Seek takes. A descriptor that appears twice is refused through seen.
        if (row.fd >= kMaxDescriptors || seen[row.fd] || row.kind > 2 || row.lost > 1 ||
            row.pending > 3 || row.position > std::uint64_t{INT64_MAX})
            return false;
        seen[row.fd] = true;
    }
    // Bytes left over after the last row mean another layout or damage, so they are refused as
    // well.
    if (!in.AtEnd()) return false;

    // The bytes are sound: now the files are opened again.
    std::vector<OpenEntry> slots(kMaxDescriptors);
    for (const Saved& row : saved) {
        OpenEntry& entry = slots[row.fd];
        entry.kind = static_cast<OpenEntry::Kind>(row.kind);
        entry.path = row.path;
        entry.flags = row.flags;
        entry.asyncPending = row.pending & 1;
        entry.closing = row.pending & 2;
        entry.asyncResult = static_cast<std::int64_t>(row.result);
        entry.lost = row.lost;
        // These need no host file: a lost entry stays lost, and a closing one keeps its marks and
        // result without being opened again.
        if (entry.lost || entry.closing) continue;
        if (entry.kind == OpenEntry::Kind::File) {
            // Opened as it stands now: never created, emptied or refused for existing again.
            const uint reopen = row.flags & ~(kOpenCreate | kOpenTruncate | kOpenExclusive);
            // Seek is tried only if the open worked. A file that is gone or refused makes its own
            // entry lost and does not fail the load, so the other descriptors still come back.
            entry.lost = sandbox.Open(row.path, reopen, entry.file) < 0 ||
                         entry.file.Seek(static_cast<std::int64_t>(row.position), 0) < 0;
        } else if (entry.kind == OpenEntry::Kind::Folder) {
            // The folder is listed as it stands now. A saved index of 10 in a listing that now has
            // 7 entries becomes 7, its end.
            entry.lost = sandbox.OpenFolder(row.path, entry.entries) < 0;
            entry.next = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(row.position, entry.entries.size()));
        }
    }
    // Replacing the slots destroys the old entries and closes their files. used_ is replaced along
    // with them, because Get and Add trust the two to agree.
    slots_ = std::move(slots);
    used_ = seen;
    return true;
}

}  // namespace hle
