#pragma once

// POSIX builds: runs a piece of a test in a forked child, under conditions the test process
// itself must not suffer: a full disk (a file-size limit, with the signal it raises ignored, so
// that writes past it fail with EFBIG as on a full disk) or a kill (SIGKILL) in the middle of
// its work. The child never returns into the test framework; it ends with _exit or is killed.

#if !defined(_WIN32)

#include <csignal>
#include <cstdint>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childrun
{
// Runs `job` in a child whose files may not grow past `limit` bytes. Returns 0 when the job
// returned true, 1 when it returned false, -1 when the child did not end normally.
inline int WithFileSizeLimit(uint64_t limit, const std::function<bool()>& job)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limit);
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            ::_exit(2);
        ::_exit(job() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    const int code = WEXITSTATUS(status);
    return code <= 1 ? code : -1;
}

// Runs `job` in a child and kills it (SIGKILL) once the job has returned true, while it still
// holds everything it opened. False when the job returned false or the child ended otherwise.
inline bool UntilKilled(const std::function<bool()>& job)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0)
    {
        ::close(fds[0]);
        const char done = job() ? 'k' : 'x';
        if (::write(fds[1], &done, 1) != 1 || done != 'k')
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char done = 0;
    const bool told = ::read(fds[0], &done, 1) == 1;
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    const bool waited = ::waitpid(pid, &status, 0) == pid;
    return told && done == 'k' && waited && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
} // namespace childrun

#endif
