#include "voWineProxy.h"

#include "TempTree.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{
const vo::WineProxy& Proxy()
{
    return vo::WineProxy::m_Instance;
}

static_assert(!std::is_copy_constructible<vo::WineProxy>::value, "one process-wide instance");

// Whether the test runs under Wine, found without the bridge: Wine's ntdll exports its version.
bool RunsUnderWine()
{
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(WineProxy, ReportsTheSystemItRunsOn)
{
#if defined(_WIN32)
    EXPECT_EQ(vo::WineProxy::m_Instance.GetOSType(),
              RunsUnderWine() ? vo::WineProxy::OSTypeWine : vo::WineProxy::OSTypeWindows);
#else
    // A POSIX build has no Windows system library to load.
    EXPECT_EQ(vo::WineProxy::m_Instance.GetOSType(), vo::WineProxy::OSTypeUnknown);
#endif
}

// Under Wine (whose Z: drive is the Unix root) the conversions go both ways, for folders (the
// separator at the end is kept) and for files that do not exist yet.
TEST(WineProxy, PathConversionsRoundTripUnderWine)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "only Wine converts paths";
    struct Case
    {
        const char* windows;
        const char* unix;
    };
    const Case cases[] = {
        {"Z:\\tmp\\", "/tmp/"},
        {"Z:\\tmp", "/tmp"},
        {"Z:\\tmp\\not-there-caf\xC3\xA9.wav", "/tmp/not-there-caf\xC3\xA9.wav"},
    };
    for (const Case& c : cases)
    {
        CString unix = "untouched";
        EXPECT_TRUE(Proxy().ConvertPathWindowsToUnix(c.windows, unix, 1)) << c.windows;
        EXPECT_EQ(unix, c.unix) << c.windows;
        CString windows = "untouched";
        EXPECT_TRUE(Proxy().ConvertPathUnixToWindows(c.unix, windows)) << c.unix;
        EXPECT_EQ(windows, c.windows) << c.unix;
    }
    // An empty path converts to nothing and leaves the result alone.
    CString result = "untouched";
    EXPECT_FALSE(Proxy().ConvertPathWindowsToUnix("", result, 1));
    EXPECT_FALSE(Proxy().ConvertPathUnixToWindows("", result));
    EXPECT_EQ(result, "untouched");
}

TEST(WineProxy, PathConversionsFailAndLeaveTheResultAloneOutsideWine)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine converts paths";
    const char* paths[] = {"Z:\\tmp\\", "C:\\Users\\a.wav", "/tmp/", "", "relative\\x"};
    for (const char* path : paths)
    {
        CString result = "untouched";
        EXPECT_FALSE(Proxy().ConvertPathWindowsToUnix(path, result, 1)) << path;
        EXPECT_FALSE(Proxy().ConvertPathWindowsToUnix(path, result, 0)) << path;
        EXPECT_EQ(result, "untouched");
        EXPECT_FALSE(Proxy().ConvertPathUnixToWindows(path, result)) << path;
        EXPECT_EQ(result, "untouched");
    }
}

TEST(WineProxy, RelativeConversionsSwapTheSeparators)
{
    struct Case
    {
        const char* windows;
        const char* unix;
    };
    const Case cases[] = {
        {"Sounds\\Music\\a.wav", "Sounds/Music/a.wav"},
        {"", ""},
        {"a.wav", "a.wav"},
        {"\\lead\\and\\trail\\", "/lead/and/trail/"},
        {"two\\\\in a row", "two//in a row"},
        {"caf\xC3\xA9\\\xE9\x9F\xB3", "caf\xC3\xA9/\xE9\x9F\xB3"},
    };
    for (const Case& c : cases)
    {
        CString result = "stale";
        Proxy().ConvertRelativePathWindowsToUnix(c.windows, result);
        EXPECT_EQ(result, c.unix) << c.windows;
        result = "stale";
        Proxy().ConvertRelativePathUnixToWindows(c.unix, result);
        EXPECT_EQ(result, c.windows) << c.unix;
    }
    // Each direction touches only its own separator.
    CString result;
    Proxy().ConvertRelativePathWindowsToUnix("a/b\\c", result);
    EXPECT_EQ(result, "a/b/c");
    Proxy().ConvertRelativePathUnixToWindows("a/b\\c", result);
    EXPECT_EQ(result, "a\\b\\c");
}

