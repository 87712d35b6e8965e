// The crash handler on Linux, seen from outside: a helper program (helpers/CrashChild.cpp)
// installs the signal handler and crashes, and these tests look at how the child ended and what
// it left behind (CrashDumpTestUtil.h runs it).

#include "CrashDumpTestUtil.h"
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

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace crashtest;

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
