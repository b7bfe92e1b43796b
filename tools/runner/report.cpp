#include "runner/report.h"

#include <bit>
#include <optional>
#include <string>
#include <utility>

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/jit/jit.h"
#include "runner/exit_codes.h"
#include "runner/guest.h"
#include "tools/log.h"

namespace {

// How a run ended, in the terms of the report: its JSON name, the address and the
// word or codes that go with it, and its exit code.
struct Ending {
    const char* name;
    const char* text;  // for the table: "BREAK", "unrecognised word"...
    std::optional<uint> address, word;
    // BREAK's code field as the assembler writes `break CODE` or `break CODE, CODE2`:
    // CODE in its upper ten bits, CODE2 in its lower ten.
    std::optional<uint> code, code2;
    int exitCode;
};

// An unrecognised word and a fetch outside memory leave PC at their address.
Ending EndingOf(RunEnd End) {
    if (End == RunEnd::Timeout) return {"timeout", "time-out", {}, {}, {}, {}, kExitTimeout};
    const PauseRecord& p = LastPause;
    switch (p.cause) {
        case PauseCause::Break:
            return {"break",  "BREAK", p.address, {}, code(p.word) >> 10, code(p.word) & 0x3FF,
                    kExitDone};
        case PauseCause::Trap: return {"trap", "trap", p.address, {}, {}, {}, kExitDone};
        case PauseCause::Unrecognised:
            return {"unrecognised", "unrecognised word", PC, p.word, {}, {}, kExitUnrecognised};
        case PauseCause::OutsideMemory:
            return {"outside-memory", "PC outside memory", PC, {}, {}, {}, kExitOutsideMemory};
        case PauseCause::None:
        case PauseCause::Stop: break;  // the runner sets no stops
    }
    return {"paused", "paused", {}, {}, {}, {}, kExitDone};
}

std::string EndText(const Ending& e) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "%s", e.text);
    if (e.word) n += std::snprintf(text + n, sizeof text - n, " %08x", *e.word);
    if (e.address) n += std::snprintf(text + n, sizeof text - n, " at %08x", *e.address);
    if (e.code) n += std::snprintf(text + n, sizeof text - n, ", code 0x%x", *e.code);
    if (e.code2 && *e.code2) std::snprintf(text + n, sizeof text - n, ",0x%x", *e.code2);
    return text;
}

// Sixteen bytes a line, with their printable characters beside them. Guest memory
// is read a line at a time, so a large dump costs no copy of its own.
void PrintDump(std::FILE* Out, const DumpRange& d) {
    for (uint line = 0; line < d.length; line += 16) {
        const uint count = d.length - line < 16 ? d.length - line : 16;
        ubyte bytes[16];
        PeekGuest(d.address + line, count, bytes);
        std::fprintf(Out, "%08x ", d.address + line);
        std::string text;
        for (uint i = 0; i < 16; ++i) {
            if (i < count) {
                std::fprintf(Out, " %02x", bytes[i]);
                text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
            } else {
                std::fputs("   ", Out);
            }
        }
        std::fprintf(Out, "  |%s|\n", text.c_str());
    }
}

void PrintHex(std::FILE* Out, const DumpRange& d) {
    for (uint at = 0; at < d.length; ++at) {
        ubyte b;
        PeekGuest(d.address + at, 1, &b);
        std::fprintf(Out, "%02x", b);
    }
}

void PrintTable(std::FILE* Out, RunEnd End, const std::vector<DumpRange>& Dumps) {
    std::fprintf(Out, "run ended: %s\n", EndText(EndingOf(End)).c_str());
    std::fprintf(Out, "pc   %08x  npc  %08x  hi   %08x  lo   %08x  cc   %u\n", PC, nPC, HI, LO, CC);
    for (int i = 0; i < 32; ++i)
        std::fprintf(Out, "%-4s %08x%s", kGprNames[i], regs[i], i % 4 == 3 ? "\n" : "  ");
    for (int i = 0; i < 32; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%d", i);
        const bool last = i % 4 == 3;
        std::fprintf(Out, last ? "%-4s %08x %.7g\n" : "%-4s %08x %-13.7g  ", name,
                     std::bit_cast<uint>(regsf[i]), static_cast<double>(regsf[i]));
    }
    for (const DumpRange& d : Dumps) {
        std::fprintf(Out, "memory %08x, %u bytes\n", d.address, d.length);
        PrintDump(Out, d);
    }
}