// Info.plist files and whether the bundle's executable "Tool" is found through them.
TEST(WineProxy, ExecutableOfABundleComesFromInfoPlist)
{
    struct Case
    {
        const char* name;
        const char* plist; // null: no Info.plist
        bool found;
    };
    const Case cases[] = {
        {"plain",
         "<?xml version=\"1.0\"?>\n<plist>\n<dict>\n\t<key>CFBundleName</key>\n\t<string>Other</string>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>Tool</string>\n</dict>\n</plist>\n",
         true},
        {"windows line ends", "<key>CFBundleExecutable</key>\r\n<string>Tool</string>\r\n", true},
        {"last line without line feed", "<key>CFBundleExecutable</key>\n<string>Tool</string>", true},
        // A key whose value is not on the next line is passed over; a later key counts.
        {"value not on the next line",
         "<key>CFBundleExecutable</key>\n\n<string>Tool</string>\n<key>CFBundleExecutable</"
         "key>\n<string>Tool</string>\n",
         true},
        {"value only on a later line", "<key>CFBundleExecutable</key>\n\n<string>Tool</string>\n", false},
        {"value on the key's own line", "<key>CFBundleExecutable</key><string>Tool</string>\n", false},
        {"no closing tag", "<key>CFBundleExecutable</key>\n<string>Tool\n", false},
        {"empty name", "<key>CFBundleExecutable</key>\n<string></string>\n", false},
        {"other executable name", "<key>CFBundleExecutable</key>\n<string>Missing</string>\n", false},
        {"no key", "<key>CFBundleName</key>\n<string>Tool</string>\n", false},
        {"empty file", "", false},
        {"no Info.plist", nullptr, false},
    };
    for (const Case& c : cases)
    {
        TempTree tree;
        const std::string app = tree.Dir("Tool.app");
        const std::string executable = tree.File("Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n");
        if (c.plist)
            tree.File("Tool.app/Contents/Info.plist", c.plist);
        CString execPath = "untouched";
        EXPECT_EQ(Proxy().GetExecPathFromApp(app, execPath), c.found) << c.name;
#if defined(_WIN32)
        // The executable's path is joined with the name separator of Windows paths.
        std::string joined = executable;
        std::replace(joined.begin(), joined.end(), '/', '\\');
        EXPECT_EQ(execPath, c.found ? joined : std::string("untouched")) << c.name;
#else
        EXPECT_EQ(execPath, c.found ? executable : std::string("untouched")) << c.name;
#endif
    }
}

TEST(WineProxy, ExecutableNamedInInfoPlistMustExist)
{
    TempTree tree;
    const std::string app = tree.Dir("Tool.app");
    tree.File("Tool.app/Contents/Info.plist", "<key>CFBundleExecutable</key>\n<string>Tool</string>\n");
    CString execPath;
    EXPECT_FALSE(Proxy().GetExecPathFromApp(app, execPath));
    // A folder of that name is not an executable.
    tree.Dir("Tool.app/Contents/MacOS/Tool");
    EXPECT_FALSE(Proxy().GetExecPathFromApp(app, execPath));
}

// Without Wine the bundle's executable cannot be converted, so the path is always rewritten as
// text, even for a bundle whose Info.plist names an existing executable. Under Wine that bundle
// gives the Unix path of its executable instead.
TEST(WineProxy, ApplicationPathIsRewrittenAsText)
{
    TempTree tree;
    tree.File("Tool.app/Contents/Info.plist", "<key>CFBundleExecutable</key>\n<string>Tool</string>\n");
    tree.File("Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n");
    const std::string bundle = tree("Tool.app");

    struct Case
    {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"Y:\\Applications\\Tool.app", "'$HOME'/Applications/Tool.app"},
        {"Z:\\Applications\\Tool.app", "/Applications/Tool.app"},
        {"Z:\\", "/"},
        {"C:\\Program Files\\Tool.app", "C:/Program Files/Tool.app"},
        {"Applications\\Tool.app", "Applications/Tool.app"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        CString path = c.path;
        Proxy().ConvertWineApplicationPathToMacOS(path);
        EXPECT_EQ(path, c.expected) << c.path;
    }

    CString path = bundle;
    Proxy().ConvertWineApplicationPathToMacOS(path);
    if (!RunsUnderWine())
        EXPECT_EQ(path, bundle);
    else
    {
        CString expected;
        ASSERT_TRUE(Proxy().ConvertPathWindowsToUnix(bundle + "/Contents/MacOS/Tool", expected, 1));
        EXPECT_EQ(path, expected);
        EXPECT_EQ(path.Left(1), "/");
    }
}

TEST(WineProxy, MacOSCommandsAreNotRunOutsideWine)
{
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine runs host commands";
    TempTree tree;
    const std::string marker = tree("marker");
    EXPECT_FALSE(Proxy().RunMacOSCommand("/usr/bin/touch", false));
    EXPECT_FALSE(Proxy().RunMacOSCommand("/usr/bin/touch", true));
    EXPECT_FALSE(Proxy().RunMacOSShell("touch marker", tree.Root()));
    EXPECT_FALSE(TempTree::Exists(marker));
}

// Under Wine a shell command runs in the host's folder; text that would end the command
// processor's quoted argument early, or that it would expand, is refused and runs nothing.
TEST(WineProxy, ShellCommandsRunOnTheHostUnderWine)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "only Wine runs host commands";
    TempTree tree;
    CString folder;
    ASSERT_TRUE(Proxy().ConvertPathWindowsToUnix(tree.Root(), folder, 1));
    EXPECT_TRUE(Proxy().RunMacOSShell("touch marker && test -f marker", folder));
    // The command processor starts the host program and does not wait for it.
    for (int i = 0; i < 200 && !TempTree::Exists(tree("marker")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(TempTree::Exists(tree("marker")));

    const char* refused[] = {"touch \"a\" & touch b", "touch %PATH%", "touch c\r\ntouch d"};
    for (const char* command : refused)
        EXPECT_FALSE(Proxy().RunMacOSShell(command, folder)) << command;
    EXPECT_FALSE(Proxy().RunMacOSShell("touch e", "/tmp\" & touch f"));
    EXPECT_FALSE(Proxy().RunMacOSCommand("\"x\" & touch g", false));
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        EXPECT_FALSE(TempTree::Exists(tree(name))) << name;
}
} // namespace
