#pragma once

// What every omtool command shares: exit codes, the one-line failure, the Ctrl-C flag, safe
// output files and plain number formatting.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace omtool
{
enum ExitCode : int
{
    kExitOk = 0,
    kExitBadInput = 1,
    kExitUsage = 2,
    kExitCancelled = 130,
};

// A command that cannot go on: main prints "omtool: <file>: <reason>" and exits with the code.
struct Failure : std::runtime_error
{
    Failure(std::string file, const std::string& reason, int code = kExitBadInput)
        : std::runtime_error(reason), file(std::move(file)), code(code)
    {
    }
    std::string file;
    int code;
};

// Set by SIGINT (and SIGTERM); long operations poll it through the progress interface.
extern std::atomic<bool> g_interrupted;
void InstallInterruptHandler();
[[noreturn]] void ThrowCancelled(const std::string& file);

// The reason the last system call failed, as text.
std::string ErrnoText();

// True when a and b name the same file (an existing file by identity, otherwise by path text).
bool SameFile(const std::string& a, const std::string& b);

// File system calls on UTF-8 path text. On Windows the narrow C library calls read their text in
// the ANSI code page, so these go through the wide calls there; elsewhere they are the plain
// POSIX calls.
// Opens an input file for reading ("rb"): a regular file only, without ever waiting for the
// writer of a FIFO. Null with errno set otherwise, EINVAL for a FIFO, a device or a socket.
FILE* OpenInputFile(const std::string& path);
// Fills isDirectory and size and returns true, or returns false with errno set.
bool StatFile(const std::string& path, bool& isDirectory, uint64_t& size);
void RemoveFile(const std::string& path);
std::filesystem::path FsPath(const std::string& path);
std::string FsText(const std::filesystem::path& path);
// The folder for temporary files: TMPDIR or /tmp on POSIX, the user's temporary folder on
// Windows.
std::string TempFolder();
// Make a new file or folder whose name is the pattern with its six X's (followed by suffixLength
// characters) replaced, and fill the pattern with the name; false with errno set.
bool CreateUniqueFile(std::string& pattern, int suffixLength);
bool CreateUniqueFolder(std::string& pattern);
// True when standard error is a terminal (a console on Windows).
bool StderrIsTerminal();

// An output written under a temporary name beside its final path and put in its place only by
// Commit, which flushes it to the disk first and keeps the permission bits of a file it
// replaces, so that neither a failure nor a power cut leaves half a file. Refuses a path that
// names an input.
class OutputFile
{
public:
    OutputFile(const std::string& path, const std::vector<std::string>& inputs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& TempPath() const { return m_temp; }
    const std::string& Path() const { return m_path; }
    void Commit();

private:
    std::string m_path;
    std::string m_temp;
    bool m_committed = false;
};

// "12.345" style text with a fixed number of decimals, independent of the locale.
std::string Fixed(double value, int decimals);
std::string FormatSeconds(double seconds);
} // namespace omtool
