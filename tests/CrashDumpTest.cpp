// The crash handler, seen from outside: a helper program (helpers/CrashChild.cpp) installs it
// and crashes, and these tests look at how the child ended and what it left behind.

#ifndef _WIN32

#include "ScopedUmask.h"
#include "TempTree.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const std::string k_appName = "Crash Test";

struct ChildResult
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the data folder in the temporary tree, its standard output and error in
// files, and two extra descriptors for the handle list: a directory as 7 and the write end of
// a pipe as 9.
ChildResult RunChild(const TempTree& tree, const std::string& program, const std::string& how,
                     const std::string& report)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.push_back(*e);
    }
    env.push_back("XDG_DATA_HOME=" + tree("data"));
    // The address sanitizer lets a program replace its crash handlers by default; the options
    // make sure it stays out of the way whatever its defaults are.
    env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
                  "detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    const std::string outPath = tree("child.out");
    const std::string errPath = tree("child.err");
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return ChildResult();
    pid_t child = ::fork();
    if (child == 0)
    {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
        if (out < 0 || err < 0 || dir < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(dir, 7) < 0 ||
            ::dup2(pipeEnds[1], 9) < 0 || ::chdir(tree.Root().c_str()) != 0)
            ::_exit(126);
        // Only 0, 1, 2, 7 and 9 stay open.
        for (int fd = 3; fd < 1024; ++fd)
        {
            if (fd != 7 && fd != 9)
                ::close(fd);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(how.c_str()),
                        const_cast<char*>(report.c_str()), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ChildResult result;
    if (child < 0)
        return result;
    while (::waitpid(child, &result.status, 0) < 0 && errno == EINTR)
    {
    }
    result.out = TempTree::Read(outPath);
    result.err = TempTree::Read(errPath);
    return result;
}

ChildResult RunChild(const TempTree& tree, const std::string& how, const std::string& report)
{
    return RunChild(tree, OMBASE_CRASH_CHILD, how, report);
}

std::string DumpFolder(const TempTree& tree)
{
    return tree("data/Halvenor/" + k_appName);
}

// The texts the log function received, in order.
std::vector<std::string> Logs(const std::string& out)
{
    std::vector<std::string> logs;
    const std::string begin = "<<LOG>>", end = "<<END>>";
    for (size_t at = out.find(begin); at != std::string::npos; at = out.find(begin, at))
    {
        size_t stop = out.find(end, at);
        if (stop == std::string::npos)
            break;
        logs.push_back(out.substr(at + begin.size(), stop - at - begin.size()));
        at = stop;
    }
    return logs;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The session GUIDs of the reports in the folder; each report must come with its handle list.
std::vector<std::string> Sessions(const std::string& folder)
{
    static const std::regex name(
        R"(Vorle-v\d{4}\.\d+\.\d+-(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})\.(dmp|handles\.txt))");
    std::vector<std::string> dumps, handles;
    for (const std::string& entry : FolderEntries(folder))
    {
        std::smatch m;
        if (!std::regex_match(entry, m, name))
        {
            ADD_FAILURE() << "unexpected file " << entry;
            continue;
        }
        (m[2] == "dmp" ? dumps : handles).push_back(m[1]);
    }
    EXPECT_EQ(dumps, handles);
    return dumps;
}

std::string DumpPath(const TempTree& tree, const std::string& session)
{
    return DumpFolder(tree) + "/Vorle-v2026.0.1-" + session + ".dmp";
}

std::string HandlesPath(const TempTree& tree, const std::string& session)
{
    return DumpFolder(tree) + "/Vorle-v2026.0.1-" + session + ".handles.txt";
}

// The handle list is UTF-16 in host byte order without a byte-order mark.
std::string ReadUtf16(const std::string& path)
{
    std::string bytes = TempTree::Read(path);
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(&units[0], bytes.data(), units.size() * 2);
    std::string text;
    for (char16_t u : units)
    {
        EXPECT_LT(u, 0x80) << "the test's paths are ASCII";
        text.push_back(char(u));
    }
    return text;
}

std::string SignalText(int status)
{
    if (WIFSIGNALED(status))
        return std::string("signal ") + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return std::string("exit ") + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

struct CrashCase
{
    const char* how;
    int signal;
    const char* signalName;
};

class CrashDumpKinds : public ::testing::TestWithParam<CrashCase>
{
};

// Each kind of crash: the child ends with its signal, the report and the handle list are
// written under the session's name, and the log function receives the crash text once.
TEST_P(CrashDumpKinds, WritesTheReportAndLogsOnce)
{
    const CrashCase& c = GetParam();
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(tree, c.how, "cmd");
    EXPECT_EQ(SignalText(result.status), "signal " + std::to_string(c.signal)) << result.err;

    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 1u) << result.err;
    const std::string dumpPath = DumpPath(tree, sessions[0]);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], "Vorle has crashed.\n\nSaved dump file to " + Quoted(dumpPath));
    EXPECT_EQ(result.err, "");

    std::string dump = TempTree::Read(dumpPath);
    EXPECT_EQ(dump.rfind("Vorle crash report\nApplication: Crash Test\nVersion: v2026.0.1\nSession: " +
                             sessions[0] + "\nExecutable: " + OMBASE_CRASH_CHILD + "\n",
                         0),
              0u)
        << dump.substr(0, 400);
    EXPECT_NE(dump.find(std::string("\nSignal: ") + std::to_string(c.signal) + " " + c.signalName + "\n"),
              std::string::npos);
    // The backtrace names frames of the helper by module and offset, and the memory map follows.
    EXPECT_TRUE(std::regex_search(dump, std::regex(R"(\nBacktrace:\n#0 0x[0-9a-f]+ )")));
    EXPECT_TRUE(std::regex_search(dump, std::regex(R"(\n#\d+ 0x[0-9a-f]+ [^\n]*/CrashChild\+0x[0-9a-f]+\n)")))
        << dump.substr(0, 3000);
    size_t map = dump.find("\n\nMemory map:\n");
    ASSERT_NE(map, std::string::npos);
    EXPECT_TRUE(
        std::regex_search(dump.substr(map), std::regex(R"(\n[0-9a-f]+-[0-9a-f]+ r-xp [^\n]*/CrashChild\n)")));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashDumpKinds,
    ::testing::Values(CrashCase{"null", SIGSEGV, "SIGSEGV"}, CrashCase{"abort", SIGABRT, "SIGABRT"},
                      CrashCase{"divide", SIGFPE, "SIGFPE"}, CrashCase{"overflow", SIGSEGV, "SIGSEGV"},
                      CrashCase{"thread", SIGSEGV, "SIGSEGV"}, CrashCase{"threads", SIGSEGV, "SIGSEGV"},
                      CrashCase{"destroyed", SIGSEGV, "SIGSEGV"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.how); });

