// A program that installs the crash handler and then crashes as its command line asks. The
// crash tests run it as a child process and look at what it leaves behind.
//
// POSIX:
//   CrashChild <how> <report>
//
// <how>:    null (write through a null pointer), abort, divide (integer division by zero),
//           overflow (endless recursion), thread (a null write on a second thread),
//           threads (two threads crash at once), second (a forked copy crashes first, then
//           this process), renew (a forked copy crashes, then a new CrashDump is made and
//           this process crashes), destroyed (the CrashDump is destroyed before the crash),
//           limited (a null write with files limited to 1024 bytes, so the report cannot be
//           written whole), noclose (a null write after close_range has been made to fail
//           with ENOSYS, as on kernels before 5.9; the program ends with code 3 instead when
//           the system refuses the filter that does that)
// <report>: cmd (a command-line program with a log function) or gui
//
// The application name is "Crash Test". The log function writes each crash text to standard
// output between "<<LOG>>" and "<<END>>".
//
// Windows:
//   CrashChild <how> <report> <application name> [<file to hold open>]
//
// <how>:    null, divide, overflow, thread, threads and destroyed as above; second (the
//           installed filter is called once by hand, as for a first crash of the session,
//           then this process crashes), renew (the filter is called by hand, then a new
//           CrashDump is made and this process crashes)
// The named file (if any) and an event named "CrashChild-<process id>" are held open, so that
// the handle list has known entries. The log function writes as above, in UTF-8. A copy of
// this program named "Faultcourier.exe" is the test's error reporter instead: it writes its
// own command line, in UTF-8, to "args.txt" beside itself.

#include <atomic>
#include <thread>

namespace
{
// Each build's null write, below.
void WriteNull();

// Starts count threads (one or two) that wait for each other and then write through a null
// pointer at once.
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

} // namespace

#ifndef _WIN32
#include "CrashDump.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <cerrno>
#include <cstddef>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// Makes every later close_range of this process and its children fail with ENOSYS, through a
// seccomp filter; false when the system refuses the filter or the processor is not known here.
bool WithoutCloseRange()
{
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#else
    const unsigned arch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           ::syscall(__NR_close_range, ~0U, ~0U, 0) == -1 && errno == ENOSYS;
#else
    return false;
#endif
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
    else if (how == "noclose")
    {
        if (!WithoutCloseRange())
            return 3;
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
#else // _WIN32

#include "CrashDump.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>

namespace
{
// Called inside the crash filter: a fixed buffer and WriteFile only.
void LogToStdout(const wchar_t* text)
{
    static char buffer[16384];
    const char begin[] = "<<LOG>>";
    std::memcpy(buffer, begin, sizeof(begin) - 1);
    size_t n = sizeof(begin) - 1;
    const int converted =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer + n, int(sizeof(buffer) - n - 16), nullptr, nullptr);
    if (converted > 0)
        n += size_t(converted) - 1;
    const char end[] = "<<END>>\n";
    std::memcpy(buffer + n, end, sizeof(end) - 1);
    n += sizeof(end) - 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, DWORD(n), &written, nullptr);
}

__attribute__((noinline)) void WriteNull()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

__attribute__((noinline)) void DivideByZero()
{
    // Both operands are read at run time: the compiler turns a division of a constant 1 into
    // comparisons that never trap.
    volatile int zero = 0;
    volatile int numerator = 1000;
    volatile int result = numerator / zero;
    (void)result;
}

int Recurse(int depth);
// Called through a pointer the compiler cannot see through, so that the recursion is not
// turned into a loop.
int (*volatile g_recurse)(int) = Recurse;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth == INT_MAX)
        return 0;
    return g_recurse(depth + 1) + frame[0];
}

// Hands a made-up exception to the installed filter, as the system does for an unhandled
// one, and prints what the filter returned.
void CallFilterByHand()
{
    LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    if (!filter)
        return;
    static CONTEXT context;
    RtlCaptureContext(&context);
    static EXCEPTION_RECORD record;
    record.ExceptionCode = 0xE0000001;
    record.ExceptionAddress = reinterpret_cast<void*>(&CallFilterByHand);
    EXCEPTION_POINTERS pointers = {&record, &context};
    const LONG result = filter(&pointers);
    char text[64];
    const int n = std::snprintf(text, sizeof(text), "<<FILTER>>%ld<<END>>\n", long(result));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(n), &written, nullptr);
}

// The reporter: records its command line as it was given.
int RunAsReporter()
{
    wchar_t module[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return 1;
    std::wstring folder(module, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    const std::wstring commandLine = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, commandLine.c_str(), int(commandLine.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, commandLine.c_str(), int(commandLine.size()), &utf8[0], size, nullptr,
                        nullptr);
    // Written under another name first, so the test never sees half of it.
    const std::wstring temporary = folder + L"args.tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(temporary.c_str(), (folder + L"args.txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

bool IsReporter()
{
    wchar_t module[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    const std::wstring path(module, length);
    const std::wstring name = L"Faultcourier.exe";
    return path.size() >= name.size() &&
           _wcsicmp(path.c_str() + path.size() - name.size(), name.c_str()) == 0;
}

void Configure(bool commandLine)
{
    CrashDump::SetIsCommandLine(commandLine);
    if (commandLine)
        CrashDump::SetLogFunction(LogToStdout);
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (IsReporter())
        return RunAsReporter();
    if (argc < 4)
        return 2;
    // No dialog of the system's own error reporting for the crash.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    const std::wstring how = argv[1];
    const bool commandLine = std::wstring(argv[2]) == L"cmd";
    const std::wstring appName = argv[3];
    HANDLE held = INVALID_HANDLE_VALUE;
    if (argc >= 5)
        held = CreateFileW(argv[4], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    const std::wstring eventName = L"CrashChild-" + std::to_wstring(GetCurrentProcessId());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    (void)held;
    (void)event;

    if (how == L"destroyed")
    {
        {
            CString* name = new CString(appName.c_str());
            {
                CrashDump dump(*name);
                Configure(commandLine);
            }
            // Whatever held the name is gone: the filter must not read it.
            name->assign(name->size(), L'X');
            delete name;
        }
        WriteNull();
        return 1;
    }

    CrashDump dump(appName.c_str());
    Configure(commandLine);
    if (how == L"null")
        WriteNull();
    else if (how == L"divide")
        DivideByZero();
    else if (how == L"overflow")
        Recurse(0);
    else if (how == L"thread")
        CrashOnThreads(1);
    else if (how == L"threads")
        CrashOnThreads(2);
    else if (how == L"second")
    {
        CallFilterByHand();
        WriteNull();
    }
    else if (how == L"renew")
    {
        CallFilterByHand();
        CrashDump renewed(appName.c_str());
        WriteNull();
    }
    return 1;
}
#endif // _WIN32
