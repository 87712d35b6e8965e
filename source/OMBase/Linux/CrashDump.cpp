// The crash handler on Linux.
//
// Everything here that runs inside the signal handler must be async-signal-safe: the crash may
// have happened inside malloc or while stdio held a lock, so the handler allocates nothing,
// takes no lock and uses no stdio or C++ stream. It works only with
// - storage of static duration prepared before the crash (the settings, the scratch buffers,
//   the alternate stack mapped by Install), which no object ever frees;
// - system calls that POSIX lists as async-signal-safe (open, read, write, close, fstat,
//   readlink, access, sigaction, sigprocmask, raise, waitpid, execve, _exit) and a few
//   Linux calls of the same nature (getdents64, gettid, close_range, _Fork);
// - hand-written formatting and UTF-8 decoding into fixed buffers (SignalSafeText.h), since
//   snprintf and the library's own text conversions may allocate.
// The one exception is backtrace(): its first call loads libgcc's unwinder, which allocates,
// so Install calls it once before any crash; later calls only walk the stack.
//
// The "dump" is a text report of the crash, laid out as
//
//   Vorle crash report
//   Application: <name>
//   Version: <version text>
//   Session: <braced session GUID>
//   Executable: <path>
//   Process: <pid>
//   Thread: <tid of the crashing thread>
//   Signal: <number> <name>
//   Code: <si_code>
//   Sent by: <pid>                  (only for a signal sent by a process)
//   Address: <faulting address>     (SIGSEGV, SIGBUS, SIGFPE, SIGILL)
//   Instruction: <program counter>  (x86-64, i386 and AArch64)
//
//   Backtrace:
//   #<n> <address> <module>+<offset in the module's file>
//
//   Memory map:
//   <the contents of /proc/self/maps>
//
// where the offset is the frame's position in the module's file (addr2line -e <module> <offset>
// resolves it for the usual layout, where a code segment's file offsets and addresses agree),
// and "?" stands for a frame outside every mapped file.

