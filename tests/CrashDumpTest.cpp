// The crash handler, seen from outside: a helper program (helpers/CrashChild.cpp) installs it
// and crashes, and these tests look at how the child ended and what it left behind.

#include "TempTree.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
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
} // namespace
