#include "voProcess.h"

#include "voEvent.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vo
{
namespace
{

thread_local int t_lastProcessErrno = 0;

uint64_t MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000ull + static_cast<uint64_t>(now.tv_nsec) / 1000000ull;
}

void DecodeStatus(int status, uint32_t& exitCode)
{
    if (WIFEXITED(status))
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exitCode = static_cast<uint32_t>(WTERMSIG(status));
    else if (WIFSTOPPED(status))
        exitCode = static_cast<uint32_t>(WSTOPSIG(status));
}

// waitpid, repeated when a signal interrupts it. Returns the pid, 0 (WNOHANG, still
// running) or -1 with errno set.
pid_t WaitPid(pid_t pid, int& status, int options)
{
    for (;;)
    {
        const pid_t rc = waitpid(pid, &status, options);
        if (rc != -1 || errno != EINTR)
            return rc;
    }
}

// Closes every descriptor above the standard streams. Runs in the child between fork and
// exec, so it only makes system calls.
void CloseInheritedDescriptors(int maxDescriptor)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    for (int fd = 3; fd < maxDescriptor; ++fd)
        close(fd);
}

// Gives the child the signal state a new program expects: every signal with its default action
// and none blocked. Ignored signals would otherwise stay ignored across exec, and a mask the
// starting thread had set (to take SIGINT or SIGTERM through sigwait, say) would stay on the
// child. The actions are reset before the mask is cleared, so that no handler of the parent runs
// in the child. Runs in the child between fork and exec, so it only makes system calls.
void ResetSignals()
{
    struct sigaction defaultAction;
    memset(&defaultAction, 0, sizeof(defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // SIGKILL, SIGSTOP and the signals the C library keeps for itself refuse; they cannot be
    // ignored, and exec resets handlers anyway.
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Gives the child the descriptor as one of its standard streams. dup2 onto another number
// clears close-on-exec on the copy; a descriptor that is already that stream keeps its flags,
// so close-on-exec is cleared by hand.
void SetStandardStream(int source, int target)
{
    if (source == target)
        fcntl(target, F_SETFD, 0);
    else
        dup2(source, target);
}

int MaxDescriptor()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < (1u << 20))
        return static_cast<int>(limit.rlim_cur);
    return 1 << 16;
}

bool StartProcess(const CString& commandLine, Process& process, const ProcessIORedirect* redirect)
{
    process.m_hProcess = 0;
    process.m_hThread = 0;
    t_lastProcessErrno = 0;
    if (!POSIXProcessIsValid(commandLine))
    {
        t_lastProcessErrno = errno != 0 ? errno : ENOENT;
        return false;
    }
    // Everything the child needs is prepared before fork: between fork and exec the child
    // of a multi-threaded process may only make async-signal-safe calls.
    const char* command = commandLine.c_str();
    const int maxDescriptor = MaxDescriptor();
    const ProcessIORedirect streams = redirect != nullptr ? *redirect : ProcessIORedirect{};

    const pid_t pid = fork();
    if (pid == 0)
    {
        ResetSignals();
        if (streams.m_hStdInput != 0)
            SetStandardStream(streams.m_hStdInput, 0);
        if (streams.m_hStdOutput != 0)
            SetStandardStream(streams.m_hStdOutput, 1);
        if (streams.m_hStdError != 0)
            SetStandardStream(streams.m_hStdError, 2);
        // Descriptors of the parent (other pipes' ends above all) must not stay open in
        // the child, or a reader of such a pipe would never see its end.
        CloseInheritedDescriptors(maxDescriptor);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        // _exit, not exit: the child must not run the parent's exit handlers or flush the
        // parent's buffered output a second time.
        _exit(127);
    }
    if (pid < 0)
    {
        t_lastProcessErrno = errno;
        return false;
    }
    process.m_hProcess = pid;
    return true;
}

} // namespace

