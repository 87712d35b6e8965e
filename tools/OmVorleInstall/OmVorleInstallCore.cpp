/*
 * Carries out the setup tool's work for one command line. The line is split into tokens, a first
 * pass opens the optional -stdout and -stderr logs, and a second pass runs each operation switch
 * in order through a table of member-function pointers. Each operation takes its arguments from
 * the shared token list by advancing a cursor, does its system work through the IInstallSystem it
 * was given, and returns a result code that Run turns into the exit code. The two log members are
 * shared by every operation and helper, and Run closes both before it returns.
 */
#include "OmVorleInstallCore.h"

#include <utility>

namespace OmVorleInstall
{

namespace
{

// Log switches must match exactly; both passes compare tokens against these two strings.
const wchar_t* const k_csStdout = L"-stdout";
const wchar_t* const k_csStderr = L"-stderr";
// Either slash counts as a path separator in every search below.
const wchar_t* const k_csSeparators = L"\\/";

bool IsBlank(wchar_t c)
{
    // Only space and tab separate tokens; any other whitespace stays inside a token.
    return c == L' ' || c == L'\t';
}

// Encodes one code point in 1 to 4 bytes chosen by its range, e.g. U+00E9 gives 0xC3 (0xC0 | 0xE9
// >> 6) then 0xA9 (0x80 | 0xE9 & 0x3F). ToUtf8, its caller here, passes only values up to
// 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

const wchar_t* ResultName(unsigned code)
{
    // Any code without a case below gets the fallback text.
    switch (code)
    {
    case kSuccess:
        return L"UTIL_RC_SUCCESS";
    case kArguments:
        return L"UTIL_RC_ARGUMENTS";
    case kInvalidPath:
        return L"UTIL_RC_INVALID_PATH";
    case kAccessAttributes:
        return L"UTIL_RC_ACCESS_ATTRIBUTES";
    case kAccessPermissions:
        return L"UTIL_RC_ACCESS_PERMISSIONS";
    case kCreateDirectory:
        return L"UTIL_RC_CREATE_DIRECTORY";
    case kComInit:
        return L"UTIL_RC_COM_INIT";
    case kFirewallInit:
        return L"UTIL_RC_FIREWALL_INIT";
    case kFirewallUpdate:
        return L"UTIL_RC_FIREWALL_UPDATE";
    case kFirewallAddApp:
        return L"UTIL_RC_FIREWALL_ADDAPP";
    case kRedirectOutput:
        return L"UTIL_RC_REDIRECT_OUTPUT";
    case kInstall:
        return L"UTIL_RC_INSTALL";
    case kExecuteCommand:
        return L"UTIL_RC_EXECUTE_COMMAND";
    default:
        return L"Unknown error code!";
    }
}

std::vector<std::wstring> TokenizeCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> tokens;
    const std::size_t length = commandLine.size();
    std::size_t pos = 0;
    while (pos < length)
    {
        if (IsBlank(commandLine[pos]))
        {
            ++pos;
            continue;
        }
        // A quoted token keeps the blanks inside it and loses both quotes; text right after the
        // closing quote starts a new token, so "a b"c gives a b and c.
        if (commandLine[pos] == L'"')
        {
            const std::size_t close = commandLine.find(L'"', pos + 1);
            if (close == std::wstring::npos)
                break; // an unterminated quote ends the line
            tokens.push_back(commandLine.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        }
        else
        {
            std::size_t end = pos;
            while (end < length && !IsBlank(commandLine[end]))
                ++end;
            tokens.push_back(commandLine.substr(pos, end - pos));
            // Skips the blank that ended the token, or steps past the end, which ends the loop.
            pos = end + 1;
        }
    }
    return tokens;
}

std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        std::uint32_t cp = static_cast<std::uint32_t>(text[i]);
        if (sizeof(wchar_t) == 2)
            cp &= 0xFFFF;
        // A high surrogate followed by a low one combines into one code point and consumes both
        // units: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size())
        {
            const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
                AppendUtf8(out, cp);
                continue;
            }
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

unsigned CreateFolderTree(IInstallSystem& system, std::wstring path)
{
    // Trailing separators are dropped so the length comparison below matches the full path once it
    // exists.
    while (!path.empty() && IsSeparator(path.back()))
        path.pop_back();

    // Walk up to the deepest existing folder, then create the missing components one by
    // one on the way back down.
    std::wstring probe = path;
    for (;;)
    {
        // Example: for C:\A\B where only C:\A exists, the probe shrinks to C:\A, no separator
        // follows index 4, so the whole path is created and the next round returns success.
        if (!probe.empty() && system.GetPathKind(probe) == PathKind::Folder)
        {
            if (probe.size() == path.size())
                return kSuccess;
            // The search starts one past the probe's length, skipping the separator that follows
            // it, so the candidate gains exactly one component.
            const std::size_t next = path.find_first_of(k_csSeparators, probe.size() + 1);
            std::wstring candidate = next == std::wstring::npos ? path : path.substr(0, next);
            // A folder that appears between the probe and the creation (another process,
            // or a doubled separator naming the probe again) is as good as a created one.
            if (!system.CreateFolder(candidate) && system.GetPathKind(candidate) != PathKind::Folder)
                return kCreateDirectory;
            probe = std::move(candidate);
        }
        else
        {
            const std::size_t last = probe.find_last_of(k_csSeparators);
            // No separator is left and nothing existing was found, which includes an empty path.
            if (last == std::wstring::npos)
                return kInvalidPath;
            probe.resize(last);
        }
    }
}

std::wstring RefusedLine(const std::wstring& path)
{
    return L"Refused to change " + path + L" (a link, a junction or a file with more than one name)";
}

unsigned CheckLogPath(const std::wstring& path)
{
    // Example: C:\logs\out.txt passes; C:\logs.d\out fails because its only dot lies before the
    // last separator; out.txt fails for lacking a separator.
    const std::size_t separator = path.find_last_of(k_csSeparators);
    if (separator == std::wstring::npos)
        return kInvalidPath;
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < separator)
        return kInvalidPath;
    return kSuccess;
}

std::wstring EnvironmentVariableName(std::wstring name)
{
    // The quote goes first so that separators behind it, as in Tools\MYVAR\", are trimmed next,
    // leaving MYVAR.
    if (!name.empty() && name.back() == L'"')
        name.pop_back();
    while (!name.empty() && IsSeparator(name.back()))
        name.pop_back();
    const std::size_t separator = name.find_last_of(k_csSeparators);
    if (separator != std::wstring::npos)
        name.erase(0, separator + 1);
    return name;
}

std::wstring InstallerCommandLine(const std::wstring& installerPath)
{
    // The quotes keep a path with blanks together as one program name.
    return L"\"" + installerPath + L"\" /q /norestart";
}

unsigned InstallerExitResult(std::uint32_t exitCode)
{
    // Any exit code not listed is a failure.
    switch (exitCode)
    {
    case 0:
    case 1638: // another version of the product is already installed
        return kSuccess;
    case 1641: // the installer started a restart
    case 3010: // a restart is needed to complete the install
        return kRestartNeeded;
    default:
        return kInstall;
    }
}

InstallRun::InstallRun(IInstallSystem& system) : m_system(system) {}

InstallRun::~InstallRun() = default;

void InstallRun::WriteLine(ILogFile* log, const std::wstring& line)
{
    // A closed or never-opened log drops the line; each line is written as UTF-8 ending in CR LF.
    if (log)
        log->Write(ToUtf8(line) + "\r\n");
}

void InstallRun::WriteStdout(const std::wstring& line)
{
    WriteLine(m_stdout.get(), line);
}

void InstallRun::WriteStderr(const std::wstring& line)
{
    WriteLine(m_stderr.get(), line);
}

void InstallRun::CloseLogs()
{
    // Destroying the log objects releases them; Run calls this on each of its return paths.
    m_stdout.reset();
    m_stderr.reset();
}

InstallRun::Operation InstallRun::FindOperation(const std::wstring& token, bool& isFirewall)
{
    struct Entry
    {
        const wchar_t* shortName;
        const wchar_t* longName;
        Operation operation;
        bool firewall;
    };
    // Each switch has a short and a long spelling; only -fw is marked, so that Run forgives its
    // failure.
    static const Entry k_table[] = {
        {L"-dp", L"--directory_permissions", &InstallRun::DirectoryPermissions, false},
        {L"-ef", L"--ensure_file_exists", &InstallRun::EnsureFileExists, false},
        {L"-fw", L"--firewall", &InstallRun::Firewall, true},
        {L"-ev", L"--environment_variable", &InstallRun::EnvironmentVariable, false},
        {L"-i", L"--install", &InstallRun::Install, false},
        {L"-ec", L"--execute_command", &InstallRun::ExecuteCommand, false},
    };
    for (const Entry& entry : k_table)
    {
        if (token == entry.shortName || token == entry.longName)
        {
            isFirewall = entry.firewall;
            return entry.operation;
        }
    }
    // An unknown token gives a null pointer, which Run treats as a fatal argument error.
    isFirewall = false;
    return nullptr;
}

unsigned InstallRun::Run(const std::wstring& commandLine)
{
    const Arguments args = TokenizeCommandLine(commandLine);

    // First pass: open the logs, wherever their switches stand, before any operation runs.
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // A repeated log switch reaches OpenLog with its slot taken and gets kRedirectOutput; the
        // error line appears only if stderr is already open.
        if (args[i] != k_csStdout && args[i] != k_csStderr)
            continue;
        std::size_t cursor = i + 1;
        // The cursor is local; the second pass steps over each log switch and its path by itself.
        const unsigned result = OpenLog(args[i], args, cursor);
        if (result != kSuccess)
            WriteStderr(std::wstring(L"An error occurred in output redirection: ") + ResultName(result));
    }

