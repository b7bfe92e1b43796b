/*
 * Takes a PSP program from the parsed options to an exit code: it settles the input script,
 * folders and streams, loads the program, installs its observers, runs it and reports. The trace
 * and frame callbacks carry no context of their own, so the trace file, the state of its current
 * line, the options and a screenshot failure sit in file-level variables shared with RunPspMode. A
 * plain run ends in Report and ExitCodeOf, while a run under GDB leaves by its own branch with the
 * session's code. Bad options are refused before the guest's output stream is set.
 */
#include "runner/psp.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "core/cpu.h"
#include "core/gpu.h"
#include "core/gpu/commands.h"
#include "hle/ctrl.h"
#include "hle/ge.h"
#include "hle/kernel/kernel.h"
#include "hle/run.h"
#include "hle/services.h"
#include "hle/time.h"
#include "runner/exit_codes.h"
#ifndef _WIN32
#include "runner/gdb/history.h"
#include "runner/gdb/server.h"
#include "runner/gdb/session.h"
#include "runner/gdb/symbols.h"
#endif
#include "tools/log.h"

namespace {

// The trace callbacks write here without a null check, so it must be open before they are
// installed and stay open while they are.
std::FILE* Trace = nullptr;
bool MidLine = false;  // a call's line waits for its result
// Points at the caller's options, so it holds only while RunPspMode runs; null turns EveryFrame
// off.
const RunOptions* Active = nullptr;
// EveryFrame has nobody to return a failure to, so it is kept here until the plain run turns it
// into kExitFailure.
bool ScreenshotFailed = false;

// One line a call: the thread, the call with its arguments, its result; one line a
// switch of threads. A call made inside another (a handler the graphics engine runs)
// breaks the outer one's line, whose result then comes on a line of its own.
// Nothing is traced again while a debugger's history executes recorded calls anew.
void TraceCall(const BoundImport& B) {
    if (ReplayingHistory()) return;
    if (MidLine) std::fputs(" ...\n", Trace);
    std::fprintf(Trace, "call [%d] %s", hle::CurrentThreadId(), FormatServiceCall(B).c_str());
    MidLine = true;
}
void TraceResult(const BoundImport& B) {
    if (ReplayingHistory()) return;
    const std::string r = FormatServiceResult(B);
    if (MidLine) {
        // A call with an empty result text ends its line without a trailing space.
        std::fprintf(Trace, "%s%s\n", r.empty() ? "" : " ", r.c_str());
    } else {
        // Reached when an inner call or a thread switch has already ended the line, so the service
        // is named again to match the result to its call. B.service may be null, which leaves the
        // name empty.
        std::fprintf(Trace, "... %s %s\n", B.service ? B.service->entry->name : "", r.c_str());
    }
    MidLine = false;
}
void TraceSwitch(int From, int To) {
    if (ReplayingHistory()) return;
    if (MidLine) std::fputc('\n', Trace);
    MidLine = false;
    std::fprintf(Trace, "switch thread %d -> %d\n", From, To);
}

void EveryFrame(std::uint64_t Frame) {
    // The zero test must come before the modulo, which would otherwise divide by zero. With
    // screenshotEvery at 60, frames 60, 120 and 180 are saved.
    if (!Active || !Active->screenshotEvery || Frame % Active->screenshotEvery != 0) return;
    // The longest name is 6 characters, 20 digits, 4 for the extension and the terminator: 31
    // bytes. The padding keeps names in frame order up to 999999.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(Frame));
    if (!WriteScreenshot((std::filesystem::path(Active->screenshotDir) / name).string()))
        ScreenshotFailed = true;
}

#ifndef _WIN32
// What GDB is told of the placed program: each import stub by its service's name,
// LIBRARY::NAME (the NID where the table knows no name), and the program's own
// symbols where it has them, at their placed addresses.
void OfferProgramSymbols(const std::string& Name) {
    const PspProgram& p = LoadedPspProgram();
    std::vector<DebugSymbol> symbols;
    for (const PspImport& i : p.imports) {
        const ServiceInfo* service = FindService(i.library, i.nid);
        std::string name = service ? service->entry->name : KnownNameOf(i.nid);
        if (name.empty()) {
            char nid[16];
            std::snprintf(nid, sizeof nid, "0x%08X", i.nid);
            name = nid;
        }
        // Each stub is offered as 8 bytes, which is two MIPS instructions.
        symbols.push_back({i.library + "::" + name, i.stub, 8, true});
    }
    // Where threads, callbacks and the kernel's handlers return to.
    symbols.push_back({"kernel::ThreadEnd", hle::ThreadEndTrampoline(), 12, true});
    symbols.push_back({"kernel::CallbackReturn", hle::CallbackEndTrampoline(), 8, true});
    symbols.push_back({"kernel::HandlerReturn", hle::HandlerEndTrampoline(), 8, true});
    // The range begins at the program or the thread-end trampoline, whichever is lower, and the
    // loop stretches it over each stub's 8 bytes, since stubs may lie outside the program's own
    // bounds.
    uint low = std::min(p.low, hle::ThreadEndTrampoline()), high = p.high;
    for (const PspImport& i : p.imports) {
        low = std::min(low, i.stub);
        high = std::max(high, i.stub + 8);
    }
    const std::vector<DebugSymbol> own = ElfSymbols(p.elf, p.base, low, high);
    symbols.insert(symbols.end(), own.begin(), own.end());
    // The ELF32 header keeps e_flags at offset 36, least significant byte first, so 40 bytes must
    // be there before it is read. Bytes 01 30 A2 10 give 0x10A23001; a shorter image gives 0.
    const uint flags = p.elf.size() >= 40 ? uint{p.elf[36]} | uint{p.elf[37]} << 8 |
                                                uint{p.elf[38]} << 16 | uint{p.elf[39]} << 24
                                          : 0;
    OfferExecFile("/varnek/" + Name + ".elf", SymbolFile(symbols, low, high, flags));
}
#endif

// Reaching the frame limit or a break counts as done, like the program's own exit.
int ExitCodeOf(PspStop S) {
    switch (S) {
        case PspStop::Exit:
        case PspStop::Frames:
        case PspStop::Break: return kExitDone;
        case PspStop::Unimplemented: return kExitUnimplemented;
        case PspStop::Timeout: return kExitTimeout;
        case PspStop::Fault: return kExitUnrecognised;
        case PspStop::Deadlock: return kExitDeadlock;
        case PspStop::Refused: return kExitRefused;
        // Listed instead of a default, so that the compiler can point out an enumerator added
        // later; a run with no recorded stop ends as a failure.
        case PspStop::None: break;
    }
    return kExitFailure;
}

std::string JsonText(const std::string& S) {
    std::string out;
    for (const char c : S) {
        if (c == '"' || c == '\\') out += '\\';
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // escaped as control characters; they pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
            char t[8];
            std::snprintf(t, sizeof t, "\\u%04x", c);
            out += t;
            continue;
        }
        out += c;
    }
    return out;
}

