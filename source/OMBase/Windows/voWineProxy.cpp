// The Windows side of the compatibility-layer bridge. Wine is recognised by the path
// conversion its "ntdll.dll" exports and no Windows system has. The conversions themselves go
// through Wine's kernel32 wrappers "wine_get_unix_file_name" and "wine_get_dos_file_name":
// the ntdll conversions they wrap have changed their arguments between Wine versions (an
// ANSI_STRING result and a case-check flag in old versions, a caller's buffer and size in
// current ones), so calling those directly with one fixed signature would corrupt memory on
// every other version, while the wrappers have kept theirs since Wine's early versions.

#include "voWineProxy.h"

#include "StringHelp.h"

#include "WindowsSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace vo
{
namespace
{
// A Unix name in the Unix file-name encoding (UTF-8), allocated on the process heap.
using GetUnixFileNameFn = char*(CDECL*)(const WCHAR*);
// A Windows name allocated on the process heap.
using GetDosFileNameFn = WCHAR*(CDECL*)(const char*);

// kernel32 entry points of the running Wine, looked up once with the bridge.
GetUnixFileNameFn g_GetUnixFileName = nullptr;
GetDosFileNameFn g_GetDosFileName = nullptr;

void* Lookup(HMODULE module, const char* name)
{
    // Entry points travel as plain pointers in the bridge's fields.
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

bool EndsWith(const CString& text, wchar_t c)
{
    return !text.empty() && text.back() == c;
}

// Characters that would end the double-quoted command early (after which the command
// processor would act on &, |, < and > again) or that it expands even inside quotes.
bool BreaksCommand(const CString& text)
{
    return text.find_first_of(L"\"\r\n%") != std::wstring::npos;
}

bool RunThroughCommandProcessor(const std::wstring& shellText)
{
    const std::wstring command = L"start /unix /bin/sh -c \"" + shellText + L"\"";
    return _wsystem(command.c_str()) == 0;
}
} // namespace

WineProxy::WineProxy()
{
    HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
    m_hNtDll = ntdll;
    if (!ntdll)
        return;
    m_pfnNtToUnixFileName = Lookup(ntdll, "wine_nt_to_unix_file_name");
    m_pfnDosPathNameToNtPathName = Lookup(ntdll, "RtlDosPathNameToNtPathName_U");
    m_pfnFreeUnicodeString = Lookup(ntdll, "RtlFreeUnicodeString");
    m_pfnFreeUnixName = m_pfnFreeUnicodeString;
    m_pfnUnixToNtFileName = Lookup(ntdll, "wine_unix_to_nt_file_name");
    if (!m_pfnNtToUnixFileName)
        return;
    if (HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll"))
    {
        g_GetUnixFileName = reinterpret_cast<GetUnixFileNameFn>(Lookup(kernel32, "wine_get_unix_file_name"));
        g_GetDosFileName = reinterpret_cast<GetDosFileNameFn>(Lookup(kernel32, "wine_get_dos_file_name"));
    }
}

WineProxy::~WineProxy()
{
    g_GetUnixFileName = nullptr;
    g_GetDosFileName = nullptr;
    m_pfnNtToUnixFileName = nullptr;
    m_pfnDosPathNameToNtPathName = nullptr;
    m_pfnFreeUnicodeString = nullptr;
    m_pfnFreeUnixName = nullptr;
    m_pfnUnixToNtFileName = nullptr;
    if (m_hNtDll)
        FreeLibrary(static_cast<HMODULE>(m_hNtDll));
    m_hNtDll = nullptr;
}

WineProxy::OSType WineProxy::GetOSType()
{
    if (!m_hNtDll)
        return OSTypeUnknown;
    return m_pfnNtToUnixFileName ? OSTypeWine : OSTypeWindows;
}

bool WineProxy::ConvertPathWindowsToUnix(const CString& windowsPath, CString& unixPath, uint8_t) const
{
    if (!m_pfnNtToUnixFileName || !g_GetUnixFileName || windowsPath.empty())
        return false;
    char* name = g_GetUnixFileName(windowsPath.c_str());
    if (!name)
        return false;
    CString result = StringHelp::UTF8ToWide(name, std::strlen(name));
    HeapFree(GetProcessHeap(), 0, name);
    if (result.empty())
        return false;
    if (EndsWith(windowsPath, L'\\') && !EndsWith(result, L'/'))
        result += L"/";
    unixPath = result;
    return true;
}

bool WineProxy::ConvertPathUnixToWindows(const CString& unixPath, CString& windowsPath) const
{
    if (!m_pfnUnixToNtFileName || !g_GetDosFileName || unixPath.empty())
        return false;
    // Unix file names are UTF-8 on the systems Wine runs on, whatever the runtime's locale.
    const std::string utf8 = StringHelp::WideToUTF8(unixPath.c_str(), unixPath.size());
    WCHAR* name = g_GetDosFileName(utf8.c_str());
    if (!name)
        return false;
    CString result(name);
    HeapFree(GetProcessHeap(), 0, name);
    if (result.empty())
        return false;
    if (EndsWith(unixPath, L'/') && !EndsWith(result, L'\\'))
        result += L"\\";
    windowsPath = result;
    return true;
}

bool WineProxy::RunMacOSCommand(const CString& application, bool newInstance) const
{
    if (BreaksCommand(application))
        return false;
    return RunThroughCommandProcessor(std::wstring(L"open ") + (newInstance ? L"-n" : L"") + L" -a " +
                                      application.c_str());
}

bool WineProxy::RunMacOSShell(const CString& command, const CString& folder) const
{
    if (BreaksCommand(command) || BreaksCommand(folder))
        return false;
    return RunThroughCommandProcessor(L"cd '" + std::wstring(folder.c_str()) + L"' && " + command.c_str());
}
} // namespace vo
