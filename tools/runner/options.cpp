#include "runner/options.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "runner/guest.h"

namespace {

std::optional<std::uint64_t> ParseUnsigned(const std::string& t, std::uint64_t max) {
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const std::string digits = hex ? t.substr(2) : t;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || v > max) return std::nullopt;
    return v;
}

bool Fail(std::string& Error, std::string reason) {
    Error = std::move(reason);
    return false;
}

bool ParseReg(const std::string& t, RunOptions& o, std::string& Error) {
    const auto eq = t.find('=');
    const auto n = eq == std::string::npos ? std::nullopt : ParseUnsigned(t.substr(0, eq), 31);
    const auto v = eq == std::string::npos ? std::nullopt : ParseWord(t.substr(eq + 1));
    if (!n || !v) return Fail(Error, "--reg wants N=VALUE with N from 1 to 31: " + t);
    if (*n == 0) return Fail(Error, "--reg: register 0 always reads zero");
    o.regs.emplace_back(static_cast<unsigned>(*n), *v);
    return true;
}

bool ParseDump(const std::string& t, RunOptions& o, std::string& Error) {
    const auto colon = t.find(':');
    const auto a = colon == std::string::npos ? std::nullopt : ParseWord(t.substr(0, colon));
    const auto n = colon == std::string::npos ? std::nullopt : ParseUnsigned(t.substr(colon + 1), 0xFFFFFFFF);
    if (!a || !n) return Fail(Error, "--dump wants ADDR:LEN: " + t);
    if (!FitsGuestRegion(*a, *n))
        return Fail(Error, "--dump " + t + " does not fit inside a guest memory region");
    o.dumps.push_back({*a, static_cast<uint>(*n)});
    return true;
}

bool ParseTimeout(const std::string& t, RunOptions& o, std::string& Error) {
    char* end = nullptr;
    const double s = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || !std::isfinite(s) || s <= 0 || s > 1e9)
        return Fail(Error, "--timeout wants a number of seconds above 0: " + t);
    o.timeout = s;
    return true;
}

}  // namespace

std::optional<uint> ParseWord(const std::string& Text) {
    if (!Text.empty() && Text[0] == '-') {
        const auto v = ParseUnsigned(Text.substr(1), 0x80000000u);
        if (!v) return std::nullopt;
        return static_cast<uint>(0u - static_cast<uint>(*v));
    }
    const auto v = ParseUnsigned(Text, 0xFFFFFFFFu);
    if (!v) return std::nullopt;
    return static_cast<uint>(*v);
}

bool ParseOptions(const std::vector<std::string>& Args, RunOptions& o, std::string& Error) {
    o = {};
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        // The value of an option that takes one: the next argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= Args.size()) return Fail(Error, a + " wants a value");
            out = Args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--raw") {
            o.raw = true;
            // The address is optional: a number that is not the last argument is taken
            // as it (write ./123 for an image named 123).
            if (i + 2 < Args.size() && ParseWord(Args[i + 1])) o.rawAddress = *ParseWord(Args[++i]);
        } else if (a == "--sp") {
            if (!value(v)) return false;
            const auto w = ParseWord(v);
            if (!w) return Fail(Error, "--sp wants a 32-bit value: " + v);
            o.sp = w;
        } else if (a == "--reg") {
            if (!value(v) || !ParseReg(v, o, Error)) return false;
        } else if (a == "--timeout") {
            if (!value(v) || !ParseTimeout(v, o, Error)) return false;
        } else if (a == "--dump") {
            if (!value(v) || !ParseDump(v, o, Error)) return false;
        } else if (a == "--gdb") {
            if (!value(v)) return false;
            const auto port = ParseUnsigned(v, 65535);
            if (!port) return Fail(Error, "--gdb wants a port from 0 to 65535: " + v);
            o.gdbPort = static_cast<unsigned>(*port);
        } else if (a == "--engine") {
            if (!value(v)) return false;
            if (v != "interp" && v != "jit") return Fail(Error, "--engine wants interp or jit: " + v);
            o.translate = v == "jit";
        } else if (a.size() > 1 && a[0] == '-') {
            return Fail(Error, "unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (o.help) return true;
    if (positional.size() != 1)
        return Fail(Error, positional.empty() ? "no image given" : "more than one image given");
    o.image = positional[0];
    return true;
}

const char* UsageText() {
    return "usage: varnek-run [options] IMAGE\n"
           "Runs a guest program until it pauses itself (BREAK or a trap) and prints the\n"
           "registers. IMAGE is an ELF32 little-endian MIPS executable.\n"
           "  --raw [ADDR]      IMAGE is a flat binary, loaded and started at ADDR\n"
           "                    (default 0x08000000)\n"
           "  --sp VALUE        set the stack pointer ($29) before the run\n"
           "  --reg N=VALUE     set register N (1-31) before the run; may repeat\n"
           "  --timeout SECS    pause the guest after SECS seconds (exit code 3)\n"
           "  --dump ADDR:LEN   print LEN bytes of guest memory from ADDR; may repeat\n"
           "  --json            print the results as JSON\n"
           "  --engine E        interp (the interpreter, the default) or jit (guest code\n"
           "                    translated to host code where the host allows)\n"
           "  --gdb PORT        serve a GDB remote connection on 127.0.0.1:PORT\n"
           "                    (0 picks a free port) instead of running at once\n"
           "Values are decimal or 0x-prefixed hexadecimal. The console log goes to\n"
           "standard error, the results to standard output. Exit codes: 0 the guest\n"
           "paused itself, 2 refused input, 3 timeout, 1 any other failure.\n";
}
