// The setup tool's portable core against a fake operating system: tokenising, result
// names, log-path rules, the folder-tree algorithm, and whole runs with their exit codes,
// log lines and injected failures.
#include "FakeInstallSystem.h"
#include "OmVorleInstallCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace OmVorleInstall;

namespace
{

using Lines = std::vector<std::string>;

// Splits captured log bytes into lines; every line must end in CR LF.
Lines LogLines(const FakeInstallSystem& system, const std::wstring& path, bool& wellFormed)
{
    // A log that was never opened gives no lines and stays well-formed, and so does empty text.
    // Bytes after the last CR LF become a final line and clear wellFormed.
    Lines lines;
    wellFormed = true;
    const auto it = system.logs.find(FakeInstallSystem::Normalize(path));
    if (it == system.logs.end())
        return lines;
    const std::string& text = it->second;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
        {
            wellFormed = false;
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Scripts a process that ran and exited with code, for FakeInstallSystem::processes.
ProcessOutcome Exited(std::uint32_t code)
{
    ProcessOutcome outcome;
    outcome.status = ProcessOutcome::Status::Exited;
    outcome.code = code;
    return outcome;
}

// Covers outcomes other than a normal exit, such as StartFailed with the system's error code, or
// ExitCodeUnknown.
ProcessOutcome Outcome(ProcessOutcome::Status status, std::uint32_t code)
{
    ProcessOutcome outcome;
    outcome.status = status;
    outcome.code = code;
    return outcome;
}

} // namespace

TEST(OmVorleInstallTokenizer, SplitsLikeTheInstallerQuotesIt)
{
    struct Case
    {
        const wchar_t* line;
        std::vector<std::wstring> tokens;
    };
    // Quoted tokens lose their quotes and may hold blanks. An empty pair of quotes still gives an
    // empty token, while a lone quote opens a quote that never closes and adds nothing.
    const Case cases[] = {
        {L"", {}},
        {L" \t  \t", {}},
        {L"-dp C:\\a", {L"-dp", L"C:\\a"}},
        {L"\t -dp \t\tC:\\a  ", {L"-dp", L"C:\\a"}},
        {L"-dp \"C:\\My Folder\\Sub Dir\" -x", {L"-dp", L"C:\\My Folder\\Sub Dir", L"-x"}},
        {L"\"\"", {L""}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        // An unterminated quote ends the line; what came before stays.
        {L"a \"unterminated rest of line", {L"a"}},
        {L"\"", {}},
        // After a closing quote the scan goes on at the very next character.
        {L"\"abc\"def", {L"abc", L"def"}},
        {L"\"a\"\"b\"", {L"a", L"b"}},
        // A quote inside an unquoted token is an ordinary character.
        {L"ab\"cd", {L"ab\"cd"}},
        {L"a\"b c\"", {L"a\"b", L"c\""}},
        {L"-ec \"cmd /c exit 3\"", {L"-ec", L"cmd /c exit 3"}},
        {L"x\t\"y z\"\tw", {L"x", L"y z", L"w"}},
        // Only spaces and tabs separate; other white space belongs to the token.
        {L"a\nb", {L"a\nb"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TokenizeCommandLine(c.line), c.tokens) << "line: [" << ToUtf8(c.line) << "]";
}

TEST(OmVorleInstallResults, NamesEveryCode)
{
    const std::wstring unknown = L"Unknown error code!";
    // Indexed by code: 0 to 11 have names, 12 to 16 have none, and 17 is the last named code. The
    // run does return 12 to 16 (environment failures, -ef under a missing folder, a needed
    // restart), so their failure lines read Unknown error code!.
    const std::wstring names[] = {
        L"UTIL_RC_SUCCESS",
        L"UTIL_RC_ARGUMENTS",
        L"UTIL_RC_INVALID_PATH",
        L"UTIL_RC_ACCESS_ATTRIBUTES",
        L"UTIL_RC_ACCESS_PERMISSIONS",
        L"UTIL_RC_CREATE_DIRECTORY",
        L"UTIL_RC_COM_INIT",
        L"UTIL_RC_FIREWALL_INIT",
        L"UTIL_RC_FIREWALL_UPDATE",
        L"UTIL_RC_FIREWALL_ADDAPP",
        L"UTIL_RC_REDIRECT_OUTPUT",
        L"UTIL_RC_INSTALL",
        unknown,
        unknown,
        unknown,
        unknown,
        unknown,
        L"UTIL_RC_EXECUTE_COMMAND",
    };
    // The table has 18 entries, covering codes 0 to 17; the two checks after the loop cover values
    // past its end.
    for (unsigned code = 0; code < sizeof(names) / sizeof(names[0]); ++code)
        EXPECT_EQ(ResultName(code), names[code]) << "code " << code;
    EXPECT_EQ(ResultName(18), unknown);
    EXPECT_EQ(ResultName(0xFFFFFFFFu), unknown);
}

TEST(OmVorleInstallLogText, EncodesUtf8)
{
    struct Case
    {
        std::wstring text;
        std::string bytes;
    };
    // U+00DC takes two bytes, U+20AC three, and the surrogate pair D83D DE00 (U+1F600) four.
    const Case cases[] = {
        {L"Processing -dp C:\\a", "Processing -dp C:\\a"},
        {L"C:\\\u00DCber", "C:\\\xC3\x9C"
                           "ber"},
        {L"\u20AC", "\xE2\x82\xAC"},
        {std::wstring(1, static_cast<wchar_t>(0xD83D)) + static_cast<wchar_t>(0xDE00), "\xF0\x9F\x98\x80"},
        // An unpaired surrogate is replaced instead of producing invalid UTF-8.
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", "\xEF\xBF\xBDx"},
        {std::wstring(1, static_cast<wchar_t>(0xDC00)), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(c.text), c.bytes);
    // These checks run only where wchar_t holds whole code points. There U+1F600 arrives as one
    // unit, and 0x110000, past the last Unicode code point, is replaced.
    if (sizeof(wchar_t) == 4)
    {
        EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(0x1F600))), "\xF0\x9F\x98\x80");
        EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    }
}

TEST(OmVorleInstallLogPath, NeedsAFileNameWithAnExtension)
{
    struct Case
    {
        const wchar_t* path;
        unsigned expected;
    };
    // A path is valid when the name after its last separator, '\' or '/', holds a dot, even as its
    // last character. A dot only in a folder name, a trailing separator, a bare name with no
    // folder, or an empty path gives kInvalidPath.
    const Case cases[] = {
        {L"C:\\logs\\out.log", kSuccess},   {L"C:/logs/out.txt", kSuccess}, {L"C:\\a.b\\c.d", kSuccess},
        {L"C:\\logs\\out.", kSuccess},      {L"C:\\out.log", kSuccess},     {L"C:\\logs\\out", kInvalidPath},
        {L"C:\\logs.d\\out", kInvalidPath}, {L"out.log", kInvalidPath},     {L"", kInvalidPath},
        {L"C:\\logs\\", kInvalidPath},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckLogPath(c.path), c.expected) << ToUtf8(c.path);
}

TEST(OmVorleInstallEnvironment, TakesTheLastComponentAsTheName)
{
    struct Case
    {
        const wchar_t* argument;
        const wchar_t* name;
    };
    // One trailing quote is dropped, then trailing separators, and the text after the last '\' or
    // '/' is the name. For example, a\b\" loses the quote and then the backslash and gives b,
    // while a\b"" loses only one quote and gives b".
    const Case cases[] = {
        {L"Tools\\MYVAR", L"MYVAR"},
        {L"MYVAR", L"MYVAR"},
        {L"Tools\\MYVAR\\", L"MYVAR"},
        {L"C:/x/MYVAR\"", L"MYVAR"},
        {L"a\\b\\\"", L"b"},
        {L"Tools\\\\", L"Tools"},
        {L"\\", L""},
        {L"\"", L""},
        {L"", L""},
        {L"MY\"VAR\"", L"MY\"VAR"},
        {L"a\\b\"\"", L"b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnvironmentVariableName(c.argument), c.name) << ToUtf8(c.argument);
}

TEST(OmVorleInstallInstaller, BuildsTheSilentCommandAndMapsExitCodes)
{
    // The installer path is quoted whether or not it holds spaces, and the silent and no-restart
    // switches follow it.
    EXPECT_EQ(InstallerCommandLine(L"C:\\My Setup\\setup.exe"), L"\"C:\\My Setup\\setup.exe\" /q /norestart");
    struct Case
    {
        std::uint32_t exitCode;
        unsigned result;
    };
    // Only 0 and 1638 count as plain success, and only 1641 and 3010 as a needed restart. Any
    // other exit code, the largest 32-bit value included, is an install failure.
    const Case cases[] = {{0, kSuccess},          {1638, kSuccess}, {1641, kRestartNeeded},
                          {3010, kRestartNeeded}, {1, kInstall},    {5, kInstall},
                          {1603, kInstall},       {16, kInstall},   {0xFFFFFFFFu, kInstall}};
    for (const Case& c : cases)
        EXPECT_EQ(InstallerExitResult(c.exitCode), c.result) << c.exitCode;
}

TEST(OmVorleInstallFolderTree, CreatesFromTheFirstMissingAncestor)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeInstallSystem&)> setup;
        const wchar_t* path;
        unsigned expected;
        std::vector<std::wstring> created;
    };
    // created lists the paths given to CreateFolder. They are prefixes of the path as typed, from
    // the first missing ancestor downward, so the drive and existing folders are skipped. A
    // failure stops the walk and keeps the folders already made, as C:\a in "creation fails
    // midway".
    const Case cases[] = {
        {"nested tree", nullptr, L"C:\\a\\b\\c", kSuccess, {L"C:\\a", L"C:\\a\\b", L"C:\\a\\b\\c"}},
        {"trailing separators", nullptr, L"C:\\a\\b\\\\/", kSuccess, {L"C:\\a", L"C:\\a\\b"}},
        {"forward slashes", nullptr, L"C:/a/b", kSuccess, {L"C:/a", L"C:/a/b"}},
        {"existing folder", [](FakeInstallSystem& s) { s.AddFolder(L"C:\\a"); }, L"C:\\a", kSuccess, {}},
        {"existing parent",
         [](FakeInstallSystem& s) { s.AddFolder(L"C:\\a"); },
         L"C:\\a\\b",
         kSuccess,
         {L"C:\\a\\b"}},
        {"drive root", nullptr, L"C:\\", kSuccess, {}},
        {"missing drive", nullptr, L"Q:\\x\\y", kInvalidPath, {}},
        {"relative name", nullptr, L"relative", kInvalidPath, {}},
        {"empty path", nullptr, L"", kInvalidPath, {}},
        {"only separators", nullptr, L"\\\\/", kInvalidPath, {}},
        {"file in the way",
         [](FakeInstallSystem& s) { s.AddFile(L"C:\\f"); },
         L"C:\\f\\sub",
         kCreateDirectory,
         {}},
        {"file at the target",
         [](FakeInstallSystem& s) { s.AddFile(L"C:\\f"); },
         L"C:\\f",
         kCreateDirectory,
         {}},
        {"creation fails midway",
         [](FakeInstallSystem& s) { s.failCreateFolder.insert(L"C:\\a\\b"); },
         L"C:\\a\\b\\c",
         kCreateDirectory,
         {L"C:\\a"}},
        // A doubled separator names an already created folder once more; that is no failure.
        {"doubled separator", nullptr, L"C:\\a\\\\b", kSuccess, {L"C:\\a", L"C:\\a\\\\b"}},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh fake, so folders left by one case cannot satisfy another.
        FakeInstallSystem system;
        if (c.setup)
            c.setup(system);
        EXPECT_EQ(CreateFolderTree(system, c.path), c.expected) << c.name;
        EXPECT_EQ(system.createdFolders, c.created) << c.name;
        if (c.expected == kSuccess)
        {
            // KindOf normalises, so trailing separators and forward slashes in c.path still find
            // the created folder.
            EXPECT_EQ(system.KindOf(c.path), PathKind::Folder) << c.name;
        }
    }
}

namespace
{

// Log paths shared by the run tests. k_logs ends in a blank, so whatever is appended to it becomes
// a separate token.
const std::wstring k_out = L"C:\\logs\\out.log";
const std::wstring k_err = L"C:\\logs\\err.log";
const std::wstring k_logs = L"-stdout C:\\logs\\out.log -stderr C:\\logs\\err.log ";
// These are the first lines of the stdout log when the logs open in k_logs order. Each opening is
// announced in the stdout log only, and only once that log is open.
const std::string k_openOut = "Processing -stdout C:\\logs\\out.log";
const std::string k_openErr = "Processing -stderr C:\\logs\\err.log";

// out and err are the complete expected lines of the stdout and stderr logs, without CR LF. check
// runs any extra assertions on the fake afterwards.
struct RunCase
{
    const char* name;
    std::wstring commandLine;
    std::function<void(FakeInstallSystem&)> setup;
    unsigned exitCode;
    Lines out;
    Lines err;
    std::function<void(const FakeInstallSystem&)> check;
};

void Verify(const RunCase& c)
{
    SCOPED_TRACE(c.name);
    FakeInstallSystem system;
    if (c.setup)
        c.setup(system);
    InstallRun run(system);
    EXPECT_EQ(run.Run(c.commandLine), c.exitCode);
    // LogLines sets these to true first, so a log that was never opened gives no lines and still
    // passes.
    bool outWellFormed = false;
    bool errWellFormed = false;
    EXPECT_EQ(LogLines(system, k_out, outWellFormed), c.out);
    EXPECT_EQ(LogLines(system, k_err, errWellFormed), c.err);
    EXPECT_TRUE(outWellFormed);
    EXPECT_TRUE(errWellFormed);
    // BeginFirewall counts up even when it fails, so this catches any path through the run that
    // skips EndFirewall.
    EXPECT_EQ(system.firewallSessions, 0) << "every firewall session ends";
    if (c.check)
        c.check(system);
}

} // namespace

TEST(OmVorleInstallRun, PassesLogsAndDispatch)
{
    // An empty line makes no system call and exits 0. Log switches are handled before any
    // operation, wherever they stand, and a log error is written to the other log without changing
    // the exit code. An unknown or wrongly cased switch, or a missing argument, ends the run with
    // 1 before any later operation.
    const RunCase cases[] = {
        {"empty command line",
         L"",
         nullptr,
         0,
         {},
         {},
         [](const FakeInstallSystem& s) { EXPECT_TRUE(s.trace.empty()); }},
        {"logs only",
         k_logs,
         nullptr,
         0,
         {k_openOut, k_openErr, "Success!"},
         {},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.KindOf(L"C:\\logs"), PathKind::Folder); }},
        {"unknown token ends the run",
         k_logs + L"-zz -dp C:\\a",
         nullptr,
         1,
         {k_openOut, k_openErr, "Processing argument (-zz)"},
         {"Unknown argument (-zz)"},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.KindOf(L"C:\\a"), PathKind::Missing); }},
        {"switches are case-sensitive",
         k_logs + L"-DP C:\\a",
         nullptr,
         1,
         {k_openOut, k_openErr, "Processing argument (-DP)"},
         {"Unknown argument (-DP)"},
         nullptr},
        {"missing argument",
         k_logs + L"-ec",
         nullptr,
         1,
         {k_openOut, k_openErr, "Processing argument (-ec)"},
         {"Operation <<-ec>> failed with error UTIL_RC_ARGUMENTS"},
         nullptr},
        {"second stdout log is refused and the first kept",
         k_logs + L"-stdout C:\\logs\\second.log",
         nullptr,
         0,
         {k_openOut, k_openErr, "Success!"},
         {"An error occurred in output redirection: UTIL_RC_REDIRECT_OUTPUT"},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.logs.count(L"C:\\logs\\second.log"), 0u); }},
        {"logs open before operations wherever they stand",
         L"-dp C:\\a -stdout C:\\logs\\out.log -dp C:\\b -stderr C:\\logs\\err.log",
         nullptr,
         0,
         {k_openOut, k_openErr, "Processing argument (-dp)", "Processing -dp C:\\a",
          "Operation <<-dp C:\\a>> succeeded", "Processing argument (-dp)", "Processing -dp C:\\b",
          "Operation <<-dp C:\\b>> succeeded", "Success!"},
         {},
         nullptr},
        {"stderr opened first is not announced in the stdout log",
         L"-stderr C:\\logs\\err.log -stdout C:\\logs\\out.log",
         nullptr,
         0,
         {k_openOut, "Success!"},
         {},
         nullptr},
        {"log path without extension",
         L"-stderr C:\\logs\\err.log -stdout C:\\logs\\out",
         nullptr,
         0,
         {},
         {"An error occurred in output redirection: UTIL_RC_INVALID_PATH"},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.logs.size(), 1u); }},
        {"dot only in a folder name",
         L"-stderr C:\\logs\\err.log -stdout C:\\logs.d\\out",
         nullptr,
         0,
         {},
         {"An error occurred in output redirection: UTIL_RC_INVALID_PATH"},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.KindOf(L"C:\\logs.d"), PathKind::Missing); }},
        {"log folder on a missing drive",
         L"-stderr C:\\logs\\err.log -stdout Q:\\logs\\out.log",
         nullptr,
         0,
         {},
         {"An error occurred in output redirection: UTIL_RC_INVALID_PATH"},
         nullptr},
        {"log folder blocked by a file",
         L"-stderr C:\\logs\\err.log -stdout C:\\f\\out.log",
         [](FakeInstallSystem& s) { s.AddFile(L"C:\\f"); },
         0,
         {},
         {"An error occurred in output redirection: UTIL_RC_CREATE_DIRECTORY"},
         nullptr},
        {"log switch as the last token",
         L"-stderr C:\\logs\\err.log -stdout",
         nullptr,
         0,
         {},
         {"An error occurred in output redirection: UTIL_RC_ARGUMENTS"},
         nullptr},
        {"a log that cannot be opened stays closed",
         k_logs + L"-dp C:\\a",
         [](FakeInstallSystem& s) { s.failOpenLog.insert(L"C:\\logs\\out.log"); },
         0,
         {},
         {},
         [](const FakeInstallSystem& s)
         {
             // The run goes on without the stdout log. The stderr log was opened but got no line,
             // because nothing else failed.
             EXPECT_EQ(s.KindOf(L"C:\\a"), PathKind::Folder);
             EXPECT_EQ(s.logs.count(L"C:\\logs\\err.log"), 1u);
         }},
        {"long switch names",
         k_logs + L"--directory_permissions C:\\a --execute_command ok",
         [](FakeInstallSystem& s) { s.processes[L"ok"] = Exited(0); },
         0,
         {k_openOut, k_openErr, "Processing argument (--directory_permissions)",
          "Processing --directory_permissions C:\\a", "Operation <<--directory_permissions C:\\a>> succeeded",
          "Processing argument (--execute_command)", "Processing --execute_command ok", "ExecuteCommand: ok",
          "Process exited with code 0", "Operation <<--execute_command ok>> succeeded", "Success!"},
         {},
         nullptr},
        {"a switch given twice runs twice",
         k_logs + L"-ec ok -ec ok",
         [](FakeInstallSystem& s) { s.processes[L"ok"] = Exited(0); },
         0,
         {k_openOut, k_openErr, "Processing argument (-ec)", "Processing -ec ok", "ExecuteCommand: ok",
          "Process exited with code 0", "Operation <<-ec ok>> succeeded", "Processing argument (-ec)",
          "Processing -ec ok", "ExecuteCommand: ok", "Process exited with code 0",
          "Operation <<-ec ok>> succeeded", "Success!"},
         {},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.commands.size(), 2u); }},
        {"non-ASCII path is logged in UTF-8",
         k_logs + L"-dp \"C:\\\u00DCber Ordner\"",
         nullptr,
         0,
         {k_openOut, k_openErr, "Processing argument (-dp)",
          "Processing -dp C:\\\xC3\x9C"
          "ber Ordner",
          "Operation <<-dp C:\\\xC3\x9C"
          "ber Ordner>> succeeded",
          "Success!"},
         {},
         nullptr},
    };
    for (const RunCase& c : cases)
        Verify(c);
}