TEST(CrashDump, NullWriteReportsTheFaultingAddress)
{
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(tree, "null", "cmd");
    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 1u);
    std::string dump = TempTree::Read(DumpPath(tree, sessions[0]));
    EXPECT_NE(dump.find("\nSignal: 11 SIGSEGV\nCode: 1\nAddress: 0\n"), std::string::npos)
        << dump.substr(0, 600);
}

// One line per open descriptor, "[%#x] type: target", in UTF-16.
TEST(CrashDump, HandleListNamesEveryDescriptor)
{
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(tree, "null", "cmd");
    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 1u);
    const std::string handles = ReadUtf16(HandlesPath(tree, sessions[0]));
    ASSERT_FALSE(handles.empty());
    EXPECT_EQ(handles.back(), '\n');

    std::vector<std::string> lines;
    for (size_t at = 0; at < handles.size();)
    {
        size_t end = handles.find('\n', at);
        lines.push_back(handles.substr(at, end - at));
        at = end + 1;
    }
    static const std::regex line(R"(\[(0|0x[0-9a-f]+)\] [A-Za-z]+: .+)");
    for (const std::string& l : lines)
        EXPECT_TRUE(std::regex_match(l, line)) << l;

    auto has = [&lines](const std::string& wanted)
    { return std::find(lines.begin(), lines.end(), wanted) != lines.end(); };
    EXPECT_TRUE(has("[0x1] File: " + tree("child.out"))) << handles;
    EXPECT_TRUE(has("[0x2] File: " + tree("child.err"))) << handles;
    EXPECT_TRUE(has("[0x7] Directory: " + tree.Root())) << handles;
    EXPECT_TRUE(std::regex_search(handles, std::regex(R"((^|\n)\[0x9\] Pipe: pipe:\[\d+\]\n)"))) << handles;
    // The list includes the descriptor it is being written to, but not the one that read
    // /proc/self/fd.
    EXPECT_TRUE(std::regex_search(handles, std::regex(R"(\] File: [^\n]*\.handles\.txt\n)"))) << handles;
    EXPECT_EQ(handles.find("/proc/"), std::string::npos) << handles;
}

// The report holds the memory map and the handle list the path of every open file: both are
// readable by their owner only, whatever the file-creation mask allows.
TEST(CrashDump, ReportAndHandleListAreOwnerOnly)
{
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result;
    {
        ScopedUmask openMask(0);
        result = RunChild(tree, "null", "cmd");
    }
    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 1u) << result.err;
    EXPECT_EQ(PermissionBits(DumpPath(tree, sessions[0]).c_str()), mode_t(0600));
    EXPECT_EQ(PermissionBits(HandlesPath(tree, sessions[0]).c_str()), mode_t(0600));
}

