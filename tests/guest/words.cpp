// Reads `objdump -d` output on standard input and checks each instruction word
// against the core's instruction table:
//   words recognised    every word is one the core recognises
//   words disasm        every recognised word disassembles to objdump's text
//                       (without the <symbol+offset> it adds); unrecognised
//                       words, which objdump may read as other instructions,
//                       and the console CPU's own, which it does not know,
//                       are left out
// Prints each word that fails and a summary line; exits 1 if any failed.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/cpu/disasm.h"
#include "core/cpu/table.h"

namespace {

struct Line {
    uint address, word;
    std::string text;  // without trailing blanks and without a final <symbol+offset>
};

// An instruction line of objdump: " ADDR:\tWORD \tTEXT".
bool ParseLine(const std::string& in, Line& out) {
    unsigned address = 0, word = 0;
    int textAt = 0;
    if (std::sscanf(in.c_str(), " %x:\t%8x \t%n", &address, &word, &textAt) != 2 || textAt == 0)
        return false;
    std::string text = in.substr(std::size_t(textAt));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!text.empty() && text.back() == '>') {
        const std::size_t open = text.rfind(" <");
        if (open != std::string::npos) text.resize(open);
    }
    out = {address, word, text};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "recognised" && mode != "disasm") {
        std::fprintf(stderr, "usage: %s recognised|disasm < objdump-output\n", argv[0]);
        return 2;
    }
    unsigned words = 0, failed = 0, compared = 0;
    for (std::string text; std::getline(std::cin, text);) {
        Line l;
        if (!ParseLine(text, l)) continue;
        ++words;
        const uint address = l.address, word = l.word;
        const bool known = Decode(word) != nullptr;
        if (mode == "recognised") {
            if (known) continue;
            std::printf("not recognised: %s\n", text.c_str());
            ++failed;
            continue;
        }
        if (!known || Decode(word)->isa == Isa::Console) continue;
        ++compared;
        const std::string& want = l.text;
        const std::string got = Disassemble(word, address);
        if (got == want) continue;
        std::printf("%08x %08x: objdump \"%s\", ours \"%s\"\n", address, word, want.c_str(),
                    got.c_str());
        ++failed;
    }
    if (mode == "recognised")
        std::printf("%u words, %u not recognised\n", words, failed);
    else
        std::printf("%u words, %u compared, %u differ\n", words, compared, failed);
    return failed || words == 0 ? 1 : 0;
}