void PrintWords(std::FILE* Out, const char* Name, const uint* Words) {
    std::fprintf(Out, ",\"%s\":[", Name);
    for (int i = 0; i < 32; ++i) std::fprintf(Out, "%s%u", i ? "," : "", Words[i]);
    std::fputc(']', Out);
}

// Numbers as JSON integers; the floating-point registers as their bit patterns, so
// that NaNs and signed zeros come through exactly.
void PrintJson(std::FILE* Out, RunEnd End, const std::vector<DumpRange>& Dumps) {
    uint fpr[32];
    for (int i = 0; i < 32; ++i) fpr[i] = std::bit_cast<uint>(regsf[i]);
    const Ending e = EndingOf(End);
    std::fprintf(Out, "{\"end\":\"%s\"", e.name);
    for (const auto& [key, value] :
         {std::pair{"address", e.address}, {"word", e.word}, {"code", e.code}, {"code2", e.code2}})
        if (value) std::fprintf(Out, ",\"%s\":%u", key, *value);
    std::fprintf(Out, ",\"pc\":%u,\"npc\":%u,\"hi\":%u,\"lo\":%u,\"cc\":%u", PC, nPC, HI, LO, CC);
    PrintWords(Out, "gpr", regs);
    PrintWords(Out, "fpr", fpr);
    std::fputs(",\"dumps\":[", Out);
    for (std::size_t n = 0; n < Dumps.size(); ++n) {
        std::fprintf(Out, "%s{\"address\":%u,\"hex\":\"", n ? "," : "", Dumps[n].address);
        PrintHex(Out, Dumps[n]);
        std::fputs("\"}", Out);
    }
    std::fprintf(Out, "],\"executed\":%llu,\"engine\":\"%s\"}\n",
                 static_cast<unsigned long long>(ExecutedInstructions),
                 TranslatorInUse() ? "jit" : "interp");
}

}  // namespace

void LogFault(RunEnd End) {
    const Ending e = EndingOf(End);
    if (e.exitCode != kExitUnrecognised && e.exitCode != kExitOutsideMemory) return;
    // The core's report of an unrecognised word ends without a newline.
    if (e.exitCode == kExitUnrecognised) printfact("");
    printerror(("varnek-run: the run stopped: " + EndText(e)).c_str());
}

int ExitCodeOf(RunEnd End) { return EndingOf(End).exitCode; }

void PrintReport(std::FILE* Out, RunEnd End, const std::vector<DumpRange>& Dumps, bool Json) {
    if (Json)
        PrintJson(Out, End, Dumps);
    else
        PrintTable(Out, End, Dumps);
    std::fflush(Out);
}

void PrintTranslatorStats(std::FILE* Out) {
    const TranslatorStats s = GetTranslatorStats();
    const auto line = [Out](const char* Name, std::uint64_t Value) {
        std::fprintf(Out, "jit-stats: %-34s %llu\n", Name, static_cast<unsigned long long>(Value));
    };
    line("executed instructions", ExecutedInstructions);
    line("translations", s.translations);
    line("translated words", s.translatedWords);
    line("words left to the interpreter", s.interpretedWords);
    line("pages forgotten by guest stores", s.forgottenByStore);
    line("pages forgotten by outside writes", s.forgottenByOutside);
    line("pages left untranslated (written)", s.hotPages);
    line("flushes", s.flushes);
    std::fprintf(Out, "jit-stats: %-34s %zu of %zu KiB\n", "code memory used", s.codeUsed >> 10,
                 s.codeSize >> 10);
}