// A crash of a session whose report exists already reports nothing more: here a forked copy of
// the process crashes first, then the process itself.
TEST(CrashDump, SecondCrashOfTheSessionReportsNothing)
{
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(tree, "second", "cmd");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT)
        << SignalText(result.status);
    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], "Vorle has crashed.\n\nSaved dump file to " + Quoted(DumpPath(tree, sessions[0])));
    // The report is the copy's: it names the null write, not the abort.
    EXPECT_NE(TempTree::Read(DumpPath(tree, sessions[0])).find("\nSignal: 11 SIGSEGV\n"), std::string::npos);
}

// A second CrashDump starts a new session: its crash is reported under a new GUID.
TEST(CrashDump, NewCrashDumpStartsANewSession)
{
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(tree, "renew", "cmd");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT)
        << SignalText(result.status);
    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 2u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 2u) << result.out;
    EXPECT_NE(logs[0], logs[1]);
    for (const std::string& log : logs)
    {
        bool named =
            log == "Vorle has crashed.\n\nSaved dump file to " + Quoted(DumpPath(tree, sessions[0])) ||
            log == "Vorle has crashed.\n\nSaved dump file to " + Quoted(DumpPath(tree, sessions[1]));
        EXPECT_TRUE(named) << log;
    }
}

TEST(CrashDump, MissingFolderGivesTheErrorNumber)
{
    TempTree tree;
    ChildResult result = RunChild(tree, "null", "cmd");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV)
        << SignalText(result.status);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    static const std::regex text(
        R"(Vorle has crashed\.\n\nFailed to create dump file '([^']*)' \(error (\d+)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(logs[0], m, text)) << logs[0];
    EXPECT_EQ(std::stoi(m[2]), ENOENT);
    EXPECT_EQ(m[1].str().rfind(DumpFolder(tree) + "/Vorle-v2026.0.1-{", 0), 0u) << m[1];
    EXPECT_FALSE(TempTree::Exists(tree("data")));
}

// A report that cannot be written whole is reported as not saved, with the error number.
TEST(CrashDump, ReportThatCannotBeWrittenGivesTheErrorNumber)
{
    TempTree tree;
    tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(tree, "limited", "cmd");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV)
        << SignalText(result.status);
    std::vector<std::string> sessions = Sessions(DumpFolder(tree));
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], "Vorle has crashed.\n\nFailed to save dump file to " +
                           Quoted(DumpPath(tree, sessions[0])) + " (error " + std::to_string(EFBIG) + ")");
}

// A program that is not a command-line program hands a saved report to the reporter beside its
// executable; the fake reporter records its arguments.
class CrashDumpReporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder with a space and a dollar sign: the paths reach the reporter unchanged.
        m_program = m_tree.Dir("bin $HOME dir") + "/CrashChild";
        boost::system::error_code ec;
        boost::filesystem::copy_file(OMBASE_CRASH_CHILD, m_program, ec);
        ASSERT_FALSE(ec) << ec.message();
        m_reporter = m_tree.File(
            "bin $HOME dir/Tools/Faultcourier",
            "#!/bin/sh\n"
            "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
            "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
        ASSERT_EQ(::chmod(m_reporter.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(m_program.c_str(), 0755), 0);
    }

    std::string Arguments() const { return TempTree::Read(m_tree("bin $HOME dir/Tools/args.txt")); }

    TempTree m_tree;
    std::string m_program;
    std::string m_reporter;
};

TEST_F(CrashDumpReporter, StartsTheReporterWithTheReportAndTheExecutable)
{
    m_tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(m_tree, m_program, "null", "gui");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV)
        << SignalText(result.status);
    std::vector<std::string> sessions = Sessions(DumpFolder(m_tree));
    ASSERT_EQ(sessions.size(), 1u);
    // The handler waits for the reporter, so its record is complete when the child has ended.
    EXPECT_EQ(Arguments(), m_reporter + "\n" + DumpPath(m_tree, sessions[0]) + "\n" + m_program + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// Without a saved report the crash text goes to standard error, and no reporter is started.
TEST_F(CrashDumpReporter, WithoutAReportTheTextGoesToStandardError)
{
    ChildResult result = RunChild(m_tree, m_program, "null", "gui");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV)
        << SignalText(result.status);
    EXPECT_TRUE(
        std::regex_match(result.err, std::regex(R"(Vorle has crashed\.\n\nFailed to create dump file ')" +
                                                std::string("[^']*") + R"(' \(error 2\)\n)")))
        << result.err;
    EXPECT_FALSE(TempTree::Exists(m_tree("bin $HOME dir/Tools/args.txt")));
    EXPECT_EQ(result.out, "");
}

TEST_F(CrashDumpReporter, UnsavedReportGoesToStandardErrorInstead)
{
    m_tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(m_tree, m_program, "limited", "gui");
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV)
        << SignalText(result.status);
    std::vector<std::string> sessions = Sessions(DumpFolder(m_tree));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(result.err, "Vorle has crashed.\n\nFailed to save dump file to " +
                              Quoted(DumpPath(m_tree, sessions[0])) + " (error " + std::to_string(EFBIG) +
                              ")\n");
    EXPECT_FALSE(TempTree::Exists(m_tree("bin $HOME dir/Tools/args.txt")));
}