TEST(OmVorleInstallRun, FolderAndFileOperations)
{
    // The exit code is the failed step's result: 2 for an invalid path, 5 for folder creation, 4
    // for access permissions, and the unnamed 15 for -ef under a missing folder. A failed
    // operation ends the run, so nothing after it runs and no Success! line is written.
    const RunCase cases[] = {
        {"-dp creates the tree and grants access",
         k_logs + L"-dp C:\\a\\b\\",
         nullptr,
         0,
         {k_openOut, k_openErr, "Processing argument (-dp)", "Processing -dp C:\\a\\b\\",
          "Operation <<-dp C:\\a\\b\\>> succeeded", "Success!"},
         {},
         [](const FakeInstallSystem& s)
         {
             // The grant receives the path as typed, trailing separator included, while the folder
             // is looked up by its normalised key.
             EXPECT_EQ(s.KindOf(L"C:\\a\\b"), PathKind::Folder);
             EXPECT_EQ(s.grants, std::vector<std::wstring>{L"C:\\a\\b\\"});
         }},
        {"-dp on a missing drive",
         k_logs + L"-dp Q:\\x -dp C:\\never",
         nullptr,
         2,
         {k_openOut, k_openErr, "Processing argument (-dp)", "Processing -dp Q:\\x"},
         {"Operation <<-dp Q:\\x>> failed with error UTIL_RC_INVALID_PATH"},
         [](const FakeInstallSystem& s)
         {
             // Nothing is granted once the path check fails, and the second -dp never runs.
             EXPECT_TRUE(s.grants.empty());
             EXPECT_EQ(s.KindOf(L"C:\\never"), PathKind::Missing);
         }},
        {"-dp with a file in the way",
         k_logs + L"-dp C:\\f\\sub",
         [](FakeInstallSystem& s) { s.AddFile(L"C:\\f"); },
         5,
         {k_openOut, k_openErr, "Processing argument (-dp)", "Processing -dp C:\\f\\sub"},
         {"Operation <<-dp C:\\f\\sub>> failed with error UTIL_RC_CREATE_DIRECTORY"},
         nullptr},
        {"-dp when the access list cannot be written",
         k_logs + L"-dp C:\\a",
         [](FakeInstallSystem& s) { s.grantResult = kAccessPermissions; },
         4,
         {k_openOut, k_openErr, "Processing argument (-dp)", "Processing -dp C:\\a"},
         {"Operation <<-dp C:\\a>> failed with error UTIL_RC_ACCESS_PERMISSIONS"},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.KindOf(L"C:\\a"), PathKind::Folder); }},
        {"-ef creates a missing file",
         k_logs + L"-ef C:\\data.txt",
         nullptr,
         0,
         {k_openOut, k_openErr, "Processing argument (-ef)", "Processing -ef C:\\data.txt",
          "Operation <<-ef C:\\data.txt>> succeeded", "Success!"},
         {},
         [](const FakeInstallSystem& s)
         {
             // The missing file is created first and then granted.
             EXPECT_EQ(s.KindOf(L"C:\\data.txt"), PathKind::File);
             EXPECT_EQ(s.grants, std::vector<std::wstring>{L"C:\\data.txt"});
         }},
        {"-ef on an existing file only grants access",
         k_logs + L"-ef C:\\data.txt",
         [](FakeInstallSystem& s) { s.AddFile(L"C:\\data.txt"); },
         0,
         {k_openOut, k_openErr, "Processing argument (-ef)", "Processing -ef C:\\data.txt",
          "Operation <<-ef C:\\data.txt>> succeeded", "Success!"},
         {},
         [](const FakeInstallSystem& s)
         {
             // rfind with position 0 tests for a prefix, so this rules out both create-new and
             // create-empty calls when the file already exists.
             for (const std::wstring& call : s.trace)
                 EXPECT_NE(call.rfind(L"create", 0), 0u) << ToUtf8(call);
             EXPECT_EQ(s.grants.size(), 1u);
         }},
        {"-ef does not create parent folders",
         k_logs + L"-ef C:\\missing\\data.txt",
         nullptr,
         15,
         {k_openOut, k_openErr, "Processing argument (-ef)", "Processing -ef C:\\missing\\data.txt"},
         {"Operation <<-ef C:\\missing\\data.txt>> failed with error Unknown error code!"},
         [](const FakeInstallSystem& s)
         {
             // -ef makes no folders: the parent stays missing and no grant is attempted.
             EXPECT_EQ(s.KindOf(L"C:\\missing"), PathKind::Missing);
             EXPECT_TRUE(s.grants.empty());
         }},
        {"-ef when the access list cannot be read",
         k_logs + L"-ef C:\\data.txt",
         [](FakeInstallSystem& s) { s.grantResult = kAccessPermissions; },
         4,
         {k_openOut, k_openErr, "Processing argument (-ef)", "Processing -ef C:\\data.txt"},
         {"Operation <<-ef C:\\data.txt>> failed with error UTIL_RC_ACCESS_PERMISSIONS"},
         [](const FakeInstallSystem& s) { EXPECT_EQ(s.KindOf(L"C:\\data.txt"), PathKind::File); }},
    };
    for (const RunCase& c : cases)
        Verify(c);
}

