// varnek-run: loads a guest image, runs it until it pauses itself, a fault or the
// time-out ends the run, and prints why, the registers and any memory asked for.
#include <cstdio>
#include <filesystem>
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
#include "core/cpu.h"
#include "runner/exit_codes.h"
#include "runner/guest.h"
#include "runner/image.h"
#include "runner/options.h"
#include "runner/report.h"
#include "runner/run.h"
#include "runner/trace.h"
#include "tools/log.h"
#include "core/jit/jit.h"

namespace {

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
    // Room for what a regular file holds; for anything else (a device, a pipe) room
    // for the most that is taken, which costs address space only until it is read.
    std::error_code ec;
    const auto size = std::filesystem::is_regular_file(Path, ec)
                          ? std::filesystem::file_size(Path, ec)
                          : std::uintmax_t{kMaxImageBytes};
    const char* const tooLarge = "the file is larger than 256 MiB";
    if (!ec && size > kMaxImageBytes) {
        Error = tooLarge;
        return false;
    }
    Bytes.clear();
    if (!ec) Bytes.reserve(size);
    // Read in pieces, each checked against the limit before it is kept.
    char piece[1 << 16];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count > kMaxImageBytes - Bytes.size()) {
            Error = tooLarge;
            return false;
        }
        Bytes.insert(Bytes.end(), piece, piece + count);
    }
    if (in.bad()) {
        Error = "cannot read the file";
        return false;
    }
    return true;
}

// Fills in the addresses of the dumps given by a symbol's name.
bool ResolveDumps(RunOptions& Options, std::span<const ubyte> File, std::string& Error) {
    for (DumpRange& d : Options.dumps) {
        if (d.symbol.empty()) continue;
        const std::string given = "--dump " + d.symbol + ":" + std::to_string(d.length);
        if (Options.raw) {
            Error = given + ": a flat binary has no symbols; give an address";
            return false;
        }
        if (!FindElfSymbol(File, d.symbol, d.address, Error)) {
            Error = given + ": " + Error;
            return false;
        }
        if (!FitsGuestRegion(d.address, d.length)) {
            Error = given + " does not fit inside a guest memory region";
            return false;
        }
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
    if (options.help || options.version) {
        std::fputs(options.help ? UsageText().c_str() : VersionText(), results);
        return kExitDone;
    }
    // The time-out counts from here, so that it bounds placing the image too.
    std::optional<RunClock::time_point> deadline;
    if (options.timeout) deadline = After(*options.timeout);
    std::vector<ubyte> file;
    GuestImage image;
    if (!ReadImageFile(options.image, file, error) ||
        !(options.raw ? ReadRawImage(file, options.rawAddress, image, error)
                      : ReadElfImage(file, image, error)))
        return Refuse("cannot load " + options.image + ": " + error);
    if (!ResolveDumps(options, file, error)) return Refuse(error);
    // A trace steps through the interpreter, one instruction at a time.
    UseTranslator(options.translate && options.traceFile.empty());
    PrepareGuest(image, file, options);
    file = {};
    if (options.disasm) {
        PrintDisassembly(results, options.disasm->address, options.disasm->length);
        return kExitDone;
    }
    if (options.gdbPort) {
#ifdef _WIN32
        return Refuse("--gdb is not available in the Windows build");
#else
        return ServeGdb(*options.gdbPort, options, results);
#endif
    }
    StopOnFault.store(true);
    std::optional<RunEnd> end;
    if (options.traceFile.empty()) {
        end = RunGuestUntil(deadline);
    } else {
        std::FILE* trace = std::fopen(options.traceFile.c_str(), "w");
        if (!trace) return Refuse("cannot write the trace file " + options.traceFile);
        end = TraceGuest(trace, options.traceLimit, deadline);
        if (std::fclose(trace) != 0) {
            printerror(("varnek-run: cannot write the trace file " + options.traceFile).c_str());
            return kExitFailure;
        }
    }
    if (!end) return kExitFailure;
    LogFault(*end);
    PrintReport(results, *end, options.dumps, options.json);
    return ExitCodeOf(*end);
}
