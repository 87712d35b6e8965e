#pragma once

#include "OMBaseExport.h"

// vo::WineProxy: the bridge that lets the Windows build of the application, running inside
// the Wine compatibility layer on macOS, translate paths between the Windows form and the
// host's Unix form and start macOS programs. This build runs natively on Linux, never under
// Wine: it reports so, the conversions that need Wine fail, and no macOS program can be
// started. What needs no Wine works as everywhere: the relative conversions, the executable
// of an application bundle, and the textual form of a bundle path.

#include "CStdStr.h"

#include <cstdint>

namespace vo
{
class OMBASE_EXPORT WineProxy
{
public:
    enum OSType
    {
        // The Windows system library is not there: the process runs neither on Windows nor
        // under Wine. Always the case in this build.
        OSTypeUnknown = 0,
        OSTypeWindows = 1,
        OSTypeWine = 2,
    };

    // The process-wide instance.
    static WineProxy m_Instance;

    WineProxy(const WineProxy&) = delete;
    WineProxy& operator=(const WineProxy&) = delete;

    // Never OSTypeWine in this build.
    OSType GetOSType();

    // Both fail without effect in this build: only Wine knows its drive mapping.
    bool ConvertPathWindowsToUnix(const CString& windowsPath, CString& unixPath, uint8_t caseCheck) const;
    bool ConvertPathUnixToWindows(const CString& unixPath, CString& windowsPath) const;

    // Every "\" becomes "/", and the other way round.
    void ConvertRelativePathWindowsToUnix(const CString& relativePath, CString& result) const;
    void ConvertRelativePathUnixToWindows(const CString& relativePath, CString& result) const;

    // The executable of an application bundle: the name that follows the key
    // "CFBundleExecutable" in "<bundle>/Contents/Info.plist", as "<string>name</string>" on
    // the next line, taken from "<bundle>/Contents/MacOS". False when the file cannot be read,
    // names no executable, or the executable is not there.
    bool GetExecPathFromApp(const CString& appPath, CString& execPath) const;

    // The Unix form of an application path: the bundle's executable when it can be found and
    // converted, otherwise the path rewritten as text: "Z:\" becomes "/", "Y:\" becomes
    // "'$HOME'/" (the home folder inside a single-quoted shell word), and every other "\"
    // becomes "/".
    void ConvertWineApplicationPathToMacOS(CString& path) const;

    // Both return false in this build: there is no Wine to start a macOS program.
    bool RunMacOSCommand(const CString& application, bool newInstance) const;
    bool RunMacOSShell(const CString& command, const CString& folder) const;

private:
    WineProxy() = default;
};
} // namespace vo