// A command-line program reports through its log function even when a reporter is there.
TEST_F(CrashDumpReporter, CommandLineProgramStartsNoReporter)
{
    m_tree.Dir("data/Halvenor/" + k_appName);
    ChildResult result = RunChild(m_tree, m_program, "null", "cmd");
    EXPECT_EQ(Logs(result.out).size(), 1u) << result.out;
    EXPECT_FALSE(TempTree::Exists(m_tree("bin $HOME dir/Tools/args.txt")));
}

// The reporter receives only the standard streams of the crashed process, which holds a
// directory as 7 and a pipe end as 9 (RunChild): also where close_range fails, as on kernels
// before 5.9. The fake reporter becomes "ls", which lists its descriptors; the one it reads
// /proc with is its own.
TEST_F(CrashDumpReporter, ReporterReceivesOnlyTheStandardStreams)
{
    m_tree.File("bin $HOME dir/Tools/Faultcourier",
                "#!/bin/sh\nexec ls -l /proc/self/fd > \"$(dirname \"$0\")/fds.txt\"\n");
    m_tree.Dir("data/Halvenor/" + k_appName);
    const std::string listPath = m_tree("bin $HOME dir/Tools/fds.txt");
    struct Case
    {
        const char* how;
        const char* condition;
    } cases[] = {{"null", "close_range available"}, {"noclose", "close_range failing with ENOSYS"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.condition);
        ::unlink(listPath.c_str());
        ChildResult result = RunChild(m_tree, m_program, c.how, "gui");
        if (WIFEXITED(result.status) && WEXITSTATUS(result.status) == 3)
            GTEST_SKIP() << "the system refuses the seccomp filter that makes close_range fail";
        EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV)
            << SignalText(result.status);
        const std::string listing = TempTree::Read(listPath);
        ASSERT_FALSE(listing.empty());
        std::set<int> descriptors;
        static const std::regex entry(R"( (\d+) -> ([^\n]*)\n)");
        for (std::sregex_iterator it(listing.begin(), listing.end(), entry), end; it != end; ++it)
        {
            if ((*it)[2].str().rfind("/proc/", 0) != 0)
                descriptors.insert(std::stoi((*it)[1]));
        }
        EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2})) << listing;
    }
}
} // namespace

#else // _WIN32

// On Windows the handler is an unhandled-exception filter: the child ends with the exception's
// code, the report is a minidump and the handle list names the process's kernel handles.

#include "TempTree.h"

#include "StringHelp.h"
#include "voEvent.h"
#include "voPath.h"
#include "voProcess.h"
#include "voWineProxy.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kStackOverflow = 0xC00000FD;
// The code of the exception that the child hands to the filter by hand.
constexpr uint32_t kMadeUpException = 0xE0000001;

std::wstring Wide(const std::string& utf8)
{
    return StringHelp::UTF8ToWide(utf8);
}

std::string Utf8(const std::wstring& wide)
{
    return StringHelp::WideToUTF8(wide);
}

// The Windows form of a path: "\" between the names.
std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ThisFolder()
{
    wchar_t module[4096];
    const DWORD length = GetModuleFileNameW(nullptr, module, 4096);
    std::wstring path(module, length);
    return Utf8(path.substr(0, path.find_last_of(L"\\/")));
}

// The helper is built beside the test program.
std::string ChildProgram()
{
    return ThisFolder() + "\\CrashChild.exe";
}

bool UnderWine()
{
    return vo::WineProxy::m_Instance.GetOSType() == vo::WineProxy::OSTypeWine;
}

