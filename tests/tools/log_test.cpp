/*
 * Checks the exact bytes the print helpers write to standard output, line ends included. Each case
 * runs its calls inside one stdout capture and compares the whole text, so a missing or extra
 * newline fails it. The event, error and fact helpers end their line; the bool, syscall and
 * unknown-instruction ones leave it open.
 */
#include "tools/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Captures cannot nest in gtest, so print must not start one itself.
std::string Captured(const std::function<void()>& print) {
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

TEST(Log, FormatsAreExactBytes) {
    struct Row {
        const char* name;
        std::function<void()> print;
        std::string expect;
    } rows[] = {
        {"event", [] { printevent("Init PSP"); }, "EVENT : Init PSP\n"},
        {"error", [] { printerror("No Rom Loaded"); }, "ERROR : No Rom Loaded\n"},
        {"fact", [] { printfact("plain"); }, "plain\n"},
        {"empty event", [] { printevent(""); }, "EVENT : \n"},
        {"bool success", [] { printbool("Load", 7); }, "ACTION: Load - success"},
        {"bool negative is success", [] { printbool("Load", -1); }, "ACTION: Load - success"},
        {"bool failure", [] { printbool("Load", 0); }, "ACTION: Load - failure"},
        {"syscall 0", [] { printsyscall(0); }, "EVENT : SysCall: 0"},
        {"syscall lower case", [] { printsyscall(0xABCDE); }, "EVENT : SysCall: abcde"},
        {"unknown small", [] { printunknowninst(0xF); }, "ERROR : Unknown Instruction: f"},
        {"unknown eight digits", [] { printunknowninst(0xFC00000D); },
         "ERROR : Unknown Instruction: fc00000d"},
        {"no line end between",
         [] {
             printunknowninst(1);
             printunknowninst(2);
         },
         "ERROR : Unknown Instruction: 1ERROR : Unknown Instruction: 2"},
        {"continued by next",
         [] {
             // The open syscall line is finished by the event, whose prefix follows the 0
             // directly.
             printsyscall(0);
             printevent("CPU-Thread created successfully.");
         },
         "EVENT : SysCall: 0EVENT : CPU-Thread created successfully.\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(Captured(row.print), row.expect) << row.name;
}

TEST(Log, LongTextIsPrintedWhole) {
    // With the 8-character prefix and the newline, 10009 bytes must come out; a shorter fixed
    // buffer would cut them.
    const std::string path(10000, 'p');
    EXPECT_EQ(Captured([&] { printevent(path.c_str()); }), "EVENT : " + path + "\n");
}

}  // namespace
