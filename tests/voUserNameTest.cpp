/*
 * Checks the user name lookup against the account the system reports for this process. The name
 * comes from GetUserName, converted to UTF-8 so it can be compared with 8-bit text on every build.
 * The expected account name comes from whoami on Windows builds, and from the password database
 * and the id command on POSIX builds. The USERNAME variable is changed for each case so the effect
 * of an empty, unset or non-ASCII value can be seen.
 */
#include "PeerCheck.h"
#include "ScopedEnv.h"
#include "StringHelp.h"
#include "voUserName.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "voProcess.h"

#include <windows.h>

#undef GetUserName
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
#if defined(_WIN32)
// The account name as the system's own "whoami" prints it ("DOMAIN\user"): the part after
// the backslash. Empty when the program cannot be run.
std::string AccountNameFromWhoami()
{
    // Whoami's output is read through a pipe. The read end is duplicated and the original closed,
    // so only parentEnd is read from here on.
    vo::IORedirectHandle readEnd = nullptr, writeEnd = nullptr;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    vo::IORedirectHandle parentEnd = nullptr;
    vo::DuplicateProcessIORedirectHandle(readEnd, parentEnd);
    vo::CloseProcessIORedirectHandle(readEnd);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = writeEnd;
    redirect.m_hStdError = writeEnd;
    vo::Process process;
    const bool started = vo::CreateProcess(CString(L"whoami"), process, redirect, false);
    // This process closes its copy of the write end after the start, so the read loop ends when
    // whoami exits and its end closes.
    vo::CloseProcessIORedirectHandle(writeEnd);
    std::string text;
    char buffer[256];
    uint32_t got = 0;
    while (started && vo::ReadFromIORedirectHandle(parentEnd, buffer, sizeof buffer, got) && got > 0)
        text.append(buffer, got);
    vo::CloseProcessIORedirectHandle(parentEnd);
    if (started)
    {
        vo::WaitForProcess(process);
        vo::CloseProcess(process);
    }
    // Strips both CR and LF, since whoami ends its line with a CR LF pair.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // With no backslash, the whole text is the name.
    const size_t slash = text.rfind('\\');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}
#endif

// The user name in UTF-8 on every build.
std::string UserName()
{
    return StringHelp::ToUTF8(GetUserName());
}
} // namespace

// POSIX builds take the name from USERNAME and fall back on the account; Windows builds ask
// the system for the account of the process and ignore the variable.
TEST(voUserName, EnvironmentFirstThenTheAccountName)
{
#if defined(_WIN32)
    const std::string accountName = AccountNameFromWhoami();
    ASSERT_FALSE(accountName.empty());
#else
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountName = account->pw_name;
#endif
    // USERNAME starts out unset, and env.Set changes it for each case.
    ScopedEnv env("USERNAME", nullptr);

    struct Case
    {
        const char* value; // null: unset
        std::string posix;
        std::string windows;
    } cases[] = {
        {"someone", "someone", accountName},
        {"Jürgen Müller", "Jürgen Müller", accountName},
        {nullptr, accountName, accountName},
        {"", accountName, accountName},
    };
    for (const Case& c : cases)
    {
        // An empty value falls back on the account, the same as an unset one on POSIX builds.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        env.Set(c.value);
#if defined(_WIN32)
        EXPECT_EQ(UserName(), c.windows);
#else
        EXPECT_EQ(UserName(), c.posix);
#endif
    }
}

#if !defined(_WIN32)
TEST(voUserName, AgreesWithTheIdCommandWhenUSERNAMEIsUnset)
{
    if (access("/usr/bin/id", X_OK) != 0)
        OMBASE_PEER_MISSING("/usr/bin/id is not installed");
    ScopedEnv env("USERNAME", nullptr);
    // Reads up to 255 bytes into a zeroed buffer and strips the trailing line break before
    // comparing.
    FILE* pipe = popen("/usr/bin/id -un", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    const size_t got = fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    std::string expected(buffer, got);
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    EXPECT_EQ(GetUserName(), expected);
}
#else
TEST(voUserName, AgreesWithTheIdCommandWhenUSERNAMEIsUnset)
{
    OMBASE_PEER_MISSING("the id command is checked in the Linux stage");
}
#endif
