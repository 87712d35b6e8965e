#pragma once

#include "OMBaseExport.h"

// vo::WineProxy: the bridge that lets the Windows build of the application, running inside
// the Wine compatibility layer on macOS, translate paths between the Windows form and the
// host's Unix form and start macOS programs. The Windows build finds Wine through the system
// library "ntdll.dll" when the library is loaded. A POSIX build runs natively, never under
// Wine: it reports so, the conversions that need Wine fail, and no macOS program can be
// started. What needs no Wine works on every build: the relative conversions, the executable
// of an application bundle, and the textual form of a bundle path.

#include "CStdStr.h"

#include <cstdint>

namespace vo
{
class OMBASE_EXPORT WineProxy
{
public:
    // The system the process runs on, as far as the library can tell.
    enum OSType
    {
        // The Windows system library is not there: the process runs neither on Windows nor
        // under Wine. Always the case in a POSIX build.
        OSTypeUnknown = 0,
        OSTypeWindows = 1,
        OSTypeWine = 2,
    };

    // The process-wide instance.
    static WineProxy m_Instance;

    WineProxy(const WineProxy&) = delete;
    WineProxy& operator=(const WineProxy&) = delete;

    // OSTypeWine when the system library has Wine's path conversion, OSTypeWindows when it has
    // not, OSTypeUnknown when it could not be loaded (every POSIX build).
    OSType GetOSType();

    // The Unix form of a Windows path and the other way round, through Wine's own mapping of
    // drives to folders. A folder path that ends in a separator keeps one in the other form. A
    // path to an item that does not exist yet converts too. Both fail without effect outside
    // Wine. The case-check flag is kept for callers; Wine's conversion matches names without
    // regard to case whatever it says.
    bool ConvertPathWindowsToUnix(const CString& windowsPath, CString& unixPath, uint8_t caseCheck) const;
    // The Windows form of a Unix path, as above.
    bool ConvertPathUnixToWindows(const CString& unixPath, CString& windowsPath) const;

    // `result` is `relativePath` with every "\" turned into "/".
    void ConvertRelativePathWindowsToUnix(const CString& relativePath, CString& result) const;
    // `result` is `relativePath` with every "/" turned into "\".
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

    // Under Wine, start a macOS program through the host's shell: RunMacOSCommand runs
    // "open [-n] -a <application>", RunMacOSShell runs the command in the folder. The command
    // and the application are shell text: a caller whose application path holds anything but
    // plain characters encloses it in single quotes itself (the home-folder form above is made
    // for that). The text travels inside one double-quoted argument of the Windows command
    // processor: text holding a double quote or a line break, which would end that argument
    // early and let the rest run as commands of its own, or a "%", which the processor expands
    // even inside quotes, is refused. True when the command processor returns 0; false outside
    // Wine, and always on a POSIX build.
    bool RunMacOSCommand(const CString& application, bool newInstance) const;
    // Runs `command` in `folder` through the host's shell, under the same rules as
    // RunMacOSCommand.
    bool RunMacOSShell(const CString& command, const CString& folder) const;

private:
#if defined(_WIN32)
    // Loads "ntdll.dll" and looks up its entry points; the destructor releases it.
    WineProxy();
    ~WineProxy();

    void* m_hNtDll = nullptr;
    void* m_pfnNtToUnixFileName = nullptr;
    void* m_pfnDosPathNameToNtPathName = nullptr;
    void* m_pfnFreeUnicodeString = nullptr;
    void* m_pfnFreeUnixName = nullptr;
    void* m_pfnUnixToNtFileName = nullptr;
#else
    WineProxy() = default;
#endif
};
} // namespace vo
