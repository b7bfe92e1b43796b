// Helpers for the runner's tests: ELF images built byte by byte, and varnek-run
// run as a process with its output captured.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

inline Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes b(words.size() * 4);
    std::size_t at = 0;
    for (auto w : words) Put32(b, (at += 4) - 4, w);
    return b;
}

// One program header. The file offset and file size follow from where the builder
// puts the bytes, unless given.
struct SegmentSpec {
    std::uint32_t vaddr;
    Bytes bytes;
    std::uint32_t memsz = 0;  // 0: the size of bytes
    std::uint32_t type = 1;   // PT_LOAD
    std::optional<std::uint32_t> offset, filesz;
};

// A symbol of the symbol table; section index 0 marks it undefined.
struct SymbolSpec {
    std::string name;
    std::uint32_t value;
    unsigned section = 1;
};

struct ElfSpec {
    std::uint32_t entry = 0x08000000;
    std::vector<SegmentSpec> segments;
    std::vector<SymbolSpec> symbols;  // any: a symbol and a string table after the segments
    std::uint8_t elfClass = 1, data = 1;
    unsigned type = 2, machine = 8, phentsize = 32;
    std::optional<std::uint32_t> phoff;
    std::optional<std::size_t> cutTo;  // truncate the file to this many bytes
};

inline SegmentSpec Seg(std::uint32_t Vaddr, Bytes B, std::uint32_t Memsz = 0, std::uint32_t Type = 1) {
    SegmentSpec g{Vaddr, std::move(B), Memsz, Type, std::nullopt, std::nullopt};
    return g;
}

// The string table, the symbol table (its null entry first) and a section table of
// three entries (null, symbols, strings) at the end of the file.
inline void AppendSymbols(Bytes& b, const std::vector<SymbolSpec>& Symbols) {
    const auto strings = static_cast<std::uint32_t>(b.size());
    std::vector<std::uint32_t> names;
    b.push_back(0);
    for (const SymbolSpec& y : Symbols) {
        names.push_back(static_cast<std::uint32_t>(b.size()) - strings);
        b.insert(b.end(), y.name.begin(), y.name.end());
        b.push_back(0);
    }
    const auto stringsSize = static_cast<std::uint32_t>(b.size()) - strings;
    b.resize((b.size() + 3) & ~std::size_t{3}, 0);
    const auto symbols = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 16 * (Symbols.size() + 1), 0);
    for (std::size_t i = 0; i < Symbols.size(); ++i) {
        const std::size_t at = symbols + 16 * (i + 1);
        Put32(b, at, names[i]);
        Put32(b, at + 4, Symbols[i].value);
        Put16(b, at + 14, Symbols[i].section);
    }
    const auto symbolsSize = static_cast<std::uint32_t>(b.size()) - symbols;
    const auto table = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 3 * 40, 0);
    Put32(b, table + 40 + 4, 2);  // SHT_SYMTAB
    Put32(b, table + 40 + 16, symbols);
    Put32(b, table + 40 + 20, symbolsSize);
    Put32(b, table + 40 + 24, 2);  // its strings: section 2
    Put32(b, table + 40 + 36, 16);
    Put32(b, table + 80 + 4, 3);  // SHT_STRTAB
    Put32(b, table + 80 + 16, strings);
    Put32(b, table + 80 + 20, stringsSize);
    Put32(b, 32, table);
    Put16(b, 46, 40);
    Put16(b, 48, 3);
}

