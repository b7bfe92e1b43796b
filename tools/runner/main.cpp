// varnek-run: loads a guest image, runs it until it pauses itself or a timeout
// ends the run, and prints the registers and any memory asked for.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fdopen _fdopen
#define fileno _fileno
#else
#include <unistd.h>
#endif

#ifndef _WIN32
#include "runner/gdb/server.h"
#endif
#include "runner/image.h"
#include "runner/options.h"
#include "runner/report.h"
#include "runner/run.h"
#include "tools/log.h"
#include "core/jit/jit.h"

namespace {

constexpr int kExitPaused = 0, kExitFailure = 1, kExitRefused = 2, kExitTimeout = 3;

// Far beyond any guest program: the whole guest memory is 34 MiB.
constexpr std::size_t kMaxImageBytes = 256 << 20;

// The core logs to standard output; that moves to standard error, so that standard
// output carries the results alone. Returns the stream for the results.
std::FILE* SplitOutput() {
    std::fflush(stdout);
    const int results = dup(fileno(stdout));
    if (results < 0) return stdout;
    std::FILE* out = fdopen(results, "w");
    if (!out || dup2(fileno(stderr), fileno(stdout)) < 0) return out ? out : stdout;
    return out;
}

bool ReadImageFile(const std::string& Path, std::vector<ubyte>& Bytes, std::string& Error) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
        Error = "cannot open the file";
        return false;
    }
    // Read in pieces, so that only what the file holds is ever allocated.
    char piece[1 << 16];
    Bytes.clear();
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        Bytes.insert(Bytes.end(), piece, piece + in.gcount());
        if (Bytes.size() > kMaxImageBytes) {
            Error = "the file is larger than 256 MiB";
            return false;
        }
    }
    if (in.bad()) {
        Error = "cannot read the file";
        return false;
    }
    return true;
}

int Refuse(const std::string& Reason) {
    printerror(("varnek-run: " + Reason).c_str());
    return kExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
    std::FILE* results = SplitOutput();
    RunOptions options;
    std::string error;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return Refuse(error + " (see --help)");
    if (options.help) {
        std::fputs(UsageText(), results);
        return kExitPaused;
    }
    std::vector<ubyte> file;
    GuestImage image;
    if (!ReadImageFile(options.image, file, error) ||
        !(options.raw ? ReadRawImage(file, options.rawAddress, image, error)
                      : ReadElfImage(file, image, error)))
        return Refuse("cannot load " + options.image + ": " + error);
    UseTranslator(options.translate);
    PrepareGuest(image, file, options);
    file = {};
    if (options.gdbPort) {
#ifdef _WIN32
        return Refuse("--gdb is not available in the Windows build");
#else
        return ServeGdb(*options.gdbPort, options, results);
#endif
    }
    const auto end = RunGuest(options.timeout);
    if (!end) return kExitFailure;
    PrintReport(results, *end, options.dumps, options.json);
    return *end == RunEnd::Paused ? kExitPaused : kExitTimeout;
}
