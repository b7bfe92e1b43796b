#include "core/loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/bytes.h"
#include "tools/files.h"
#include "tools/log.h"

bool FileLoaded = false;
int FileType = 0;
std::FILE* pFile = nullptr;
ELFFileInfo ELFInfo;
PBPFileInfo PBPInfo;
ELFSectionHeader ELFSectHead;
ELFSymbolTable ELFSymTbl;
ELFRelocationEntry ELFRel;
ELFRelocationEntryAddend ELFRelA;
ELFProgramHeader ELFPrgHdr;

namespace {

constexpr int kELF = 0;
constexpr int kPBP = 2;
constexpr std::size_t kELFHeaderSize = 52;
constexpr std::size_t kPBPHeaderSize = 40;
constexpr uint kPBPMagic = 0x50425000;
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// The unpacked executable in the current directory, in the platform's own form.
#ifdef _WIN32
constexpr const char* kUnpackedELF = ".\\PSP.ELF";
#else
constexpr const char* kUnpackedELF = "./PSP.ELF";
#endif

// The members in container order, which is also the order they are unpacked in.
struct Member {
    const char* name;
    uint PBPFileInfo::*offset;
    uint PBPFileInfo::*size;
};
constexpr Member kMembers[] = {
    {"PARAM.SFO", &PBPFileInfo::offsetparam, &PBPFileInfo::sizeparam},
    {"ICON0.PNG", &PBPFileInfo::offseticon0, &PBPFileInfo::sizeicon0},
    {"ICON1.PMF", &PBPFileInfo::offseticon1, &PBPFileInfo::sizeicon1},
    {"UNKNOWN.PNG", &PBPFileInfo::offsetuknpng, &PBPFileInfo::sizeuknpng},
    {"PIC1.PNG", &PBPFileInfo::offsetpic1, &PBPFileInfo::sizepic1},
    {"SND0.AT3", &PBPFileInfo::offsetsnd0, &PBPFileInfo::sizesnd0},
    {"PSP.ELF", &PBPFileInfo::offsetpsp, &PBPFileInfo::sizepsp},
    {"PSAR.DATA", &PBPFileInfo::offsetpsar, &PBPFileInfo::sizepsar},
};

// Length of the container being loaded, found by its prepare step.
std::uint64_t filesize = 0;

// Path of the load in progress; like FileType and pFile, the outer load's is put
// back after a nested load.
const char* LoadPath = nullptr;

// Positions are 64-bit: long is 32 bits on Windows, and offsets reach 4 GiB.
bool SeekTo(std::FILE* file, std::uint64_t position) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// The file's length, or -1 when it cannot be told.
std::int64_t LengthOf(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return ftello(file);
#endif
}

// The header's 16-bit fields are kept signed, as the header record declares them.
std::int16_t Half(const ubyte* p) { return static_cast<std::int16_t>(Le16(p)); }

bool ReadExactly(ubyte* dest, std::size_t count) {
    return std::fread(dest, 1, count, pFile) == count;
}

void PrintError(const std::string& text) { printerror(text.c_str()); }

// A file shorter than the header is not an ELF file.
bool PrepareELF() {
    printevent("Preparing ELF-File");
    ubyte h[kELFHeaderSize];
    if (!ReadExactly(h, sizeof h)) return false;
    std::memcpy(ELFInfo.ident, h, sizeof ELFInfo.ident);
    ELFInfo.type = Half(h + 16);
    ELFInfo.machine = Half(h + 18);
    ELFInfo.version = Le32(h + 20);
    ELFInfo.entry = Le32(h + 24);
    ELFInfo.phoff = Le32(h + 28);
    ELFInfo.shoff = Le32(h + 32);
    ELFInfo.flags = Le32(h + 36);
    ELFInfo.ehsize = Half(h + 40);
    ELFInfo.phentsize = Half(h + 42);
    ELFInfo.phnum = Half(h + 44);
    ELFInfo.shentsize = Half(h + 46);
    ELFInfo.shnum = Half(h + 48);
    ELFInfo.shstrndx = Half(h + 50);
    printevent("Successfully read ELF-Header");
    return true;
}

// Only the magic is checked: class, byte order and machine are not looked at.
bool IsValidELF() {
    static constexpr ubyte kMagic[4] = {0x7F, 'E', 'L', 'F'};
    return std::memcmp(ELFInfo.ident, kMagic, sizeof kMagic) == 0;
}

bool DecodeELF() {
    printevent("Reading ELF program and section headers");
    if (ELFInfo.phoff != 0) SeekTo(pFile, ELFInfo.phoff);
    return true;
}

// The sizes are unsigned differences of the offsets as they stand; IsValidFile
// refuses a layout for which they wrap.
bool PreparePBP() {
    printevent("Preparing PBP-File");
    ubyte h[kPBPHeaderSize];
    if (!ReadExactly(h, sizeof h)) return false;
    const std::int64_t length = LengthOf(pFile);
    if (length < 0) return false;
    filesize = static_cast<std::uint64_t>(length);
    PBPInfo.ident = Le32(h);
    PBPInfo.version = Le32(h + 4);
    for (std::size_t i = 0; i < std::size(kMembers); ++i)
        PBPInfo.*kMembers[i].offset = Le32(h + 8 + 4 * i);
    for (std::size_t i = 0; i + 1 < std::size(kMembers); ++i)
        PBPInfo.*kMembers[i].size = PBPInfo.*kMembers[i + 1].offset - PBPInfo.*kMembers[i].offset;
    PBPInfo.sizepsar = static_cast<uint>(filesize) - PBPInfo.offsetpsar;
    printevent("Successfully read PBP-Header");
    return true;
}

// Members must lie back to back in offset order within the file; anything else
// gives sizes that wrapped around.
bool LayoutIsSound() {
    if (filesize > 0xFFFFFFFFu) return false;
    for (std::size_t i = 0; i + 1 < std::size(kMembers); ++i)
        if (PBPInfo.*kMembers[i].offset > PBPInfo.*kMembers[i + 1].offset) return false;
    return PBPInfo.offsetpsar <= filesize;
}

bool IsValidPBP() { return PBPInfo.ident == kPBPMagic && PBPInfo.sizepsp != 0 && LayoutIsSound(); }

enum class Copy { Done, ReadFailed, WriteFailed };

// Copies size bytes from offset in the container, a block at a time.
Copy CopyMember(std::FILE* pFileTarget, uint offset, uint size, ubyte* Buffer) {
    if (!SeekTo(pFile, offset)) return Copy::ReadFailed;
    for (uint steps = 0; steps < size;) {
        const std::size_t count = std::min<std::size_t>(kCopyBlock, size - steps);
        if (std::fread(Buffer, 1, count, pFile) != count) return Copy::ReadFailed;
        if (std::fwrite(Buffer, 1, count, pFileTarget) != count) return Copy::WriteFailed;
        steps += static_cast<uint>(count);
    }
    return Copy::Done;
}

// A member written under a temporary name, waiting to be renamed over its own,
// and what stood under that name while it is moved aside.
struct Staged {
    const Member* member;
    std::string temporary;  // the new member until it is in place
    std::string backup;     // the entry moved aside, until the change is complete
    bool placed = false;    // the new member stands under its name
};

// Whether the member's name can take the member: a folder cannot be replaced by a
// file, and a container that has a member's name (or is linked to by one) would be
// cut short while it is read. Nothing is opened, so a FIFO does not block.
bool TargetIsFree(const Member& member) {
    const std::string name = member.name;
    std::error_code unknown;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(name, unknown))) {
        PrintError("Could not create " + name);
        return false;
    }
    if (std::filesystem::equivalent(member.name, LoadPath, unknown)) {
        PrintError("Could not create " + name + ": it is the container being unpacked");
        return false;
    }
    return true;
}

