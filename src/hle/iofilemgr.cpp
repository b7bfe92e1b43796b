// IoFileMgrForUser: files and folders on the sandbox, the standard streams (fds 1 and
// 2 go to the program's output, byte for byte), and the asynchronous forms, which
// complete at once and keep their result until it is collected.
#include "hle/iofilemgr.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/memory.h"
#include "hle/guest.h"
#include "hle/kernel/kernel.h"
#include "hle/libraries.h"
#include "hle/run.h"
#include "hle/sandbox.h"
#include "hle/time.h"
#include "tools/bytes.h"

namespace hle {

namespace {

Sandbox Files;
FileTable Table;

// A buffer that does not lie in guest memory, whole.
constexpr uint kErrorIllegalAddress = 0x800200D3;

constexpr int Fail(uint code) { return static_cast<int>(code); }

// The host bytes moved per step between a file and guest memory.
constexpr uint kChunk = 64 * 1024;

// No file grows past the console's file system's limit (FAT32: 4 GiB less a byte), so
// a program that writes on and on, or far past its end, cannot fill the host's disk
// with one file.
constexpr std::int64_t kMaxFileSize = 0xFFFFFFFF;

// The region address of a guest range (mirrors decoded) if all its bytes have storage.
std::optional<uint> OwnRange(uint address, uint length) {
    const std::optional<MemoryPlace> place = PlaceOf(address);
    if (!place) return std::nullopt;
    const uint own = place->region->base + place->offset;
    if (length && !FitsMemoryRegion(own, length)) return std::nullopt;
    return own;
}

// A guest name argument, one byte longer than any the sandbox takes, so a longer one
// is refused as too long rather than cut.
std::string NameAt(GuestAddress address) { return GuestString(address, 1025); }

// Executed again by a debugger's history: what this call gave the first time, if it
// was recorded with that many values.
const HostRecord* Replayed(std::size_t values) {
    const HostRecord* r = RecordedHostResult();
    return r && r->values.size() == values ? r : nullptr;
}

// ---- Descriptors

// The entry of a descriptor a call may use now: open, not closing, lost or busy.
OpenEntry* Usable(int fd, int& error) {
    OpenEntry* entry = Table.Get(fd);
    if (!entry || entry->closing) {
        error = Fail(kIoBadDescriptor);
        return nullptr;
    }
    if (entry->asyncPending) {
        error = Fail(kIoAsyncBusy);
        return nullptr;
    }
    // Executed again, a file lost since (removed, renamed) still gives what it gave.
    if (entry->lost && !RecordedHostResult()) {
        error = Fail(kIoError);
        return nullptr;
    }
    return entry;
}

std::int64_t ReadInto(OpenEntry& entry, uint buffer, uint size) {
    if (entry.kind == OpenEntry::Kind::Console) return 0;  // standard input is empty
    if (entry.kind != OpenEntry::Kind::File) return Fail(kIoBadDescriptor);
    if (!(entry.flags & kOpenRead) && (entry.flags & kOpenWrite)) return Fail(kIoBadFile);
    const std::optional<uint> own = OwnRange(buffer, size);
    if (!own) return Fail(kErrorIllegalAddress);
    if (const HostRecord* r = Replayed(2)) {
        // The bytes the first run read, whatever the file holds now.
        const uint length = static_cast<uint>(std::min<std::size_t>(r->bytes.size(), size));
        if (length) PokeMemory(*own, length, r->bytes.data());
        if (entry.file.IsOpen() && r->values[1] >= 0) entry.file.Seek(r->values[1], 0);
        return r->values[0];
    }
    const bool recording = RecordingHostCalls();
    std::vector<ubyte> given;
    static ubyte bytes[kChunk];
    std::int64_t done = 0;
    while (done < size) {
        const uint want = std::min(size - static_cast<uint>(done), kChunk);
        const std::int64_t got = entry.file.Read(bytes, want);
        if (got < 0) {
            if (!done) done = got;
            break;
        }
        PokeMemory(*own + static_cast<uint>(done), static_cast<uint>(got), bytes);
        if (recording) given.insert(given.end(), bytes, bytes + got);
        done += got;
        if (static_cast<uint>(got) < want) break;
    }
    RecordHostResult({done, entry.file.Offset()}, std::move(given));
    return done;
}

std::int64_t WriteFrom(int fd, OpenEntry& entry, uint buffer, uint size) {
    const bool console = entry.kind == OpenEntry::Kind::Console;
    if (console && fd == 0) return Fail(kIoBadFile);
    if (!console && entry.kind != OpenEntry::Kind::File) return Fail(kIoBadDescriptor);
    if (!console && !(entry.flags & kOpenWrite)) return Fail(kIoBadFile);
    const std::optional<uint> own = OwnRange(buffer, size);
    if (!own) return Fail(kErrorIllegalAddress);
    if (const HostRecord* r = console ? nullptr : Replayed(2)) {
        // Written once already: the file's offset goes where that write left it.
        if (entry.file.IsOpen() && r->values[1] >= 0) entry.file.Seek(r->values[1], 0);
        return r->values[0];
    }
    if (!console) {
        // Where the bytes go: the end for a file opened to append.
        const std::int64_t at =
            (entry.flags & kOpenAppend) ? entry.file.Seek(0, 2) : entry.file.Offset();
        if (at < 0) return at;
        if (at + size > kMaxFileSize) {
            if (at >= kMaxFileSize) return Fail(kIoTooLarge);
            size = static_cast<uint>(kMaxFileSize - at);
        }
    }
    static ubyte bytes[kChunk];
    uint done = 0;
    while (done < size) {
        const uint step = std::min(size - done, kChunk);
        PeekMemory(*own + done, step, bytes);
        if (console) {
            WriteGuestOutput(bytes, step);
        } else {
            const std::int64_t put = entry.file.Write(bytes, step);
            if (put < 0 || static_cast<uint>(put) < step) {
                const std::int64_t result = put < 0 ? (done ? done : put) : done + put;
                RecordHostResult({result, entry.file.Offset()});
                return result;
            }
        }
        done += step;
    }
    if (!console) RecordHostResult({done, entry.file.Offset()});
    return done;
}

std::int64_t SeekIn(OpenEntry& entry, std::int64_t offset, int whence) {
    if (entry.kind != OpenEntry::Kind::File) return Fail(kIoBadDescriptor);
    if (whence < 0 || whence > 2) return Fail(kIoInvalid);
    // From the end, a seek depends on the file's size then.
    if (const HostRecord* r = Replayed(1)) {
        if (entry.file.IsOpen() && r->values[0] >= 0) entry.file.Seek(r->values[0], 0);
        return r->values[0];
    }
    const std::int64_t result = entry.file.Seek(offset, whence);
    RecordHostResult({result});
    return result;
}

// A pending result, completed at once: kept until it is collected.
int Pend(OpenEntry& entry, std::int64_t result) {
    entry.asyncPending = true;
    entry.asyncResult = result;
    return 0;
}

void PutResult(uint address, std::int64_t result) {
    if (!address) return;
    uWrite32(address, static_cast<uint>(result));
    uWrite32(address + 4, static_cast<uint>(static_cast<std::uint64_t>(result) >> 32));
}

// ---- SceIoStat and SceIoDirent, as the console lays them out.

constexpr uint kModeFolder = 0x1000, kModeFile = 0x2000, kModeAll = 0777;
constexpr uint kAttrFolder = 0x10, kAttrFile = 0x20, kAttrAll = 0x07;
constexpr uint kStatSize = 88, kDirentName = 88, kDirentNameRoom = 256;

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// ScePspDateTime: year, month, day, hour, minute, second (halfwords), microseconds.
void PutDate(uint address, std::int64_t unixSeconds) {
    const std::int64_t days =
        unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
    const std::int64_t seconds = unixSeconds - days * 86400;
    int year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    const ushort fields[] = {static_cast<ushort>(year),
                             static_cast<ushort>(month),
                             static_cast<ushort>(day),
                             static_cast<ushort>(seconds / 3600),
                             static_cast<ushort>(seconds / 60 % 60),
                             static_cast<ushort>(seconds % 60)};
    for (uint i = 0; i < 6; ++i) uWrite16(address + 2 * i, fields[i]);
    uWrite32(address + 12, 0);
}

// Every file's times are the run's start date: the host's would make runs differ.
void PutStat(uint address, bool directory, std::uint64_t size) {
    for (uint i = 0; i < kStatSize; i += 4) uWrite32(address + i, 0);
    uWrite32(address, (directory ? kModeFolder : kModeFile) | kModeAll);
    uWrite32(address + 4, (directory ? kAttrFolder : kAttrFile) | kAttrAll);
    uWrite32(address + 8, static_cast<uint>(size));
    uWrite32(address + 12, static_cast<uint>(size >> 32));
    for (uint time = 16; time < 64; time += 16) PutDate(address + time, StartDate());
}

// ---- The services

// What a call that changes the host's files did, recorded; or, executed again by a
// debugger's history, what it did then, the host left alone.
int32_t Once(const std::function<int32_t()>& Call) {
    if (const HostRecord* r = Replayed(1)) return static_cast<int32_t>(r->values[0]);
    const int32_t result = Call();
    RecordHostResult({result});
    return result;
}

int32_t OpenFile(GuestAddress name, int32_t flags) {
    if (!Table.HasRoom()) return Fail(kIoTooManyFiles);
    OpenEntry entry;
    entry.kind = OpenEntry::Kind::File;
    entry.flags = static_cast<uint>(flags);
    if (const int error = Files.Normalize(NameAt(name), entry.path); error < 0) return error;
    // Executed again, an open that made or emptied the file opens what it left; one
    // that found the file opens it still if it is gone since, every call on it then
    // answered from the record.
    uint hostFlags = entry.flags;
    if (ReplayingHistory()) hostFlags &= ~uint{kOpenCreate | kOpenTruncate | kOpenExclusive};
    if (const HostRecord* r = Replayed(1)) {
        if (r->values[0] < 0) return static_cast<int32_t>(r->values[0]);
        entry.lost = Files.Open(entry.path, hostFlags, entry.file) < 0;
        return Table.Add(std::move(entry));
    }
    if (const int error = Files.Open(entry.path, hostFlags, entry.file); error < 0) {
        RecordHostResult({error});
        return error;
    }
    const int fd = Table.Add(std::move(entry));
    RecordHostResult({fd});
    return fd;
}

int32_t sceIoOpen(GuestAddress name, int32_t flags, int32_t) { return OpenFile(name, flags); }

int32_t sceIoOpenAsync(GuestAddress name, int32_t flags, int32_t) {
    const int fd = OpenFile(name, flags);
    if (fd >= 0) Pend(*Table.Get(fd), fd);
    return fd;
}

int32_t sceIoClose(int32_t fd) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    if (!entry) {
        // A lost file can still be closed.
        OpenEntry* lost = Table.Get(fd);
        if (!lost || !lost->lost || lost->asyncPending) return error;
    }
    // The standard streams stay: the C library closes them at its end.
    if (Table.Get(fd)->kind != OpenEntry::Kind::Console) Table.Close(fd);
    return 0;
}

int32_t sceIoCloseAsync(int32_t fd) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    if (!entry) return error;
    if (entry->kind == OpenEntry::Kind::Console) return Pend(*entry, 0);
    entry->file.Close();
    entry->closing = true;
    return Pend(*entry, 0);
}