void Report(std::FILE* Out, const PspRunEnd& End, const RunOptions& O) {
    const std::vector<GeUnimplemented> lacking = GeUnimplementedCommands();
    if (O.json) {
        // Rows are appended as they come; ge being empty is what tells the first row to leave out
        // its comma.
        std::string ge;
        for (const GeUnimplemented& u : lacking) {
            const char* name = GeCommandName(u.command);
            char row[200];
            std::snprintf(row, sizeof row, "%s{\"command\":\"%s\",\"what\":\"%s\",\"count\":%llu}",
                          ge.empty() ? "" : ",", name ? name : "?", u.what.c_str(),
                          static_cast<unsigned long long>(u.count));
            ge += row;
        }
        std::fprintf(
            Out,
            "{\"end\":\"%s\",\"line\":\"%s\",\"frames\":%llu,\"instructions\":%llu,\"pc\":%u,"
            "\"thread\":%d,\"engine\":\"%s\",\"graphics_unimplemented\":[%s]}\n",
            PspStopName(End.stop), JsonText(End.line).c_str(),
            static_cast<unsigned long long>(End.frames),
            static_cast<unsigned long long>(End.instructions), PC, hle::CurrentThreadId(),
            O.translate ? "jit" : "interp", ge.c_str());
    } else {
        std::fprintf(Out, "run ended: %s (%s)\nframes %llu  instructions %llu\n",
                     PspStopName(End.stop), End.line.c_str(),
                     static_cast<unsigned long long>(End.frames),
                     static_cast<unsigned long long>(End.instructions));
        for (const GeUnimplemented& u : lacking) {
            // A command without a known name gives null, which must not reach %s.
            const char* name = GeCommandName(u.command);
            std::fprintf(Out, "graphics engine, not implemented: %s (%s), %llu times\n",
                         u.what.c_str(), name ? name : "?",
                         static_cast<unsigned long long>(u.count));
        }
    }
    // RunPspMode closes neither of the streams it may pass here, so the text is pushed out now.
    std::fflush(Out);
}

