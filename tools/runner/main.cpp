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
#include "core/jit/jit.h"
#include "runner/exit_codes.h"
#include "runner/guest.h"
#include "runner/image.h"
#include "runner/options.h"
#include "runner/report.h"
#include "runner/run.h"
#include "runner/state.h"
#include "runner/trace.h"
#include "tools/files.h"
#include "tools/log.h"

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
        if (Options.raw || File.empty()) {
            Error = given + (Options.raw ? ": a flat binary" : ": a saved state") +
                    " has no symbols; give an address";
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

// Runs the placed guest, under the debugger, traced or on its own; the exit code.
int Run(const RunOptions& Options, std::optional<RunClock::time_point> Deadline,
        std::FILE* Results) {
    // Under the debugger too: a fault stops the guest there, once, rather than
    // reporting the same word without end.
    StopOnFault.store(true);
#ifndef _WIN32
    if (Options.gdbPort) return ServeGdb(*Options.gdbPort, Options, Results);
#endif
    std::optional<RunEnd> end;
    if (Options.traceFile.empty()) {
        end = RunGuestUntil(Deadline);
    } else {
        std::FILE* trace = std::fopen(Options.traceFile.c_str(), "w");
        if (!trace) return Refuse("cannot write the trace file " + Options.traceFile);
        end = TraceGuest(trace, Options.traceLimit, Deadline);
        if (std::fclose(trace) != 0) {
            printerror(("varnek-run: cannot write the trace file " + Options.traceFile).c_str());
            return kExitFailure;
        }
    }
    if (!end) return kExitFailure;
    LogFault(*end);
    PrintReport(Results, *end, Options.dumps, Options.json);
    if (Options.jitStats) PrintTranslatorStats(stderr);
    return ExitCodeOf(*end);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes writes fail (the saved state's, the translator's code
    // memory) instead of ending the process.
    IgnoreFileSizeSignal();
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
#ifdef _WIN32
    if (options.gdbPort) return Refuse("--gdb is not available in the Windows build");
#endif
    // A trace steps through the interpreter, one instruction at a time.
    UseTranslator(options.translate && options.traceFile.empty());
    if (options.translateAt) TranslateAtArrival(*options.translateAt);
    if (!options.loadState.empty()) {
        if (!ResolveDumps(options, {}, error)) return Refuse(error);
        if (!LoadState(options.loadState, error))
            return Refuse("cannot load the state " + options.loadState + ": " + error);
        SetOptionRegisters(options);
    } else {
        std::vector<ubyte> file;
        GuestImage image;
        if (!ReadImageFile(options.image, file, error) ||
            !(options.raw ? ReadRawImage(file, options.rawAddress, image, error)
                          : ReadElfImage(file, image, error)))
            return Refuse("cannot load " + options.image + ": " + error);
        if (!ResolveDumps(options, file, error)) return Refuse(error);
        PrepareGuest(image, file, options);
    }
    if (options.disasm) {
        PrintDisassembly(results, options.disasm->address, options.disasm->length);
        return kExitDone;
    }
    const int code = Run(options, deadline, results);
    if (!options.saveState.empty() && !SaveState(options.saveState, error)) {
        printerror(
            ("varnek-run: cannot save the state to " + options.saveState + ": " + error).c_str());
        return kExitFailure;
    }
    return code;
}