int32_t sceIoRead(int32_t fd, GuestAddress buffer, uint32_t size) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? static_cast<int32_t>(ReadInto(*entry, buffer.value, size)) : error;
}

int32_t sceIoReadAsync(int32_t fd, GuestAddress buffer, uint32_t size) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? Pend(*entry, ReadInto(*entry, buffer.value, size)) : error;
}

int32_t sceIoWrite(int32_t fd, GuestAddress buffer, uint32_t size) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? static_cast<int32_t>(WriteFrom(fd, *entry, buffer.value, size)) : error;
}

int32_t sceIoWriteAsync(int32_t fd, GuestAddress buffer, uint32_t size) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? Pend(*entry, WriteFrom(fd, *entry, buffer.value, size)) : error;
}

// The offset in a2:a3, whence in t0, the result in v0:v1.
int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? SeekIn(*entry, offset, whence) : error;
}

int32_t sceIoLseek32(int32_t fd, int32_t offset, int32_t whence) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? static_cast<int32_t>(SeekIn(*entry, offset, whence)) : error;
}

int32_t sceIoLseekAsync(int32_t fd, int64_t offset, int32_t whence) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? Pend(*entry, SeekIn(*entry, offset, whence)) : error;
}

int32_t sceIoLseek32Async(int32_t fd, int32_t offset, int32_t whence) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? Pend(*entry, SeekIn(*entry, offset, whence)) : error;
}

