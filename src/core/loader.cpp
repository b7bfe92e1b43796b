#include "core/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/bytes.h"
#include "tools/files.h"
#include "tools/log.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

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

// The unpack works in a staging folder of its own inside the working folder:
//   STAGING/NAME       each new member, written whole and synced;
//   STAGING/old/NAME   what stood under a member's name, moved aside;
//   STAGING/swap       the journal: the members about to be swapped in, each with
//                      whether an entry stood under its name; once it exists, an
//                      interrupted swap is finished (rolled forward);
//   STAGING/undo       the same journal once a failing swap is being undone.
// Every load, and the program at its start, first deals with any staging folder it
// finds (RecoverInterruptedLoads), under the folder's lock that every load holds:
// with a journal the swap is finished or undone, without one nothing outside the
// staging folder was touched and it just goes.
constexpr const char* kStagingPrefix = ".varnek-load-";
constexpr const char* kJournal = "swap";
constexpr const char* kUndoJournal = "undo";
constexpr const char* kOldFolder = "old";

std::string In(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool EntryExists(const std::string& path) {
    std::error_code unknown;
    return std::filesystem::exists(std::filesystem::symlink_status(path, unknown));
}

// One member of a swap: its name and whether an entry stood under it.
struct Swapped {
    std::string name;
    bool hadOld;
};

// The journal's lines: "NAME 1" or "NAME 0".
std::string JournalText(const std::vector<Swapped>& members) {
    std::string text;
    for (const Swapped& m : members) text.append(m.name).append(m.hadOld ? " 1\n" : " 0\n");
    return text;
}

// Only member names are taken from a journal, so a damaged one names nothing else.
bool ReadJournal(const std::string& path, std::vector<Swapped>& members) {
    std::string reason;
    std::FILE* in = OpenRegularFile(path.c_str(), reason);
    if (!in) return false;
    char line[64];
    members.clear();
    bool sound = true;
    while (sound && std::fgets(line, sizeof line, in)) {
        std::string text = line;
        const auto space = text.find(' ');
        sound = space != std::string::npos;
        if (!sound) break;
        const std::string name = text.substr(0, space);
        sound = std::any_of(std::begin(kMembers), std::end(kMembers),
                            [&](const Member& m) { return name == m.name; });
        members.push_back({name, text.compare(space, 2, " 1") == 0});
    }
    std::fclose(in);
    return sound;
}

// Writes the journal under a name of its own, synced, then renames it to kJournal:
// the swap is committed once that name exists.
bool CommitJournal(const std::string& staging, const std::vector<Swapped>& members) {
    const std::string written = In(staging, "swap.new");
    std::FILE* out = CreateNewFile(written.c_str());
    if (!out) return false;
    const std::string text = JournalText(members);
    const bool wrote = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool synced = wrote && SyncFile(out);
    if (std::fclose(out) != 0 || !synced) return false;
    return RenameOver(written.c_str(), In(staging, kJournal).c_str()) &&
           SyncFolder(staging.c_str(), true);
}

// Removes the staging folder and whatever is left in it.
bool RemoveStaging(const std::string& staging) {
    std::error_code unknown;
    bool removed = true;
    for (const std::string& folder : {In(staging, kOldFolder), staging}) {
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, unknown)))
            continue;
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(folder, unknown))
            if (e.path().filename() != kOldFolder || folder != staging)
                entries.push_back(e.path().string());
        // The journal goes last, so that a kill here repeats the same recovery.
        std::stable_partition(entries.begin(), entries.end(), [&](const std::string& e) {
            const auto name = std::filesystem::path(e).filename();
            return name != kJournal && name != kUndoJournal;
        });
        for (const std::string& e : entries) removed = RemoveEntry(e.c_str()) && removed;
        removed = RemoveFolder(folder.c_str()) && removed;
    }
    return removed && SyncFolder(".", true);
}

// Puts every name back as it was before the swap: what was moved aside returns,
// and a member placed where nothing stood goes. Each step can be taken again.
bool UndoSwap(const std::string& staging, const std::vector<Swapped>& members) {
    bool undone = true;
    for (auto m = members.rbegin(); m != members.rend(); ++m) {
        const std::string aside = In(In(staging, kOldFolder), m->name);
        if (m->hadOld) {
            if (EntryExists(aside)) undone = RenameOver(aside.c_str(), m->name.c_str()) && undone;
        } else if (!EntryExists(In(staging, m->name))) {
            undone = RemoveEntry(m->name.c_str()) && undone;
        }
    }
    return undone;
}

// The swap finished: each member not yet placed is renamed over its name.
bool FinishSwap(const std::string& staging, const std::vector<Swapped>& members) {
    for (const Swapped& m : members) {
        const std::string member = In(staging, m.name);
        if (EntryExists(member) && !RenameOver(member.c_str(), m.name.c_str())) return false;
    }
    return SyncFolder(".", true);
}

// Undoes a swap as one more step: the journal becomes the undo journal first, so
// that a kill part-way through goes on undoing rather than finishing.
bool RollBack(const std::string& staging, const std::vector<Swapped>& members) {
    const std::string journal = In(staging, kJournal);
    if (EntryExists(journal) && !RenameOver(journal.c_str(), In(staging, kUndoJournal).c_str()))
        return false;
    return UndoSwap(staging, members) && SyncFolder(".", true);
}

