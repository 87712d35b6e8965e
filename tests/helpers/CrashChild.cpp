// A program that installs the crash handler and then crashes as its command line asks. The
// crash tests run it as a child process and look at what it leaves behind.
//
//   CrashChild <how> <report>
//
// <how>:    null (write through a null pointer), abort, divide (integer division by zero),
//           overflow (endless recursion), thread (a null write on a second thread),
//           threads (two threads crash at once), second (a forked copy crashes first, then
//           this process), renew (a forked copy crashes, then a new CrashDump is made and
//           this process crashes), destroyed (the CrashDump is destroyed before the crash),
//           limited (a null write with files limited to 1024 bytes, so the report cannot be
//           written whole)
// <report>: cmd (a command-line program with a log function) or gui
//
// The application name is "Crash Test". The log function writes each crash text to standard
// output between "<<LOG>>" and "<<END>>".

#include "CrashDump.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char k_appName[] = "Crash Test";

// Called inside the signal handler: hand-made UTF-8 and write(2) only.
void LogToStdout(const wchar_t* text)
{
    static char buffer[16384];
    size_t n = 0;
    const char begin[] = "<<LOG>>";
    std::memcpy(buffer, begin, sizeof(begin) - 1);
    n = sizeof(begin) - 1;
    for (; *text && n + 16 < sizeof(buffer); ++text)
    {
        uint32_t c = uint32_t(*text);
        if (c < 0x80)
            buffer[n++] = char(c);
        else if (c < 0x800)
        {
            buffer[n++] = char(0xC0 | (c >> 6));
            buffer[n++] = char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            buffer[n++] = char(0xE0 | (c >> 12));
            buffer[n++] = char(0x80 | ((c >> 6) & 0x3F));
            buffer[n++] = char(0x80 | (c & 0x3F));
        }
        else
        {
            buffer[n++] = char(0xF0 | (c >> 18));
            buffer[n++] = char(0x80 | ((c >> 12) & 0x3F));
            buffer[n++] = char(0x80 | ((c >> 6) & 0x3F));
            buffer[n++] = char(0x80 | (c & 0x3F));
        }
    }
    const char end[] = "<<END>>\n";
    std::memcpy(buffer + n, end, sizeof(end) - 1);
    n += sizeof(end) - 1;
    for (size_t done = 0; done < n;)
    {
        ssize_t w = ::write(STDOUT_FILENO, buffer + done, n - done);
        if (w <= 0)
            break;
        done += size_t(w);
    }
}

// The crashes are meant: the undefined-behaviour checks must not turn them into their own
// report before the signal arrives.
__attribute__((no_sanitize("undefined"), noinline)) void WriteNull()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

__attribute__((no_sanitize("undefined"), noinline)) void DivideByZero()
{
    volatile int zero = 0;
    volatile int result = 1 / zero;
    (void)result;
    // Processors that do not trap on integer division by zero (AArch64) get the signal the
    // trap would have given.
    std::raise(SIGFPE);
}

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    // Never true before the stack is gone; it only tells the compiler that the recursion ends.
    if (depth == INT_MAX)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

void CrashOnThreads(int count)
{
    std::atomic<int> waiting{count};
    std::thread threads[2];
    for (int i = 0; i < count; ++i)
        threads[i] = std::thread(
            [&waiting]
            {
                --waiting;
                while (waiting.load() > 0)
                {
                }
                WriteNull();
            });
    for (int i = 0; i < count; ++i)
        threads[i].join();
}

// Runs the crash in a forked copy of this process, which shares the session, and waits for it.
void CrashInCopy()
{
    pid_t child = ::fork();
    if (child == 0)
    {
        WriteNull();
        ::_exit(0);
    }
    int status;
    ::waitpid(child, &status, 0);
}

void Configure(bool commandLine)
{
    CrashDump::SetIsCommandLine(commandLine);
    if (commandLine)
        CrashDump::SetLogFunction(LogToStdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // A crash test leaves no core file behind.
    struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    const std::string how = argv[1];
    const bool commandLine = std::string(argv[2]) == "cmd";

    if (how == "destroyed")
    {
        {
            CString* name = new CString(k_appName);
            {
                CrashDump dump(*name);
                Configure(commandLine);
            }
            // Whatever held the name is gone: the handler must not read it.
            name->assign(name->size(), 'X');
            delete name;
        }
        WriteNull();
        return 1;
    }

    CrashDump dump(L"Crash Test");
    Configure(commandLine);
    if (how == "null")
        WriteNull();
    else if (how == "abort")
        std::abort();
    else if (how == "divide")
        DivideByZero();
    else if (how == "overflow")
        Recurse(0);
    else if (how == "thread")
        CrashOnThreads(1);
    else if (how == "threads")
        CrashOnThreads(2);
    else if (how == "limited")
    {
        // Writing past the limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit fileSize = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        WriteNull();
    }
    else if (how == "second")
    {
        CrashInCopy();
        std::abort();
    }
    else if (how == "renew")
    {
        CrashInCopy();
        CrashDump renewed(L"Crash Test");
        std::abort();
    }
    return 1;
}