// The report folder of one test: the application name is made unique, so the folder under the
// user's application data is the test's own; it is removed with everything in it afterwards.
class ReportFolder
{
public:
    ReportFolder()
    {
        std::random_device random;
        m_appName = "Crash Test " + std::to_string(random()) + std::to_string(GetCurrentProcessId());
        m_makerFolder = Utf8(vo::GetAppDataDirectoryPath().GetFullPath()) + "\\Halvenor";
        m_folder = m_makerFolder + "\\" + m_appName;
    }
    ~ReportFolder()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(TempTree::FsPath(m_folder), ec);
        // The maker's folder goes too when nothing else is in it.
        boost::filesystem::remove(TempTree::FsPath(m_makerFolder), ec);
    }
    ReportFolder(const ReportFolder&) = delete;
    ReportFolder& operator=(const ReportFolder&) = delete;

    void Create() const
    {
        boost::system::error_code ec;
        boost::filesystem::create_directories(TempTree::FsPath(m_folder), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    const std::string& AppName() const { return m_appName; }
    const std::string& Folder() const { return m_folder; }
    std::string DumpPath(const std::string& session) const
    {
        return m_folder + "\\Vorle-v2026.0.1-" + session + ".dmp";
    }
    std::string HandlesPath(const std::string& session) const
    {
        return m_folder + "\\Vorle-v2026.0.1-" + session + ".handles.txt";
    }

private:
    std::string m_appName;
    std::string m_makerFolder;
    std::string m_folder;
};

struct ChildResult
{
    bool finished = false;
    uint32_t exitCode = 0;
    uint32_t processId = 0;
    std::string out;
    std::string err;
};

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the helper with its standard output and error in files of the tree. While it runs,
// watch (when given) is called now and then with the child's process id.
ChildResult RunChild(const TempTree& tree, const std::string& program, const std::string& how,
                     const std::string& report, const std::string& appName, const std::string& held = "",
                     const std::function<void(uint32_t)>& watch = nullptr)
{
    ChildResult result;
    const std::string outPath = tree("child.out"), errPath = tree("child.err");
    HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_NE(err, INVALID_HANDLE_VALUE);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = out;
    redirect.m_hStdError = err;
    redirect.m_hStdInput = in == INVALID_HANDLE_VALUE ? nullptr : in;
    std::string commandLine =
        "\"" + Backslashed(program) + "\" " + how + " " + report + " \"" + appName + "\"";
    if (!held.empty())
        commandLine += " \"" + Backslashed(held) + "\"";
    vo::Process process;
    const bool started = vo::CreateProcess(CString(Wide(commandLine)), process, redirect, false);
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    EXPECT_TRUE(started) << commandLine;
    if (!started)
        return result;
    result.processId = GetProcessId(process.m_hProcess);
    // A crash that is not handled as it should be may leave the child waiting; two minutes
    // end the wait for any child that works.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    uint32_t rc = vo::kWaitTimedOut;
    while (rc == vo::kWaitTimedOut && std::chrono::steady_clock::now() < giveUp)
    {
        rc = vo::WaitForProcess(process, watch ? 100 : 1000, result.exitCode);
        if (rc == vo::kWaitTimedOut && watch)
            watch(result.processId);
    }
    if (rc != 0)
    {
        TerminateProcess(process.m_hProcess, 99);
        vo::WaitForProcess(process);
        ADD_FAILURE() << "the child did not end: " << how << " " << report;
    }
    result.finished = rc == 0;
    vo::CloseProcess(process);
    result.out = TempTree::Read(outPath);
    result.err = TempTree::Read(errPath);
    return result;
}

ChildResult RunChild(const TempTree& tree, const std::string& how, const std::string& report,
                     const ReportFolder& folder, const std::string& held = "")
{
    return RunChild(tree, ChildProgram(), how, report, folder.AppName(), held);
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// The texts between the markers, in order.
std::vector<std::string> Marked(const std::string& out, const std::string& begin)
{
    std::vector<std::string> texts;
    const std::string end = "<<END>>";
    for (size_t at = out.find(begin); at != std::string::npos; at = out.find(begin, at))
    {
        size_t stop = out.find(end, at);
        if (stop == std::string::npos)
            break;
        texts.push_back(out.substr(at + begin.size(), stop - at - begin.size()));
        at = stop;
    }
    return texts;
}

std::vector<std::string> Logs(const std::string& out)
{
    return Marked(out, "<<LOG>>");
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(TempTree::FsPath(folder), ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(Utf8(it->path().filename().wstring()));
    std::sort(names.begin(), names.end());
    return names;
}

// The session GUIDs of the reports in the folder; each report must come with its handle list.
std::vector<std::string> Sessions(const std::string& folder)
{
    static const std::regex name(
        R"(Vorle-v\d{4}\.\d+\.\d+-(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})\.(dmp|handles\.txt))");
    std::vector<std::string> dumps, handles;
    for (const std::string& entry : FolderEntries(folder))
    {
        std::smatch m;
        if (!std::regex_match(entry, m, name))
        {
            ADD_FAILURE() << "unexpected file " << entry;
            continue;
        }
        (m[2] == "dmp" ? dumps : handles).push_back(m[1]);
    }
    EXPECT_EQ(dumps, handles);
    return dumps;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string Saved(const std::string& dumpPath)
{
    return "Vorle has crashed.\n\nSaved dump file to " + Quoted(dumpPath);
}

// What a test needs of a minidump, read with every offset and count checked against the file.
struct Minidump
{
    bool valid = false;
    bool hasException = false;
    uint32_t exceptionThread = 0;
    uint32_t exceptionCode = 0;
    uint64_t exceptionAddress = 0;
    std::vector<uint64_t> exceptionInformation;
    std::vector<uint32_t> threads;
    struct Module
    {
        uint64_t base;
        uint32_t size;
        std::string name;
    };
    std::vector<Module> modules;
};

template <typename T>
bool ReadAt(const std::string& bytes, uint64_t offset, T& value)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

Minidump ParseMinidump(const std::string& bytes)
{
    Minidump dump;
    uint32_t signature = 0, version = 0, streams = 0, directory = 0;
    if (!ReadAt(bytes, 0, signature) || !ReadAt(bytes, 4, version) || !ReadAt(bytes, 8, streams) ||
        !ReadAt(bytes, 12, directory))
        return dump;
    if (signature != 0x504D444D || (version & 0xFFFF) != 0xA793 || streams > (bytes.size() / 12))
        return dump;
    dump.valid = true;
    for (uint32_t i = 0; i < streams; ++i)
    {
        uint32_t type = 0, size = 0, rva = 0;
        const uint64_t entry = uint64_t(directory) + uint64_t(i) * 12;
        if (!ReadAt(bytes, entry, type) || !ReadAt(bytes, entry + 4, size) ||
            !ReadAt(bytes, entry + 8, rva) || rva > bytes.size() || bytes.size() - rva < size)
        {
            dump.valid = false;
            return dump;
        }
        if (type == 6) // the exception stream
        {
            uint32_t parameters = 0;
            if (size < 168 || !ReadAt(bytes, rva, dump.exceptionThread) ||
                !ReadAt(bytes, rva + 8, dump.exceptionCode) ||
                !ReadAt(bytes, rva + 24, dump.exceptionAddress) || !ReadAt(bytes, rva + 32, parameters))
                continue;
            dump.hasException = true;
            for (uint32_t k = 0; k < std::min<uint32_t>(parameters, 15); ++k)
            {
                uint64_t value = 0;
                ReadAt(bytes, rva + 40 + 8 * k, value);
                dump.exceptionInformation.push_back(value);
            }
        }
        else if (type == 3) // the thread list: 48 bytes per thread, its id first
        {
            uint32_t count = 0;
            if (!ReadAt(bytes, rva, count) || count > (size - 4) / 48)
                continue;
            for (uint32_t k = 0; k < count; ++k)
            {
                uint32_t id = 0;
                ReadAt(bytes, rva + 4 + uint64_t(k) * 48, id);
                dump.threads.push_back(id);
            }
        }
        else if (type == 4) // the module list: 108 bytes per module
        {
            uint32_t count = 0;
            if (!ReadAt(bytes, rva, count) || count > (size - 4) / 108)
                continue;
            for (uint32_t k = 0; k < count; ++k)
            {
                const uint64_t at = rva + 4 + uint64_t(k) * 108;
                Minidump::Module module{0, 0, ""};
                uint32_t nameRva = 0, nameBytes = 0;
                ReadAt(bytes, at, module.base);
                ReadAt(bytes, at + 8, module.size);
                if (ReadAt(bytes, at + 20, nameRva) && ReadAt(bytes, nameRva, nameBytes) &&
                    nameBytes <= bytes.size() - nameRva - 4)
                {
                    std::wstring name(nameBytes / 2, L'\0');
                    std::memcpy(&name[0], bytes.data() + nameRva + 4, name.size() * 2);
                    module.name = Utf8(name);
                }
                dump.modules.push_back(module);
            }
        }
    }
    return dump;
}

const Minidump::Module* FindModule(const Minidump& dump, const std::string& fileName)
{
    for (const Minidump::Module& module : dump.modules)
    {
        const std::string& name = module.name;
        if (name.size() >= fileName.size() &&
            _stricmp(name.c_str() + name.size() - fileName.size(), fileName.c_str()) == 0)
            return &module;
    }
    return nullptr;
}

// The handle list is UTF-16 in host byte order without a byte-order mark.
std::vector<std::string> HandleLines(const std::string& path)
{
    const std::string bytes = TempTree::Read(path);
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::wstring units(bytes.size() / 2, L'\0');
    if (!units.empty())
        std::memcpy(&units[0], bytes.data(), units.size() * 2);
    EXPECT_TRUE(units.empty() || units[0] != 0xFEFF) << "no byte-order mark";
    EXPECT_TRUE(units.empty() || units.back() == L'\n');
    std::vector<std::string> lines;
    const std::string text = Utf8(units);
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct CrashCase
{
    const char* how;
    uint32_t exceptionCode;
};

class CrashDumpKinds : public ::testing::TestWithParam<CrashCase>
{
};

// Each kind of crash: the child ends with the exception's code, the minidump and the handle
// list are written under the session's name, the dump records the exception on a thread it
// lists and the helper among its modules, and the log function receives the crash text once.
TEST_P(CrashDumpKinds, WritesTheReportAndLogsOnce)
{
    const CrashCase& c = GetParam();
    if (c.exceptionCode == kStackOverflow && UnderWine())
        GTEST_SKIP() << "Wine ends a thread whose stack overflows without running the unhandled-exception "
                        "filter (the process ends with exit code 1 and no report)";
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, c.how, "cmd", folder);
    EXPECT_EQ(Hex(result.exitCode), Hex(c.exceptionCode)) << result.err;

    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u) << result.out << result.err;
    const std::string dumpPath = folder.DumpPath(sessions[0]);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], Saved(dumpPath));
    EXPECT_EQ(result.err, "");

    const Minidump dump = ParseMinidump(TempTree::Read(dumpPath));
    ASSERT_TRUE(dump.valid);
    ASSERT_TRUE(dump.hasException);
    EXPECT_EQ(Hex(dump.exceptionCode), Hex(c.exceptionCode));
    EXPECT_NE(std::find(dump.threads.begin(), dump.threads.end(), dump.exceptionThread), dump.threads.end());
    EXPECT_NE(FindModule(dump, "CrashChild.exe"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashDumpKinds,
    ::testing::Values(CrashCase{"null", kAccessViolation}, CrashCase{"divide", kIntegerDivideByZero},
                      CrashCase{"overflow", kStackOverflow}, CrashCase{"thread", kAccessViolation},
                      CrashCase{"threads", kAccessViolation}, CrashCase{"destroyed", kAccessViolation}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.how); });

// The dump's exception record says what the faulting instruction did: a write (1) to address 0,
// from code of the helper.
TEST(CrashDump, NullWriteReportsTheFaultingAddress)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, "null", "cmd", folder);
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    const Minidump dump = ParseMinidump(TempTree::Read(folder.DumpPath(sessions[0])));
    ASSERT_TRUE(dump.hasException);
    ASSERT_GE(dump.exceptionInformation.size(), 2u);
    EXPECT_EQ(dump.exceptionInformation[0], 1u);
    EXPECT_EQ(dump.exceptionInformation[1], 0u);
    const Minidump::Module* child = FindModule(dump, "CrashChild.exe");
    ASSERT_NE(child, nullptr);
    EXPECT_GE(dump.exceptionAddress, child->base);
    EXPECT_LT(dump.exceptionAddress, child->base + child->size);
}

