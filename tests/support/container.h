// Helpers for loader tests: a private working folder, file bytes in and out, and
// builders for ELF headers and PBP containers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/loader.h"
#include "image_builder.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The loader writes into the current directory: each test works in a fresh folder
// of its own, removed afterwards, and the previous directory is restored.
class ScopedWorkDir {
   public:
    ScopedWorkDir() : previous_(fs::current_path()) {
        std::random_device seed;
        for (;;) {
            path_ = fs::temp_directory_path() / ("varnek-test-" + std::to_string(seed()));
            if (fs::create_directory(path_)) break;
        }
        fs::current_path(path_);
    }
    ~ScopedWorkDir() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const fs::path& path() const { return path_; }

    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

   private:
    fs::path previous_;
    fs::path path_;
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::optional<std::string> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 52-byte header of an ELF32 little-endian MIPS executable with one program
// header at phoff, as a string of Length bytes: cut short, or followed by zeros.
inline std::string ElfHeader(std::uint32_t phoff = 52, std::size_t length = 52) {
    ElfSpec spec;
    spec.entry = 0x08900000;
    spec.phoff = phoff;
    spec.segments.push_back(Seg(0x08900000, {}));
    const Bytes elf = BuildElf(spec);
    std::string h(elf.begin(), elf.begin() + 52);
    h.resize(length, '\0');
    return h;
}

inline constexpr const char* kMemberNames[8] = {"PARAM.SFO",   "ICON0.PNG", "ICON1.PMF",
                                                "UNKNOWN.PNG", "PIC1.PNG",  "SND0.AT3",
                                                "PSP.ELF",     "PSAR.DATA"};

// A container holding the eight members back to back after the header (an empty
// member is absent).
inline std::string Container(const std::array<std::string, 8>& members) {
    std::string bytes(40, '\0');
    bytes[1] = 'P', bytes[2] = 'B', bytes[3] = 'P';
    PutLe32(bytes, 4, 0x00010000);
    for (int i = 0; i < 8; ++i) {
        PutLe32(bytes, 8 + 4 * i, static_cast<std::uint32_t>(bytes.size()));
        bytes += members[i];
    }
    return bytes;
}

// Distinct bytes, so that a member shifted or cut by one shows.
inline std::string Pattern(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    std::minstd_rand gen(seed + 1);
    for (char& c : bytes) c = static_cast<char>(gen());
    return bytes;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Open file descriptors of this process, or -1 where that cannot be counted.
inline int OpenDescriptors() {
#ifdef __linux__
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
#else
    return -1;
#endif
}

// A load with its console lines. Every load must close what it opened and leave
// no file of its own open.
struct LoadResult {
    bool ok;
    std::vector<std::string> lines;
};

inline LoadResult CapturedLoad(const std::string& path, int type) {
    const int before = OpenDescriptors();
    testing::internal::CaptureStdout();
    const bool ok = LoadAndDecodeFile(path.c_str(), type);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(OpenDescriptors(), before) << "a file left open by loading " << path;
    EXPECT_EQ(pFile, nullptr);
    EXPECT_EQ(GetLoaded(), ok);
    return {ok, Lines(out)};
}

// The console lines of loads.
#ifdef _WIN32
inline const std::string kUnpackedElf = ".\\PSP.ELF";
#else
inline const std::string kUnpackedElf = "./PSP.ELF";
#endif
inline const std::string kRefused = "ERROR : Load cancelled: Invalid File";
inline const Strings kElfLines = {
    "EVENT : Preparing ELF-File",
    "EVENT : Successfully read ELF-Header",
    "EVENT : File-Check result: Valid",
    "EVENT : Reading ELF program and section headers",
};

inline Strings Opening(const std::string& path, Strings rest) {
    rest.insert(rest.begin(), "EVENT : Opening: " + path);
    return rest;
}

// A container load that unpacks the present members, followed by the nested load.
inline Strings UnpackLines(const std::string& path, const Strings& present, const Strings& nested) {
    Strings lines =
        Opening(path, {"EVENT : Preparing PBP-File", "EVENT : Successfully read PBP-Header",
                       "EVENT : File-Check result: Valid", "EVENT : Unpacking PBP"});
    for (const std::string& name : present) lines.push_back("EVENT : --> " + name);
    lines.push_back("EVENT : Unpacking completed");
    lines.push_back("EVENT : Opening unpacked ELF-File");
    lines.insert(lines.end(), nested.begin(), nested.end());
    return lines;
}
