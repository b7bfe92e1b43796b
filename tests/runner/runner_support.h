// Helpers for the runner's tests: temporary files, and varnek-run run as a
// process with its output captured. The images come from image_builder.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image_builder.h"

// A folder of this process's own in the temporary folder, removed with what it
// holds when the process ends, so that two test programs running at once never
// share a file and nothing is left behind.
inline const std::string& ProcessFolder() {
    static const struct Folder {
        std::string path;
        bool made = false;
        Folder() {
            std::string pattern = testing::TempDir() + "varnek-tests-XXXXXX";
            made = mkdtemp(pattern.data()) != nullptr;
            path = made ? pattern + "/" : testing::TempDir();
        }
        ~Folder() {
            std::error_code ignored;
            if (made) std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// A new file name in this process's temporary folder, after the running test.
inline std::string TempPath(const std::string& Suffix) {
    static int count = 0;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                       std::to_string(++count) + Suffix;
    for (char& c : name)
        if (c == '/') c = '_';
    return ProcessFolder() + name;
}

inline std::string WriteTemp(const Bytes& b, const std::string& Suffix = ".elf") {
    const std::string path = TempPath(Suffix);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

inline std::string ReadText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A path quoted for the shell (test paths hold no quote of their own).
inline std::string Quoted(const std::string& Path) {
    std::string q(1, '\'');
    q.append(Path).push_back('\'');
    return q;
}

struct RunResult {
    int code;
    std::string out, err;
};

// The engine the tests ask varnek-run for (VARNEK_TEST_ENGINE, interp or jit), or
// empty for its default.
inline std::string TestEngine() {
    const char* e = std::getenv("VARNEK_TEST_ENGINE");
    return e ? e : "";
}

// Runs varnek-run with Args (already quoted where needed), on the engine the tests
// ask for.
inline RunResult RunTool(const std::string& Args) {
    const std::string out = TempPath(".out"), err = TempPath(".err");
    const std::string engine = TestEngine().empty() ? "" : "--engine " + TestEngine() + " ";
    const std::string command = std::string("'") + VARNEK_RUN + "' " + engine + Args + " >'" + out +
                                "' 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// The numbers of a JSON array member ("gpr", "fpr") of the runner's output.
inline std::vector<std::uint64_t> JsonArray(const std::string& Json, const std::string& Key) {
    std::vector<std::uint64_t> values;
    const auto at = Json.find("\"" + Key + "\":[");
    if (at == std::string::npos) return values;
    std::istringstream in(Json.substr(at + Key.size() + 4));
    std::uint64_t v;
    char sep = ',';
    while (sep == ',' && in >> v) {
        values.push_back(v);
        in >> sep;
    }
    return values;
}

// A JSON member that holds a number or a string, as text.
inline std::string JsonField(const std::string& Json, const std::string& Key) {
    const auto at = Json.find("\"" + Key + "\":");
    if (at == std::string::npos) return "";
    const std::size_t from = at + Key.size() + 3;
    if (Json[from] == '"') return Json.substr(from + 1, Json.find('"', from + 1) - from - 1);
    return Json.substr(from, Json.find_first_of(",}", from) - from);
}