    // Second pass: the operations, in order.
    unsigned runResult = kSuccess;
    std::size_t i = 0;
    while (i < args.size())
    {
        const std::wstring& token = args[i];
        if (token == k_csStdout || token == k_csStderr)
        {
            // Skips the switch and its path; a trailing switch without a path carries i past the
            // end, ending the loop.
            i += 2;
            continue;
        }
        WriteStdout(L"Processing argument (" + token + L")");
        bool isFirewall = false;
        const Operation operation = FindOperation(token, isFirewall);
        if (!operation)
        {
            WriteStderr(L"Unknown argument (" + token + L")");
            CloseLogs();
            return kArguments;
        }

        std::size_t cursor = i + 1;
        std::wstring description;
        // The operation advances cursor past the arguments it consumed and fills description, even
        // when it fails part way.
        unsigned result = (this->*operation)(token, args, cursor, description);
        if (result == kSuccess || result == kRestartNeeded)
        {
            WriteStdout(L"Operation <<" + description + L">> succeeded");
        }
        else
        {
            WriteStderr(L"Operation <<" + description + L">> failed with error " + ResultName(result));
            if (isFirewall)
            {
                // The firewall may be managed by a policy or another product; the install
                // goes on without the exception rather than failing as a whole.
                WriteStdout(L"Operation <<" + description +
                            L" got an error but can be ignored. Process will continue");
                result = kSuccess;
            }
        }
        // A restart request is remembered without stopping the run: if -i returns 16 and a later
        // -ev returns 0, runResult stays 16 and becomes the exit code.
        if (result != kSuccess)
            runResult = result;
        // Any other failure stops the run at once; operations already done are not undone.
        if (result != kSuccess && result != kRestartNeeded)
        {
            CloseLogs();
            return result;
        }
        i = cursor;
    }