// Writes the member whole into a new temporary file beside its name.
bool StageMember(Staged& staged, ubyte* Buffer) {
    const Member& member = *staged.member;
    const std::string name = member.name;
    if (!TargetIsFree(member)) return false;
    std::FILE* pFileTarget = CreateTemporaryFile(member.name, staged.temporary);
    if (!pFileTarget) {
        PrintError("Could not create " + name);
        return false;
    }
    Copy result = CopyMember(pFileTarget, PBPInfo.*member.offset, PBPInfo.*member.size, Buffer);
    if (std::fclose(pFileTarget) != 0 && result == Copy::Done) result = Copy::WriteFailed;
    if (result == Copy::Done) return true;
    PrintError(result == Copy::ReadFailed ? "Could not read " + name + " from the container"
                                          : "Could not write " + name);
    return false;
}

// Moves whatever stands under the member's name (file, link, FIFO) onto a name
// created for it, so that no other entry is replaced and it can be put back.
bool MoveAside(Staged& s) {
    std::error_code absent;
    if (!std::filesystem::exists(std::filesystem::symlink_status(s.member->name, absent)))
        return true;
    std::string reserved;
    std::FILE* file = CreateTemporaryFile(s.member->name, reserved);
    if (!file) return false;
    std::fclose(file);
    if (!RenameOver(s.member->name, reserved.c_str())) {
        std::remove(reserved.c_str());
        return false;
    }
    s.backup = reserved;
    return true;
}

