// The guest's file names mapped into host folders, never outside them, and the
// guest's table of open files.
//
// A guest name is resolved in two steps. First as the console would: a device
// ("ms0:", "fatms0:", "host0:"), or none for a name relative to the working folder;
// "." and ".." folded away, ".." at a device's root staying there. The result is a
// guest-absolute name ("ms0:/PSP/GAME/NAME/data/a.txt") with no ".." left, so no
// spelling of a name can climb out. Then that name is mapped onto a host folder:
// ms0:/PSP/GAME/<NAME>/ and host0:/ are the program's folder (the root), any other
// ms0:/ name the memory-stick folder where one was given (absent without it).
//
// Decisions of this module:
//  - Each host folder on the way is opened one at a time relative to the last and
//    never through a link (POSIX: openat with O_NOFOLLOW; Windows: handles opened on
//    the reparse point itself, rejected if they are one, held while the call lasts).
//    A link anywhere under the root is refused, wherever it points: what a link
//    points to can change under us, its place cannot.
//  - Names are checked as the console's FAT file system and Windows both demand, on
//    every host alike: no control characters, none of <>:"|?*, no trailing dot or
//    space, no device name (CON, NUL, COM1, ...). A program so sees the same files
//    on Linux and on Windows.
//  - Only regular files and folders are opened; a FIFO or device is refused.
//  - Every failure is a console error code (negative as int), never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace hle {

// The console's error codes of file calls: errno-style (0x8001xxxx) and the I/O
// manager's own (0x8002032x).
enum IoError : uint {
    kIoNoEntry = 0x80010002,        // ENOENT
    kIoError = 0x80010005,          // EIO
    kIoBadFile = 0x80010009,        // EBADF
    kIoAccess = 0x8001000D,         // EACCES
    kIoExists = 0x80010011,         // EEXIST
    kIoCrossDevice = 0x80010012,    // EXDEV
    kIoNotDirectory = 0x80010014,   // ENOTDIR
    kIoIsDirectory = 0x80010015,    // EISDIR
    kIoInvalid = 0x80010016,        // EINVAL
    kIoTooLarge = 0x8001001B,       // EFBIG
    kIoNoSpace = 0x8001001C,        // ENOSPC
    kIoNotEmpty = 0x8001005A,       // ENOTEMPTY
    kIoNameTooLong = 0x8001005B,    // ENAMETOOLONG
    kIoUnsupported = 0x80010086,    // ENOTSUP: a device or file request its driver lacks
    kIoTooManyFiles = 0x80020320,   // the I/O manager's table is full
    kIoNoDevice = 0x80020321,       // no such device ("c:", "umd0:", ...)
    kIoBadDescriptor = 0x80020323,  // not an open descriptor
    kIoAsyncBusy = 0x80020329,      // an asynchronous call is still pending
    kIoNoAsync = 0x8002032A,        // no asynchronous call to wait for
};

// A console error code as the int a call returns.
constexpr int IoFail(IoError code) { return static_cast<int>(code); }

// The console's open flags.
enum IoOpenFlag : uint {
    kOpenRead = 0x0001,
    kOpenWrite = 0x0002,
    kOpenAccessMask = 0x0003,
    kOpenAppend = 0x0100,
    kOpenCreate = 0x0200,
    kOpenTruncate = 0x0400,
    kOpenExclusive = 0x0800,
};

// An open host file, owned: closed when destroyed.
class HostFile {
   public:
    HostFile() = default;
    ~HostFile();
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    bool IsOpen() const;
    // Bytes moved, or a negative console error code.
    std::int64_t Read(void* buffer, std::uint32_t size);
    std::int64_t Write(const void* buffer, std::uint32_t size);
    // whence 0 from the start, 1 from here, 2 from the end; the new offset, or a
    // negative console error code (an offset before the start is invalid).
    std::int64_t Seek(std::int64_t offset, int whence);
    std::int64_t Offset();
    void Close();