    WriteStdout(L"Success!");
    CloseLogs();
    return runResult;
}

bool InstallRun::TakeArguments(const std::wstring& switchToken, const Arguments& args, std::size_t& cursor,
                               std::wstring& description, std::size_t count, std::wstring* out)
{
    // The description restarts from the switch and grows with each argument taken, so on a missing
    // argument it still names what was found for Run's failure line.
    description = switchToken;
    for (std::size_t k = 0; k < count; ++k)
    {
        if (cursor >= args.size())
            return false;
        out[k] = args[cursor];
        description += L" " + args[cursor];
        ++cursor;
    }
    WriteStdout(L"Processing " + description);
    return true;
}

unsigned InstallRun::OpenLog(const std::wstring& switchToken, const Arguments& args, std::size_t& cursor)
{
    std::unique_ptr<ILogFile>* slot = nullptr;
    // The slot is chosen by substring, with stdout tested first.
    if (switchToken.find(L"stdout") != std::wstring::npos)
        slot = &m_stdout;
    else if (switchToken.find(L"stderr") != std::wstring::npos)
        slot = &m_stderr;
    if (!slot || *slot)
        return kRedirectOutput;
    if (cursor >= args.size())
        return kArguments;
    const std::wstring& path = args[cursor++];

    unsigned result = CheckLogPath(path);
    if (result != kSuccess)
        return result;
    // CheckLogPath guaranteed a separator, so this is the log's parent folder, created before the
    // file is opened.
    result = CreateFolderTree(m_system, path.substr(0, path.find_last_of(k_csSeparators)));
    if (result != kSuccess)
        return result;
    // A log that cannot be opened stays closed; the run goes on without it. A refused one is
    // named in the other log, when that one is open.
    bool refused = false;
    *slot = m_system.OpenLogFile(path, refused);
    // The refusal goes to the other log: a refused stderr path is named in stdout and the reverse;
    // if that log is closed too, the line is dropped.
    if (refused)
        WriteLine(slot == &m_stderr ? m_stdout.get() : m_stderr.get(), RefusedLine(path));
    // Written even when the log failed to open; with stdout unopened the line is dropped.
    WriteStdout(L"Processing " + switchToken + L" " + path);
    return kSuccess;
}