// The pending result of fd into *result, collected (Wait, Poll and GetAsyncStat alike:
// every asynchronous call has completed by the time it returns).
int32_t Collect(int32_t fd, GuestAddress result) {
    OpenEntry* entry = Table.Get(fd);
    if (!entry) return Fail(kIoBadDescriptor);
    if (!entry->asyncPending) return Fail(kIoNoAsync);
    PutResult(result.value, entry->asyncResult);
    entry->asyncPending = false;
    if (entry->closing) Table.Close(fd);
    return 0;
}

int32_t sceIoWaitAsync(int32_t fd, GuestAddress result) { return Collect(fd, result); }
int32_t sceIoWaitAsyncCB(int32_t fd, GuestAddress result) { return Collect(fd, result); }
int32_t sceIoPollAsync(int32_t fd, GuestAddress result) { return Collect(fd, result); }
int32_t sceIoGetAsyncStat(int32_t fd, int32_t, GuestAddress result) { return Collect(fd, result); }

int32_t sceIoDopen(GuestAddress name) {
    if (!Table.HasRoom()) return Fail(kIoTooManyFiles);
    OpenEntry entry;
    entry.kind = OpenEntry::Kind::Folder;
    if (const int error = Files.Normalize(NameAt(name), entry.path); error < 0) return error;
    if (const HostRecord* r = Replayed(1)) {
        if (r->values[0] < 0) return static_cast<int32_t>(r->values[0]);
        entry.lost = Files.OpenFolder(entry.path, entry.entries) < 0;
        return Table.Add(std::move(entry));
    }
    if (const int error = Files.OpenFolder(entry.path, entry.entries); error < 0) {
        RecordHostResult({error});
        return error;
    }
    const int fd = Table.Add(std::move(entry));
    RecordHostResult({fd});
    return fd;
}

