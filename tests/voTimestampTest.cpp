#include "PeerCheck.h"
#include "ScopedEnv.h"
#include "StringHelp.h"
#include "voLocaleHelpers.h"
#include "voProcess.h"
#include "voTimestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{

// The texts in UTF-8 on every build (they are wide on Windows).
std::string FileText(int64_t timestamp)
{
    return StringHelp::ToUTF8(vo::Timestamp::ToFileCompatibleDateTimeString(timestamp));
}

std::string UserText(int64_t timestamp)
{
    return StringHelp::ToUTF8(vo::Timestamp::ToUserFormatString(timestamp));
}

// Sets the local time zone for one test and restores the previous one.
class TimeZone
{
public:
    explicit TimeZone(const char* zone) : m_Env(std::in_place, "TZ", zone) { tzset(); }
    ~TimeZone()
    {
        m_Env.reset();
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_Env;
};

constexpr int64_t kSample = 1559745059; // 2019-06-05 14:30:59 UTC
constexpr int64_t ToFileTime(int64_t seconds)
{
    return seconds * vo::Timestamp::kFileTimeTicksPerSecond + vo::Timestamp::kFileTimeOfUnixEpoch;
}

} // namespace

TEST(voTimestamp, FileCompatibleTextTable)
{
    // The Windows column differs where the C library of Windows cannot represent the time.
    struct Case
    {
        int64_t timestamp;
        const char* zone;
        const char* expected;
        const char* windows = nullptr; // null: as expected
    } cases[] = {
        {0, "UTC0", "1970-01-01-00-00-00"},
        {0, "EST5", "1969-12-31-19-00-00"},
        {kSample, "UTC0", "2019-06-05-14-30-59"},
        {kSample, "CET-1", "2019-06-05-15-30-59"},
        // Windows file times give the same text as the equal time in seconds; the part
        // below a second is dropped.
        {ToFileTime(kSample), "UTC0", "2019-06-05-14-30-59"},
        {ToFileTime(kSample) + 9999999, "UTC0", "2019-06-05-14-30-59"},
        {ToFileTime(0), "UTC0", "1970-01-01-00-00-00"},
        {59, "UTC0", "1970-01-01-00-00-59"},
        // Negative values denote no time.
        {-1, "UTC0", ""},
        {std::numeric_limits<int64_t>::min(), "UTC0", ""},
        // The largest seconds value lies beyond any year the conversion can represent.
        {vo::Timestamp::kLargestSecondsValue, "UTC0", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timestamp);
        TimeZone zone(c.zone);
#if defined(_WIN32)
        EXPECT_EQ(FileText(c.timestamp), c.windows ? c.windows : c.expected);
#else
        EXPECT_EQ(FileText(c.timestamp), c.expected);
#endif
    }
    TimeZone zone("UTC0");
#if defined(_WIN32)
    // The local-time conversion of Windows ends with the year 3000: the largest file time, in
    // September of the year 30828, gives no text.
    EXPECT_EQ(FileText(std::numeric_limits<int64_t>::max()), "");
    EXPECT_EQ(FileText(32535215999), "3000-12-31-23-59-59");
#else
    // The largest file time is in September of the year 30828.
    EXPECT_EQ(FileText(std::numeric_limits<int64_t>::max()).substr(0, 11), "30828-09-14");
#endif
}

#if defined(_WIN32)
// The user's short date and time as the system's own formatting functions give them.
std::string SystemUserText(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME time = {};
    time.wYear = WORD(year);
    time.wMonth = WORD(month);
    time.wDay = WORD(day);
    time.wHour = WORD(hour);
    time.wMinute = WORD(minute);
    time.wSecond = WORD(second);
    wchar_t date[128] = {}, clock[128] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 128) == 0 ||
        GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, 128) == 0)
        return "(no system text)";
    return StringHelp::WideToUTF8(std::wstring(date) + L" " + clock);
}
#endif

TEST(voTimestamp, UserTextUsesTheUsersLocaleAndRestoresTheGlobalOne)
{
    TimeZone zone("UTC0");
    ScopedEnv all("LC_ALL", "C");
    const std::string before = std::locale().name();
#if defined(_WIN32)
    // The user's locale of Windows comes from the system, not from the environment.
    const std::string expected = SystemUserText(2019, 6, 5, 14, 30, 59);
#else
    const std::string expected = "06/05/19 14:30:59";
#endif
    EXPECT_EQ(UserText(kSample), expected);
    EXPECT_EQ(UserText(ToFileTime(kSample)), expected);
    EXPECT_EQ(UserText(-1), "");
    EXPECT_EQ(std::locale().name(), before);
}

TEST(voTimestamp, CurrentTimestampIsTheSystemTime)
{
    const int64_t before = static_cast<int64_t>(time(nullptr));
    const int64_t now = vo::Timestamp::GetCurrentTimestamp();
    const int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

#if !defined(_WIN32)
namespace
{

// Runs a command and returns its standard output without the final line break.
std::string RunForOutput(const std::string& command)
{
    vo::IORedirectHandle readEnd = -1, writeEnd = -1;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = writeEnd;
    vo::Process process;
    const bool started = vo::CreateProcess(command, process, redirect, false);
    vo::CloseProcessIORedirectHandle(writeEnd);
    std::string text;
    char buffer[256];
    uint32_t got = 0;
    while (started && vo::ReadFromIORedirectHandle(readEnd, buffer, sizeof buffer, got) && got > 0)
        text.append(buffer, got);
    vo::CloseProcessIORedirectHandle(readEnd);
    if (started)
        vo::WaitForProcess(process);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

TEST(voTimestamp, TextsAgreeWithTheDateCommand)
{
    if (access("/bin/date", X_OK) != 0)
        OMBASE_PEER_MISSING("/bin/date is not installed");
    struct Case
    {
        int64_t seconds;
        const char* zone;
    } cases[] = {
        {0, "UTC0"}, {kSample, "UTC0"}, {kSample, "JST-9"}, {951782400, "PST8PDT"}, {2147483647, "UTC0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        TimeZone zone(c.zone);
        const std::string when = "@" + std::to_string(c.seconds);
        EXPECT_EQ(FileText(c.seconds), RunForOutput("/bin/date -d " + when + " +%Y-%m-%d-%H-%M-%S"));
        EXPECT_EQ(vo::Timestamp::ToFileCompatibleDateTimeString(ToFileTime(c.seconds)),
                  RunForOutput("/bin/date -d " + when + " +%Y-%m-%d-%H-%M-%S"));
        // The user form follows the user's locale, here the one named by LC_ALL.
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(vo::Timestamp::ToUserFormatString(c.seconds),
                  RunForOutput("/bin/date -d " + when + " '+%x %X'"));
    }
}
#else
TEST(voTimestamp, TextsAgreeWithTheDateCommand)
{
    OMBASE_PEER_MISSING("the date command is checked in the Linux stage");
}
#endif
