// Unpacks a generated 256 MiB container and copies the same file with cp, on a
// warm page cache, and prints both times and their ratio. The unpack makes its
// members durable (each synced before it is renamed into place), so the target is
// set against cp followed by a sync of the copy, the same work; the ratio to a
// plain cp, which leaves its copy in the page cache, is shown beside it.
//
//   unpack_bench WORK_FOLDER [RUNS]
//
// The container and every output are made in WORK_FOLDER and removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/loader.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kContainerSize = 256ull << 20;
constexpr const char* kMembers[8] = {"PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "UNKNOWN.PNG",
                                     "PIC1.PNG",  "SND0.AT3",  "PSP.ELF",   "PSAR.DATA"};
// Uneven member sizes, none a multiple of 4; PSAR.DATA takes the rest
// (268,435,456 - 40 - the others = 45,337,349 bytes).
constexpr std::uint32_t kSizes[7] = {1'001,     37'117,     513'001,    1'048'583,
                                     2'097'155, 19'401'207, 200'000'003};

void PutLe32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (8 * i));
}

// Header, then pseudo-random bytes; PSP.ELF starts with an ELF header so that the
// nested load passes as it would for a real game.
void WriteContainer(const fs::path& path) {
    std::vector<char> data(kContainerSize);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::copy_n(reinterpret_cast<const char*>(&x), 8, data.data() + i);
    }
    const char magic[4] = {0, 'P', 'B', 'P'};
    std::copy_n(magic, 4, data.data());
    PutLe32(data.data() + 4, 0x00010000);
    std::uint32_t offset = 40;
    for (int i = 0; i < 8; ++i) {
        PutLe32(data.data() + 8 + 4 * i, offset);
        if (i == 6) {
            char* elf = data.data() + offset;
            std::fill_n(elf, 52, 0);
            elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
            PutLe32(elf + 28, 52);
        }
        if (i < 7) offset += kSizes[i];
    }
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "unpack_bench: could not write %s\n", path.string().c_str());
        std::exit(1);
    }
}

constexpr std::uint64_t MemberSize(int i) {
    if (i < 7) return kSizes[i];
    std::uint64_t rest = kContainerSize - 40;
    for (const std::uint32_t size : kSizes) rest -= size;
    return rest;
}

constexpr bool NoneAMultipleOf4() {
    for (int i = 0; i < 8; ++i)
        if (MemberSize(i) % 4 == 0) return false;
    return true;
}
static_assert(NoneAMultipleOf4());

void RemoveOutputs() {
    for (const char* name : kMembers) fs::remove(name);
    fs::remove("copy.pbp");
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeUnpack() {
    // The loader's lines would be printed on every run; keep the figures readable.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = LoadAndDecodeFile("container.pbp", 2);
    const double seconds = Seconds(start);
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(console);
    std::fclose(null);
    if (!ok) {
        std::fprintf(stderr, "unpack_bench: the container did not load\n");
        std::exit(1);
    }
    return seconds;
}

double TimeCp(bool Synced = false) {
    char cp[] = "cp", from[] = "container.pbp", to[] = "copy.pbp";
    char* argv[] = {cp, from, to, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0) {
        std::fprintf(stderr, "unpack_bench: cp failed\n");
        std::exit(1);
    }
    if (Synced) {
        const int fd = open("copy.pbp", O_RDONLY);
        const int folder = open(".", O_RDONLY | O_DIRECTORY);
        if (fd < 0 || folder < 0 || fsync(fd) != 0 || fsync(folder) != 0) {
            std::fprintf(stderr, "unpack_bench: cannot sync the copy\n");
            std::exit(1);
        }
        close(fd);
        close(folder);
    }
    return Seconds(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: unpack_bench WORK_FOLDER [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    fs::create_directories(argv[1]);
    fs::current_path(argv[1]);
    WriteContainer("container.pbp");

    // One untimed round warms the page cache for the container and both outputs.
    TimeUnpack();
    for (int i = 0; i < 8; ++i) {
        if (fs::file_size(kMembers[i]) != MemberSize(i)) {
            std::fprintf(stderr, "unpack_bench: %s is %llu bytes, not %llu\n", kMembers[i],
                         static_cast<unsigned long long>(fs::file_size(kMembers[i])),
                         static_cast<unsigned long long>(MemberSize(i)));
            return 1;
        }
    }
    TimeCp();

    std::vector<double> ours, cps, synced;
    for (int i = 0; i < runs; ++i) {
        // Alternating the order keeps either from always running second.
        RemoveOutputs();
        if (i % 2) {
            ours.push_back(TimeUnpack()), cps.push_back(TimeCp());
            synced.push_back(TimeCp(true));
        } else {
            synced.push_back(TimeCp(true));
            cps.push_back(TimeCp()), ours.push_back(TimeUnpack());
        }
    }
    RemoveOutputs();
    fs::remove("container.pbp");

    // The median is the figure; the best run shows the cost without interference
    // from whatever else the machine is doing.
    const double a = Median(ours), b = Median(cps);
    const double bestA = *std::min_element(ours.begin(), ours.end());
    const double bestB = *std::min_element(cps.begin(), cps.end());
    std::printf("unpack of a 256 MiB container on a warm page cache, %d runs\n", runs);
    std::printf("                            median      best\n");
    std::printf("  ours (LoadAndDecodeFile): %7.1f ms %7.1f ms\n", a * 1e3, bestA * 1e3);
    std::printf("  cp of the same file:      %7.1f ms %7.1f ms\n", b * 1e3, bestB * 1e3);
    const double c = Median(synced), bestC = *std::min_element(synced.begin(), synced.end());
    std::printf("  cp and a sync of the copy: %6.1f ms %7.1f ms\n", c * 1e3, bestC * 1e3);
    std::printf("  ratio ours / cp:          %7.2f    %7.2f\n", a / b, bestA / bestB);
    std::printf("  ratio ours / cp and sync: %7.2f    %7.2f     (target at most 1.25: %s)\n", a / c,
                bestA / bestC, a / c <= 1.25 ? "met" : "NOT MET");
    return 0;
}