bool ReadText(const std::string& Path, std::string& Out) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    Out = s.str();
    // An empty file counts as read: inserting no characters sets failbit on s, not on in, and Out
    // becomes empty.
    return !in.bad();
}

// Prints the reason and returns the code, so a caller can refuse in a single return statement.
int Refuse(const std::string& Reason) {
    printerror(("varnek-run: " + Reason).c_str());
    return kExitRefused;
}

}  // namespace

bool WriteScreenshot(const std::string& Path) {
    // Rows are passed as tightly packed RGBA: 480 pixels of 4 bytes make a stride of 1920. The PNG
    // writer returns 0 on failure.
    const PspFrame f = CurrentFrame();
    return stbi_write_png(Path.c_str(), PspFrame::kWidth, PspFrame::kHeight, 4, f.rgba.data(),
                          PspFrame::kWidth * 4) != 0;
}

int RunPspMode(const RunOptions& O, std::span<const ubyte> File,
               std::optional<std::chrono::steady_clock::time_point> Deadline, std::FILE* Results) {
#ifdef _WIN32
    if (O.gdbPort) return Refuse("--gdb is not available in the Windows build");
#endif
    // Parsed before any folder is made or stream opened, so a bad script is refused without
    // leaving anything behind.
    std::vector<hle::InputChange> script;
    if (!O.inputFile.empty()) {
        std::string text, error;
        if (!ReadText(O.inputFile, text))
            return Refuse("cannot read the input script " + O.inputFile);
        if (!hle::ParseInputScript(text, script, error))
            return Refuse("--input " + O.inputFile + ": " + error);
    }
    // The filesystem calls take ec so that they report instead of throwing; its value is not read,
    // because the is_directory tests decide.
    std::error_code ec;
    // Without a root, the image's own folder serves: demo/a.pbp started from /work gives
    // /work/demo.
    const std::filesystem::path root = O.root.empty()
                                           ? std::filesystem::absolute(O.image, ec).parent_path()
                                           : std::filesystem::absolute(O.root, ec);
    if (!File.empty() && !std::filesystem::is_directory(root, ec))
        return Refuse("--root " + root.string() + " is not a folder");
    if (!O.ms0.empty() && !std::filesystem::is_directory(O.ms0, ec))
        return Refuse("--ms0 " + O.ms0 + " is not a folder");
    std::string name = root.filename().string();
    // A path with a trailing slash has an empty last part, so /games/demo/ takes its name from the
    // parent path and gives demo. The root folder / has no name either way and falls to the
    // default below.
    if (name.empty()) name = std::filesystem::absolute(root, ec).parent_path().filename().string();
    if (name.empty()) name = "GAME";
    if (O.screenshotEvery) {
        std::filesystem::create_directories(O.screenshotDir, ec);
        // create_directories also returns false for a folder that already exists, so the folder
        // itself is tested.
        if (!std::filesystem::is_directory(O.screenshotDir, ec))
            return Refuse("--screenshot-every: cannot make the folder " + O.screenshotDir);
    }

    // With an output file, the program's bytes go there and the report to Results. Without one,
    // the program takes Results and the report goes to stderr, so the two do not mix.
    std::FILE* guestOut = stdout;
    std::FILE* reportOut = stderr;
    if (!O.stdoutFile.empty()) {
        guestOut = std::fopen(O.stdoutFile.c_str(), "wb");
        if (!guestOut) return Refuse("cannot write the program's output to " + O.stdoutFile);
        reportOut = Results;
    } else {
        // The program's bytes go where the results would, untouched.
        guestOut = Results;
    }
    SetGuestOutput(guestOut);
    // Resuming a saved state without a date leaves the start date as it is; a fresh load always
    // sets one.
    if (!File.empty() || O.date) hle::SetStartDate(O.date.value_or(hle::kDefaultUnixSeconds));
    hle::SetInputScript(std::move(script));

    std::string error;
    // No file: a saved state holds the program already.
    if (!File.empty() && !LoadPspProgram(File, {name, root.string(), O.ms0}, error)) {
        // Results belongs to the caller, so only a stream opened here is closed.
        if (guestOut != Results) std::fclose(guestOut);
        return Refuse("cannot load " + O.image + ": " + error);
    }
    if (O.dumpListsFrame) hle::SetGeListDump(*O.dumpListsFrame, O.dumpListsFile);
    if (!O.traceFile.empty()) {
        Trace = std::fopen(O.traceFile.c_str(), "w");
        if (!Trace) return Refuse("cannot write the trace file " + O.traceFile);
        SetServiceTracer(&TraceCall, &TraceResult);
        hle::SetSwitchObserver(&TraceSwitch);
    }
    // Set after the last refusal, because only the two ends of the run below clear it and take the
    // observer back.
    Active = &O;
    SetVblankObserver(&EveryFrame);
    PspLimits limits;
    limits.frames = O.frames;
    limits.deadline = Deadline;
    limits.translate = O.translate;
    PspRunEnd end;
#ifndef _WIN32
    // The deadline is dropped here because time spent stopped at a breakpoint would count against
    // it.
    if (O.gdbPort) {
        // Under the debugger every continue runs the program's loop on the CPU thread,
        // its breakpoints honoured; a step executes one instruction.
        limits.deadline.reset();
        OfferProgramSymbols(name);
        RunPspOnRunCPU(true, limits);
        // Going back executes through the OS layer, its state in every snapshot, and
        // the calls that act on the host recorded so that they act once.
        static constexpr HistoryLayer kLayer{&ExecutePspCounted, &SavePspState, &LoadPspSnapshot};
        if (O.reverse) {
            SetHistoryLayer(&kLayer);
            // The budget is widened to 64 bits before the shift: 4096 MiB is 2^32 bytes, which 32
            // bits cannot hold.
            RecordHostCalls(true, std::uint64_t{O.historyMib} << 20);
        }
        // Only the program's own exit counts as ended; after any other stop, a fault for instance,
        // the debugger still has a program to look at.
        SetProgramEndedProbe([] { return LastPspRunEnd().stop == PspStop::Exit; });
        const int served = ServeGdb(*O.gdbPort, O, Results);
        SetProgramEndedProbe(nullptr);
        SetHistoryLayer(nullptr);
        RecordHostCalls(false);
        RunPspOnRunCPU(false);
        OfferExecFile({}, {});
        end = LastPspRunEnd();
        SetVblankObserver(nullptr);
        Active = nullptr;
        // Detached before the close, so that no output of the program can reach a closed stream.
        SetGuestOutput(nullptr);
        if (guestOut != Results) std::fclose(guestOut);
        return served;
    }
#endif
    end = RunPspProgram(limits);
    SetVblankObserver(nullptr);
    Active = nullptr;
    if (Trace) {
        // A run can stop inside a call whose result never came, which leaves a line to finish. The
        // callbacks are removed before the file is closed because they write to it unchecked.
        if (MidLine) std::fputc('\n', Trace);
        MidLine = false;
        SetServiceTracer(nullptr, nullptr);
        hle::SetSwitchObserver(nullptr);
        std::fclose(Trace);
        Trace = nullptr;
    }
    // A break prints its line too, although its exit code is kExitDone.
    if (end.stop != PspStop::Exit && end.stop != PspStop::Frames)
        printerror(("varnek-run: " + end.line).c_str());
    int code = ExitCodeOf(end.stop);
    // A picture or list dump that cannot be written replaces the run's own code: a program that
    // exited normally then ends with kExitFailure, and so does one that timed out.
    if (!O.screenshot.empty() && !WriteScreenshot(O.screenshot)) {
        printerror(("varnek-run: cannot write the screenshot " + O.screenshot).c_str());
        code = kExitFailure;
    }
    if (O.dumpListsFrame && !hle::FinishGeListDump()) code = kExitFailure;
    if (ScreenshotFailed) {
        printerror("varnek-run: cannot write a screenshot of --screenshot-every");
        code = kExitFailure;
    }
    if (guestOut != Results) std::fclose(guestOut);
    SetGuestOutput(nullptr);
    Report(reportOut, end, O);
    return code;
}