// 1 with the next entry in *dirent, 0 after the last.
int32_t sceIoDread(int32_t fd, GuestAddress dirent) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    if (!entry) return error;
    if (entry->kind != OpenEntry::Kind::Folder) return Fail(kIoBadDescriptor);
    // Executed again, the entry the first run was given (a saved folder is listed anew
    // when a state is loaded, and may hold other files by then).
    if (const HostRecord* r = Replayed(3)) {
        if (r->values[0] != 1) return static_cast<int32_t>(r->values[0]);
        ++entry->next;
        PutStat(dirent.value, r->values[1] != 0, static_cast<std::uint64_t>(r->values[2]));
        WriteGuestString(dirent.value + kDirentName, std::string(r->bytes.begin(), r->bytes.end()),
                         kDirentNameRoom);
        return 1;
    }
    if (entry->next >= entry->entries.size()) {
        RecordHostResult({0, 0, 0});
        return 0;
    }
    const DirEntry& next = entry->entries[entry->next++];
    PutStat(dirent.value, next.directory, next.size);
    WriteGuestString(dirent.value + kDirentName, next.name, kDirentNameRoom);
    RecordHostResult({1, next.directory, static_cast<std::int64_t>(next.size)},
                     {next.name.begin(), next.name.end()});
    return 1;
}

int32_t sceIoDclose(int32_t fd) {
    OpenEntry* entry = Table.Get(fd);
    if (!entry || entry->kind != OpenEntry::Kind::Folder) return Fail(kIoBadDescriptor);
    Table.Close(fd);
    return 0;
}

int32_t sceIoGetstat(GuestAddress name, GuestAddress stat) {
    if (const HostRecord* r = Replayed(3)) {
        if (r->values[0] < 0) return static_cast<int32_t>(r->values[0]);
        PutStat(stat.value, r->values[1] != 0, static_cast<std::uint64_t>(r->values[2]));
        return 0;
    }
    FileStatus status;
    const int error = Files.Status(NameAt(name), status);
    RecordHostResult(
        {std::min(error, 0), status.directory, static_cast<std::int64_t>(status.size)});
    if (error < 0) return error;
    PutStat(stat.value, status.directory, status.size);
    return 0;
}