// One line per open handle, "[%#x] type: name", in UTF-16; the child holds a file and a named
// event open.
TEST(CrashDump, HandleListNamesTheOpenHandles)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    const std::string held = tree.File("held open.txt", "x");
    ChildResult result = RunChild(tree, "null", "cmd", folder, held);
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    const std::vector<std::string> lines = HandleLines(folder.HandlesPath(sessions[0]));
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    const std::string wineNote = UnderWine() ? " (Wine)" : "";
    static const std::regex line(R"(\[0x[0-9a-f]+\] [A-Za-z]+: .+)");
    for (const std::string& l : lines)
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    auto has = [&lines](const std::regex& wanted)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&wanted](const std::string& l) { return std::regex_search(l, wanted); });
    };
    EXPECT_TRUE(has(std::regex(R"(\] Event: .*\\CrashChild-)" + std::to_string(result.processId) + "$")))
        << all << wineNote;
    EXPECT_TRUE(has(std::regex(R"(\] File: .*\\held open\.txt$)"))) << all << wineNote;
    // The list includes the file it is being written to.
    EXPECT_TRUE(has(std::regex(R"(\] File: .*\.handles\.txt$)"))) << all << wineNote;
}

// A crash of a session whose report exists already reports nothing more: the filter is first
// called by hand (it returns 1, "execute the handler"), then the process crashes.
TEST(CrashDump, SecondCrashOfTheSessionReportsNothing)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, "second", "cmd", folder);
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    EXPECT_EQ(Marked(result.out, "<<FILTER>>"), std::vector<std::string>{"1"}) << result.out;
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], Saved(folder.DumpPath(sessions[0])));
    // The report is the first one's: it names the exception handed over by hand.
    const Minidump dump = ParseMinidump(TempTree::Read(folder.DumpPath(sessions[0])));
    ASSERT_TRUE(dump.hasException);
    EXPECT_EQ(Hex(dump.exceptionCode), Hex(kMadeUpException));
}

