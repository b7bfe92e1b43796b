/*
 * Reads and builds ELF images with libelf, in two directions around the same list of symbols.
 * ElfSymbols walks the symbol tables of an image in memory and returns the named functions,
 * objects and global labels at their placed addresses; SymbolFile turns such a list into a new ELF
 * file, adding its sections through AddSection and reading the finished bytes back. Both check
 * LibElfReady before any other libelf call, and a failure in the writer gives an empty result
 * instead of a partial file.
 */
#include "runner/gdb/symbols.h"

#include <gelf.h>
#include <libelf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// libelf must be told the ELF version before other calls work; the static makes that happen once,
// on first use.
bool LibElfReady() {
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    return ready;
}

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

// A file descriptor closed when it goes.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// A section with its data, all of it in Bytes (which must outlive the write).
bool AddSection(Elf* E, Elf32_Word Type, Elf32_Word Flags, uint Address,
                std::vector<std::uint8_t>& Bytes, Elf32_Word Size, Elf32_Word Link, Elf32_Word Info,
                Elf32_Word Entry, Elf32_Word Name, std::size_t& Index) {
    Elf_Scn* scn = elf_newscn(E);
    Elf32_Shdr* sh = scn ? elf32_getshdr(scn) : nullptr;
    if (!sh) return false;
    sh->sh_name = Name;
    sh->sh_type = Type;
    sh->sh_flags = Flags;
    sh->sh_addr = Address;
    sh->sh_link = Link;
    sh->sh_info = Info;
    sh->sh_entsize = Entry;
    sh->sh_addralign = Type == SHT_NOBITS ? 4 : 1;
    // A section without contents still has its size from its data, with no bytes.
    Elf_Data* d = elf_newdata(scn);
    if (!d) return false;
    // libelf keeps this pointer and reads through it in elf_update, so Bytes must not grow or be
    // reallocated after the section is added.
    d->d_buf = Type == SHT_NOBITS ? nullptr : Bytes.data();
    d->d_size = Type == SHT_NOBITS ? Size : Bytes.size();
    // ELF_T_SYM has libelf convert each symbol's fields from host to file byte order; string
    // tables go out as plain bytes.
    d->d_type = Type == SHT_SYMTAB ? ELF_T_SYM : ELF_T_BYTE;
    d->d_align = Type == SHT_SYMTAB || Type == SHT_NOBITS ? 4 : 1;
    Index = elf_ndxscn(scn);
    return true;
}

}  // namespace

std::vector<DebugSymbol> ElfSymbols(std::span<const ubyte> Bytes, uint Base, uint Low, uint High) {
    std::vector<DebugSymbol> out;
    if (!LibElfReady() || Bytes.empty()) return out;
    // libelf only reads the image; it wants a pointer it may not write through.
    std::vector<char> copy(Bytes.begin(), Bytes.end());
    // Declared after copy, so the handle is ended before the buffer it reads from is freed.
    const ElfHandle e(elf_memory(copy.data(), copy.size()));
    if (!e || elf_kind(e.get()) != ELF_K_ELF) return out;
    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(e.get(), scn));) {
        GElf_Shdr sh;
        // The entry size divides the data size below, so a zero must be passed over here.
        if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) continue;
        Elf_Data* d = elf_getdata(scn, nullptr);
        if (!d) continue;
        const std::size_t count = d->d_size / sh.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym s;
            if (!gelf_getsym(d, static_cast<int>(i), &s)) break;
            // Functions and objects, and the global labels of assembly (an entry such
            // as _start), a function where their section holds code.
            const int type = GELF_ST_TYPE(s.st_info);
            const bool label = type == STT_NOTYPE && GELF_ST_BIND(s.st_info) == STB_GLOBAL;
            // Undefined symbols and reserved indices (absolute, common) belong to no section of
            // the image, so adding Base to them would mean nothing.
            if ((type != STT_FUNC && type != STT_OBJECT && !label) || s.st_shndx == SHN_UNDEF ||
                s.st_shndx >= SHN_LORESERVE)
                continue;
            GElf_Shdr in;
            Elf_Scn* home = elf_getscn(e.get(), s.st_shndx);
            const bool code = home && gelf_getshdr(home, &in) && (in.sh_flags & SHF_EXECINSTR);
            const char* name = elf_strptr(e.get(), sh.sh_link, s.st_name);
            // Added in 64 bits so that a sum past 32 bits fails the High test: 0xfffff000 + 0x2000
            // gives 0x100001000, not 0x1000. Only the start is tested; a symbol's size may reach
            // past High.
            const std::uint64_t at = std::uint64_t{Base} + s.st_value;
            if (!name || !*name || at < Low || at >= High) continue;
            out.push_back({name, static_cast<uint>(at), static_cast<uint>(s.st_size),
                           type == STT_FUNC || (label && code)});
        }
    }
    return out;
}