// Undoes a change that failed part-way: every name gets back what stood under it.
void PutBack(std::vector<Staged>& staged) {
    for (Staged& s : staged) {
        if (s.placed) std::remove(s.member->name);
        if (!s.backup.empty() && RenameOver(s.backup.c_str(), s.member->name)) s.backup.clear();
    }
}

// Puts the written members in place as one change: every name is checked again,
// what stands under the names is moved aside, the members are renamed onto them,
// and only then is what was moved aside removed. A step that fails puts back what
// the earlier ones did.
bool PutInPlace(std::vector<Staged>& staged) {
    for (const Staged& s : staged)
        if (!TargetIsFree(*s.member)) return false;
    for (Staged& s : staged) {
        if (!MoveAside(s) || !RenameOver(s.temporary.c_str(), s.member->name)) {
            PrintError("Could not replace " + std::string(s.member->name));
            PutBack(staged);
            return false;
        }
        s.temporary.clear();
        s.placed = true;
    }
    for (const Staged& s : staged)
        if (!s.backup.empty()) std::remove(s.backup.c_str());
    return true;
}

// Writes every present member under a temporary name, then puts them in place.
bool Unpack(std::vector<Staged>& staged) {
    const auto Buffer = std::make_unique<ubyte[]>(kCopyBlock);
    for (const Member& member : kMembers) {
        if (PBPInfo.*member.size == 0) continue;
        printevent(("--> " + std::string(member.name)).c_str());
        staged.push_back({&member, {}, {}});
        if (!StageMember(staged.back(), Buffer.get())) return false;
    }
    return PutInPlace(staged);
}

bool DecodePBP() {
    printevent("Unpacking PBP");
    std::vector<Staged> staged;
    const bool unpacked = Unpack(staged);
    for (const Staged& s : staged)
        if (!s.temporary.empty()) std::remove(s.temporary.c_str());
    if (!unpacked) return false;
    printevent("Unpacking completed");
    printevent("Opening unpacked ELF-File");
    // The nested load has a type and a file of its own; this load goes on with its
    // own afterwards. Its result is not consulted: the container is unpacked.
    const int type = FileType;
    std::FILE* container = pFile;
    const char* path = LoadPath;
    LoadAndDecodeFile(kUnpackedELF, kELF);
    FileType = type;
    pFile = container;
    LoadPath = path;
    return true;
}

bool PrepareFile() {
    switch (FileType) {
        case kELF: return PrepareELF();
        case kPBP: return PreparePBP();
        default: return false;
    }
}

bool IsValidFile() {
    const bool valid = FileType == kELF ? IsValidELF() : IsValidPBP();
    if (valid) printevent("File-Check result: Valid");
    return valid;
}

bool DecodeFile() {
    switch (FileType) {
        case kELF: return DecodeELF();
        case kPBP: return DecodePBP();
        default: return false;
    }
}

bool WriteToMemory() { return true; }

}  // namespace

bool LoadAndDecodeFile(const char* path, int type) {
    FileLoaded = false;
    FileType = type;
    pFile = nullptr;
    printevent((std::string("Opening: ") + path).c_str());
    pFile = std::fopen(path, "rb");
    if (!pFile) return false;
    LoadPath = path;
    const bool loaded = PrepareFile() && IsValidFile() && DecodeFile() && WriteToMemory();
    std::fclose(pFile);
    pFile = nullptr;
    LoadPath = nullptr;
    if (!loaded) {
        printerror("Load cancelled: Invalid File");
        return false;
    }
    FileLoaded = true;
    return true;
}

bool GetLoaded() { return FileLoaded; }
