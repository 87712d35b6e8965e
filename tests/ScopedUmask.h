#pragma once

// POSIX builds: sets the process's file-creation mask for the lifetime of the object and puts
// back the mask from before, also when an assertion ends the test early. The mask belongs to the
// whole process, so a test that uses it must not run other threads that create files meanwhile.

#if !defined(_WIN32)

#include <sys/stat.h>
#include <sys/types.h>

class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

// The permission bits of a path (0 when it cannot be examined).
inline mode_t PermissionBits(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0;
}

#endif