#include "CrashDumpPlatform.h"
#include "SignalSafeText.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace CrashDumpPlatform
{
namespace
{
using SignalSafeText::FixedText;
using SignalSafeText::ParseHex;
using SignalSafeText::SkipField;
using SignalSafeText::TextBuilder;
using SignalSafeText::Utf8ToUtf16;
using SignalSafeText::Utf8ToWide;

const int k_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

typedef FixedText<PATH_MAX + 1> PathText;

struct Settings
{
    PathText appName;
    FixedText<64> versionText;
    FixedText<64> sessionText;
    PathText executablePath;
    PathText dumpPath;
    PathText handlesPath;
    PathText reporterPath;
};

// The settings live in two slots: Install fills the slot the handler is not reading and then
// publishes it, so a crash during a second construction reads whole texts.
Settings s_settings[2];
std::atomic<int> s_currentSettings{-1};
std::atomic<bool> s_isCommandLine{false};
std::atomic<CrashDump::LogFunction> s_logFunction{nullptr};
// The thread that handles a crash; 0 while none does.
std::atomic<pid_t> s_handlingThread{0};
bool s_installed = false;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<CrashDump::LogFunction>::is_always_lock_free,
              "the handler may only use lock-free atomics");

// Scratch storage of the handler. Only the one thread that owns s_handlingThread uses it.
const size_t k_maxFrames = 64;
void* s_frames[k_maxFrames];
struct FrameModule
{
    uintptr_t fileAddress; // the frame's offset in the module's file
    bool found;
    char path[PATH_MAX + 1];
};
FrameModule s_frameModules[k_maxFrames];
char s_readBuffer[16384];
char s_lineBuffer[PATH_MAX + 256];
char s_textBuffer[2 * PATH_MAX + 256];
alignas(8) char s_directoryBuffer[8192];
char s_crashText[2 * PATH_MAX + 256];
wchar_t s_wideCrashText[sizeof(s_crashText)];
char16_t s_utf16Line[sizeof(s_textBuffer)];

const size_t k_alternateStackSize = 256 * 1024;

// One above the highest descriptor number the process may open, read by Install (getrlimit is
// not on the async-signal-safe list); the last resort for closing descriptors without
// close_range and /proc.
long s_descriptorLimit = 1L << 16;

// ---------------------------------------------------------------------------------------------
// Output with write(2). The first failure is kept, and later writes are skipped.

class Output
{
public:
    explicit Output(int fd) : m_fd(fd), m_error(0) {}

    void Write(const void* data, size_t length)
    {
        const char* bytes = static_cast<const char*>(data);
        while (length > 0 && m_error == 0)
        {
            ssize_t n = ::write(m_fd, bytes, length);
            if (n < 0)
            {
                if (errno != EINTR)
                    m_error = errno;
                continue;
            }
            if (n == 0)
            {
                m_error = EIO;
                continue;
            }
            bytes += n;
            length -= size_t(n);
        }
    }
    void Write(const TextBuilder& text) { Write(text.Text(), text.Length()); }
    void Write(const char* text) { Write(text, std::strlen(text)); }
    int Error() const { return m_error; }

private:
    int m_fd;
    int m_error;
};

// Reads a file with read(2) and hands each line (without its line feed) to the callback. A line
// longer than the line buffer is cut.
template <typename Callback>
bool ForEachLine(const char* path, Callback&& callback)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t lineLength = 0;
    for (;;)
    {
        ssize_t n = ::read(fd, s_readBuffer, sizeof(s_readBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
        {
            char c = s_readBuffer[i];
            if (c == '\n')
            {
                s_lineBuffer[lineLength] = '\0';
                callback(s_lineBuffer, lineLength);
                lineLength = 0;
            }
            else if (lineLength + 1 < sizeof(s_lineBuffer))
                s_lineBuffer[lineLength++] = c;
        }
    }
    if (lineLength > 0)
    {
        s_lineBuffer[lineLength] = '\0';
        callback(s_lineBuffer, lineLength);
    }
    ::close(fd);
    return true;
}

// Copies a file into the output unchanged.
void CopyFile(const char* path, Output& out)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        out.Write("(could not be read)\n");
        return;
    }
    for (;;)
    {
        ssize_t n = ::read(fd, s_readBuffer, sizeof(s_readBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.Write(s_readBuffer, size_t(n));
    }
    ::close(fd);
}

// Finds the mapping of every frame in /proc/self/maps: "start-end perms offset dev inode path".
void FindFrameModules(int frameCount)
{
    for (int f = 0; f < frameCount; ++f)
        s_frameModules[f].found = false;
    ForEachLine("/proc/self/maps",
                [frameCount](const char* line, size_t length)
                {
                    size_t position = 0;
                    uintptr_t start = ParseHex(line, length, &position);
                    if (position >= length || line[position] != '-')
                        return;
                    ++position;
                    uintptr_t end = ParseHex(line, length, &position);
                    SkipField(line, length, &position);
                    SkipField(line, length, &position);
                    uintptr_t offset = ParseHex(line, length, &position);
                    while (position < length && line[position] == ' ')
                        ++position;
                    SkipField(line, length, &position); // device
                    SkipField(line, length, &position); // inode, and the spaces before the path
                    for (int f = 0; f < frameCount; ++f)
                    {
                        uintptr_t address = reinterpret_cast<uintptr_t>(s_frames[f]);
                        if (s_frameModules[f].found || address < start || address >= end)
                            continue;
                        FrameModule& module = s_frameModules[f];
                        module.found = true;
                        module.fileAddress = address - start + offset;
                        size_t pathLength = length - position;
                        if (pathLength > PATH_MAX)
                            pathLength = PATH_MAX;
                        std::memcpy(module.path, line + position, pathLength);
                        module.path[pathLength] = '\0';
                    }
                });
}

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "";
    }
}

