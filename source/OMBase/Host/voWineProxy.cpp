#include "voWineProxy.h"

#include "voFileStream.h"
#include "StringHelp.h"
#include "voPath.h"

// The parts that need Wine (detection, the path conversions, starting macOS programs) are in
// the platform files; this file holds what works the same on every build.

namespace vo
{
WineProxy WineProxy::m_Instance;

void WineProxy::ConvertRelativePathWindowsToUnix(const CString& relativePath, CString& result) const
{
    result = relativePath;
    result.Replace('\\', '/');
}

void WineProxy::ConvertRelativePathUnixToWindows(const CString& relativePath, CString& result) const
{
    result = relativePath;
    result.Replace('/', '\\');
}

bool WineProxy::GetExecPathFromApp(const CString& appPath, CString& execPath) const
{
    FileInputStream plist;
    if (!plist.Open(Path::Join({appPath, "Contents", "Info.plist"})))
        return false;

    const std::wstring key = L"CFBundleExecutable";
    const std::wstring open = L"<string>";
    const std::wstring close = L"</string>";
    std::wstring name;
    CStdStr<wchar_t> line;
    bool found = false;
    while (!found && plist.ReadString(line))
    {
        if (line.find(key) == std::wstring::npos)
            continue;
        // The value is on the line after the key. A line that holds no value is passed over
        // and the search goes on after it.
        if (!plist.ReadString(line))
            break;
        size_t start = line.find(open);
        if (start == std::wstring::npos)
            continue;
        start += open.size();
        size_t end = line.find(close, start);
        if (end == std::wstring::npos)
            continue;
        name = line.substr(start, end - start);
        found = true;
    }
    if (name.empty())
        return false;

    Path executable = Path::Join({appPath, "Contents", "MacOS", StringHelp::StringFromBuffer(name.c_str())});
    if (!executable.IsFile())
        return false;
    execPath = executable.GetFullPath();
    return true;
}

void WineProxy::ConvertWineApplicationPathToMacOS(CString& path) const
{
    CString executable, unixPath;
    if (GetExecPathFromApp(path, executable) && ConvertPathWindowsToUnix(executable, unixPath, 1))
    {
        path = unixPath;
        return;
    }
    path.Replace("Z:\\", "/");
    path.Replace("Y:\\", "'$HOME'/");
    path.Replace('\\', '/');
}
} // namespace vo