TEST(OmVorleInstallRun, FirewallFailuresAreForgivenAtEveryStep)
{
    // This is the expected line when the folder is typed without a trailing separator; the
    // existing-executable case below uses it.
    const std::string processing = "Processing -fw C:\\Tools app.exe";
    struct Case
    {
        const char* name;
        std::function<void(FakeInstallSystem&)> inject;
        const char* errorName; // null: success
        bool added;
    };
    // A lookup of Enabled skips adding, while Disabled adds the application again. Every failure,
    // from starting COM to creating the folder, is forgiven, so the run still ends with 0.
    const Case cases[] = {
        {"registered", nullptr, nullptr, true},
        {"already enabled", [](FakeInstallSystem& s) { s.lookup = FirewallEntry::Enabled; }, nullptr, false},
        {"listed but disabled", [](FakeInstallSystem& s) { s.lookup = FirewallEntry::Disabled; }, nullptr,
         true},
        {"COM cannot start", [](FakeInstallSystem& s) { s.comOk = false; }, "UTIL_RC_COM_INIT", false},
        {"no firewall profile", [](FakeInstallSystem& s) { s.profileOk = false; }, "UTIL_RC_FIREWALL_INIT",
         false},
        {"list cannot be queried", [](FakeInstallSystem& s) { s.lookup = FirewallEntry::QueryFailed; },
         "UTIL_RC_FIREWALL_UPDATE", false},
        {"adding fails", [](FakeInstallSystem& s) { s.addOk = false; }, "UTIL_RC_FIREWALL_ADDAPP", false},
        {"folder cannot be created", [](FakeInstallSystem& s) { s.failCreateFolder.insert(L"C:\\Tools"); },
         "UTIL_RC_CREATE_DIRECTORY", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The folder is typed with a trailing separator, yet the image path is joined with a
        // single separator into C:\Tools\app.exe. The -ec after it shows whether the run
        // continues.
        RunCase run{c.name,
                    k_logs + L"-fw C:\\Tools\\ app.exe -ec ok",
                    [&c](FakeInstallSystem& s)
                    {
                        s.processes[L"ok"] = Exited(0);
                        if (c.inject)
                            c.inject(s);
                    },
                    0,
                    {k_openOut, k_openErr, "Processing argument (-fw)", "Processing -fw C:\\Tools\\ app.exe"},
                    {},
                    [&c](const FakeInstallSystem& s)
                    {
                        // c is captured by reference; Verify runs inside this iteration, while c
                        // still exists.
                        EXPECT_EQ(s.authorized.count(L"C:\\Tools\\app.exe"), c.added ? 1u : 0u);
                        if (c.added)
                        {
                            // The name registered with the firewall is the file name alone.
                            EXPECT_EQ(s.authorizedNames.at(L"C:\\Tools\\app.exe"), L"app.exe");
                            EXPECT_TRUE(s.imageExistedOnAdd) << "the placeholder stands while registering";
                        }
                        // The placeholder never outlives the operation.
                        EXPECT_EQ(s.KindOf(L"C:\\Tools\\app.exe"), PathKind::Missing);
                        EXPECT_EQ(s.commands.size(), 1u) << "the run goes on";
                    }};
        const std::string description = "-fw C:\\Tools\\ app.exe";
        // A forgiven failure writes the failure line to the stderr log and the ignored-error line
        // to the stdout log, and both describe the operation with its tokens joined by blanks.
        if (c.errorName)
        {
            run.err.push_back("Operation <<" + description + ">> failed with error " + c.errorName);
            run.out.push_back("Operation <<" + description +
                              " got an error but can be ignored. Process will continue");
        }
        else
        {
            run.out.push_back("Operation <<" + description + ">> succeeded");
        }
        // The -ec ok lines and the final Success! follow either outcome, because a forgiven
        // failure does not stop the run.
        for (const char* line : {"Processing argument (-ec)", "Processing -ec ok", "ExecuteCommand: ok",
                                 "Process exited with code 0", "Operation <<-ec ok>> succeeded", "Success!"})
            run.out.push_back(line);
        Verify(run);
    }

    // Forgiven too: a missing argument, with only what was consumed in the description.
    Verify({"missing file name",
            k_logs + L"-fw C:\\Tools",
            nullptr,
            0,
            {k_openOut, k_openErr, "Processing argument (-fw)",
             "Operation <<-fw C:\\Tools got an error but can be ignored. Process will continue", "Success!"},
            {"Operation <<-fw C:\\Tools>> failed with error UTIL_RC_ARGUMENTS"},
            [](const FakeInstallSystem& s)
            {
                // The operation lacks its file name, so no Processing line for it is written, the
                // folder is not created, and no fw- call is made.
                EXPECT_EQ(s.KindOf(L"C:\\Tools"), PathKind::Missing);
                for (const std::wstring& call : s.trace)
                    EXPECT_NE(call.rfind(L"fw-", 0), 0u) << "the firewall is not touched";
            }});
    // An existing executable is registered and left in place.
    Verify({"existing executable",
            k_logs + L"-fw C:\\Tools app.exe",
            [](FakeInstallSystem& s)
            {
                s.AddFolder(L"C:\\Tools");
                s.AddFile(L"C:\\Tools\\app.exe");
            },
            0,
            {k_openOut, k_openErr, "Processing argument (-fw)", processing,
             "Operation <<-fw C:\\Tools app.exe>> succeeded", "Success!"},
            {},
            [](const FakeInstallSystem& s)
            {
                EXPECT_EQ(s.KindOf(L"C:\\Tools\\app.exe"), PathKind::File);
                EXPECT_EQ(s.authorized.count(L"C:\\Tools\\app.exe"), 1u);
            }});
    // An empty file name cannot be registered.
    Verify({"empty file name",
            k_logs + L"-fw C:\\Tools \"\"",
            nullptr,
            0,
            {k_openOut, k_openErr, "Processing argument (-fw)", "Processing -fw C:\\Tools ",
             "Operation <<-fw C:\\Tools  got an error but can be ignored. Process will continue", "Success!"},
            {"Operation <<-fw C:\\Tools >> failed with error UTIL_RC_FIREWALL_ADDAPP"},
            [](const FakeInstallSystem& s) { EXPECT_TRUE(s.authorized.empty()); }});
}

// Names that an ordinary user prepared beforehand (a link, a junction, a file with a second
// name) are never changed through: the grant and the log are refused with a line naming the
// path, and the firewall placeholder is neither made over nor removed.
TEST(OmVorleInstallRun, PlantedNamesAreRefused)
{
    const std::string refusedData =
        "Refused to change C:\\Data (a link, a junction or a file with more than one name)";
    // For -dp and -ef a refusal gives kAccessPermissions (4) and ends the run, with the refusal
    // line written before the failure line. For a log, a refusal only keeps that log closed: the
    // refusal line goes to the other log, and the run goes on to exit 0.
    const RunCase cases[] = {
        {"-dp on a planted folder",
         k_logs + L"-dp C:\\Data",
         [](FakeInstallSystem& s)
         {
             // The name is added as a folder before it is planted, so Plant keeps it a folder.
             s.AddFolder(L"C:\\Data");
             s.Plant(L"C:\\Data");
         },
         4,
         {k_openOut, k_openErr, "Processing argument (-dp)", "Processing -dp C:\\Data"},
         {refusedData, "Operation <<-dp C:\\Data>> failed with error UTIL_RC_ACCESS_PERMISSIONS"},
         [](const FakeInstallSystem& s) { EXPECT_TRUE(s.grantsApplied.empty()); }},
        {"-ef on a planted file, and the run ends there",
         k_logs + L"-ef C:\\Data -dp C:\\never",
         [](FakeInstallSystem& s) { s.Plant(L"C:\\Data"); },
         4,
         {k_openOut, k_openErr, "Processing argument (-ef)", "Processing -ef C:\\Data"},
         {refusedData, "Operation <<-ef C:\\Data>> failed with error UTIL_RC_ACCESS_PERMISSIONS"},
         [](const FakeInstallSystem& s)
         {
             // -ef ends the run, so the later -dp never creates its folder.
             EXPECT_TRUE(s.grantsApplied.empty());
             EXPECT_EQ(s.KindOf(L"C:\\never"), PathKind::Missing);
         }},
        {"a planted stdout log stays closed and is named in the stderr log",
         L"-stderr C:\\logs\\err.log -stdout C:\\logs\\out.log -dp C:\\made",
         [](FakeInstallSystem& s)
         {
             // The log folder exists beforehand, and the stdout log's name inside it is planted.
             s.AddFolder(L"C:\\logs");
             s.Plant(k_out);
         },
         0,
         {},
         {"Refused to change C:\\logs\\out.log (a link, a junction or a file with more than one name)"},
         [](const FakeInstallSystem& s)
         {
             // logs gains an entry only on a successful open, so a missing entry shows the planted
             // name was never opened.
             EXPECT_EQ(s.logs.count(FakeInstallSystem::Normalize(k_out)), 0u) << "nothing written through it";
             EXPECT_EQ(s.KindOf(L"C:\\made"), PathKind::Folder) << "the run goes on";
         }},
        {"a planted stderr log is named in the stdout log",
         k_logs + L"-dp C:\\made",
         [](FakeInstallSystem& s)
         {
             // Since stdout opens first, the refusal line lands in the stdout log between the two
             // opening announcements.
             s.AddFolder(L"C:\\logs");
             s.Plant(k_err);
         },
         0,
         {k_openOut,
          "Refused to change C:\\logs\\err.log (a link, a junction or a file with more than one name)",
          k_openErr, "Processing argument (-dp)", "Processing -dp C:\\made",
          "Operation <<-dp C:\\made>> succeeded", "Success!"},
         {},
         [](const FakeInstallSystem& s) {
             EXPECT_EQ(s.logs.count(FakeInstallSystem::Normalize(k_err)), 0u) << "nothing written through it";
         }},
        {"-fw when the executable's name is planted after the look",
         k_logs + L"-fw C:\\Tools app.exe",
         [](FakeInstallSystem& s)
         {
             // The name is missing when the tool looks, then CreateEmptyFile plants it before
             // making the placeholder, so the creation fails. The operation still succeeds, and
             // the file the tool did not make is left in place.
             s.AddFolder(L"C:\\Tools");
             s.plantBeforeCreate = L"C:\\Tools\\app.exe";
         },
         0,
         {k_openOut, k_openErr, "Processing argument (-fw)", "Processing -fw C:\\Tools app.exe",
          "Operation <<-fw C:\\Tools app.exe>> succeeded", "Success!"},
         {},
         [](const FakeInstallSystem& s)
         {
             for (const std::wstring& call : s.trace)
                 EXPECT_NE(call.rfind(L"delete ", 0), 0u) << "a name the tool did not create is not removed";
             EXPECT_EQ(s.KindOf(L"C:\\Tools\\app.exe"), PathKind::File);
         }},
    };
    for (const RunCase& c : cases)
        Verify(c);
}

TEST(OmVorleInstallRun, EnvironmentVariable)
{
    // Expected start of the stdout log. Its last entry holds the quoted spelling and is replaced
    // in each case below with the unquoted text the log actually shows.
    const Lines head = {k_openOut, k_openErr, "Processing argument (-ev)",
                        "Processing -ev Tools\\MYVAR \"C:\\x y\""};
    struct Case
    {
        const char* name;
        std::function<void(FakeInstallSystem&)> inject;
        unsigned result;
        bool written;
    };
    // Failures to open the key, write the value or broadcast give 12, 13 and 14, which are codes
    // without names. The broadcast comes after the write, so when it fails the value is still set.
    const Case cases[] = {
        {"set", nullptr, 0, true},
        {"key cannot be opened", [](FakeInstallSystem& s) { s.openKeyOk = false; }, 12, false},
        {"value cannot be written", [](FakeInstallSystem& s) { s.writeValueOk = false; }, 13, false},
        {"broadcast fails", [](FakeInstallSystem& s) { s.broadcastOk = false; }, 14, true},
    };
    for (const Case& c : cases)
    {
        // The value's quote is escaped on the command line, so the token ends in one.
        RunCase run{c.name,
                    k_logs + L"-ev Tools\\MYVAR \"C:\\x y\\\"",
                    c.inject,
                    c.result,
                    head,
                    {},
                    [&c](const FakeInstallSystem& s)
                    {
                        // at throws when MYVAR is absent, which fails the test instead of
                        // comparing against an empty value.
                        if (c.written)
                            EXPECT_EQ(s.environment.at(L"MYVAR"), L"C:\\x y\\");
                        else
                            EXPECT_TRUE(s.environment.empty());
                    }};
        // The log line shows the tokens without the quotes they were typed with.
        run.out[3] = "Processing -ev Tools\\MYVAR C:\\x y\\";
        if (c.result == 0)
        {
            run.out.push_back("Operation <<-ev Tools\\MYVAR C:\\x y\\>> succeeded");
            run.out.push_back("Success!");
        }
        else
        {
            run.err.push_back(
                "Operation <<-ev Tools\\MYVAR C:\\x y\\>> failed with error Unknown error code!");
        }
        Verify(run);
    }
    // The trailing quote is stripped from the value written to the environment, while the log
    // shows the token as typed.
    Verify({"value quote removed",
            k_logs + L"-ev MYVAR val\"",
            nullptr,
            0,
            {k_openOut, k_openErr, "Processing argument (-ev)", "Processing -ev MYVAR val\"",
             "Operation <<-ev MYVAR val\">> succeeded", "Success!"},
            {},
            [](const FakeInstallSystem& s) { EXPECT_EQ(s.environment.at(L"MYVAR"), L"val"); }});
    // A lone backslash gives an empty name, which fails with 13 before the environment key is
    // opened.
    Verify({"empty name",
            k_logs + L"-ev \\ value",
            nullptr,
            13,
            {k_openOut, k_openErr, "Processing argument (-ev)", "Processing -ev \\ value"},
            {"Operation <<-ev \\ value>> failed with error Unknown error code!"},
            [](const FakeInstallSystem& s)
            {
                for (const std::wstring& call : s.trace)
                    EXPECT_NE(call.rfind(L"env-", 0), 0u) << "the key is not touched";
            }});
}

TEST(OmVorleInstallRun, InstallerAndCommandResults)
{
    // The command line the run should build for -i; the fake answers it with each case's outcome.
    const std::wstring setup = L"\"C:\\My Setup\\setup.exe\" /q /norestart";
    struct Case
    {
        const char* name;
        ProcessOutcome outcome;
        unsigned result;
        Lines outTail;
        Lines err;
    };
    // Exits 0 and 1638 give 0, 3010 and 1641 succeed but give 16, and any other exit gives 11.
    // When the process cannot start or its code cannot be read, the run also gives 11 and writes
    // its own line to the stderr log in place of the exit line.
    const Case installs[] = {
        {"exit 0", Exited(0), 0, {"Process exited with code 0"}, {}},
        {"already installed", Exited(1638), 0, {"Process exited with code 1638"}, {}},
        {"restart needed", Exited(3010), 16, {"Process exited with code 3010"}, {}},
        {"restart started", Exited(1641), 16, {"Process exited with code 1641"}, {}},
        {"failed", Exited(5), 11, {"Process exited with code 5"}, {}},
        {"cannot start",
         Outcome(ProcessOutcome::Status::StartFailed, 193),
         11,
         {},
         {"CreateProcess operation failed with code 193"}},
        {"no exit code",
         Outcome(ProcessOutcome::Status::ExitCodeUnknown, 0),
         11,
         {},
         {"Couldn't retreive error code"}},
    };
    for (const Case& c : installs)
    {
        RunCase run{
            c.name,
            k_logs + L"-i \"C:\\My Setup\\setup.exe\"",
            [&](FakeInstallSystem& s) { s.processes[setup] = c.outcome; },
            c.result,
            {k_openOut, k_openErr, "Processing argument (-i)", "Processing -i C:\\My Setup\\setup.exe"},
            c.err,
            [&](const FakeInstallSystem& s) { EXPECT_EQ(s.commands, std::vector<std::wstring>{setup}); }};
        run.out.insert(run.out.end(), c.outTail.begin(), c.outTail.end());
        // 16 is a successful run, so it also gets the success lines.
        const bool success = c.result == 0 || c.result == 16;
        if (success)
        {
            run.out.push_back("Operation <<-i C:\\My Setup\\setup.exe>> succeeded");
            run.out.push_back("Success!");
        }
        else
        {
            run.err.push_back("Operation <<-i C:\\My Setup\\setup.exe>> failed with error UTIL_RC_INSTALL");
        }
        Verify(run);
    }

    // -ec runs the token unchanged, with no quoting or switches added, and any nonzero exit gives
    // 17, 3010 included.
    const Case commands[] = {
        {"exit 0", Exited(0), 0, {"Process exited with code 0"}, {}},
        {"exit 3", Exited(3), 17, {"Process exited with code 3"}, {}},
        {"exit 3010 is no restart here", Exited(3010), 17, {"Process exited with code 3010"}, {}},
        {"cannot start",
         Outcome(ProcessOutcome::Status::StartFailed, 2),
         17,
         {},
         {"CreateProcess operation failed with code 2"}},
        {"no exit code",
         Outcome(ProcessOutcome::Status::ExitCodeUnknown, 0),
         17,
         {},
         {"Couldn't retreive error code"}},
    };
    for (const Case& c : commands)
    {
        RunCase run{c.name,
                    k_logs + L"-ec \"cmd /c exit 3\"",
                    [&](FakeInstallSystem& s) { s.processes[L"cmd /c exit 3"] = c.outcome; },
                    c.result,
                    {k_openOut, k_openErr, "Processing argument (-ec)", "Processing -ec cmd /c exit 3",
                     "ExecuteCommand: cmd /c exit 3"},
                    c.err,
                    nullptr};
        run.out.insert(run.out.end(), c.outTail.begin(), c.outTail.end());
        if (c.result == 0)
        {
            run.out.push_back("Operation <<-ec cmd /c exit 3>> succeeded");
            run.out.push_back("Success!");
        }
        else
        {
            run.err.push_back("Operation <<-ec cmd /c exit 3>> failed with error UTIL_RC_EXECUTE_COMMAND");
        }
        Verify(run);
    }
}

TEST(OmVorleInstallRun, RestartResultSurvivesUntilALaterFailure)
{
    struct Case
    {
        const char* name;
        std::wstring tail;
        unsigned exitCode;
        bool success;
    };
    // The first install exits with 3010, so the run starts at 16. Later successes and forgiven
    // firewall failures keep that code, while a later failing step replaces it with its own code
    // and leaves out the Success! line.
    const Case cases[] = {
        {"restart alone", L"", 16, true},
        {"restart then success", L" -ec ok", 16, true},
        {"restart then forgiven firewall failure", L" -fw Q:\\Tools app.exe", 16, true},
        {"restart then another install", L" -i C:\\b.exe", 16, true},
        {"restart then a failing command", L" -ec bad", 17, false},
        {"restart then a failing install", L" -i C:\\c.exe", 11, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeInstallSystem system;
        system.processes[L"\"C:\\a.exe\" /q /norestart"] = Exited(3010);
        system.processes[L"\"C:\\b.exe\" /q /norestart"] = Exited(0);
        system.processes[L"\"C:\\c.exe\" /q /norestart"] = Exited(1603);
        system.processes[L"ok"] = Exited(0);
        system.processes[L"bad"] = Exited(1);
        InstallRun run(system);
        EXPECT_EQ(run.Run(k_logs + L"-i C:\\a.exe" + c.tail), c.exitCode);
        bool wellFormed = false;
        const Lines out = LogLines(system, k_out, wellFormed);
        ASSERT_FALSE(out.empty());
        // Success is judged by the stdout log's last line; well-formedness is not checked in this
        // test.
        EXPECT_EQ(out.back() == "Success!", c.success);
    }
}

TEST(OmVorleInstallRun, AnyCommandLineEndsWithAKnownResult)
{
    // Command lines stitched from switches, paths, quotes and blanks: every run must end
    // with a result code of the table, and both logs must hold whole CR LF lines only.
    const std::wstring pieces[] = {
        L"-stdout",
        L"-stderr",
        L"-dp",
        L"-ef",
        L"-fw",
        L"-ev",
        L"-i",
        L"-ec",
        L"--firewall",
        L"-zz",
        L"C:\\logs\\out.log",
        L"C:\\logs\\err.log",
        L"C:\\a\\b",
        L"C:\\f",
        L"Q:\\x",
        L"C:\\\\d\\",
        L"x.exe",
        L"\"",
        L"\"\"",
        L"\"C:\\sp ace\"",
        L"\t",
        L" ",
        L"/",
        L"\\",
        L"ok",
        L"\u00DC",
        L"\"-stdout\"",
    };
    const std::size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
    // With a fixed seed, every run sees the same 3000 lines, so a failure can be reproduced.
    std::uint32_t state = 12345;
    auto next = [&state]()
    {
        // A 32-bit linear congruential step that wraps modulo 2^32. Shifting off the low 8 bits,
        // which repeat with short periods in such a generator, returns better-spread values.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 3000; ++round)
    {
        std::wstring line;
        // Each line has 0 to 11 pieces. About one piece in four is glued to the next one with no
        // blank, which makes joined tokens and broken quotes.
        const std::uint32_t count = next() % 12;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            line += pieces[next() % pieceCount];
            if (next() % 4 != 0)
                line += L' ';
        }
        FakeInstallSystem system;
        // C:\f is a file, so -dp on it or on a folder under it fails with kCreateDirectory.
        system.AddFile(L"C:\\f");
        system.processes[L"ok"] = Exited(0);
        // -i ok builds this command line, which asks for a restart, so 16 can occur.
        system.processes[L"\"ok\" /q /norestart"] = Exited(3010);
        // In about half the runs BeginFirewall also fails.
        system.comOk = next() % 2 == 0;
        InstallRun run(system);
        const unsigned result = run.Run(line);
        // Allowed results are 0 and 1, kInvalidPath, kCreateDirectory, and kInstall through
        // kExecuteCommand. No grant can fail with this fake's settings, and firewall and log
        // errors are forgiven without setting the exit code, so 3, 4 and 6 to 10 are not expected.
        const bool known = result <= kArguments || result == kInvalidPath || result == kCreateDirectory ||
                           (result >= kInstall && result <= kExecuteCommand);
        EXPECT_TRUE(known) << "result " << result << " for [" << ToUtf8(line) << "]";
        for (const auto& log : system.logs)
        {
            const std::string& text = log.second;
            // A log may be empty or must end with CR LF; a partial last line fails the check.
            EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0))
                << ToUtf8(line);
        }
        EXPECT_EQ(system.firewallSessions, 0);
    }
}