// A second CrashDump starts a new session: its crash is reported under a new GUID.
TEST(CrashDump, NewCrashDumpStartsANewSession)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, "renew", "cmd", folder);
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 2u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 2u) << result.out;
    EXPECT_NE(logs[0], logs[1]);
    for (const std::string& log : logs)
    {
        const bool named =
            log == Saved(folder.DumpPath(sessions[0])) || log == Saved(folder.DumpPath(sessions[1]));
        EXPECT_TRUE(named) << log;
    }
}

// Without the folder the dump cannot be created: the text carries the system's
// path-not-found error (3).
TEST(CrashDump, MissingFolderGivesTheErrorNumber)
{
    TempTree tree;
    ReportFolder folder;
    ChildResult result = RunChild(tree, "null", "cmd", folder);
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    static const std::regex text(
        R"(Vorle has crashed\.\n\nFailed to create dump file '([^']*)' \(error (\d+)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(logs[0], m, text)) << logs[0];
    EXPECT_EQ(std::stoi(m[2]), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m[1].str().rfind(folder.Folder() + "\\Vorle-v2026.0.1-{", 0), 0u) << m[1];
    EXPECT_FALSE(TempTree::Exists(folder.Folder()));
}

TEST(CrashDump, ReportThatCannotBeWrittenGivesTheErrorNumber)
{
    GTEST_SKIP() << "nothing outside the process makes MiniDumpWriteDump fail on a file it has just "
                    "created (the POSIX build limits the file size for this)";
}

// A program that is not a command-line program hands a saved report to the reporter
// "Tools\Faultcourier.exe" beside its executable; the fake reporter records its command line.
class CrashDumpReporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder with spaces and characters a shell would act on: the paths reach the
        // reporter whole, each in double quotes.
        const std::string bin = m_tree.Dir("bin dir & %PATH% $HOME");
        m_program = Backslashed(bin + "/CrashChild.exe");
        m_reporter = Backslashed(bin + "/Tools/Faultcourier.exe");
        m_tree.Dir("bin dir & %PATH% $HOME/Tools");
        boost::system::error_code ec;
        boost::filesystem::copy_file(TempTree::FsPath(ChildProgram()), TempTree::FsPath(m_program), ec);
        ASSERT_FALSE(ec) << ec.message();
        boost::filesystem::copy_file(TempTree::FsPath(ChildProgram()), TempTree::FsPath(m_reporter), ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    std::string ArgumentsPath() const { return m_tree("bin dir & %PATH% $HOME/Tools/args.txt"); }

    TempTree m_tree;
    ReportFolder m_folder;
    std::string m_program;
    std::string m_reporter;
};

TEST_F(CrashDumpReporter, StartsTheReporterWithTheReportAndTheExecutable)
{
    m_folder.Create();
    ChildResult result = RunChild(m_tree, m_program, "null", "gui", m_folder.AppName());
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    std::vector<std::string> sessions = Sessions(m_folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    // The filter waits for the reporter, so its record is complete when the child has ended.
    std::string expected =
        "\"" + m_reporter + "\" \"" + m_folder.DumpPath(sessions[0]) + "\" \"" + m_program + "\"";
    const std::string arguments = TempTree::Read(ArgumentsPath());
    // The executable's path is canonical: the system may spell the names of the folders
    // above the test's tree differently (a short name, another case).
    EXPECT_EQ(_stricmp(arguments.c_str(), expected.c_str()), 0) << arguments << "\n" << expected;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// Without a saved report the crash text is shown in a message box whose caption is the
// application name, and no reporter is started. The test reads the box and closes it.
TEST_F(CrashDumpReporter, WithoutAReportTheTextIsShownInAMessageBox)
{
    struct Seen
    {
        uint32_t processId = 0;
        std::string caption;
        std::string text;
        HWND box = nullptr;
    } seen;
    auto watch = [&seen](uint32_t processId)
    {
        seen.processId = processId;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL
            {
                Seen& s = *reinterpret_cast<Seen*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != s.processId || !IsWindowVisible(window))
                    return TRUE;
                wchar_t caption[512] = {};
                GetWindowTextW(window, caption, 512);
                s.caption = Utf8(caption);
                s.box = window;
                EnumChildWindows(
                    window,
                    [](HWND child, LPARAM data2) -> BOOL
                    {
                        wchar_t text[2048] = {};
                        GetWindowTextW(child, text, 2048);
                        std::string t = Utf8(text);
                        if (t.find("Vorle has crashed.") != std::string::npos)
                            reinterpret_cast<Seen*>(data2)->text = t;
                        return TRUE;
                    },
                    data);
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&seen));
        if (seen.box && !seen.text.empty())
            PostMessageW(seen.box, WM_COMMAND, IDOK, 0);
    };
    ChildResult result = RunChild(m_tree, m_program, "null", "gui", m_folder.AppName(), "", watch);
    ASSERT_TRUE(result.finished);
    // The filter lets the search go on: the system ends the process with the exception's code.
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    EXPECT_FALSE(TempTree::Exists(ArgumentsPath()));
    EXPECT_EQ(result.out, "");
    if (seen.box == nullptr && UnderWine())
        GTEST_SKIP() << "headless Wine shows no message box window: MessageBoxW returns at once";
    EXPECT_EQ(seen.caption, m_folder.AppName());
    static const std::regex text(
        R"(Vorle has crashed\.\r?\n\r?\nFailed to create dump file '[^']*' \(error 3\))");
    EXPECT_TRUE(std::regex_match(seen.text, text)) << seen.text;
}

// A command-line program reports through its log function even when a reporter is there.
TEST_F(CrashDumpReporter, CommandLineProgramStartsNoReporter)
{
    m_folder.Create();
    ChildResult result = RunChild(m_tree, m_program, "null", "cmd", m_folder.AppName());
    EXPECT_EQ(Logs(result.out).size(), 1u) << result.out;
    EXPECT_FALSE(TempTree::Exists(ArgumentsPath()));
}
} // namespace
#endif // _WIN32
