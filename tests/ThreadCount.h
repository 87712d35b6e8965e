#pragma once

// The number of threads the test process has now, from the system's own list.

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include <thread>

// The number of threads of this process. A sanitizer runtime may start a thread of its own
// when the first thread is created, so one is created and joined before counting.
inline int CountThreads()
{
    std::thread([] {}).join();
    int count = 0;
#if defined(_WIN32)
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
#else
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(dir);
    }
#endif
    return count;
}