unsigned InstallRun::DirectoryPermissions(const std::wstring& switchToken, const Arguments& args,
                                          std::size_t& cursor, std::wstring& description)
{
    std::wstring folder;
    if (!TakeArguments(switchToken, args, cursor, description, 1, &folder))
        return kArguments;
    // The folder is created first because access can be changed only on an object that exists.
    const unsigned result = CreateFolderTree(m_system, folder);
    if (result != kSuccess)
        return result;
    return GrantAccess(folder);
}

unsigned InstallRun::EnsureFileExists(const std::wstring& switchToken, const Arguments& args,
                                      std::size_t& cursor, std::wstring& description)
{
    std::wstring file;
    if (!TakeArguments(switchToken, args, cursor, description, 1, &file))
        return kArguments;
    // An existing file or folder is left as it is and only gets the access change.
    if (m_system.GetPathKind(file) == PathKind::Missing && !m_system.CreateNewFile(file))
        return kCreateFile;
    return GrantAccess(file);
}

unsigned InstallRun::GrantAccess(const std::wstring& path)
{
    switch (m_system.GrantEveryoneFullAccess(path))
    {
    case TargetOutcome::Done:
        return kSuccess;
    case TargetOutcome::Refused:
        WriteStderr(RefusedLine(path));
        return kAccessPermissions;
    // A plain failure returns the same code as a refusal but writes no line.
    case TargetOutcome::Failed:
        break;
    }
    return kAccessPermissions;
}

unsigned InstallRun::Firewall(const std::wstring& switchToken, const Arguments& args, std::size_t& cursor,
                              std::wstring& description)
{
    std::wstring parts[2];
    if (!TakeArguments(switchToken, args, cursor, description, 2, parts))
        return kArguments;
    std::wstring& folder = parts[0];
    const std::wstring& name = parts[1];
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.pop_back();
    const unsigned treeResult = CreateFolderTree(m_system, folder);
    if (treeResult != kSuccess)
        return treeResult;

    // The firewall wants an existing image file; an application that is not installed
    // yet gets an empty placeholder for the time of the registration. The placeholder is
    // created only where the name is still free, so a name that appears in between (a link
    // to a system file, say) is neither truncated nor removed.
    const std::wstring imagePath = folder + L"\\" + name;
    bool placeholder = false;
    if (m_system.GetPathKind(imagePath) == PathKind::Missing)
        placeholder = m_system.CreateEmptyFile(imagePath);

    const unsigned result = AuthorizeInFirewall(imagePath, name);

    // The placeholder is removed whatever the registration result, and only when this call created
    // it.
    if (placeholder)
        m_system.RemoveFile(imagePath);
    return result;
}