// Header, program header table right after it, then each segment's bytes in turn.
inline Bytes BuildElf(const ElfSpec& s) {
    const std::size_t table = 52, data = table + s.segments.size() * s.phentsize;
    Bytes b(data, 0);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
    b[4] = s.elfClass, b[5] = s.data, b[6] = 1;
    Put16(b, 16, s.type);
    Put16(b, 18, s.machine);
    Put32(b, 20, 1);
    Put32(b, 24, s.entry);
    Put32(b, 28, s.phoff.value_or(table));
    Put16(b, 40, 52);
    Put16(b, 42, s.phentsize);
    Put16(b, 44, static_cast<unsigned>(s.segments.size()));
    for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const SegmentSpec& g = s.segments[i];
        const std::size_t at = table + i * s.phentsize;
        const auto size = static_cast<std::uint32_t>(g.bytes.size());
        if (at + 32 > b.size()) break;  // entries smaller than a header: fields cut off
        Put32(b, at, g.type);
        Put32(b, at + 4, g.offset.value_or(static_cast<std::uint32_t>(b.size())));
        Put32(b, at + 8, g.vaddr);
        Put32(b, at + 12, g.vaddr);
        Put32(b, at + 16, g.filesz.value_or(size));
        Put32(b, at + 20, g.memsz ? g.memsz : size);
        b.insert(b.end(), g.bytes.begin(), g.bytes.end());
    }
    if (!s.symbols.empty()) AppendSymbols(b, s.symbols);
    if (s.cutTo) b.resize(*s.cutTo);
    return b;
}

// A folder of this process's own in the temporary folder, removed with what it
// holds when the process ends, so that two test programs running at once never
// share a file and nothing is left behind.
inline const std::string& ProcessFolder() {
    static const struct Folder {
        std::string path;
        bool made = false;
        Folder() {
            std::string pattern = testing::TempDir() + "varnek-tests-XXXXXX";
            made = mkdtemp(pattern.data()) != nullptr;
            path = made ? pattern + "/" : testing::TempDir();
        }
        ~Folder() {
            std::error_code ignored;
            if (made) std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// A new file name in this process's temporary folder, after the running test.
inline std::string TempPath(const std::string& Suffix) {
    static int count = 0;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                       std::to_string(++count) + Suffix;
    for (char& c : name)
        if (c == '/') c = '_';
    return ProcessFolder() + name;
}

inline std::string WriteTemp(const Bytes& b, const std::string& Suffix = ".elf") {
    const std::string path = TempPath(Suffix);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    return path;
}

inline std::string ReadText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A path quoted for the shell (test paths hold no quote of their own).
inline std::string Quoted(const std::string& Path) {
    std::string q(1, '\'');
    q.append(Path).push_back('\'');
    return q;
}

struct RunResult {
    int code;
    std::string out, err;
};

// The engine the tests ask varnek-run for (VARNEK_TEST_ENGINE, interp or jit), or
// empty for its default.
inline std::string TestEngine() {
    const char* e = std::getenv("VARNEK_TEST_ENGINE");
    return e ? e : "";
}

// Runs varnek-run with Args (already quoted where needed), on the engine the tests
// ask for.
inline RunResult RunTool(const std::string& Args) {
    const std::string out = TempPath(".out"), err = TempPath(".err");
    const std::string engine = TestEngine().empty() ? "" : "--engine " + TestEngine() + " ";
    const std::string command = std::string("'") + VARNEK_RUN + "' " + engine + Args + " >'" +
                                out + "' 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// The numbers of a JSON array member ("gpr", "fpr") of the runner's output.
inline std::vector<std::uint64_t> JsonArray(const std::string& Json, const std::string& Key) {
    std::vector<std::uint64_t> values;
    const auto at = Json.find("\"" + Key + "\":[");
    if (at == std::string::npos) return values;
    std::istringstream in(Json.substr(at + Key.size() + 4));
    std::uint64_t v;
    char sep = ',';
    while (sep == ',' && in >> v) {
        values.push_back(v);
        in >> sep;
    }
    return values;
}

// A JSON member that holds a number or a string, as text.
inline std::string JsonField(const std::string& Json, const std::string& Key) {
    const auto at = Json.find("\"" + Key + "\":");
    if (at == std::string::npos) return "";
    const std::size_t from = at + Key.size() + 3;
    if (Json[from] == '"') return Json.substr(from + 1, Json.find('"', from + 1) - from - 1);
    return Json.substr(from, Json.find_first_of(",}", from) - from);
}