uintptr_t InstructionAddress(const void* context)
{
    if (!context)
        return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

pid_t CurrentThreadId()
{
    return pid_t(::syscall(SYS_gettid));
}

void WriteReport(Output& out, const Settings& settings, int signal, const siginfo_t* info, void* context)
{
    TextBuilder text(s_textBuffer, sizeof(s_textBuffer));
    text.Add("Vorle crash report\nApplication: ").Add(settings.appName);
    text.Add("\nVersion: ").Add(settings.versionText);
    text.Add("\nSession: ").Add(settings.sessionText);
    out.Write(text);
    text.Clear();
    text.Add("\nExecutable: ").Add(settings.executablePath);
    out.Write(text);
    text.Clear();
    text.Add("\nProcess: ").AddDecimal(::getpid());
    text.Add("\nThread: ").AddDecimal(CurrentThreadId());
    text.Add("\nSignal: ").AddDecimal(signal).Add(" ").Add(SignalName(signal));
    if (info)
    {
        text.Add("\nCode: ").AddDecimal(info->si_code);
        if (info->si_code <= 0)
            text.Add("\nSent by: ").AddDecimal(info->si_pid);
        else if (signal != SIGABRT)
            text.Add("\nAddress: ").AddHex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    if (uintptr_t pc = InstructionAddress(context))
        text.Add("\nInstruction: ").AddHex(pc);
    text.Add("\n\nBacktrace:\n");
    out.Write(text);

    // Safe after the call made by Install: the unwinder is loaded and walks the stack through
    // the signal frame without allocating.
    int frameCount = ::backtrace(s_frames, int(k_maxFrames));
    FindFrameModules(frameCount);
    for (int f = 0; f < frameCount; ++f)
    {
        text.Clear();
        text.Add("#").AddDecimal(f).Add(" ").AddHex(reinterpret_cast<uintptr_t>(s_frames[f])).Add(" ");
        if (s_frameModules[f].found)
            text.Add(s_frameModules[f].path).Add("+").AddHex(s_frameModules[f].fileAddress);
        else
            text.Add("?");
        text.Add("\n");
        out.Write(text);
    }

    out.Write("\nMemory map:\n");
    CopyFile("/proc/self/maps", out);
}

const char* DescriptorType(int fd, const char* target, bool haveTarget)
{
    struct stat st;
    if (::fstat(fd, &st) == 0)
    {
        if (S_ISREG(st.st_mode))
            return "File";
        if (S_ISDIR(st.st_mode))
            return "Directory";
        if (S_ISFIFO(st.st_mode))
            return "Pipe";
        if (S_ISSOCK(st.st_mode))
            return "Socket";
        if (S_ISCHR(st.st_mode))
            return "CharacterDevice";
        if (S_ISBLK(st.st_mode))
            return "BlockDevice";
        if (S_ISLNK(st.st_mode))
            return "Link";
    }
    // Event, timer and signal descriptors, epoll instances and the like have no file type.
    if (haveTarget && std::strncmp(target, "anon_inode:", 11) == 0)
        return "AnonymousInode";
    return "Unknown";
}

// One UTF-16 line per open descriptor: "[%#x] type: target", or "[%#x] type: (could not get
// name)" when the target cannot be read.
void WriteHandleList(Output& out)
{
    int directory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    static char target[PATH_MAX + 1];
    for (;;)
    {
        long n = ::syscall(SYS_getdents64, directory, s_directoryBuffer, sizeof(s_directoryBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;)
        {
            const struct dirent64* entry =
                reinterpret_cast<const struct dirent64*>(s_directoryBuffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '0' || name[0] > '9')
                continue;
            long long fd = 0;
            for (const char* p = name; *p >= '0' && *p <= '9'; ++p)
                fd = fd * 10 + (*p - '0');
            if (fd == directory)
                continue;
            ssize_t targetLength = ::readlinkat(directory, name, target, sizeof(target) - 1);
            bool haveTarget = targetLength >= 0;
            target[haveTarget ? targetLength : 0] = '\0';

            TextBuilder line(s_textBuffer, sizeof(s_textBuffer));
            line.Add("[")
                .AddHex((unsigned long long)fd)
                .Add("] ")
                .Add(DescriptorType(int(fd), target, haveTarget));
            line.Add(": ").Add(haveTarget ? target : "(could not get name)").Add("\n");
            // A line cut by the buffer still ends with its line feed.
            if (line.Length() + 1 == sizeof(s_textBuffer))
                s_textBuffer[line.Length() - 1] = '\n';
            size_t units = Utf8ToUtf16(line.Text(), line.Length(), s_utf16Line,
                                       sizeof(s_utf16Line) / sizeof(s_utf16Line[0]));
            out.Write(s_utf16Line, units * sizeof(char16_t));
        }
    }
    ::close(directory);
}

// Opens a new file exclusively; the error number on failure, with ENAMETOOLONG for a path that
// did not fit the settings.
int CreateExclusive(const PathText& path, int* error)
{
    if (path.tooLong || path.length == 0)
    {
        *error = path.tooLong ? ENAMETOOLONG : ENOENT;
        return -1;
    }
    // Owner only, whatever the file-creation mask: the report holds the memory map and the
    // handle list the path of every open file.
    int fd = ::open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    *error = fd < 0 ? errno : 0;
    return fd;
}

// Closes every descriptor listed in /proc/self/fd above the standard streams; false when the
// folder cannot be opened or read to its end. Closing while reading is safe: the folder lists
// the descriptors in ascending order from the position reached, so none is skipped.
bool CloseListedDescriptors()
{
    int directory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return false;
    bool complete = false;
    for (;;)
    {
        long n = ::syscall(SYS_getdents64, directory, s_directoryBuffer, sizeof(s_directoryBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            complete = n == 0;
            break;
        }
        for (long offset = 0; offset < n;)
        {
            const struct dirent64* entry =
                reinterpret_cast<const struct dirent64*>(s_directoryBuffer + offset);
            offset += entry->d_reclen;
            long long fd = 0;
            const char* p = entry->d_name;
            for (; *p >= '0' && *p <= '9' && fd <= INT_MAX; ++p)
                fd = fd * 10 + (*p - '0');
            if (p == entry->d_name || *p != '\0' || fd > INT_MAX || fd <= STDERR_FILENO || fd == directory)
                continue;
            ::close(int(fd));
        }
    }
    ::close(directory);
    return complete;
}

// Closes every descriptor above the standard streams, in the reporter's child before it runs
// the reporter. Kernels before 5.9 have no close_range; there the descriptors are taken from
// /proc/self/fd, and without /proc every number below the descriptor limit is closed.
void CloseDescriptorsAboveStandard()
{
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) == 0)
        return;
    if (CloseListedDescriptors())
        return;
    for (long fd = STDERR_FILENO + 1; fd < s_descriptorLimit; ++fd)
        ::close(int(fd));
}

// Starts the reporter with the report's path and the executable's path and waits for it. The
// program is run directly with its argument vector rather than through a shell, so no
// character of the paths can change what runs.
void StartReporter(const Settings& settings)
{
    if (settings.reporterPath.length == 0 || settings.reporterPath.tooLong ||
        ::access(settings.reporterPath.text, X_OK) != 0)
        return;
    // _Fork, unlike fork, runs no fork handlers and is async-signal-safe.
    pid_t child = ::_Fork();
    if (child == 0)
    {
        // The reporter starts with the default crash actions, no signal blocked and only the
        // standard descriptors. Should the copy fault before it runs the reporter, it ends
        // instead of waiting in the handler for this thread, which waits for it.
        struct sigaction fallback;
        std::memset(&fallback, 0, sizeof(fallback));
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (int signal : k_signals)
            ::sigaction(signal, &fallback, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        CloseDescriptorsAboveStandard();
        char* argv[] = {const_cast<char*>(settings.reporterPath.text),
                        const_cast<char*>(settings.dumpPath.text),
                        const_cast<char*>(settings.executablePath.text), nullptr};
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    if (child < 0)
        return;
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Lets the default action of the signal end the process: the signal, sent again, stays
// pending while the handler runs and is delivered, with its default action, when it returns.
void FinishWithDefaultAction(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void HandleCrash(int signal, siginfo_t* info, void* context)
{
    // One thread reports. Another thread that crashes meanwhile waits here until the reporting
    // thread ends the process, rather than ending it before the report is written.
    pid_t self = CurrentThreadId();
    pid_t expected = 0;
    if (!s_handlingThread.compare_exchange_strong(expected, self) && expected != self)
    {
        for (;;)
            ::pause();
    }

    int slot = s_currentSettings.load();
    if (slot < 0)
    {
        FinishWithDefaultAction(signal);
        return;
    }
    const Settings& settings = s_settings[slot];

    // The report, created exclusively: when it exists already, a crash of this session has
    // been reported, and nothing more is done.
    TextBuilder message(s_crashText, sizeof(s_crashText));
    message.Add("Vorle has crashed.\n\n");
    bool saved = false;
    int error = 0;
    int dump = CreateExclusive(settings.dumpPath, &error);
    if (dump < 0 && error == EEXIST)
    {
        FinishWithDefaultAction(signal);
        return;
    }
    if (dump < 0)
    {
        message.Add("Failed to create dump file '")
            .Add(settings.dumpPath)
            .Add("' (error ")
            .AddDecimal(error)
            .Add(")");
    }
    else
    {
        Output out(dump);
        WriteReport(out, settings, signal, info, context);
        error = out.Error();
        // Some filesystems report a failed write only when the file is closed.
        if (::close(dump) != 0 && error == 0 && errno != EINTR)
            error = errno;
        saved = error == 0;
        if (saved)
            message.Add("Saved dump file to '").Add(settings.dumpPath).Add("'");
        else
            message.Add("Failed to save dump file to '")
                .Add(settings.dumpPath)
                .Add("' (error ")
                .AddDecimal(error)
                .Add(")");
    }

    // The handle list; failing to create it is not reported.
    int handles = CreateExclusive(settings.handlesPath, &error);
    if (handles >= 0)
    {
        Output out(handles);
        WriteHandleList(out);
        ::close(handles);
    }

    if (s_isCommandLine.load())
    {
        if (CrashDump::LogFunction log = s_logFunction.load())
        {
            Utf8ToWide(message.Text(), message.Length(), s_wideCrashText,
                       sizeof(s_wideCrashText) / sizeof(s_wideCrashText[0]));
            log(s_wideCrashText);
        }
    }
    else if (saved)
        StartReporter(settings);
    else
    {
        Output err(STDERR_FILENO);
        err.Write(message);
        err.Write("\n", 1);
    }

    FinishWithDefaultAction(signal);
}

// A stack for the handler, so that it can run when the crash was a stack overflow. It is never
// released: the handler may run until the process ends. The lowest page is left inaccessible
// so that an overflow of this stack faults instead of overwriting other memory.
void InstallAlternateStack()
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, k_alternateStackSize + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = k_alternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0)
        ::munmap(memory, k_alternateStackSize + page);
}
} // namespace

void Install(const Setup& setup)
{
    int next = s_currentSettings.load() == 0 ? 1 : 0;
    Settings& settings = s_settings[next];
    settings.appName.Assign(setup.appName);
    settings.versionText.Assign(setup.versionText);
    settings.sessionText.Assign(setup.sessionText);
    settings.executablePath.Assign(setup.executablePath);
    settings.dumpPath.Assign(setup.dumpPath);
    settings.handlesPath.Assign(setup.handlesPath);
    settings.reporterPath.Assign(setup.reporterPath);
    s_currentSettings.store(next);

    if (s_installed)
        return;
    s_installed = true;

    // The first call of backtrace loads the unwinder, which allocates; it must not happen
    // for the first time inside the handler.
    void* frame[1];
    ::backtrace(frame, 1);

    // Capped, so that a limit raised into the millions does not make the last resort run for
    // seconds in a crashed process.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        s_descriptorLimit =
            limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1UL << 20) ? long(limit.rlim_cur) : 1L << 20;

    // The alternate stack belongs to the calling thread only (the system keeps one per
    // thread). Crashes on other threads run the handler on their own stack, which works for
    // every crash except the overflow of that stack.
    InstallAlternateStack();

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = HandleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second crash signal while the handler runs waits until the handler is done; if the
    // handler itself faults, the system ends the process.
    sigemptyset(&action.sa_mask);
    for (int signal : k_signals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : k_signals)
        ::sigaction(signal, &action, nullptr);
}

void SetIsCommandLine(bool isCommandLine)
{
    s_isCommandLine.store(isCommandLine);
}

void SetLogFunction(CrashDump::LogFunction logFunction)
{
    s_logFunction.store(logFunction);
}
} // namespace CrashDumpPlatform