unsigned InstallRun::AuthorizeInFirewall(const std::wstring& imagePath, const std::wstring& name)
{
    struct Session
    {
        IInstallSystem& system;
        ~Session() { system.EndFirewall(); }
    };
    // Session is built whatever BeginFirewall returned, so EndFirewall runs on every return below,
    // including the COM failure.
    const bool started = m_system.BeginFirewall();
    Session session{m_system};
    if (!started)
        return kComInit;
    if (!m_system.OpenFirewallProfile())
        return kFirewallInit;
    switch (m_system.FindAuthorizedApplication(imagePath))
    {
    case FirewallEntry::QueryFailed:
        return kFirewallUpdate;
    // An enabled entry is left as it is; a disabled one falls through and is added again.
    case FirewallEntry::Enabled:
        return kSuccess;
    case FirewallEntry::Absent:
    case FirewallEntry::Disabled:
        break;
    }
    // An empty name fails without asking the system to add anything.
    if (name.empty() || !m_system.AddAuthorizedApplication(imagePath, name))
        return kFirewallAddApp;
    return kSuccess;
}

unsigned InstallRun::EnvironmentVariable(const std::wstring& switchToken, const Arguments& args,
                                         std::size_t& cursor, std::wstring& description)
{
    std::wstring parts[2];
    if (!TakeArguments(switchToken, args, cursor, description, 2, parts))
        return kArguments;
    const std::wstring name = EnvironmentVariableName(parts[0]);
    // A name made only of separators or a quote trims to empty and is rejected before the registry
    // is touched.
    if (name.empty())
        return kEnvironmentValue;
    std::wstring& value = parts[1];
    if (!value.empty() && value.back() == L'"')
        value.pop_back();
    // The key is opened, written and then announced in that order; a failure at any step skips the
    // later ones.
    if (!m_system.OpenEnvironmentKey())
        return kEnvironmentKey;
    if (!m_system.WriteEnvironmentValue(name, value))
        return kEnvironmentValue;
    if (!m_system.BroadcastEnvironmentChange())
        return kEnvironmentBroadcast;
    return kSuccess;
}

bool InstallRun::RunProcess(const std::wstring& commandLine, unsigned failureCode, unsigned& result,
                            std::uint32_t& exitCode)
{
    // result is set only on failure and exitCode only on success, so callers pre-set both and
    // check the return value.
    const ProcessOutcome outcome = m_system.RunAndWait(commandLine);
    switch (outcome.status)
    {
    case ProcessOutcome::Status::StartFailed:
        WriteStderr(L"CreateProcess operation failed with code " + std::to_wstring(outcome.code));
        result = failureCode;
        return false;
    case ProcessOutcome::Status::ExitCodeUnknown:
        WriteStderr(L"Couldn't retreive error code");
        result = failureCode;
        return false;
    case ProcessOutcome::Status::Exited:
        break;
    }
    exitCode = outcome.code;
    WriteStdout(L"Process exited with code " + std::to_wstring(exitCode));
    return true;
}

unsigned InstallRun::Install(const std::wstring& switchToken, const Arguments& args, std::size_t& cursor,
                             std::wstring& description)
{
    std::wstring path;
    if (!TakeArguments(switchToken, args, cursor, description, 1, &path))
        return kArguments;
    unsigned result = kInstall;
    std::uint32_t exitCode = 0;
    if (!RunProcess(InstallerCommandLine(path), kInstall, result, exitCode))
        return result;
    return InstallerExitResult(exitCode);
}

unsigned InstallRun::ExecuteCommand(const std::wstring& switchToken, const Arguments& args,
                                    std::size_t& cursor, std::wstring& description)
{
    std::wstring command;
    if (!TakeArguments(switchToken, args, cursor, description, 1, &command))
        return kArguments;
    // The command runs exactly as given, with no quoting added.
    WriteStdout(L"ExecuteCommand: " + command);
    unsigned result = kExecuteCommand;
    std::uint32_t exitCode = 0;
    if (!RunProcess(command, kExecuteCommand, result, exitCode))
        return result;
    // Any nonzero exit fails, unlike Install, which accepts several installer codes.
    return exitCode == 0 ? kSuccess : kExecuteCommand;
}

} // namespace OmVorleInstall
