// KDebugForKernel: the system's debug print, to the program's standard output.
#include <cstdio>

#include "hle/guest.h"
#include "hle/libraries.h"
#include "hle/run.h"

namespace {

// printf's conversions d i u x X o c s p and %%, with flags, width and precision, the
// arguments taken from a1 on as the call passed them.
std::string Format(const std::string& F, unsigned FirstArg) {
    std::string out;
    unsigned arg = FirstArg;
    // Only a conversion that prints a value calls this, so `%%` and an unknown letter leave the
    // next argument for the conversion after them.
    auto next = [&arg] { return service_detail::ArgWord(arg++); };
    for (std::size_t i = 0; i < F.size(); ++i) {
        if (F[i] != '%') {
            out += F[i];
            continue;
        }
        // Rebuilds the conversion for the host's snprintf: for `%-8lx` spec becomes `%-8`, the `l`
        // is stepped over, and the case below appends `x`.
        std::string spec = "%";
        std::size_t j = i + 1;
        while (j < F.size() &&
               std::string_view("-+ #0123456789.").find(F[j]) != std::string_view::npos)
            spec += F[j++];
        while (j < F.size() && (F[j] == 'l' || F[j] == 'h' || F[j] == 'z')) ++j;
        // A format that ends inside a conversion loses that unfinished tail; the text before it is
        // still returned.
        if (j >= F.size()) break;
        const char c = F[j];
        // snprintf cuts a longer result to 511 characters and its terminator, whatever width the
        // guest asked for.
        char buf[512];
        buf[0] = 0;
        switch (c) {
            case 'd':
            case 'i':
                std::snprintf(buf, sizeof buf, (spec + "d").c_str(), static_cast<int>(next()));
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o': std::snprintf(buf, sizeof buf, (spec + c).c_str(), next()); break;
            case 'c':
                std::snprintf(buf, sizeof buf, (spec + "c").c_str(),
                              static_cast<int>(next() & 0xFF));
                break;
            case 'p': std::snprintf(buf, sizeof buf, "0x%08x", next()); break;
            case 's':
                std::snprintf(buf, sizeof buf, (spec + "s").c_str(),
                              hle::GuestString(next(), 400).c_str());
                break;
            case '%': buf[0] = '%', buf[1] = 0; break;
            default: std::snprintf(buf, sizeof buf, "%%%c", c); break;
        }
        out += buf;
        // Leaves i on the conversion letter, which the loop's own increment then passes.
        i = j;
    }
    return out;
}

// The format is argument 0, so the values start at index 1. The text goes out by length, and the
// guest gets 0 whatever was printed.
int32_t sceKernelPrintf(GuestAddress Format_) {
    const std::string text = Format(hle::GuestString(Format_, 4096), 1);
    WriteGuestOutput(text.data(), text.size());
    return 0;
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelPrintf>("sceKernelPrintf"),
};

}  // namespace

const ServiceLibrary Library_KDebugForKernel{"KDebugForKernel", kEntries};
