#include "voProcess.h"

#include "voEvent.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#if defined(_WIN32)

// Windows builds: children are started by CreateProcessW, which resolves the program itself;
// the children are the system's command interpreter and this program (SelfChild.h).

#include "SelfChild.h"
#include "StringHelp.h"

#include <windows.h>

#undef CreateProcess

#include <string>

namespace
{
CString Text(const std::wstring& text)
{
    return CString(text);
}

// Reads everything until the pipe ends (all its writers are closed: ReadFile then fails).
std::string ReadAll(vo::IORedirectHandle readEnd)
{
    std::string text;
    char buffer[256];
    uint32_t got = 0;
    while (vo::ReadFromIORedirectHandle(readEnd, buffer, sizeof buffer, got) && got > 0)
        text.append(buffer, got);
    return text;
}

// A pipe whose parent end is not inherited by children: the typical use.
void ParentReadPipe(vo::IORedirectHandle& parentRead, vo::IORedirectHandle& childWrite)
{
    vo::IORedirectHandle readEnd = nullptr;
    vo::CreateProcessIORedirectPipe(readEnd, childWrite);
    ASSERT_NE(readEnd, nullptr);
    vo::DuplicateProcessIORedirectHandle(readEnd, parentRead);
    vo::CloseProcessIORedirectHandle(readEnd);
}

void ParentWritePipe(vo::IORedirectHandle& childRead, vo::IORedirectHandle& parentWrite)
{
    vo::IORedirectHandle writeEnd = nullptr;
    vo::CreateProcessIORedirectPipe(childRead, writeEnd);
    ASSERT_NE(writeEnd, nullptr);
    vo::DuplicateProcessIORedirectHandle(writeEnd, parentWrite);
    vo::CloseProcessIORedirectHandle(writeEnd);
}

// Runs the command with standard output (and error) into a pipe and returns the text and
// exit code.
std::string RunCaptured(const std::wstring& command, uint32_t& exitCode, bool withError = false)
{
    vo::IORedirectHandle readEnd = nullptr, writeEnd = nullptr;
    ParentReadPipe(readEnd, writeEnd);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = writeEnd;
    if (withError)
        redirect.m_hStdError = writeEnd;
    vo::Process process;
    EXPECT_TRUE(vo::CreateProcess(Text(command), process, redirect, false));
    vo::CloseProcessIORedirectHandle(writeEnd);
    const std::string text = ReadAll(readEnd);
    vo::CloseProcessIORedirectHandle(readEnd);
    vo::WaitForProcess(process, exitCode);
    vo::CloseProcess(process);
    return text;
}

std::wstring HandleText(vo::IORedirectHandle handle)
{
    return std::to_wstring(reinterpret_cast<uintptr_t>(handle));
}
} // namespace

// The system resolves the program (a bare name is looked up on the search path); a program it
// cannot find is refused with the reason, and nothing is started.
TEST(voProcess, CommandLineCheckTable)
{
    TempTree tree;
    const std::string folder = tree.Dir("a folder");
    const std::string notAProgram = tree.File("not a program.exe", "plain text");
    struct Case
    {
        std::wstring commandLine;
        bool starts;
        vo::ProcessError error; // of a refused CreateProcess
    } cases[] = {
        {L"cmd /c exit 0", true, vo::ProcessErrorNone},
        {L"cmd.exe /c exit 0", true, vo::ProcessErrorNone},
        {L"\"cmd\" /c exit 0", true, vo::ProcessErrorNone},
        {SelfChild::Command(L"print - - 0"), true, vo::ProcessErrorNone},
        {L"C:\\nonexistent\\tool.exe", false, vo::ProcessErrorNotFound},
        {L"\"C:\\nonexistent folder\\tool.exe\" -x", false, vo::ProcessErrorNotFound},
        {L"nonexistent-tool-7f3a", false, vo::ProcessErrorNotFound},
        {L"\"" + StringHelp::UTF8ToWide(notAProgram) + L"\"", false, vo::ProcessErrorOther},
        {L"\"" + StringHelp::UTF8ToWide(folder) + L"\"", false, vo::ProcessErrorAccessDenied},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(StringHelp::WideToUTF8(c.commandLine));
        vo::Process process;
        process.m_hProcess = reinterpret_cast<void*>(1234);
        const bool started = vo::CreateProcess(Text(c.commandLine), process, false);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(vo::GetLastProcessError(), c.error);
        if (started)
        {
            EXPECT_NE(process.m_hThread, nullptr);
            uint32_t exitCode = 99;
            vo::WaitForProcess(process, exitCode);
            EXPECT_EQ(exitCode, 0u);
            vo::CloseProcess(process);
        }
        EXPECT_EQ(process.m_hProcess, nullptr);
        EXPECT_EQ(process.m_hThread, nullptr);
    }
}

