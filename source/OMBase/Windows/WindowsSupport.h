#pragma once

// What the Windows platform files share: the system headers, included the same way by every
// one of them, and the small helpers several of them need. Only platform files include it.

// NOMINMAX keeps min and max from becoming macros that break std::min and std::max;
// WIN32_LEAN_AND_MEAN leaves out the rarely used parts (sockets, the shell, COM), which a file
// that needs them includes itself after this header.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

namespace vo
{
namespace WindowsSupport
{

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 00:00 UTC: the ticks of the Unix
// epoch (1970-01-01 00:00 UTC), and the ticks of one second.
constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000LL;
constexpr int64_t kFileTimeTicksPerSecond = 10000000LL;

// The FILETIME's ticks as one number.
inline int64_t FileTimeTicks(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The FILETIME in whole seconds since the Unix epoch, rounded toward the epoch.
inline int64_t SecondsFromFileTime(const FILETIME& time)
{
    return (FileTimeTicks(time) - kFileTimeOfUnixEpoch) / kFileTimeTicksPerSecond;
}

// The FILETIME of whole seconds since the Unix epoch; false when the seconds lie before 1601
// or so far ahead that the ticks would overflow.
inline bool FileTimeFromSeconds(int64_t seconds, FILETIME& time)
{
    if (seconds < -kFileTimeOfUnixEpoch / kFileTimeTicksPerSecond ||
        seconds > (INT64_MAX - kFileTimeOfUnixEpoch) / kFileTimeTicksPerSecond)
        return false;
    const uint64_t ticks = static_cast<uint64_t>(seconds * kFileTimeTicksPerSecond + kFileTimeOfUnixEpoch);
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

// True for the names "." and "..", which a folder listing gives besides its items.
inline bool IsDotOrDotDot(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// True when the process runs under Wine: its ntdll then offers the Unix-name conversion.
inline bool IsRunningUnderWine()
{
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_nt_to_unix_file_name") != nullptr;
}

} // namespace WindowsSupport
} // namespace vo
