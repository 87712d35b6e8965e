#include "PeerCheck.h"
#include "ScopedEnv.h"
#include "voUserName.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(voUserName, EnvironmentFirstThenTheAccountName)
{
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountName = account->pw_name;
    ScopedEnv env("USERNAME", nullptr);

    struct Case
    {
        const char* value; // null: unset
        std::string expected;
    } cases[] = {
        {"someone", "someone"},
        {"Jürgen Müller", "Jürgen Müller"},
        {nullptr, accountName},
        {"", accountName},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        env.Set(c.value);
        EXPECT_EQ(GetUserName(), c.expected);
    }
}

TEST(voUserName, AgreesWithTheIdCommandWhenUSERNAMEIsUnset)
{
    if (access("/usr/bin/id", X_OK) != 0)
        OMBASE_PEER_MISSING("/usr/bin/id is not installed");
    ScopedEnv env("USERNAME", nullptr);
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