TEST(voProcess, ExitCodesTable)
{
    struct Case
    {
        std::wstring commandLine;
        uint32_t exitCode;
    } cases[] = {
        {L"cmd /c exit 3", 3},
        {L"cmd /c exit 0", 0},
        {L"cmd /c exit 200", 200},
        {L"\"cmd\" /c exit 7", 7},
        {SelfChild::Command(L"print - - 70000"), 70000}, // exit codes are 32 bits wide
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(StringHelp::WideToUTF8(c.commandLine));
        for (int overload = 0; overload < 2; ++overload)
        {
            vo::Process process;
            ASSERT_TRUE(vo::CreateProcess(Text(c.commandLine), process, false));
            EXPECT_NE(process.m_hProcess, nullptr);
            EXPECT_NE(process.m_hThread, nullptr);
            EXPECT_EQ(vo::GetLastProcessError(), vo::ProcessErrorNone);
            uint32_t exitCode = 0xDEAD;
            if (overload == 0)
                vo::WaitForProcess(process, exitCode);
            else
                EXPECT_EQ(vo::WaitForProcess(process, 0xFFFFFFFFu, exitCode), 0u);
            EXPECT_EQ(exitCode, c.exitCode);
            // The handles stay valid after the end: the exit code can be read again.
            exitCode = 0xDEAD;
            EXPECT_EQ(vo::WaitForProcess(process, 0, exitCode), 0u);
            EXPECT_EQ(exitCode, c.exitCode);
            vo::CloseProcess(process);
        }
    }
    // A process ended from outside gives the code it was ended with.
    vo::IORedirectHandle childRead = nullptr, parentWrite = nullptr;
    ParentWritePipe(childRead, parentWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = childRead;
    vo::Process process;
    ASSERT_TRUE(vo::CreateProcess(Text(SelfChild::Command(L"echoline 0")), process, redirect, false));
    vo::CloseProcessIORedirectHandle(childRead);
    TerminateProcess(process.m_hProcess, 9);
    uint32_t exitCode = 0;
    vo::WaitForProcess(process, exitCode);
    EXPECT_EQ(exitCode, 9u);
    vo::CloseProcess(process);
    vo::CloseProcessIORedirectHandle(parentWrite);
}

TEST(voProcess, TimedWaitOnARunningChildTimesOutAndLeavesItRunning)
{
    vo::IORedirectHandle childRead = nullptr, parentWrite = nullptr;
    ParentWritePipe(childRead, parentWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = childRead;
    vo::Process process;
    // The child runs until its input ends.
    ASSERT_TRUE(vo::CreateProcess(Text(SelfChild::Command(L"echoline 5")), process, redirect, false));
    vo::CloseProcessIORedirectHandle(childRead);
    for (uint32_t timeout : {0u, 20u})
    {
        uint32_t exitCode = 0xDEAD;
        EXPECT_EQ(vo::WaitForProcess(process, timeout, exitCode), vo::kWaitTimedOut);
        EXPECT_EQ(exitCode, 0xDEADu);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(process.m_hProcess, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
    }
    vo::CloseProcessIORedirectHandle(parentWrite);
    uint32_t exitCode = 0;
    EXPECT_EQ(vo::WaitForProcess(process, 0xFFFFFFFFu, exitCode), 0u);
    EXPECT_EQ(exitCode, 5u);
    vo::CloseProcess(process);
    // No process: the wait itself fails (WAIT_FAILED).
    vo::Process none;
    EXPECT_EQ(vo::WaitForProcess(none, 10, exitCode), 0xFFFFFFFFu);
}

TEST(voProcess, RedirectedOutputErrorAndInput)
{
    uint32_t exitCode = 99;
    EXPECT_EQ(RunCaptured(SelfChild::Command(L"print hello oops 2"), exitCode, true), "hello\noops\n");
    EXPECT_EQ(exitCode, 2u);
    // The command interpreter writes its lines with CR LF.
    EXPECT_EQ(RunCaptured(L"cmd /c echo hello", exitCode), "hello\r\n");
    EXPECT_EQ(exitCode, 0u);

    // Input and output both redirected through the copying child.
    vo::IORedirectHandle inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    ParentWritePipe(inRead, inWrite);
    ParentReadPipe(outRead, outWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = inRead;
    redirect.m_hStdOutput = outWrite;
    vo::Process process;
    ASSERT_TRUE(vo::CreateProcess(Text(SelfChild::Command(L"cat")), process, redirect, false));
    vo::CloseProcessIORedirectHandle(inRead);
    vo::CloseProcessIORedirectHandle(outWrite);
    const char payload[] = "line one\nline two\n";
    uint32_t written = 0;
    EXPECT_TRUE(vo::WriteToIORedirectHandle(inWrite, payload, sizeof payload - 1, written));
    EXPECT_EQ(written, sizeof payload - 1);
    vo::CloseProcessIORedirectHandle(inWrite);
    vo::WaitForProcess(process, exitCode);
    vo::CloseProcess(process);
    EXPECT_EQ(exitCode, 0u);
    // The child has ended; its output waits in the pipe.
    uint32_t available = 0;
    EXPECT_TRUE(vo::GetAvailableBytesInPipe(outRead, available));
    EXPECT_EQ(available, sizeof payload - 1);
    EXPECT_EQ(ReadAll(outRead), payload);
    // Emptied, with every writer gone, the pipe is broken: the count fails.
    EXPECT_FALSE(vo::GetAvailableBytesInPipe(outRead, available));
    vo::CloseProcessIORedirectHandle(outRead);
}

// The overload without redirection leaves a child that shares the parent's console (the
// console flag) the parent's standard streams; without the flag the child gets a console of
// its own.
TEST(voProcess, ZeroRedirectKeepsTheParentsStreams)
{
    vo::IORedirectHandle readEnd = nullptr, writeEnd = nullptr;
    ParentReadPipe(readEnd, writeEnd);
    const HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    vo::Process process;
    const bool started = vo::CreateProcess(Text(SelfChild::Command(L"print inherited - 0")), process, true);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
    vo::CloseProcessIORedirectHandle(writeEnd);
    ASSERT_TRUE(started);
    EXPECT_EQ(ReadAll(readEnd), "inherited\n");
    vo::WaitForProcess(process);
    vo::CloseProcess(process);
    vo::CloseProcessIORedirectHandle(readEnd);
}

// Windows children inherit every inheritable handle of the parent, the pipe ends made by
// CreateProcessIORedirectPipe among them, and no handle that is not inheritable: the reason
// for the parent's non-inheritable duplicates.
TEST(voProcess, ChildInheritsTheInheritableHandlesOnly)
{
    vo::IORedirectHandle strayRead = nullptr, strayWrite = nullptr;
    vo::CreateProcessIORedirectPipe(strayRead, strayWrite);
    vo::IORedirectHandle privateCopy = nullptr;
    vo::DuplicateProcessIORedirectHandle(strayRead, privateCopy);
    ASSERT_NE(privateCopy, nullptr);
    uint32_t exitCode = 99;
    const std::string probe =
        RunCaptured(SelfChild::Command(L"probe " + HandleText(strayRead) + L" " + HandleText(strayWrite) +
                                       L" " + HandleText(privateCopy)),
                    exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(probe, "110");
    vo::CloseProcessIORedirectHandle(privateCopy);

    // A child started meanwhile holds a copy of the stray write end: closing the parent's copy
    // does not end the pipe until that child has ended.
    vo::IORedirectHandle childRead = nullptr, parentWrite = nullptr;
    ParentWritePipe(childRead, parentWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = childRead;
    vo::Process process;
    ASSERT_TRUE(vo::CreateProcess(Text(SelfChild::Command(L"echoline 0")), process, redirect, false));
    vo::CloseProcessIORedirectHandle(childRead);
    vo::CloseProcessIORedirectHandle(strayWrite);
    uint32_t available = 1;
    EXPECT_TRUE(vo::GetAvailableBytesInPipe(strayRead, available));
    EXPECT_EQ(available, 0u);
    vo::CloseProcessIORedirectHandle(parentWrite);
    vo::WaitForProcess(process);
    vo::CloseProcess(process);
    char byte = 0;
    uint32_t got = 1;
    EXPECT_FALSE(vo::ReadFromIORedirectHandle(strayRead, &byte, 1, got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(vo::GetAvailableBytesInPipe(strayRead, available));
    vo::CloseProcessIORedirectHandle(strayRead);
}

TEST(voProcess, PipeHandleFunctions)
{
    vo::IORedirectHandle readEnd = nullptr, writeEnd = nullptr;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    ASSERT_NE(readEnd, nullptr);
    ASSERT_NE(writeEnd, nullptr);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(readEnd, &flags));
    EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
    vo::IORedirectHandle copy = nullptr;
    vo::DuplicateProcessIORedirectHandle(readEnd, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, readEnd);
    ASSERT_TRUE(GetHandleInformation(copy, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    vo::IORedirectHandle untouched = reinterpret_cast<vo::IORedirectHandle>(7);
    vo::DuplicateProcessIORedirectHandle(nullptr, untouched);
    EXPECT_EQ(untouched, reinterpret_cast<vo::IORedirectHandle>(7));
    vo::CloseProcessIORedirectHandle(readEnd);
    vo::CloseProcessIORedirectHandle(nullptr);

    uint32_t written = 0;
    EXPECT_TRUE(vo::WriteToIORedirectHandle(writeEnd, "abc", 3, written));
    uint32_t available = 0;
    EXPECT_TRUE(vo::GetAvailableBytesInPipe(copy, available));
    EXPECT_EQ(available, 3u);
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(vo::ReadFromIORedirectHandle(copy, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "abc");

    // Writing to a pipe without a reader fails.
    vo::CloseProcessIORedirectHandle(copy);
    EXPECT_FALSE(vo::WriteToIORedirectHandle(writeEnd, "abc", 3, written));
    EXPECT_EQ(written, 0u);
    vo::CloseProcessIORedirectHandle(writeEnd);

    EXPECT_FALSE(vo::ReadFromIORedirectHandle(nullptr, buffer, sizeof buffer, got));
    EXPECT_FALSE(vo::GetAvailableBytesInPipe(nullptr, available));
}

TEST(voProcess, CurrentProcess)
{
    EXPECT_EQ(vo::GetCurrentProcessId(), ::GetCurrentProcessId());
    // The pseudo-handle of the calling process.
    EXPECT_EQ(vo::GetCurrentProcess(), ::GetCurrentProcess());
}

#else

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>

namespace
{

// Reads everything until end of file.
std::string ReadAll(vo::IORedirectHandle readEnd)
{
    std::string text;
    char buffer[256];
    uint32_t got = 0;
    while (vo::ReadFromIORedirectHandle(readEnd, buffer, sizeof buffer, got) && got > 0)
        text.append(buffer, got);
    return text;
}

// Runs the command with standard output (and error) into a pipe and returns the text and
// exit code.
std::string RunCaptured(const char* command, uint32_t& exitCode, bool withError = false)
{
    vo::IORedirectHandle readEnd = -1, writeEnd = -1;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    EXPECT_GE(readEnd, 0);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = writeEnd;
    if (withError)
        redirect.m_hStdError = writeEnd;
    vo::Process process;
    EXPECT_TRUE(vo::CreateProcess(command, process, redirect, false));
    vo::CloseProcessIORedirectHandle(writeEnd);
    const std::string text = ReadAll(readEnd);
    vo::CloseProcessIORedirectHandle(readEnd);
    vo::WaitForProcess(process, exitCode);
    vo::CloseProcess(process);
    return text;
}

} // namespace

TEST(voProcess, CommandLineCheckTable)
{
    const std::string veryLong = "/bin/true " + std::string(1000000, 'x');
    const std::string longButAllowed = "/bin/true " + std::string(32000, 'x');
    const std::string longWithoutProgram(32000, 'y');
    const std::string longQuoted = "'" + std::string(32000, 'z');
    // A file that exists but that nobody may execute.
    TempTree tree;
    const std::string plainFile = tree.File("plain", "data");
    ASSERT_EQ(chmod(plainFile.c_str(), 0644), 0);
    const std::string notExecutable = plainFile + " --help";
    struct Case
    {
        std::string commandLine;
        bool valid;
        vo::ProcessError error; // of a refused CreateProcess
    } cases[] = {
        {"ls -l", false, vo::ProcessErrorNotFound},
        {"ls", false, vo::ProcessErrorNotFound},
        {"/bin/ls -l", true, vo::ProcessErrorNone},
        {"/bin/ls", true, vo::ProcessErrorNone},
        {"'/bin/ls' -l", true, vo::ProcessErrorNone},
        {"\"/bin/ls\" -l", true, vo::ProcessErrorNone},
        {"\"/bin/ls' -l", true, vo::ProcessErrorNone}, // either quote closes
        {"/bin/ls\t-l", true, vo::ProcessErrorNone},
        {"/nonexistent/tool", false, vo::ProcessErrorNotFound},
        {"'/nonexistent/tool' -x", false, vo::ProcessErrorNotFound},
        {notExecutable, false, vo::ProcessErrorAccessDenied},
        {"''", false, vo::ProcessErrorNotFound},
        {"", false, vo::ProcessErrorNotFound},
        {"  /bin/ls", false, vo::ProcessErrorNotFound}, // the program text starts with blanks
        {longButAllowed, true, vo::ProcessErrorNone},
        {longWithoutProgram, false, vo::ProcessErrorNotFound},
        {longQuoted, false, vo::ProcessErrorNotFound},
        {veryLong, true, vo::ProcessErrorNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commandLine.substr(0, 40));
        EXPECT_EQ(vo::POSIXProcessIsValid(c.commandLine), c.valid);
        if (!c.valid)
        {
            vo::Process process;
            process.m_hProcess = 1234;
            EXPECT_FALSE(vo::CreateProcess(c.commandLine, process, false));
            EXPECT_EQ(process.m_hProcess, 0);
            EXPECT_EQ(vo::GetLastProcessError(), c.error);
        }
    }
}

TEST(voProcess, ProgramExtractionMatchesTheRegularExpressions)
{
    // The program is defined by two ECMAScript expressions; the scanner must agree with
    // them on every short text over the characters that matter.
    const std::regex quoted("^(?:[\"'])(.*?)(?:[\"'])", std::regex::ECMAScript);
    const std::regex path("^(.*?/[^/]*?)(?:$|\\s)", std::regex::ECMAScript);
    const auto reference = [&](const std::string& text, std::string& program)
    {
        std::smatch match;
        if (std::regex_search(text, match, quoted) || std::regex_search(text, match, path))
        {
            program = match[1].str();
            return true;
        }
        return false;
    };
    std::vector<std::string> texts = {
        "/bin/ls -l", "'/bin/ls' -l", "\"/a b/c\" d", "'/x\n/y'",  "a\n/b c", "/a/b/c",
        "/",          "/ x",          "x/\ty",        "'",         "''",      "\"abc",
        "ab/c/d e/f", "\n/x",         "/x\ny",        "'a\nb' /c", "a b/c",   "//",
        "x/\r"};
    const char alphabet[] = {'/', '"', '\'', ' ', '\t', '\n', '\r', 'a', 'b'};
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i)
    {
        std::string text;
        const size_t length = rng() % 10;
        for (size_t j = 0; j < length; ++j)
            text += alphabet[rng() % sizeof alphabet];
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        std::string expected;
        CString actual;
        const bool expectedFound = reference(text, expected);
        ASSERT_EQ(vo::GetProcessProgram(text, actual), expectedFound) << "[" << text << "]";
        if (expectedFound)
        {
            ASSERT_EQ(actual, expected) << "[" << text << "]";
        }
    }
}

TEST(voProcess, ExitCodesTable)
{
    struct Case
    {
        const char* commandLine;
        uint32_t exitCode;
    } cases[] = {
        {"/bin/sh -c 'exit 3'", 3},
        {"/bin/true", 0},
        {"/bin/false", 1},
        {"/bin/sh -c 'kill -TERM $PPID'", SIGTERM}, // ended by a signal: the signal number
        {"/bin/sh -c '/nonexistent/program'", 127}, // the shell cannot run it
        {"'/bin/sh' -c 'exit 200'", 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        for (int overload = 0; overload < 2; ++overload)
        {
            vo::Process process;
            ASSERT_TRUE(vo::CreateProcess(c.commandLine, process, false));
            EXPECT_GT(process.m_hProcess, 0);
            EXPECT_EQ(process.m_hThread, 0u);
            EXPECT_EQ(vo::GetLastProcessError(), vo::ProcessErrorNone);
            uint32_t exitCode = 0xDEAD;
            if (overload == 0)
                vo::WaitForProcess(process, exitCode);
            else
                EXPECT_EQ(vo::WaitForProcess(process, 0xFFFFFFFFu, exitCode), 0u);
            EXPECT_EQ(exitCode, c.exitCode);
            // The child has been reaped: a second timed wait reports that it is gone.
            EXPECT_EQ(vo::WaitForProcess(process, 0, exitCode), static_cast<uint32_t>(ECHILD));
            vo::CloseProcess(process);
        }
    }
}

TEST(voProcess, TimedWaitOnARunningChildTimesOutAndLeavesItRunning)
{
    vo::IORedirectHandle inRead = -1, inWrite = -1;
    vo::CreateProcessIORedirectPipe(inRead, inWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = inRead;
    vo::Process process;
    // The child runs until its input ends.
    ASSERT_TRUE(vo::CreateProcess("/bin/sh -c 'read line; exit 5'", process, redirect, false));
    vo::CloseProcessIORedirectHandle(inRead);
    for (uint32_t timeout : {0u, 20u})
    {
        uint32_t exitCode = 0xDEAD;
        EXPECT_EQ(vo::WaitForProcess(process, timeout, exitCode), vo::kWaitTimedOut);
        EXPECT_EQ(exitCode, 0xDEADu);
        // Still our child, still running.
        int status = 0;
        EXPECT_EQ(waitpid(process.m_hProcess, &status, WNOHANG), 0);
    }
    vo::CloseProcessIORedirectHandle(inWrite);
    uint32_t exitCode = 0;
    EXPECT_EQ(vo::WaitForProcess(process, 0xFFFFFFFFu, exitCode), 0u);
    EXPECT_EQ(exitCode, 5u);
    vo::Process none;
    EXPECT_EQ(vo::WaitForProcess(none, 10, exitCode), static_cast<uint32_t>(EINVAL));
}

TEST(voProcess, RedirectedOutputErrorAndInput)
{
    uint32_t exitCode = 99;
    EXPECT_EQ(RunCaptured("/bin/sh -c 'echo hello; echo oops 1>&2; exit 2'", exitCode, true),
              "hello\noops\n");
    EXPECT_EQ(exitCode, 2u);

    // Input and output both redirected through /bin/cat.
    vo::IORedirectHandle inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
    vo::CreateProcessIORedirectPipe(inRead, inWrite);
    vo::CreateProcessIORedirectPipe(outRead, outWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = inRead;
    redirect.m_hStdOutput = outWrite;
    vo::Process process;
    ASSERT_TRUE(vo::CreateProcess("/bin/cat", process, redirect, false));
    vo::CloseProcessIORedirectHandle(inRead);
    vo::CloseProcessIORedirectHandle(outWrite);
    const char payload[] = "line one\nline two\n";
    uint32_t written = 0;
    EXPECT_TRUE(vo::WriteToIORedirectHandle(inWrite, payload, sizeof payload - 1, written));
    EXPECT_EQ(written, sizeof payload - 1);
    vo::CloseProcessIORedirectHandle(inWrite);
    vo::WaitForProcess(process, exitCode);
    EXPECT_EQ(exitCode, 0u);
    // The child has ended; its output waits in the pipe.
    uint32_t available = 0;
    EXPECT_TRUE(vo::GetAvailableBytesInPipe(outRead, available));
    EXPECT_EQ(available, sizeof payload - 1);
    EXPECT_EQ(ReadAll(outRead), payload);
    EXPECT_TRUE(vo::GetAvailableBytesInPipe(outRead, available));
    EXPECT_EQ(available, 0u);
    vo::CloseProcessIORedirectHandle(outRead);
}

TEST(voProcess, ZeroRedirectKeepsTheParentsStreams)
{
    // Standard output of this process goes to a pipe for the duration of the child.
    vo::IORedirectHandle readEnd = -1, writeEnd = -1;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    fflush(stdout);
    const int savedOut = dup(1);
    ASSERT_GE(savedOut, 0);
    dup2(writeEnd, 1);
    vo::Process process;
    const bool started =
        vo::CreateProcess("/bin/sh -c 'echo inherited'", process, vo::ProcessIORedirect{}, false);
    dup2(savedOut, 1);
    close(savedOut);
    vo::CloseProcessIORedirectHandle(writeEnd);
    ASSERT_TRUE(started);
    EXPECT_EQ(ReadAll(readEnd), "inherited\n");
    vo::WaitForProcess(process);
    vo::CloseProcessIORedirectHandle(readEnd);
}

TEST(voProcess, ChildKeepsNoDescriptorOfTheParentBeyondItsStreams)
{
    vo::IORedirectHandle strayRead = -1, strayWrite = -1;
    vo::CreateProcessIORedirectPipe(strayRead, strayWrite);
    uint32_t exitCode = 99;
    const std::string listing =
        RunCaptured("/bin/sh -c 'for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done'", exitCode);
    EXPECT_EQ(exitCode, 0u);
    for (int fd : {strayRead, strayWrite})
        EXPECT_EQ(listing.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1\n"), std::string::npos) << listing;

    // With the stray write end closed by the parent, its reader sees the end of the data
    // even though a child started meanwhile is still running.
    vo::IORedirectHandle inRead = -1, inWrite = -1;
    vo::CreateProcessIORedirectPipe(inRead, inWrite);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = inRead;
    vo::Process process;
    ASSERT_TRUE(vo::CreateProcess("/bin/sh -c 'read line'", process, redirect, false));
    vo::CloseProcessIORedirectHandle(inRead);
    vo::CloseProcessIORedirectHandle(strayWrite);
    uint32_t available = 1;
    char byte = 0;
    uint32_t got = 1;
    EXPECT_TRUE(vo::ReadFromIORedirectHandle(strayRead, &byte, 1, got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(vo::GetAvailableBytesInPipe(strayRead, available));
    EXPECT_EQ(available, 0u);
    vo::CloseProcessIORedirectHandle(inWrite);
    vo::WaitForProcess(process);
    vo::CloseProcessIORedirectHandle(strayRead);
}

TEST(voProcess, PipeHandleFunctions)
{
    vo::IORedirectHandle readEnd = -1, writeEnd = -1;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    ASSERT_GE(readEnd, 0);
    ASSERT_GE(writeEnd, 0);
    vo::IORedirectHandle copy = -1;
    vo::DuplicateProcessIORedirectHandle(readEnd, copy);
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, readEnd);
    vo::IORedirectHandle untouched = -7;
    vo::DuplicateProcessIORedirectHandle(-1, untouched);
    EXPECT_EQ(untouched, -7);
    vo::CloseProcessIORedirectHandle(readEnd);
    vo::CloseProcessIORedirectHandle(-1);

    uint32_t written = 0;
    EXPECT_TRUE(vo::WriteToIORedirectHandle(writeEnd, "abc", 3, written));
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(vo::ReadFromIORedirectHandle(copy, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "abc");

    // Writing to a pipe without a reader fails instead of ending the process.
    vo::CloseProcessIORedirectHandle(copy);
    EXPECT_FALSE(vo::WriteToIORedirectHandle(writeEnd, "abc", 3, written));
    EXPECT_EQ(written, 0u);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    vo::CloseProcessIORedirectHandle(writeEnd);

    EXPECT_FALSE(vo::ReadFromIORedirectHandle(writeEnd, buffer, sizeof buffer, got));
    uint32_t available = 0;
    EXPECT_FALSE(vo::GetAvailableBytesInPipe(-1, available));
}

TEST(voProcess, CurrentProcess)
{
    EXPECT_EQ(vo::GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(vo::GetCurrentProcess(), getpid());
}

// Pipe ends and their duplicates are close-on-exec, so a program that other code of the process
// starts (here through popen) does not hold them open: a reader of the pipe would otherwise not
// see its end while that program runs.
TEST(voProcess, PipeEndsAndTheirDuplicatesAreCloseOnExec)
{
    vo::IORedirectHandle readEnd = -1, writeEnd = -1, copy = -1;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    ASSERT_GE(readEnd, 0);
    vo::DuplicateProcessIORedirectHandle(writeEnd, copy);
    ASSERT_GE(copy, 0);
    for (int fd : {readEnd, writeEnd, copy})
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << fd;

    struct stat pipeStat;
    ASSERT_EQ(fstat(readEnd, &pipeStat), 0);
    const std::string ours = "pipe:[" + std::to_string(pipeStat.st_ino) + "]";
    FILE* listing = popen("ls -l /proc/self/fd", "r");
    ASSERT_NE(listing, nullptr);
    std::string text;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, listing)) > 0;)
        text.append(buffer, n);
    EXPECT_EQ(pclose(listing), 0);
    EXPECT_NE(text.find(" 1 -> pipe:["), std::string::npos) << text;
    EXPECT_EQ(text.find(ours), std::string::npos) << text;

    for (int fd : {readEnd, writeEnd, copy})
        vo::CloseProcessIORedirectHandle(fd);
}

// Puts back the calling thread's signal mask and the actions of SIGINT and SIGTERM when the test
// ends, however it ends.
class SignalStateGuard
{
public:
    SignalStateGuard()
    {
        pthread_sigmask(SIG_SETMASK, nullptr, &m_mask);
        sigaction(SIGINT, nullptr, &m_interrupt);
        sigaction(SIGTERM, nullptr, &m_terminate);
    }
    ~SignalStateGuard()
    {
        sigaction(SIGINT, &m_interrupt, nullptr);
        sigaction(SIGTERM, &m_terminate, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    SignalStateGuard(const SignalStateGuard&) = delete;
    SignalStateGuard& operator=(const SignalStateGuard&) = delete;

private:
    sigset_t m_mask;
    struct sigaction m_interrupt;
    struct sigaction m_terminate;
};

// A child starts with no signal blocked and none ignored, whatever the starting thread blocks
// and the process ignores: the child reads its own state from /proc/self/status.
TEST(voProcess, ChildStartsWithACleanSignalState)
{
    struct Case
    {
        const char* name;
        bool block;  // the starting thread blocks SIGINT and SIGTERM
        bool ignore; // the process ignores SIGINT
    } cases[] = {{"blocked", true, false}, {"ignored", false, true}, {"both", true, true}};
    static const std::regex blocked(R"((?:^|\n)SigBlk:\s*([0-9a-f]+)\n)");
    static const std::regex ignored(R"((?:^|\n)SigIgn:\s*([0-9a-f]+)\n)");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string status;
        uint32_t exitCode = 99;
        {
            SignalStateGuard guard;
            if (c.block)
            {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGINT);
                sigaddset(&set, SIGTERM);
                ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
            }
            if (c.ignore)
            {
                struct sigaction ignore;
                memset(&ignore, 0, sizeof ignore);
                ignore.sa_handler = SIG_IGN;
                sigemptyset(&ignore.sa_mask);
                ASSERT_EQ(sigaction(SIGINT, &ignore, nullptr), 0);
            }
            status = RunCaptured("/bin/cat /proc/self/status", exitCode);
        }
        EXPECT_EQ(exitCode, 0u);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(status, m, blocked)) << status;
        EXPECT_EQ(m[1].str(), "0000000000000000");
        ASSERT_TRUE(std::regex_search(status, m, ignored)) << status;
        EXPECT_EQ(m[1].str(), "0000000000000000");
    }
}

#endif
