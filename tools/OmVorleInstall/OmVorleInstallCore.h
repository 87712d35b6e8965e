// The portable core of the setup tool: command-line tokenising, the two passes over the
// arguments, the log files and every operation's sequence of system calls. All system
// access goes through IInstallSystem.
#pragma once

#include "IInstallSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OmVorleInstall
{

// Result codes; the process exit code is one of them.
enum ResultCode : unsigned
{
    kSuccess = 0,
    kArguments = 1,
    kInvalidPath = 2,
    kAccessAttributes = 3,
    kAccessPermissions = 4,
    kCreateDirectory = 5,
    kComInit = 6,
    kFirewallInit = 7,
    kFirewallUpdate = 8,
    kFirewallAddApp = 9,
    kRedirectOutput = 10,
    kInstall = 11,
    kEnvironmentKey = 12,
    kEnvironmentValue = 13,
    kEnvironmentBroadcast = 14,
    kCreateFile = 15,
    kRestartNeeded = 16,
    kExecuteCommand = 17,
};

// The name written in log messages for a result code.
const wchar_t* ResultName(unsigned code);

// Splits a command line (without the program name) into tokens: blanks separate tokens, a
// token starting with a double quote runs to the next double quote, an unterminated quote
// ends the line.
std::vector<std::wstring> TokenizeCommandLine(const std::wstring& commandLine);

// UTF-8 form of a wide string (UTF-16 where wchar_t has 16 bits, UTF-32 otherwise);
// unpaired surrogates and invalid code points become U+FFFD.
std::string ToUtf8(const std::wstring& text);

inline bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Creates every missing folder of a path, from its first missing ancestor on.
// Returns 0, 2 when no ancestor exists, 5 when a folder cannot be created.
unsigned CreateFolderTree(IInstallSystem& system, std::wstring path);

// The log line that names an object left alone because it could redirect a change.
std::wstring RefusedLine(const std::wstring& path);

// A log path needs a separator and a '.' in its file name. Returns 0 or 2.
unsigned CheckLogPath(const std::wstring& path);

// The variable name taken from an -ev argument: one trailing double quote, the trailing
// separators and every leading folder are removed ("Tools\MYVAR" gives "MYVAR").
std::wstring EnvironmentVariableName(std::wstring name);

// The command line that runs an installer silently.
std::wstring InstallerCommandLine(const std::wstring& installerPath);

// Maps an installer's exit code to a result code (0, 16 or 11).
unsigned InstallerExitResult(std::uint32_t exitCode);

// One run of the tool over one command line.
class InstallRun
{
public:
    explicit InstallRun(IInstallSystem& system);
    ~InstallRun();

    // Runs the whole command line and returns the process exit code. Logs are closed
    // before it returns.
    unsigned Run(const std::wstring& commandLine);

    // Each writes one line to its log when that log is open.
    void WriteStdout(const std::wstring& line);
    void WriteStderr(const std::wstring& line);

private:
    using Arguments = std::vector<std::wstring>;
    using Operation = unsigned (InstallRun::*)(const std::wstring& switchToken, const Arguments& args,
                                               std::size_t& cursor, std::wstring& description);

    static Operation FindOperation(const std::wstring& token, bool& isFirewall);

    // Starts an operation's description with the switch, consumes `count` arguments into
    // `out` and the description, and writes the "Processing " line. False when an
    // argument is missing.
    bool TakeArguments(const std::wstring& switchToken, const Arguments& args, std::size_t& cursor,
                       std::wstring& description, std::size_t count, std::wstring* out);

    unsigned OpenLog(const std::wstring& switchToken, const Arguments& args, std::size_t& cursor);
    unsigned DirectoryPermissions(const std::wstring&, const Arguments&, std::size_t&, std::wstring&);
    unsigned EnsureFileExists(const std::wstring&, const Arguments&, std::size_t&, std::wstring&);
    // Grants everyone full access to an existing object: 0, or 4 (with a log line naming a
    // refused object).
    unsigned GrantAccess(const std::wstring& path);
    unsigned Firewall(const std::wstring&, const Arguments&, std::size_t&, std::wstring&);
    unsigned AuthorizeInFirewall(const std::wstring& imagePath, const std::wstring& name);
    unsigned EnvironmentVariable(const std::wstring&, const Arguments&, std::size_t&, std::wstring&);
    unsigned Install(const std::wstring&, const Arguments&, std::size_t&, std::wstring&);
    unsigned ExecuteCommand(const std::wstring&, const Arguments&, std::size_t&, std::wstring&);
    // Runs a command line and reports failures with `failureCode`; on success `exitCode` is set.
    bool RunProcess(const std::wstring& commandLine, unsigned failureCode, unsigned& result,
                    std::uint32_t& exitCode);

    void WriteLine(ILogFile* log, const std::wstring& line);
    void CloseLogs();

    IInstallSystem& m_system;
    std::unique_ptr<ILogFile> m_stdout;
    std::unique_ptr<ILogFile> m_stderr;
};

} // namespace OmVorleInstall
