// varnek-run: loads a guest image, runs it until it pauses itself, a fault or the
// time-out ends the run, and prints why, the registers and any memory asked for.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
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
#include "core/jit/perf.h"
#include "hle/module.h"
#include "hle/run.h"
#include "hle/services.h"
#include "runner/exit_codes.h"
#include "runner/guest.h"
#include "runner/image.h"
#include "runner/options.h"
#include "runner/psp.h"
#include "runner/report.h"
#include "runner/run.h"
#include "runner/state.h"
#include "runner/trace.h"
#include "tools/files.h"
#include "tools/log.h"

namespace {

// Far beyond any guest program: the whole guest memory is 34 MiB.
constexpr std::size_t kMaxImageBytes = 256 << 20;

// How long past the time-out a runner still blocked somewhere is given.
constexpr auto kBlockedGrace = std::chrono::seconds(3);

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

// Opened without waiting (a FIFO or a device is refused, not waited on) and read in
// pieces, each checked against the limit before it is kept.
bool ReadImageFile(const std::string& Path, std::vector<ubyte>& Bytes, std::string& Error) {
    std::string reason;
    std::FILE* in = OpenRegularFile(Path.c_str(), reason);
    if (!in) {
        Error = "cannot open the file: " + reason;
        return false;
    }
    Bytes.clear();
    bool tooLarge = false;
    char piece[1 << 16];
    for (std::size_t n; !tooLarge && (n = std::fread(piece, 1, sizeof piece, in)) > 0;) {
        tooLarge = n > kMaxImageBytes - Bytes.size();
        if (!tooLarge) Bytes.insert(Bytes.end(), piece, piece + n);
    }
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (tooLarge) Error = "the file is larger than 256 MiB";
    if (failed) Error = "cannot read the file: " + SystemReason(error);
    return !tooLarge && !failed;
}

// The ELF that a saved state's run came from: an ELF image whose checksum is the
// one the state records.
bool ReadSymbolFile(const std::string& Path, std::uint64_t Recorded, std::vector<ubyte>& Bytes,
                    std::string& Error) {
    GuestImage image;
    if (!ReadImageFile(Path, Bytes, Error) || !ReadElfImage(Bytes, image, Error)) return false;
    if (ImageChecksum(Bytes) == Recorded) return true;
    Error = Recorded == 0 ? "the saved state does not record the image it came from"
                          : "not the image the saved state came from (their checksums differ)";
    return false;
}

// Fills in the addresses of the dumps given by a symbol's name.
bool ResolveDumps(RunOptions& Options, std::span<const ubyte> File, std::string& Error) {
    for (DumpRange& d : Options.dumps) {
        if (d.symbol.empty()) continue;
        const std::string given = "--dump " + d.symbol + ":" + std::to_string(d.length);
        if (Options.raw || File.empty()) {
            Error = given + (Options.raw ? ": a flat binary has no symbols; give an address"
                                         : ": a saved state has no symbols; give an address "
                                           "or the ELF it came from (--symbols ELF)");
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
        std::string reason;
        std::FILE* trace = OpenForWriting(Options.traceFile.c_str(), reason);
        if (!trace)
            return Refuse("cannot write the trace file " + Options.traceFile + ": " + reason);
        end = TraceGuest(trace, Options.traceLimit, Deadline);
        const bool failed = std::ferror(trace) != 0;
        if (std::fclose(trace) != 0 || failed) {
            printerror(("varnek-run: cannot write the trace file " + Options.traceFile + ": " +
                        SystemReason(errno))
                           .c_str());
            return kExitFailure;
        }
    }
    if (!end) return kExitFailure;
    LogFault(*end);
    PrintReport(Results, *end, Options.dumps, Options.json);
    if (Options.jitStats) PrintTranslatorStats(stderr);
    return ExitCodeOf(*end);
}

// The jitdump file for perf in the temporary folder, its blocks named by the ELF
// file's functions where it has them.
bool StartPerfDumpFor(std::span<const ubyte> File) {
    auto functions = std::make_shared<std::vector<ElfSymbol>>(ElfFunctions(File));
    const auto symbolOf = [functions](uint Pc) -> std::string {
        const auto after =
            std::upper_bound(functions->begin(), functions->end(), Pc,
                             [](uint At, const ElfSymbol& s) { return At < s.address; });
        if (after == functions->begin()) return "";
        const ElfSymbol& s = *(after - 1);
        if (s.size && Pc - s.address >= s.size) return "";
        char offset[16];
        std::snprintf(offset, sizeof offset, "+0x%x", Pc - s.address);
        return s.name + offset;
    };
    std::error_code failed;
    const auto folder = std::filesystem::temp_directory_path(failed);
    if (failed) return false;
    return StartPerfDump(folder.string(), symbolOf);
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
    if (options.listServices) {
        std::fputs(ServiceListing().c_str(), results);
        return kExitDone;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? UsageText().c_str() : VersionText(), results);
        return kExitDone;
    }
    // The time-out counts from here, so that it bounds placing the image too.
    std::optional<RunClock::time_point> deadline;
    if (options.timeout) deadline = After(*options.timeout);
    // Under the debugger the time-out counts only the guest's running time.
    std::optional<Watchdog> watchdog;
    if (deadline && !options.gdbPort) watchdog.emplace(*deadline, kBlockedGrace);
#ifdef _WIN32
    if (options.gdbPort) return Refuse("--gdb is not available in the Windows build");
#endif
    // A trace steps through the interpreter, one instruction at a time.
    UseTranslator(options.translate && options.traceFile.empty());
    if (options.translateAt) TranslateAtArrival(*options.translateAt);
    // The image the run came from, named in a saved state.
    std::uint64_t imageChecksum = 0;
    if (!options.loadState.empty()) {
        if (!LoadState(options.loadState, imageChecksum, error))
            return Refuse("cannot load the state " + options.loadState + ": " + error);
        std::vector<ubyte> symbols;
        if (!options.symbols.empty() &&
            !ReadSymbolFile(options.symbols, imageChecksum, symbols, error))
            return Refuse("--symbols " + options.symbols + ": " + error);
        if (!ResolveDumps(options, symbols, error)) return Refuse(error);
        SetOptionRegisters(options);
        if (PspProgramLoaded()) {
            const int code = RunPspMode(options, {}, deadline, results);
            if (!options.saveState.empty() && !SaveState(options.saveState, imageChecksum, error)) {
                printerror(
                    ("varnek-run: cannot save the state to " + options.saveState + ": " + error)
                        .c_str());
                return kExitFailure;
            }
            return code;
        }
    } else {
        std::vector<ubyte> file;
        GuestImage image;
        if (!ReadImageFile(options.image, file, error))
            return Refuse("cannot load " + options.image + ": " + error);
        if (!options.raw && RecognisePspFile(file) != PspFileKind::NotPsp) {
            if (!options.dumps.empty() || options.disasm)
                return Refuse("--dump and --disasm are not for PSP programs");
            UseTranslator(options.translate);
            const int code = RunPspMode(options, file, deadline, results);
            if (!options.saveState.empty() &&
                !SaveState(options.saveState, ImageChecksum(file), error)) {
                printerror(
                    ("varnek-run: cannot save the state to " + options.saveState + ": " + error)
                        .c_str());
                return kExitFailure;
            }
            return code;
        }
        if (!(options.raw ? ReadRawImage(file, options.rawAddress, image, error)
                          : ReadElfImage(file, image, error)))
            return Refuse("cannot load " + options.image + ": " + error);
        if (!ResolveDumps(options, file, error)) return Refuse(error);
        if (options.perfDump && !StartPerfDumpFor(options.raw ? std::span<const ubyte>{} : file))
            return Refuse("--perf-dump: cannot write the jitdump file (Linux only)");
        PrepareGuest(image, file, options);
        // Only a saved state records it; it is a pass over the whole file.
        if (!options.saveState.empty()) imageChecksum = ImageChecksum(file);
    }
    if (options.disasm) {
        PrintDisassembly(results, options.disasm->address, options.disasm->length);
        return kExitDone;
    }
    const int code = Run(options, deadline, results);
    // The state file is new and regular: writing it cannot block.
    if (watchdog) watchdog->Disarm();
    if (!options.saveState.empty() && !SaveState(options.saveState, imageChecksum, error)) {
        printerror(
            ("varnek-run: cannot save the state to " + options.saveState + ": " + error).c_str());
        return kExitFailure;
    }
    return code;
}
