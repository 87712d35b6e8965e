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
    const char* old = std::getenv("USERNAME");
    const std::string saved = old ? old : "";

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
        if (c.value)
            setenv("USERNAME", c.value, 1);
        else
            unsetenv("USERNAME");
        EXPECT_EQ(GetUserName(), c.expected);
    }
    if (old)
        setenv("USERNAME", saved.c_str(), 1);
    else
        unsetenv("USERNAME");
}

TEST(voUserName, AgreesWithTheIdCommandWhenUSERNAMEIsUnset)
{
    if (access("/usr/bin/id", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/id";
    const char* old = std::getenv("USERNAME");
    const std::string saved = old ? old : "";
    unsetenv("USERNAME");
    FILE* pipe = popen("/usr/bin/id -un", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    const size_t got = fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    std::string expected(buffer, got);
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    EXPECT_EQ(GetUserName(), expected);
    if (old)
        setenv("USERNAME", saved.c_str(), 1);
}