int32_t sceIoRemove(GuestAddress name) {
    return Once([&] { return Files.Remove(NameAt(name)); });
}
int32_t sceIoMkdir(GuestAddress name, int32_t) {
    return Once([&] { return Files.MakeFolder(NameAt(name)); });
}
int32_t sceIoRmdir(GuestAddress name) {
    return Once([&] { return Files.RemoveFolder(NameAt(name)); });
}
int32_t sceIoChdir(GuestAddress name) {
    const std::string guest = NameAt(name);
    // Executed again, a folder that is gone since is still the working folder.
    if (const HostRecord* r = Replayed(1)) {
        std::string absolute;
        if (r->values[0] == 0 && Files.Normalize(guest, absolute) >= 0)
            Files.RestoreWorkingFolder(absolute);
        return static_cast<int32_t>(r->values[0]);
    }
    const int result = Files.ChangeFolder(guest);
    RecordHostResult({result});
    return result;
}
int32_t sceIoRename(GuestAddress from, GuestAddress to) {
    return Once([&] { return Files.Rename(NameAt(from), NameAt(to)); });
}

// ---- Requests to devices and open files

// The memory stick as a program sees it, the same on every host so that runs repeat:
// 32 KiB clusters (64 sectors of 512 bytes), 4 GiB in all, half of it free.
constexpr uint kStickSectorSize = 512, kStickSectorsPerCluster = 64;
constexpr uint kStickClusters = 131072, kStickFreeClusters = 65536;

bool IsStickDevice(const std::string& device) {
    return device == "ms0:" || device == "fatms0:" || device == "mscmhc0:";
}

// Writes Value to a guest word the caller gave, if it lies in memory.
int PutWord(uint address, uint length, uint value) {
    if (length < 4 || !OwnRange(address, 4)) return Fail(kErrorIllegalAddress);
    uWrite32(address, value);
    return 0;
}

// The memory-stick drivers' requests that programs make: free space, whether a stick
// is in and ready, and the insertion callback (told at once that a stick is in).
int32_t sceIoDevctl(GuestAddress device, uint32_t command, GuestAddress in, uint32_t inLength,
                    GuestAddress out, uint32_t outLength) {
    if (!IsStickDevice(GuestString(device, 32))) return Fail(kIoNoDevice);
    switch (command) {
        case 0x02425818: {  // free space: *in holds where the five words go
            if (inLength < 4 || !OwnRange(in.value, 4)) return Fail(kErrorIllegalAddress);
            const uint at = uRead32(in.value);
            if (!OwnRange(at, 20)) return Fail(kErrorIllegalAddress);
            const uint words[] = {kStickClusters, kStickFreeClusters, kStickFreeClusters,
                                  kStickSectorSize, kStickSectorsPerCluster};
            for (uint i = 0; i < 5; ++i) uWrite32(at + 4 * i, words[i]);
            return 0;
        }
        case 0x02025806: return PutWord(out.value, outLength, 1);  // a stick is in
        case 0x02025801: return PutWord(out.value, outLength, 4);  // its state: ready
        case 0x02425823: return PutWord(out.value, outLength, 1);  // it has a file system
        case 0x02425824: return PutWord(out.value, outLength, 0);  // not write-protected
        case 0x02415821: {  // register an insertion callback, *in its id
            if (inLength < 4 || !OwnRange(in.value, 4)) return Fail(kErrorIllegalAddress);
            Callback* c = FindCallback(static_cast<int>(uRead32(in.value)));
            if (!c) return Fail(kErrorUnknownCallback);
            NotifyCallback(*c, 1);
            return 0;
        }
        case 0x02415822: return 0;  // unregister it
        default: return Fail(kIoUnsupported);
    }
}

