// The crash handler, seen from outside, in the cases every platform shares: a helper program
// (helpers/CrashChild.cpp) installs it and crashes, and these tests look at how the child ended
// and what it left behind. The platform's own cases are in CrashDumpLinuxTest.cpp and
// CrashDumpWindowsTest.cpp.

#include "CrashDumpTestUtil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{
using namespace crashtest;

// A second CrashDump starts a new session: its crash is reported under a new GUID.
TEST(CrashDump, NewCrashDumpStartsANewSession)
{
    CrashSite site;
    site.CreateFolder();
    ChildResult result = site.Run("renew", "cmd");
    EXPECT_EQ(Ending(result), RenewEnding());
    std::vector<std::string> sessions = Sessions(site.Folder());
    ASSERT_EQ(sessions.size(), 2u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 2u) << result.out;
    EXPECT_NE(logs[0], logs[1]);
    for (const std::string& log : logs)
    {
        const bool named =
            log == Saved(site.DumpPath(sessions[0])) || log == Saved(site.DumpPath(sessions[1]));
        EXPECT_TRUE(named) << log;
    }
}

// Without the folder the dump cannot be created: the text carries the system's path-not-found
// error (ENOENT, ERROR_PATH_NOT_FOUND), and the crash makes no folder.
TEST(CrashDump, MissingFolderGivesTheErrorNumber)
{
    CrashSite site;
    ChildResult result = site.Run("null", "cmd");
    EXPECT_EQ(Ending(result), NullWriteEnding());
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    static const std::regex text(
        R"(Vorle has crashed\.\n\nFailed to create dump file '([^']*)' \(error (\d+)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(logs[0], m, text)) << logs[0];
    EXPECT_EQ(std::stoi(m[2]), kPathNotFound);
    EXPECT_EQ(m[1].str().rfind(site.Folder() + kSeparator + "Vorle-v2026.0.1-{", 0), 0u) << m[1];
    EXPECT_FALSE(TempTree::Exists(site.OutermostFolder()));
}
} // namespace