bool GetProcessProgram(const CString& commandLine, CString& program)
{
    // The program is what the ECMAScript expression ^(?:["'])(.*?)(?:["']) captures or,
    // failing that, ^(.*?/[^/]*?)(?:$|\s). Both are evaluated here by a direct scan that
    // gives the same match: the standard library's backtracking matcher recurses once per
    // character and would exhaust the stack on a long command line.
    const std::string& text = commandLine;
    const auto isQuote = [](char c) { return c == '"' || c == '\''; };
    // "." does not match a line terminator.
    const auto isLineTerminator = [](char c) { return c == '\n' || c == '\r'; };
    const auto isSpace = [](char c)
    { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    if (!text.empty() && isQuote(text[0]))
    {
        for (size_t i = 1; i < text.size() && !isLineTerminator(text[i]); ++i)
        {
            if (isQuote(text[i]))
            {
                program = text.substr(1, i - 1);
                return true;
            }
        }
    }
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    for (size_t i = 0; i < slash; ++i)
    {
        if (isLineTerminator(text[i]))
            return false;
    }
    size_t end = slash + 1;
    while (end < text.size() && !isSpace(text[end]))
        ++end;
    program = text.substr(0, end);
    return true;
}

bool POSIXProcessIsValid(const CString& commandLine)
{
    CString program;
    if (!GetProcessProgram(commandLine, program) || program.empty())
    {
        errno = ENOENT;
        return false;
    }
    errno = 0;
    return access(program.c_str(), X_OK) == 0;
}

bool CreateProcess(const CString& commandLine, Process& process, bool /*console*/)
{
    return StartProcess(commandLine, process, nullptr);
}

bool CreateProcess(const CString& commandLine, Process& process, const ProcessIORedirect& redirect,
                   bool /*console*/)
{
    return StartProcess(commandLine, process, &redirect);
}

void WaitForProcess(Process& process)
{
    int status = 0;
    if (process.m_hProcess > 0)
        WaitPid(process.m_hProcess, status, 0);
}

void WaitForProcess(Process& process, uint32_t& exitCode)
{
    int status = 0;
    if (process.m_hProcess > 0 && WaitPid(process.m_hProcess, status, 0) == process.m_hProcess)
        DecodeStatus(status, exitCode);
}

uint32_t WaitForProcess(Process& process, uint32_t timeoutMs, uint32_t& exitCode)
{
    const pid_t pid = process.m_hProcess;
    if (pid <= 0)
        return EINVAL;
    const uint64_t end = MonotonicMs() + timeoutMs;
    // A descriptor that becomes readable when the child ends lets the wait sleep until
    // then; the child is reaped by this thread, so nothing is left running or unreaped
    // whatever the outcome.
    int pidDescriptor = -1;
#ifdef SYS_pidfd_open
    pidDescriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
#endif
    uint32_t result = kWaitTimedOut;
    for (;;)
    {
        int status = 0;
        const pid_t rc = WaitPid(pid, status, WNOHANG);
        if (rc == pid)
        {
            DecodeStatus(status, exitCode);
            result = 0;
            break;
        }
        if (rc == -1)
        {
            result = static_cast<uint32_t>(errno);
            break;
        }
        const uint64_t now = MonotonicMs();
        if (now >= end)
            break;
        const uint64_t remaining = end - now;
        if (pidDescriptor >= 0)
        {
            pollfd entry{pidDescriptor, POLLIN, 0};
            const int slice = remaining > 1000000 ? 1000000 : static_cast<int>(remaining);
            poll(&entry, 1, slice);
        }
        else
        {
            // Without process descriptors the state is polled in short steps.
            const uint64_t step = remaining < 5 ? remaining : 5;
            timespec pause{0, static_cast<long>(step * 1000000)};
            nanosleep(&pause, nullptr);
        }
    }
    if (pidDescriptor >= 0)
        close(pidDescriptor);
    return result;
}

void CloseProcess(Process& /*process*/) {}

uint32_t GetCurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

pid_t GetCurrentProcess()
{
    return getpid();
}

ProcessError GetLastProcessError()
{
    switch (t_lastProcessErrno)
    {
    case 0:
        return ProcessErrorNone;
    case ENOENT:
    case ENOTDIR:
        return ProcessErrorNotFound;
    case EACCES:
    case EPERM:
        return ProcessErrorAccessDenied;
    case EMFILE:
    case ENFILE:
        return ProcessErrorTooManyOpenFiles;
    default:
        return ProcessErrorOther;
    }
}

void CreateProcessIORedirectPipe(IORedirectHandle& readEnd, IORedirectHandle& writeEnd)
{
    // Close-on-exec: a child started meanwhile, by this library on another thread or by any
    // other code of the process, must not keep an end open, or the reader of this pipe would
    // not see its end while that child lives. A child given an end as a standard stream gets
    // it through dup2, which clears the flag on the copy.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0)
    {
        readEnd = fds[0];
        writeEnd = fds[1];
    }
}

void DuplicateProcessIORedirectHandle(IORedirectHandle source, IORedirectHandle& target)
{
    const int fd = fcntl(source, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
        target = fd;
}

void CloseProcessIORedirectHandle(IORedirectHandle handle)
{
    if (handle >= 0)
        close(handle);
}

bool GetAvailableBytesInPipe(IORedirectHandle readEnd, uint32_t& available)
{
    int count = 0;
    if (ioctl(readEnd, FIONREAD, &count) != 0 || count < 0)
        return false;
    available = static_cast<uint32_t>(count);
    return true;
}

bool ReadFromIORedirectHandle(IORedirectHandle handle, void* buffer, uint32_t bytesToRead,
                              uint32_t& bytesRead)
{
    bytesRead = 0;
    if (buffer == nullptr && bytesToRead != 0)
        return false;
    for (;;)
    {
        const ssize_t rc = read(handle, buffer, bytesToRead);
        if (rc >= 0)
        {
            bytesRead = static_cast<uint32_t>(rc);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool WriteToIORedirectHandle(IORedirectHandle handle, const void* buffer, uint32_t bytesToWrite,
                             uint32_t& bytesWritten)
{
    bytesWritten = 0;
    if (buffer == nullptr && bytesToWrite != 0)
        return false;
    // SIGPIPE is held back on this thread while writing: a reader that went away is
    // reported as a failed write instead of ending the process. A SIGPIPE raised here is
    // taken again before the mask is restored, unless one was pending already.
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    bool ok = true;
    const char* data = static_cast<const char*>(buffer);
    while (bytesWritten < bytesToWrite)
    {
        const ssize_t rc = write(handle, data + bytesWritten, bytesToWrite - bytesWritten);
        if (rc >= 0)
        {
            bytesWritten += static_cast<uint32_t>(rc);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EPIPE && !wasPending)
        {
            const timespec noWait{0, 0};
            sigtimedwait(&pipeSignal, nullptr, &noWait);
        }
        ok = false;
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

} // namespace vo