   private:
    friend class Sandbox;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

struct DirEntry {
    std::string name;
    bool directory = false;
    std::uint64_t size = 0;
};

struct FileStatus {
    bool directory = false;
    std::uint64_t size = 0;
};

class Sandbox {
   public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The program's folder (its root and ms0:/PSP/GAME/<gameName>/; an empty name is
    // the folder's own), the memory stick's folder (empty: none). False, with the
    // reason in error, if a folder cannot be opened. The working folder becomes the
    // program's folder.
    bool Configure(const std::string& root, const std::string& ms0, const std::string& gameName,
                   std::string& error);
    const std::string& GameName() const { return gameName_; }
    // No folders: every name is then absent.
    void Close();

    // The guest-absolute form of a name, or a negative console error code.
    int Normalize(std::string_view guestName, std::string& absolute) const;
    const std::string& WorkingFolder() const { return cwd_; }
    // Back to the program's folder, as at the start.
    void ResetWorkingFolder();
    // Sets the working folder from a saved state: a guest-absolute name, kept only if
    // it normalizes to itself.
    bool RestoreWorkingFolder(const std::string& absolute);
    // Sets the working folder; it must be an existing folder.
    int ChangeFolder(std::string_view guestName);

    // Each returns 0 or a negative console error code.
    int Open(std::string_view guestName, uint flags, HostFile& file);
    int OpenFolder(std::string_view guestName, std::vector<DirEntry>& entries);
    int Status(std::string_view guestName, FileStatus& status);
    int Remove(std::string_view guestName);
    int MakeFolder(std::string_view guestName);
    int RemoveFolder(std::string_view guestName);
    int Rename(std::string_view from, std::string_view to);

   private:
    struct Mount {
        std::string hostPath;
#ifdef _WIN32
        std::wstring widePath;
#else
        int fd = -1;
#endif
    };
    // A resolved name: the host folder it lies under and the components below it.
    struct Target {
        const Mount* mount = nullptr;
        std::vector<std::string> parts;
    };
    int Split(std::string_view guestName, std::string& device,
              std::vector<std::string>& parts) const;
    int Resolve(std::string_view guestName, Target& target) const;
    void CloseMounts();
    // Opens the host folder path as mount (error: why not).
    static bool OpenMount(const std::string& path, Mount& mount, std::string& error);

    Mount root_, ms0_;
    bool hasMs0_ = false;
    std::string gameName_;
    std::string cwd_;
};

// The guest's open descriptors: files and folders by their guest-absolute name, so a
// saved table is restored by opening each name again. Descriptors 0, 1 and 2 are the
// console's standard input, output and error.
struct OpenEntry {
    enum class Kind : ubyte { Console, File, Folder };
    Kind kind = Kind::File;
    std::string path;
    uint flags = 0;
    HostFile file;
    // A folder's entries as read at its opening, and the next to hand out.
    std::vector<DirEntry> entries;
    std::uint32_t next = 0;
    // The result of an asynchronous call not yet collected.
    bool asyncPending = false;
    std::int64_t asyncResult = 0;
    // Closed by an asynchronous close: freed once its result is collected.
    bool closing = false;
    // Restored from a state, but the file could not be opened again: every call on
    // it fails.
    bool lost = false;
};

class FileTable {
   public:
    // As many as the console's I/O manager keeps.
    static constexpr int kMaxDescriptors = 64;

    FileTable();
    // The lowest free descriptor for the entry, or kIoTooManyFiles.
    int Add(OpenEntry entry);
    bool HasRoom() const;
    OpenEntry* Get(int fd);
    bool Close(int fd);
    // Every file closed, the console descriptors back.
    void Reset();

    // Descriptors, kinds, names, flags, offsets, folder positions and pending results.
    std::vector<ubyte> Save();
    // Checks the bytes, then opens each name again through the sandbox, at its saved
    // offset; a file that cannot be opened stays as a lost descriptor. False, the
    // table unchanged, if the bytes are not a valid state.
    bool Load(const std::vector<ubyte>& bytes, Sandbox& sandbox);

   private:
    std::vector<OpenEntry> slots_;
    std::vector<bool> used_;
};

}  // namespace hle
