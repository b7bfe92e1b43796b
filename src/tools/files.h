// Files written in place of others and files read or written on a user's word: the
// one place that knows how POSIX and Windows create a file exclusively, move it over
// an existing name, make a change durable, open a file without waiting on it and
// lock a folder against a second writer.
#pragma once

#include <cstdio>
#include <string>

// The system's own text for an error number ("No such file or directory").
std::string SystemReason(int Error);

// Creates a new file for binary writing in the folder that name is in (the current
// folder for a bare name), under a short fresh name of its own (a leading dot,
// "varnek-" and random digits, whatever the length of name), and puts that path
// into temporary. Only a name that did not exist is ever opened: no existing entry,
// link or FIFO is followed or written. Null when no file could be created
// (temporary is then left empty, errno says why).
std::FILE* CreateTemporaryFile(const char* name, std::string& temporary);

// Creates the file path for binary writing, only when nothing stands there (no
// entry, link or FIFO is followed). Null when it cannot (errno says why).
std::FILE* CreateNewFile(const char* path);

// Renames from to to, replacing the entry to, whatever it is (file, link, FIFO); the
// entry is never opened or written through. False when it cannot be replaced, as on
// Windows a file that another program holds open without sharing its deletion.
bool RenameOver(const char* from, const char* to);

// Removes a file, link or FIFO (not a folder); true when nothing stands there after.
bool RemoveEntry(const char* path);

// Creates a folder that did not exist, and removes an empty one.
bool MakeFolder(const char* path);
bool RemoveFolder(const char* path);

// Writes what the stream holds through to the disk.
bool SyncFile(std::FILE* file);

// Makes the folder's entries (created, renamed, removed) durable; the folder that
// path is in, or path itself when IsFolder. Always true on Windows, which offers no
// handle on a folder for this (its renames write through instead).
bool SyncFolder(const char* path, bool IsFolder = false);

// Puts a file written under CreateTemporaryFile's name over target: the file is
// synced and closed, renamed over target and the folder synced, so that a crash at
// any moment leaves either the earlier target or the new one whole. On failure the
// temporary file is gone and reason says why.
bool ReplaceWithTemporary(std::FILE* file, const std::string& temporary, const char* target,
                          std::string& reason);

// Opens path for binary reading without ever waiting on it (a FIFO or a device
// would block in open); only a regular file is kept open. Null with the reason
// ("No such file or directory", "not a regular file: a FIFO") otherwise.
std::FILE* OpenRegularFile(const char* path, std::string& reason);

// Opens path for writing, created or emptied, without waiting on it: a FIFO that
// no program reads is refused rather than waited on. Null with the reason.
std::FILE* OpenForWriting(const char* path, std::string& reason);

// A write past the file-size limit then fails with an error instead of ending the
// process (POSIX's SIGXFSZ); nothing to do on Windows.
void IgnoreFileSizeSignal();

// An exclusive lock on a folder for as long as it lives, shared by every process:
// an advisory lock on the folder's own descriptor (POSIX), a named mutex derived
// from the folder's full path (Windows). It leaves no file behind, and a process
// that dies holding it releases it. The constructor waits for the lock; Held()
// is false when it could not be had at all (the folder cannot be opened).
class FolderLock {
   public:
    explicit FolderLock(const char* folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return held_; }

   private:
    bool held_ = false;
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// For tests of what a crash leaves: the Step-th change of a folder entry (each
// RenameOver, RemoveEntry and RemoveFolder, counted from 1 from this call on) ends the process
// at once instead, as a kill would. 0 disarms it.
void EndProcessAtFileStep(unsigned Step);
// The same for a change that fails (changing nothing, errno EIO) instead.
void FailAtFileStep(unsigned Step);
