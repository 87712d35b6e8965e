// ctest-labels: tsan
// Several threads start children, feed and drain their pipes and wait for them with and
// without time limits at the same time. Afterwards no child may be left unreaped and no
// helper thread may be left running.

#include "voProcess.h"

#include "voEvent.h"

#include <gtest/gtest.h>

#include "ThreadCount.h"

#if defined(_WIN32)
#include "SelfChild.h"

#include <windows.h>

#include <tlhelp32.h>

#undef CreateProcess
#else
#include <dirent.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

#if defined(_WIN32)
// The child reads one line, writes it back and ends with the code. The parent's ends of the
// pipes are duplicates that children do not inherit; a child may still inherit the child ends
// of another worker's pipes while they exist, which delays that worker's end of output until
// the child has ended, but cannot block it.
const vo::IORedirectHandle kNoHandle = nullptr;

CString EchoCommand(int code)
{
    return CString(SelfChild::Command(L"echoline " + std::to_wstring(code)));
}

CString CatCommand()
{
    return CString(SelfChild::Command(L"cat"));
}

void PrivateEnd(vo::IORedirectHandle& end)
{
    vo::IORedirectHandle copy = nullptr;
    vo::DuplicateProcessIORedirectHandle(end, copy);
    vo::CloseProcessIORedirectHandle(end);
    end = copy;
}
#else
const vo::IORedirectHandle kNoHandle = -1;

CString EchoCommand(int code)
{
    return "/bin/sh -c 'read line; echo \"$line\"; exit " + std::to_string(code) + "'";
}

CString CatCommand()
{
    return "/bin/cat";
}

void PrivateEnd(vo::IORedirectHandle&) {}
#endif

void RunChildren(int worker, std::atomic<int>& failures)
{
    for (int round = 0; round < 12; ++round)
    {
        const int code = (worker * 16 + round) % 256;
        vo::IORedirectHandle inRead = kNoHandle, inWrite = kNoHandle, outRead = kNoHandle,
                             outWrite = kNoHandle;
        vo::CreateProcessIORedirectPipe(inRead, inWrite);
        vo::CreateProcessIORedirectPipe(outRead, outWrite);
        PrivateEnd(inWrite);
        PrivateEnd(outRead);
        vo::ProcessIORedirect redirect;
        redirect.m_hStdInput = inRead;
        redirect.m_hStdOutput = outWrite;
        vo::Process process;
        if (!vo::CreateProcess(EchoCommand(code), process, redirect, false))
        {
            ++failures;
            continue;
        }
        vo::CloseProcessIORedirectHandle(inRead);
        vo::CloseProcessIORedirectHandle(outWrite);
        uint32_t exitCode = 0xDEAD;
        // The child waits for its input, so a wait now must time out.
        if (vo::WaitForProcess(process, round % 3, exitCode) != vo::kWaitTimedOut || exitCode != 0xDEAD)
            ++failures;
        const std::string line = "worker " + std::to_string(worker) + "\n";
        uint32_t written = 0;
        if (!vo::WriteToIORedirectHandle(inWrite, line.data(), static_cast<uint32_t>(line.size()), written))
            ++failures;
        vo::CloseProcessIORedirectHandle(inWrite);
        std::string echoed;
        char buffer[64];
        uint32_t got = 0;
        while (vo::ReadFromIORedirectHandle(outRead, buffer, sizeof buffer, got) && got > 0)
            echoed.append(buffer, got);
        vo::CloseProcessIORedirectHandle(outRead);
        if (echoed != line)
            ++failures;
        uint32_t rc = vo::kWaitTimedOut;
        if (round % 2 == 0)
        {
            while (rc == vo::kWaitTimedOut)
                rc = vo::WaitForProcess(process, 1, exitCode);
        }
        else
        {
            vo::WaitForProcess(process, exitCode);
            rc = 0;
        }
        if (rc != 0 || exitCode != static_cast<uint32_t>(code))
            ++failures;
        vo::CloseProcess(process);
    }
}

// Starts a child that copies its input to its output, together with the other worker: both
// wait until both are ready, then start their child at once. Feeds it the text, closes the
// input and reads the output to its end.
void CopyThroughChild(const std::string& text, std::atomic<int>& ready, std::atomic<int>& failures)
{
    vo::IORedirectHandle inRead = kNoHandle, inWrite = kNoHandle, outRead = kNoHandle, outWrite = kNoHandle;
    vo::CreateProcessIORedirectPipe(inRead, inWrite);
    vo::CreateProcessIORedirectPipe(outRead, outWrite);
    PrivateEnd(inWrite);
    PrivateEnd(outRead);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdInput = inRead;
    redirect.m_hStdOutput = outWrite;
    vo::Process process;
    ++ready;
    while (ready.load() < 2)
    {
    }
    const bool started = vo::CreateProcess(CatCommand(), process, redirect, false);
    vo::CloseProcessIORedirectHandle(inRead);
    vo::CloseProcessIORedirectHandle(outWrite);
    uint32_t written = 0;
    if (!started ||
        !vo::WriteToIORedirectHandle(inWrite, text.data(), static_cast<uint32_t>(text.size()), written))
        ++failures;
    vo::CloseProcessIORedirectHandle(inWrite);
    std::string copied;
    char buffer[256];
    uint32_t got = 0;
    while (vo::ReadFromIORedirectHandle(outRead, buffer, sizeof buffer, got) && got > 0)
        copied.append(buffer, got);
    vo::CloseProcessIORedirectHandle(outRead);
    uint32_t exitCode = 0xDEAD;
    if (started)
        vo::WaitForProcess(process, exitCode);
    if (copied != text || exitCode != 0)
        ++failures;
    vo::CloseProcess(process);
}

} // namespace

// Two threads start a child each at the same moment, and each child reads its input to the end.
// Neither child may hold an end of the other's pipes open, or that child would wait for the end
// of its input for ever.
TEST(voProcessStress, ChildrenStartedAtOnceBothSeeTheEndOfTheirInput)
{
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::thread first(CopyThroughChild, "first child\n", std::ref(ready), std::ref(failures));
        std::thread second(CopyThroughChild, std::string(3000, 's'), std::ref(ready), std::ref(failures));
        first.join();
        second.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
    }
}

TEST(voProcessStress, ConcurrentChildrenLeaveNoChildAndNoThreadBehind)
{
    const int threadsBefore = CountThreads();
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back(RunChildren, w, std::ref(failures));
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
#if !defined(_WIN32)
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
#endif
    EXPECT_EQ(CountThreads(), threadsBefore);
}
