// What a folder holds, to tell whether something changed it: each entry by name,
// with its kind and, for a file, its bytes or, for a link, its target. Nothing in
// it is opened but regular files, so a FIFO does not block.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using FolderSnapshot = std::map<std::string, std::string>;

inline FolderSnapshot TakeSnapshot(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    FolderSnapshot snapshot;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        std::string& what = snapshot[entry.path().filename().string()];
        if (fs::is_symlink(status)) {
            what = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(entry.path(), std::ios::binary);
            what = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            what = fs::is_directory(status) ? "folder" : "other";
        }
    }
    return snapshot;
}

// The entries added, changed and removed between two snapshots, or nothing.
inline std::string Changes(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::string changes;
    for (const auto& [name, what] : after) {
        const auto old = before.find(name);
        if (old == before.end())
            changes += name + " added; ";
        else if (old->second != what)
            changes += name + " changed; ";
    }
    for (const auto& entry : before)
        if (!after.count(entry.first)) changes += entry.first + " removed; ";
    return changes;
}