std::vector<std::uint8_t> SymbolFile(const std::vector<DebugSymbol>& Symbols, uint Low, uint High,
                                     uint Flags) {
    if (!LibElfReady()) return {};
    // libelf writes to a file: one in memory, read back whole.
    const Fd fd{memfd_create("varnek-symbols", MFD_CLOEXEC)};
    if (fd.fd < 0) return {};
    {
        // This block ends the handle before the descriptor is read back.
        const ElfHandle e(elf_begin(fd.fd, ELF_C_WRITE, nullptr));
        Elf32_Ehdr* h = e ? elf32_newehdr(e.get()) : nullptr;
        if (!h) return {};
        h->e_ident[EI_DATA] = ELFDATA2LSB;
        h->e_type = ET_EXEC;
        h->e_machine = EM_MIPS;
        h->e_version = EV_CURRENT;
        h->e_flags = Flags;

        // Section names; then the symbols' names and the symbols, in the .text section.
        std::vector<std::uint8_t> names{0};
        // Appends a terminated name and returns its offset. Tables start with one zero byte, so
        // offset 0 is the empty name, ".text" lands at 1 and ".symtab" at 7.
        auto name = [](std::vector<std::uint8_t>& Table, const std::string& Text) {
            const auto at = static_cast<Elf32_Word>(Table.size());
            Table.insert(Table.end(), Text.begin(), Text.end());
            Table.push_back(0);
            return at;
        };
        const Elf32_Word textName = name(names, ".text"), symName = name(names, ".symtab"),
                         strName = name(names, ".strtab"), shstrName = name(names, ".shstrtab");
        std::vector<std::uint8_t> none, strings{0};
        std::size_t text = 0, symtab = 0, strtab = 0, shstrtab = 0;
        if (!AddSection(e.get(), SHT_NOBITS, SHF_ALLOC | SHF_EXECINSTR, Low, none, High - Low, 0, 0,
                        0, textName, text))
            return {};
        std::vector<Elf32_Sym> symbols(1);  // the null symbol
        for (const DebugSymbol& s : Symbols) {
            Elf32_Sym y{};
            y.st_name = name(strings, s.name);
            y.st_value = s.address;
            y.st_size = s.size;
            y.st_info = ELF32_ST_INFO(STB_GLOBAL, s.function ? STT_FUNC : STT_OBJECT);
            y.st_shndx = static_cast<Elf32_Half>(text);
            symbols.push_back(y);
        }
        std::vector<std::uint8_t> symbolBytes(symbols.size() * sizeof(Elf32_Sym));
        std::memcpy(symbolBytes.data(), symbols.data(), symbolBytes.size());
        // The string table's index is the next one: sections are numbered as made.
        if (!AddSection(e.get(), SHT_SYMTAB, 0, 0, symbolBytes, 0,
                        static_cast<Elf32_Word>(text + 2), 1, sizeof(Elf32_Sym), symName, symtab) ||
            !AddSection(e.get(), SHT_STRTAB, 0, 0, strings, 0, 0, 0, 0, strName, strtab) ||
            !AddSection(e.get(), SHT_STRTAB, 0, 0, names, 0, 0, 0, 0, shstrName, shstrtab))
            return {};
        h->e_shstrndx = static_cast<Elf32_Half>(shstrtab);
        // Confirms the link guessed above: .text is 1, .symtab 2 and .strtab 3. elf_update then
        // lays out the file and writes it.
        if (strtab != text + 2 || elf_update(e.get(), ELF_C_WRITE) < 0) return {};
    }
    const off_t size = lseek(fd.fd, 0, SEEK_END);
    if (size <= 0 || lseek(fd.fd, 0, SEEK_SET) != 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    // A read may return fewer bytes than asked, so it repeats until the file is whole; an early
    // end or an error gives up with nothing.
    for (std::size_t got = 0; got < out.size();) {
        const ssize_t n = read(fd.fd, out.data() + got, out.size() - got);
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    return out;
}
