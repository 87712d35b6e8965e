// The operating-system services the setup tool needs. The command-line logic, the
// folder-tree algorithm and the operation sequencing only talk to this interface, so the
// same code runs on Windows (WindowsInstallSystem) and under a fake in the native tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace OmVorleInstall
{

// A log file opened for writing. Each call writes the bytes and flushes them.
class ILogFile
{
public:
    virtual ~ILogFile() = default;
    virtual void Write(const std::string& bytes) = 0;
};

enum class PathKind
{
    Missing, // the path cannot be queried (absent, or an unusable name)
    File,
    Folder,
};

// Outcome of an authorised-application lookup in the firewall.
enum class FirewallEntry
{
    QueryFailed, // the collection or the entry's enabled flag could not be read
    Absent,      // the application is not in the list
    Disabled,    // listed but not enabled
    Enabled,
};

// What became of a change to a named object. Folders such as C:\ProgramData let ordinary
// users create entries before the elevated tool runs, so a name may have been prepared to
// redirect the change elsewhere: a symbolic link or junction (a reparse point), or a file
// with a second name (a hard link to a system file). Such an object is refused and left as
// it is.
enum class TargetOutcome
{
    Done,
    Failed,
    Refused,
};

struct ProcessOutcome
{
    enum class Status
    {
        StartFailed,     // code holds the system error number
        ExitCodeUnknown, // started, but its exit code could not be read
        Exited,          // code holds the exit code
    };
    Status status = Status::StartFailed;
    std::uint32_t code = 0;
};

class IInstallSystem
{
public:
    virtual ~IInstallSystem() = default;

    // Files and folders.
    virtual PathKind GetPathKind(const std::wstring& path) = 0;
    virtual bool CreateFolder(const std::wstring& path) = 0;
    // Creates a file that must not exist yet (read/write access, no sharing) and closes it.
    // A name that exists in any form, a link included, makes it fail.
    virtual bool CreateNewFile(const std::wstring& path) = 0;
    // Creates an empty file that must not exist yet (write access) and closes it; false when
    // the name exists in any form, a link included, so nothing it points at is truncated.
    virtual bool CreateEmptyFile(const std::wstring& path) = 0;
    // Removes the name itself (a link, not what it points at).
    virtual bool RemoveFile(const std::wstring& path) = 0;
    // Opens a log for writing, truncating it, shared for reading and writing; null on failure.
    // A link or a file with more than one name is neither opened nor truncated: the result is
    // null and `refused` is set.
    virtual std::unique_ptr<ILogFile> OpenLogFile(const std::wstring& path, bool& refused) = 0;

    // Grants the Everyone group full access to an existing folder or file unless an equal
    // entry is already present. The object is opened without following a link at its name,
    // checked and changed through that one handle, so nothing can be swapped in between.
    virtual TargetOutcome GrantEveryoneFullAccess(const std::wstring& path) = 0;

    // Firewall, in the order the tool calls them. EndFirewall releases whatever the
    // earlier calls obtained and is always called after BeginFirewall.
    virtual bool BeginFirewall() = 0;       // COM initialisation
    virtual bool OpenFirewallProfile() = 0; // manager, local policy, current profile
    virtual FirewallEntry FindAuthorizedApplication(const std::wstring& imagePath) = 0;
    virtual bool AddAuthorizedApplication(const std::wstring& imagePath, const std::wstring& name) = 0;
    virtual void EndFirewall() = 0;

    // Machine environment. OpenEnvironmentKey opens or creates the machine environment
    // key; WriteEnvironmentValue writes one REG_SZ value into it and closes the key.
    virtual bool OpenEnvironmentKey() = 0;
    virtual bool WriteEnvironmentValue(const std::wstring& name, const std::wstring& value) = 0;
    // Tells every top-level window that the environment changed.
    virtual bool BroadcastEnvironmentChange() = 0;

    // Starts a command line (handles inherited, no window) and waits for it to end.
    virtual ProcessOutcome RunAndWait(const std::wstring& commandLine) = 0;
};

} // namespace OmVorleInstall
