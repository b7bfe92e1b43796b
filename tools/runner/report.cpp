#include "runner/report.h"

#include <bit>
#include <string>

#include "core/cpu.h"
#include "runner/guest.h"

namespace {

const char* EndName(RunEnd End) { return End == RunEnd::Paused ? "paused" : "timeout"; }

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
    std::fprintf(Out, "run ended: %s\n", EndName(End));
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
    std::fprintf(Out, "{\"end\":\"%s\",\"pc\":%u,\"npc\":%u,\"hi\":%u,\"lo\":%u,\"cc\":%u",
                 EndName(End), PC, nPC, HI, LO, CC);
    PrintWords(Out, "gpr", regs);
    PrintWords(Out, "fpr", fpr);
    std::fputs(",\"dumps\":[", Out);
    for (std::size_t n = 0; n < Dumps.size(); ++n) {
        std::fprintf(Out, "%s{\"address\":%u,\"hex\":\"", n ? "," : "", Dumps[n].address);
        PrintHex(Out, Dumps[n]);
        std::fputs("\"}", Out);
    }
    std::fputs("]}\n", Out);
}

}  // namespace

void PrintReport(std::FILE* Out, RunEnd End, const std::vector<DumpRange>& Dumps, bool Json) {
    if (Json)
        PrintJson(Out, End, Dumps);
    else
        PrintTable(Out, End, Dumps);
    std::fflush(Out);
}
