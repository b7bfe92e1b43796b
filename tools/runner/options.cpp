/*
 * Turns the runner's arguments into a filled RunOptions, or into one sentence of refusal, and
 * builds the help and version texts. ParseOptions walks the arguments once, left to right,
 * offering each to ParseListingOption before trying its own chain of names. Number parsers return
 * nullopt for text they do not accept, and their callers turn that into a message that names the
 * option. Checks that depend on several options wait until the walk is over, so the order on the
 * command line does not matter to them. Symbols in --dump are left unresolved here, because no
 * image has been read yet.
 */
#include "runner/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// windows.h makes ZeroMemory a macro; the core's function of that name is meant here.
#undef ZeroMemory
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/memory.h"
#include "hle/time.h"
#include "runner/exit_codes.h"
#include "runner/guest.h"
#include "runner/report.h"

namespace {

// Needs at least one character after the prefix, so a bare "0x" is not hexadecimal; it is then
// checked as decimal and refused at the x.
bool HasHexPrefix(const std::string& t) {
    return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

// An unsigned number as written, in range or not: decimal digits, or 0x and
// hexadecimal digits.
bool IsUnsignedText(const std::string& t) {
    const bool hex = HasHexPrefix(t);
    // Without this test an empty string would pass, since the loop below would find no wrong
    // character.
    if (t.empty()) return false;
    for (std::size_t i = hex ? 2 : 0; i < t.size(); ++i) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for bytes above 127.
        const auto c = static_cast<unsigned char>(t[i]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
    }
    return true;
}

// Reads an unsigned number no greater than max. The text is checked first because strtoull alone
// would skip leading spaces, accept a sign and stop quietly at trailing letters. The base is given
// outright, so a leading zero does not mean octal: "010" is 10.
std::optional<std::uint64_t> ParseUnsigned(const std::string& t, std::uint64_t max) {
    if (!IsUnsignedText(t)) return std::nullopt;
    const bool hex = HasHexPrefix(t);
    // strtoull reports overflow through errno but does not clear it on success, so an old ERANGE
    // would refuse a good number. The value cannot tell by itself: on overflow it is the largest
    // unsigned long long, which --trace-limit accepts as a real limit.
    errno = 0;
    const unsigned long long v = std::strtoull(t.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || v > max) return std::nullopt;
    return v;
}

// A number as ParseWord reads it, in range or not.
bool LooksNumeric(const std::string& t) {
    // Lets a caller tell a number that is too large from a name. "0x100000000" is numeric here
    // although ParseWord refuses it, so --dump and --raw report it as out of range instead of
    // taking it for a symbol or an image. A lone "-" is not numeric.
    return IsUnsignedText(!t.empty() && t[0] == '-' ? t.substr(1) : t);
}

// The constant false lets a parser store its reason and leave in one return statement.
bool Fail(std::string& Error, std::string reason) {
    Error = std::move(reason);
    return false;
}

// A register by number (1-31) or by its conventional name, s8 included for fp.
std::optional<unsigned> RegisterNumber(const std::string& t) {
    // Register 0 passes here, by number, and ParseReg refuses it with a message of its own.
    if (const auto n = ParseUnsigned(t, 31)) return static_cast<unsigned>(*n);
    if (t == "s8") return 30;
    for (unsigned i = 0; i < 32; ++i)
        if (t == kGprNames[i]) return i;
    return std::nullopt;
}

// Splits at the first '=' and appends a pair: "29=-16" gives register 29 and 0xFFFFFFF0. Without
// an '=' both halves become nullopt, so one message covers a missing sign, an unknown register and
// a bad value.
bool ParseReg(const std::string& t, RunOptions& o, std::string& Error) {
    const auto eq = t.find('=');
    const auto n = eq == std::string::npos ? std::nullopt : RegisterNumber(t.substr(0, eq));
    const auto v = eq == std::string::npos ? std::nullopt : ParseWord(t.substr(eq + 1));
    if (!n || !v)
        return Fail(Error,
                    "--reg wants REG=VALUE with REG from 1 to 31 or a name (sp, a0, ra...): " + t);
    if (*n == 0) return Fail(Error, "--reg: register 0 always reads zero");
    // Repeats are kept in the order given, not merged.
    o.regs.emplace_back(*n, *v);
    return true;
}

// ADDR:LEN, or SYMBOL:LEN with the address found once the image is read.
bool ParseDump(const std::string& t, RunOptions& o, std::string& Error) {
    // The last colon separates the length, so a symbol may contain colons itself: "a::b:4" is
    // symbol "a::b" with length 4.
    const auto colon = t.rfind(':');
    const std::string where = colon == std::string::npos ? "" : t.substr(0, colon);
    const auto n =
        colon == std::string::npos ? std::nullopt : ParseUnsigned(t.substr(colon + 1), 0xFFFFFFFF);
    if (where.empty() || !n) return Fail(Error, "--dump wants ADDR:LEN or SYMBOL:LEN: " + t);
    const auto length = static_cast<uint>(*n);
    // Decides between address and symbol by form alone, so a symbol spelled like a number cannot
    // be named here.
    if (LooksNumeric(where)) {
        const auto a = ParseWord(where);
        if (!a) return Fail(Error, "--dump: address " + where + " is out of range");
        if (!FitsGuestRegion(*a, *n))
            return Fail(Error, "--dump " + t + " does not fit inside a guest memory region");
        o.dumps.push_back({*a, length});
    } else {
        // Address 0 is a placeholder. ResolveDumps in main recognises the entry by its non-empty
        // symbol, fills in the address and makes the region check that could not be made here.
        o.dumps.push_back({0, length, where});
    }
    return true;
}

// Accepts what strtod reads, so "0.5" and "1e3" both work, within the range above 0 up to 1e9. Out
// is left untouched on failure.
bool ParseSeconds(const std::string& Option, const std::string& t, std::optional<double>& Out,
                  std::string& Error) {
    char* end = nullptr;
    const double s = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    // The empty test must come first: strtod was not called in that case and end is still null.
    // The end test refuses trailing text such as "5s". The finite test is needed for "nan", which
    // would pass both comparisons.
    if (t.empty() || *end != '\0' || !std::isfinite(s) || s <= 0 || s > 1e9)
        return Fail(Error, Option + " wants a number of seconds above 0: " + t);
    Out = s;
    return true;
}

// --disasm ADDR COUNT, --trace FILE and --trace-limit N: Handled says whether the
// argument at i is one of them; false with the reason in Error for a bad value.
bool ParseListingOption(const std::vector<std::string>& Args, std::size_t& i, RunOptions& o,
                        std::string& Error, bool& Handled) {
    const std::string& a = Args[i];
    Handled = a == "--disasm" || a == "--trace" || a == "--trace-limit";
    if (!Handled) return true;
    const std::size_t wanted = a == "--disasm" ? 2 : 1;
    // Checks that the last value needed exists before anything is read. With --disasm at index 0,
    // two values need three arguments: 0 + 2 >= 2 refuses a list of two, while a list of three
    // passes.
    if (i + wanted >= Args.size()) return Fail(Error, a + " wants a value");
    if (a == "--trace") {
        o.traceFile = Args[++i];
        // An empty name has to be refused, because an empty traceFile means that no trace was
        // asked for.
        return !o.traceFile.empty() || Fail(Error, "--trace wants a file name");
    }
    if (a == "--trace-limit") {
        const auto n = ParseUnsigned(Args[++i], UINT64_MAX);
        if (!n) return Fail(Error, "--trace-limit wants a number of lines: " + Args[i]);
        o.traceLimit = *n;
        return true;
    }
    const auto address = ParseWord(Args[i + 1]);
    const auto count = ParseUnsigned(Args[i + 2], 0xFFFFFFFF);
    // Leaves i on the last value used; the loop in ParseOptions then steps to the next argument.
    i += 2;
    if (!address || !count) return Fail(Error, "--disasm wants ADDR COUNT");
    // COUNT is in words of four bytes. A count of 0x40000000 makes 0x100000000 bytes here, where a
    // 32-bit product would be 0 and hide the excess.
    if (!FitsGuestRegion(*address, *count * 4))  // in 64 bits: no count wraps round
        return Fail(Error, "--disasm: the words do not fit inside a guest memory region");
    // The length of this DumpRange is a number of words, unlike the byte lengths in dumps.
    o.disasm = DumpRange{*address, uint(*count)};
    return true;
}

// The most memory this process can have, in MiB: the smaller of the physical
// memory and the address-space limit.
std::uint64_t MostMemoryMib() {
    // Stays at the maximum if the system gives no answer, so a failed query sets no practical
    // bound: shifted down it is still about 2^44 MiB, far above the 2^20 that --history-mib
    // allows.
    std::uint64_t bytes = UINT64_MAX;
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // Windows requires the structure's size to be set before the call, which fails otherwise.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) bytes = status.ullTotalPhys;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell. Both factors are widened before the product, since
    // long may have 32 bits.
    if (pages > 0 && pageSize > 0)
        bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
#endif
    return bytes >> 20;
}

// A region's own addresses, as --help names them.
std::string RangeText(uint Base, uint Mask) {
    // The text takes 21 characters and the terminator. Mask serves as the offset of the region's
    // last byte, so the end is inclusive: base 0x08000000 with mask 0x01FFFFFF would give
    // 0x08000000-0x09FFFFFF.
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X-0x%08X", Base, Base + Mask);
    return text;
}

}  // namespace

std::optional<uint> ParseWord(const std::string& Text) {
    if (!Text.empty() && Text[0] == '-') {
        // A negative value may go down to -2147483648, the lowest signed 32-bit number, which
        // becomes 0x80000000. The subtraction is unsigned, so its wrap is well defined: "-1" gives
        // 0xFFFFFFFF. Hexadecimal digits are accepted after the minus too.
        const auto v = ParseUnsigned(Text.substr(1), 0x80000000u);
        if (!v) return std::nullopt;
        return static_cast<uint>(0u - static_cast<uint>(*v));
    }
    const auto v = ParseUnsigned(Text, 0xFFFFFFFFu);
    if (!v) return std::nullopt;
    return static_cast<uint>(*v);
}

// On failure the options may be partly filled, so the caller should use Error alone. A repeated
// option with a single value overwrites the earlier one, while --reg and --dump add to their
// lists.
bool ParseOptions(const std::vector<std::string>& Args, RunOptions& o, std::string& Error) {
    o = {};
    std::vector<std::string> positional;
    // These two options have defaults in RunOptions, so their values cannot show whether they were
    // given; the checks after the loop need to know.
    bool historyGiven = false, traceLimitGiven = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        // The value of an option that takes one: the next argument.
        auto value = [&](std::string& out) {
            // Takes the next argument whatever it looks like, which is what lets "--sp -16" work.
            // It also moves i, while a still refers to the option's own name for the message.
            if (i + 1 >= Args.size()) return Fail(Error, a + " wants a value");
            out = Args[++i];
            return true;
        };
        std::string v;
        bool listing = false;
        // False here means a bad value, not an unrelated argument; listing tells whether the
        // argument was consumed.
        if (!ParseListingOption(Args, i, o, Error, listing)) return false;
        traceLimitGiven = traceLimitGiven || (listing && a == "--trace-limit");
        if (listing) continue;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--list-services") {
            o.listServices = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--raw") {
            o.raw = true;
            // The address is optional: a number that is not the last argument is taken
            // as it (write ./123 for an image named 123).
            if (i + 2 < Args.size() && LooksNumeric(Args[i + 1])) {
                const auto w = ParseWord(Args[++i]);
                // The number has been consumed by now, so Args[i] is the address and not the
                // option.
                if (!w) return Fail(Error, "--raw: address " + Args[i] + " is out of range");
                o.rawAddress = *w;
            }
        } else if (a == "--sp") {
            if (!value(v)) return false;
            const auto w = ParseWord(v);
            if (!w) return Fail(Error, "--sp wants a 32-bit value: " + v);
            o.sp = w;
        } else if (a == "--reg") {
            // The order matters: v holds nothing to parse until value() has succeeded.
            if (!value(v) || !ParseReg(v, o, Error)) return false;
        } else if (a == "--timeout") {
            if (!value(v) || !ParseSeconds(a, v, o.timeout, Error)) return false;
        } else if (a == "--dump") {
            if (!value(v) || !ParseDump(v, o, Error)) return false;
        } else if (a == "--gdb") {
            if (!value(v)) return false;
            // Port 0 is a valid request for a free port. Later tests therefore ask whether gdbPort
            // holds a value, not whether that value is non-zero.
            const auto port = ParseUnsigned(v, 65535);
            if (!port) return Fail(Error, "--gdb wants a port from 0 to 65535: " + v);
            o.gdbPort = static_cast<unsigned>(*port);
        } else if (a == "--gdb-wait") {
            if (!value(v) || !ParseSeconds(a, v, o.gdbWait, Error)) return false;
        } else if (a == "--reverse") {
            o.reverse = true;
        } else if (a == "--history-mib") {
            if (!value(v)) return false;
            historyGiven = true;
            const auto n = ParseUnsigned(v, 1u << 20);
            if (!n || *n == 0)
                return Fail(Error, "--history-mib wants a number of MiB from 1 to 1048576: " + v);
            // Comes after the fixed range check, so that the system is asked only about a number
            // that is otherwise acceptable.
            if (const std::uint64_t most = MostMemoryMib(); *n > most)
                return Fail(Error, "--history-mib " + v + " is more than this process can have: " +
                                       std::to_string(most) +
                                       " MiB (the physical memory or the address-space limit)");
            o.historyMib = static_cast<unsigned>(*n);
        } else if (a == "--save-state" || a == "--load-state" || a == "--symbols") {
            if (!value(v)) return false;
            // RunOptions uses an empty string for "not given", so an empty name would silently
            // drop the option.
            if (v.empty()) return Fail(Error, a + " wants a file name");
            (a == "--save-state" ? o.saveState : a == "--load-state" ? o.loadState : o.symbols) = v;
        } else if (a == "--root" || a == "--ms0" || a == "--input" || a == "--stdout" ||
                   a == "--screenshot") {
            if (!value(v)) return false;
            if (v.empty()) return Fail(Error, a + " wants a name");
            (a == "--root"     ? o.root
             : a == "--ms0"    ? o.ms0
             : a == "--input"  ? o.inputFile
             : a == "--stdout" ? o.stdoutFile
                               : o.screenshot) = v;
        } else if (a == "--frames") {
            if (!value(v)) return false;
            const auto n = ParseUnsigned(v, 1ull << 40);
            // Zero is refused because frames uses it for "no bound".
            if (!n || *n == 0)
                return Fail(Error, "--frames wants a number of frames above 0: " + v);
            o.frames = *n;
        } else if (a == "--screenshot-every") {
            if (i + 2 >= Args.size()) return Fail(Error, "--screenshot-every wants N DIR");
            const auto n = ParseUnsigned(Args[++i], 1ull << 40);
            if (!n || *n == 0)
                return Fail(Error,
                            "--screenshot-every wants a number of frames above 0: " + Args[i]);
            o.screenshotEvery = *n;
            o.screenshotDir = Args[++i];
            if (o.screenshotDir.empty()) return Fail(Error, "--screenshot-every wants a folder");
        } else if (a == "--dump-lists") {
            if (i + 2 >= Args.size()) return Fail(Error, "--dump-lists wants FRAME FILE");
            const auto n = ParseUnsigned(Args[++i], 1ull << 40);
            // Frame 0 is allowed, unlike in --screenshot-every, as it names the time before the
            // first vertical blank; the optional tells it from no request.
            if (!n) return Fail(Error, "--dump-lists wants a frame number: " + Args[i]);
            o.dumpListsFrame = *n;
            o.dumpListsFile = Args[++i];
            if (o.dumpListsFile.empty()) return Fail(Error, "--dump-lists wants a file name");
        } else if (a == "--date") {
            if (!value(v)) return false;
            o.date = hle::ParseDate(v);
            if (!o.date)
                return Fail(
                    Error, "--date wants YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (UTC, 1970-2099): " + v);
        } else if (a == "--engine") {
            if (!value(v)) return false;
            if (v != "interp" && v != "jit")
                return Fail(Error, "--engine wants interp or jit: " + v);
            o.translate = v == "jit";
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" has size 1 and so counts as a positional argument.
            return Fail(Error, "unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    // Help, version and the service listing need no image and skip the checks below. They are
    // looked at after the loop, so a bad option elsewhere on the line is still refused.
    if (o.help || o.version || o.listServices) return true;
    // An option that only changes what another one does is refused without it.
    const struct {
        // In each row, given says that the dependent option was used and needed that its partner
        // was.
        bool given, needed;
        const char *option, *other;
    } needs[] = {
        {o.reverse, bool(o.gdbPort), "--reverse", "--gdb"},
        {o.gdbWait.has_value(), bool(o.gdbPort), "--gdb-wait", "--gdb"},
        {historyGiven, o.reverse, "--history-mib", "--reverse"},
        {traceLimitGiven, !o.traceFile.empty(), "--trace-limit", "--trace"},
        {!o.symbols.empty(), !o.loadState.empty(), "--symbols", "--load-state"},
    };
    // The first failing row is the one reported. With --history-mib and --reverse but no --gdb,
    // the message is about --reverse, whose row comes first.
    for (const auto& n : needs)
        if (n.given && !n.needed)
            return Fail(Error, std::string(n.option) + " works with " + n.other + " only");
    // A saved state replaces the image, so success here leaves image empty; main chooses its path
    // by testing loadState.
    if (!o.loadState.empty()) {
        if (!positional.empty()) return Fail(Error, "--load-state takes the place of an image");
        if (o.raw) return Fail(Error, "--raw names an image; --load-state takes its place");
        return true;
    }
    if (positional.size() != 1)
        return Fail(Error, positional.empty() ? "no image given" : "more than one image given");
    o.image = positional[0];
    return true;
}

// The region bounds and exit codes are taken from the constants the program itself uses. The other
// defaults, such as 0x09FFFFF0, 256 and 1000000, are written out in the text and have to be
// changed together with those in RunOptions.
std::string UsageText() {
    std::string text =
        "usage: varnek-run [options] IMAGE\n"
        "       varnek-run [options] PROGRAM\n"
        "       varnek-run [options] --load-state FILE\n"
        "Runs a guest program until it pauses itself (BREAK or a trap) and prints why\n"
        "the run ended and the registers. IMAGE is an ELF32 little-endian MIPS executable.\n"
        "PROGRAM is a PSP program (an EBOOT.PBP, a PSP ELF executable or a .prx module,\n"
        "told apart by content): it runs on the system's services until it exits, its\n"
        "--frames are shown, it calls a service not implemented, or the time-out; its\n"
        "own output goes to standard output (or --stdout), and the report to standard\n"
        "error unless --stdout moved the program's output away.\n"
        "  --root DIR        a PSP program's folder, its ms0:/PSP/GAME/<NAME>/ and working\n"
        "                    folder (default: the folder that holds PROGRAM)\n"
        "  --ms0 DIR         the rest of the memory stick (default: none)\n"
        "  --frames N        end after N frames, first giving the program's exit callback\n"
        "                    up to 60 frames more\n"
        "  --input FILE      the controller: lines 'FRAME [BUTTON...] [stick X Y]', from\n"
        "                    frame FRAME on (buttons: CROSS CIRCLE SQUARE TRIANGLE UP DOWN\n"
        "                    LEFT RIGHT START SELECT LTRIGGER RTRIGGER HOME)\n"
        "  --date DATE       the wall clock's start, YYYY-MM-DD[THH:MM:SS] UTC\n"
        "                    (default 2026-01-01)\n"
        "  --stdout FILE     the PSP program's output goes to FILE\n"
        "  --screenshot F    write the frame shown at the end to F (PNG, 480x272)\n"
        "  --screenshot-every N DIR  write every N-th frame to DIR/frame-NNNNNN.png\n"
        "  --dump-lists FRAME FILE  write every display list command executed in frame\n"
        "                    FRAME (0: before the first vertical blank) to FILE,\n"
        "                    one a line with its meaning\n"
        "  --raw [ADDR]      IMAGE is a flat binary, loaded and started at ADDR\n"
        "                    (default 0x08000000)\n"
        "  --sp VALUE        the stack pointer at the start (default 0x09FFFFF0, the top\n"
        "                    of main memory, unless --reg sets register 29)\n"
        "  --reg REG=VALUE   set register REG before the run: 1-31 or its name (at, v0,\n"
        "                    a0, sp, s8 or fp, ra...); may repeat\n"
        "  --timeout SECS    pause the guest after SECS seconds, counted from before the\n"
        "                    image is placed\n"
        "  --dump ADDR:LEN   print LEN bytes of guest memory from ADDR, or from an ELF\n"
        "                    symbol's address (--dump counter:4); may repeat\n"
        "  --json            print the results as JSON\n"
        "  --engine E        jit (guest code translated to host code, the default where\n"
        "                    the host allows) or interp (the interpreter)\n"
        "  --gdb PORT        serve a GDB remote connection on 127.0.0.1:PORT\n"
        "                    (0 picks a free port) instead of running at once; with it,\n"
        "                    --timeout counts only the time the guest runs\n"
        "  --gdb-wait SECS   with --gdb: end (exit code 3) if no debugger has\n"
        "                    connected after SECS seconds (default: wait without end)\n"
        "  --reverse         with --gdb: keep a history of the run, so that GDB's\n"
        "                    reverse-step, reverse-continue and the like go back in it\n"
        "  --history-mib N   with --reverse: the most memory the history takes, in MiB\n"
        "                    (default 256); the oldest part goes first\n"
        "  --save-state FILE write the whole guest state to FILE when the run ends\n"
        "  --load-state FILE start from a state that --save-state wrote, in place of\n"
        "                    IMAGE\n"
        "  --symbols ELF     with --load-state: the ELF the state's run came from, whose\n"
        "                    symbols --dump SYMBOL:LEN then names (checked against the\n"
        "                    image the state records)\n"
        "  --version         print the version\n"
        "  --list-services   print the system services a PSP program may import, one\n"
        "                    line each: LIBRARY 0xNID NAME, by library then name\n"
        "  --disasm ADDR COUNT  print COUNT words from ADDR after loading, one line\n"
        "                    each (address, word, instruction), instead of running\n"
        "  --trace FILE      write one line per executed instruction to FILE: address,\n"
        "                    word, instruction and the register it wrote or the\n"
        "                    memory words a store changed (the run is slower)\n"
        "  --trace-limit N   stop tracing after N lines (default 1000000); the run\n"
        "                    goes on\n"
        "Values are decimal or 0x-prefixed hexadecimal. The console log goes to\n"
        "standard error, the results to standard output. A run ends on BREAK, a trap\n"
        "that fires, the time-out, the first unrecognised word, or a fetch from outside\n" +
        RangeText(scrp_base, scrp_mask) + ", " + RangeText(vidm_base, vidm_mask) + " and " +
        RangeText(mmem_base, mmem_mask) + ".\n" + "Exit codes:\n";
    for (const ExitCodeMeaning& e : kExitCodes)
        text += "  " + std::to_string(e.code) + "  " + e.meaning + "\n";
    return text;
}

// VARNEK_VERSION must be a string literal, because the three pieces are joined at compile time.
// The result has static storage, so the caller does not free it.
const char* VersionText() { return "varnek-run " VARNEK_VERSION "\n"; }