// No request of a memory-stick file is one a program relies on: each is refused as
// its driver refuses what it lacks.
std::int64_t IoctlOn(int32_t fd) {
    int error = 0;
    return Usable(fd, error) ? Fail(kIoUnsupported) : error;
}
int32_t sceIoIoctl(int32_t fd, uint32_t, GuestAddress, uint32_t, GuestAddress, uint32_t) {
    return static_cast<int32_t>(IoctlOn(fd));
}
int32_t sceIoIoctlAsync(int32_t fd, uint32_t, GuestAddress, uint32_t, GuestAddress, uint32_t) {
    int error = 0;
    OpenEntry* entry = Usable(fd, error);
    return entry ? Pend(*entry, Fail(kIoUnsupported)) : error;
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceIoChdir>("sceIoChdir"),
    Service<&sceIoClose>("sceIoClose"),
    Service<&sceIoCloseAsync>("sceIoCloseAsync"),
    Service<&sceIoDclose>("sceIoDclose"),
    Service<&sceIoDevctl>("sceIoDevctl"),
    Service<&sceIoDopen>("sceIoDopen"),
    Service<&sceIoDread>("sceIoDread"),
    Service<&sceIoGetAsyncStat>("sceIoGetAsyncStat"),
    Service<&sceIoGetstat>("sceIoGetstat"),
    Service<&sceIoIoctl>("sceIoIoctl"),
    Service<&sceIoIoctlAsync>("sceIoIoctlAsync"),
    Service<&sceIoLseek>("sceIoLseek"),
    Service<&sceIoLseek32>("sceIoLseek32"),
    Service<&sceIoLseek32Async>("sceIoLseek32Async"),
    Service<&sceIoLseekAsync>("sceIoLseekAsync"),
    Service<&sceIoMkdir>("sceIoMkdir"),
    Service<&sceIoOpen>("sceIoOpen"),
    Service<&sceIoOpenAsync>("sceIoOpenAsync"),
    Service<&sceIoPollAsync>("sceIoPollAsync"),
    Service<&sceIoRead>("sceIoRead"),
    Service<&sceIoReadAsync>("sceIoReadAsync"),
    Service<&sceIoRemove>("sceIoRemove"),
    Service<&sceIoRename>("sceIoRename"),
    Service<&sceIoRmdir>("sceIoRmdir"),
    Service<&sceIoWaitAsync>("sceIoWaitAsync"),
    Service<&sceIoWaitAsyncCB>("sceIoWaitAsyncCB"),
    Service<&sceIoWrite>("sceIoWrite"),
    Service<&sceIoWriteAsync>("sceIoWriteAsync"),
};

constexpr uint kStateMagic = 0x4F494C46;  // "FLIO"

}  // namespace

bool StartFiles(const std::string& Root, const std::string& Ms0, const std::string& GameName,
                std::string& Error) {
    Table.Reset();
    if (Root.empty()) {
        Files.Close();
        return true;
    }
    return Files.Configure(Root, Ms0, GameName, Error);
}

void ResetFiles() {
    Table.Reset();
    Files.ResetWorkingFolder();
}

std::vector<ubyte> SaveFiles() {
    std::vector<ubyte> out;
    const std::string& cwd = Files.WorkingFolder();
    for (uint word : {kStateMagic, static_cast<uint>(cwd.size())})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<ubyte>(word >> shift));
    out.insert(out.end(), cwd.begin(), cwd.end());
    const std::vector<ubyte> table = Table.Save();
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

bool LoadFiles(const std::vector<ubyte>& Bytes) {
    if (Bytes.size() < 8 || Le32(Bytes.data()) != kStateMagic) return false;
    const uint length = Le32(Bytes.data() + 4);
    if (length > Bytes.size() - 8) return false;
    const std::string cwd(reinterpret_cast<const char*>(Bytes.data() + 8), length);
    const std::vector<ubyte> table(Bytes.begin() + 8 + length, Bytes.end());
    const std::string before = Files.WorkingFolder();
    if (!Files.RestoreWorkingFolder(cwd)) return false;
    if (!Table.Load(table, Files)) {
        Files.RestoreWorkingFolder(before);
        return false;
    }
    return true;
}

}  // namespace hle

const ServiceLibrary Library_IoFileMgrForUser{"IoFileMgrForUser", hle::kEntries};