// Deals with one staging folder left by a load that did not end; one line says what
// was done.
void Recover(const std::string& staging) {
    std::vector<Swapped> members;
    std::string done;
    if (EntryExists(In(staging, kUndoJournal))) {
        const bool read = ReadJournal(In(staging, kUndoJournal), members);
        done = read && UndoSwap(staging, members) ? "the members it had replaced were put back"
                                                 : "";
    } else if (EntryExists(In(staging, kJournal))) {
        const bool read = ReadJournal(In(staging, kJournal), members);
        if (read && FinishSwap(staging, members))
            done = "its new members were put in place";
        else if (read && RollBack(staging, members))
            done = "its new members could not be put in place; the earlier ones were put back";
    } else {
        done = "it had not changed the folder; its unfinished files were removed";
    }
    if (!done.empty() && RemoveStaging(staging)) {
        printevent(("Recovered an interrupted load: " + done).c_str());
        return;
    }
    PrintError("Could not recover the interrupted load in " + staging);
}

// The staging folders in the working folder, which only a dead load leaves while
// the lock is held.
std::vector<std::string> StagingFolders() {
    std::vector<std::string> found;
    std::error_code unknown;
    for (const auto& e : std::filesystem::directory_iterator(".", unknown)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kStagingPrefix, 0) == 0 && e.is_directory(unknown) && !e.is_symlink(unknown))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void RecoverUnderLock() {
    for (const std::string& staging : StagingFolders()) Recover(staging);
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// A new staging folder: named by this process and a count, so that its purpose
// and its owner are plain.
bool MakeStaging(std::string& staging) {
    static int count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        staging = kStagingPrefix + std::to_string(ProcessId()) + "-" + std::to_string(++count);
        if (MakeFolder(staging.c_str())) return true;
        if (errno != EEXIST) break;
    }
    staging.clear();
    return false;
}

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

// Writes the member whole into the staging folder, synced.
bool StageMember(const std::string& staging, const Member& member, ubyte* Buffer) {
    const std::string name = member.name;
    if (!TargetIsFree(member)) return false;
    std::FILE* pFileTarget = staging.empty() ? nullptr : CreateNewFile(In(staging, name).c_str());
    if (!pFileTarget) {
        PrintError("Could not create " + name);
        return false;
    }
    Copy result = CopyMember(pFileTarget, PBPInfo.*member.offset, PBPInfo.*member.size, Buffer);
    if (result == Copy::Done && !SyncFile(pFileTarget)) result = Copy::WriteFailed;
    if (std::fclose(pFileTarget) != 0 && result == Copy::Done) result = Copy::WriteFailed;
    if (result == Copy::Done) return true;
    PrintError(result == Copy::ReadFailed ? "Could not read " + name + " from the container"
                                          : "Could not write " + name);
    return false;
}

// Puts the staged members in place as one change: every name is checked again, the
// journal is committed, what stands under each name is moved aside and the member
// renamed onto it. A step that fails undoes the earlier ones.
bool PutInPlace(const std::string& staging, std::vector<Swapped>& members) {
    for (const Member& member : kMembers)
        if (PBPInfo.*member.size != 0 && !TargetIsFree(member)) return false;
    for (Swapped& m : members) m.hadOld = EntryExists(m.name);
    const std::string old = In(staging, kOldFolder);
    if (!MakeFolder(old.c_str()) || !CommitJournal(staging, members)) {
        PrintError("Could not replace " + members.front().name);
        return false;
    }
    for (const Swapped& m : members) {
        const bool aside = !m.hadOld || RenameOver(m.name.c_str(), In(old, m.name).c_str());
        if (!aside || !RenameOver(In(staging, m.name).c_str(), m.name.c_str())) {
            PrintError("Could not replace " + m.name);
            if (!RollBack(staging, members))
                PrintError("Could not put back the earlier members; the next load does");
            return false;
        }
    }
    return SyncFolder(".", true);
}

// Writes every present member into a staging folder, then puts them in place; the
// staging folder goes in every case but one: an undo that failed, which the next
// load finishes.
bool Unpack() {
    const auto Buffer = std::make_unique<ubyte[]>(kCopyBlock);
    const FolderLock lock(".");
    RecoverUnderLock();
    std::string staging;
    MakeStaging(staging);
    std::vector<Swapped> members;
    bool unpacked = true;
    for (const Member& member : kMembers) {
        if (PBPInfo.*member.size == 0) continue;
        printevent(("--> " + std::string(member.name)).c_str());
        members.push_back({member.name, false});
        if (!StageMember(staging, member, Buffer.get())) {
            unpacked = false;
            break;
        }
    }
    unpacked = unpacked && PutInPlace(staging, members);
    if (staging.empty()) return unpacked;
    const bool swapping =
        EntryExists(In(staging, kJournal)) || EntryExists(In(staging, kUndoJournal));
    if (unpacked || !swapping || UndoSwap(staging, members)) RemoveStaging(staging);
    return unpacked;
}

bool DecodePBP() {
    printevent("Unpacking PBP");
    if (!Unpack()) return false;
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

void RecoverInterruptedLoads() {
    const FolderLock lock(".");
    RecoverUnderLock();
}
