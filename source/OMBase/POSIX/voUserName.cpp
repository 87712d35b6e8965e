// The user name on POSIX systems: the USERNAME variable, else the account database.

#include "voUserName.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

CString GetUserName()
{
    const char* fromEnvironment = std::getenv("USERNAME");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return CString(fromEnvironment);

    // USERNAME is rarely set outside Windows, so the account database names the user.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 2)
    {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE)
            continue;
        if (rc != 0 || found == nullptr || found->pw_name == nullptr)
            break;
        return CString(found->pw_name);
    }
    return CString();
}
