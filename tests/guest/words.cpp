// Reads `objdump -d` output on standard input and checks each instruction word
// against the core's instruction table:
//   words recognised    every word is one the core recognises
//   words disasm        every recognised word disassembles to objdump's text
//                       (without the <symbol+offset> it adds); unrecognised
//                       words, which objdump may read as other instructions,
//                       are left out
// Prints each word that fails and a summary line; exits 1 if any failed.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>

#include "core/cpu/disasm.h"
#include "core/cpu/table.h"

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "recognised" && mode != "disasm") {
        std::fprintf(stderr, "usage: %s recognised|disasm < objdump-output\n", argv[0]);
        return 2;
    }
    const std::regex line(R"(^ *([0-9a-f]+):\t([0-9a-f]{8}) \t(.*?)\s*$)");
    const std::regex annotation(R"( <[^>]*>$)");
    unsigned words = 0, failed = 0, compared = 0;
    for (std::string text; std::getline(std::cin, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        ++words;
        const uint address = uint(std::stoul(m[1], nullptr, 16));
        const uint word = uint(std::stoul(m[2], nullptr, 16));
        const bool known = Decode(word) != nullptr;
        if (mode == "recognised") {
            if (known) continue;
            std::printf("not recognised: %s\n", text.c_str());
            ++failed;
            continue;
        }
        if (!known) continue;
        ++compared;
        const std::string want = std::regex_replace(std::string(m[3]), annotation, "");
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
