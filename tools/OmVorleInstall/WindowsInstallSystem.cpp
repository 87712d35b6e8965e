#include "WindowsInstallSystem.h"

#include "OmVorleInstallCore.h"

#include <aclapi.h>
#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <vector>

namespace OmVorleInstall
{

namespace
{

// Defined here rather than taken from libuuid so that the tool depends only on the
// interface declarations of <netfw.h>.
const CLSID k_clsidFirewallManager = {
    0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
const IID k_iidFirewallManager = {
    0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
const CLSID k_clsidAuthorizedApplication = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
const IID k_iidAuthorizedApplication = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

// Generic all together with every standard and specific right.
const DWORD k_everyoneAccess = 0x101FFFFF;

const wchar_t* const k_csEnvironmentKey =
    L"System\\CurrentControlSet\\Control\\Session Manager\\Environment\\";

// How long the environment broadcast waits for each window before giving it up as hung.
const UINT k_broadcastTimeoutMs = 5000;

template <class T>
void Release(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

class Bstr
{
public:
    explicit Bstr(const std::wstring& text) : m_text(SysAllocString(text.c_str())) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return m_text; }

private:
    BSTR m_text;
};

class WindowsLogFile final : public ILogFile
{
public:
    explicit WindowsLogFile(HANDLE file) : m_file(file) {}
    ~WindowsLogFile() override { CloseHandle(m_file); }
    WindowsLogFile(const WindowsLogFile&) = delete;
    WindowsLogFile& operator=(const WindowsLogFile&) = delete;

    // WriteFile hands the bytes to the system at once, so every line is on disk for
    // readers as soon as it is written.
    void Write(const std::string& bytes) override
    {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0)
        {
            const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(m_file, data, chunk, &written, nullptr) || written == 0)
                return;
            data += written;
            left -= written;
        }
    }

private:
    HANDLE m_file;
};

// Owns one handle from CreateFileW.
class FileHandle
{
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (Valid())
            CloseHandle(m_handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    HANDLE Release()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
};

// Opens the object a name gives, or creates a file there with `disposition`, without
// following a symbolic link or junction at that name: such a name opens the link itself.
// Folders need backup semantics to be opened at all.
HANDLE OpenOwnName(const std::wstring& path, DWORD access, DWORD sharing, DWORD disposition)
{
    return CreateFileW(path.c_str(), access, sharing, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// Whether an opened object may be changed through its name: a reparse point (a symbolic
// link or junction prepared by someone else) or a file that has other names (a hard link
// to a system file) would carry the change somewhere the caller did not name.
TargetOutcome CheckOwnObject(HANDLE object)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(object, &info))
        return TargetOutcome::Failed;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return TargetOutcome::Refused;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1)
        return TargetOutcome::Refused;
    return TargetOutcome::Done;
}

} // namespace

WindowsInstallSystem::~WindowsInstallSystem()
{
    EndFirewall();
    if (m_environmentKey)
        RegCloseKey(m_environmentKey);
}

PathKind WindowsInstallSystem::GetPathKind(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

bool WindowsInstallSystem::CreateFolder(const std::wstring& path)
{
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

bool WindowsInstallSystem::CreateNewFile(const std::wstring& path)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return false;
    return CloseHandle(file.Release()) != 0;
}

bool WindowsInstallSystem::CreateEmptyFile(const std::wstring& path)
{
    // Create-new rather than create-always: a name that appeared since the caller looked
    // (a link to a system file, say) is left alone instead of truncated.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return false;
    return CloseHandle(file.Release()) != 0;
}

bool WindowsInstallSystem::RemoveFile(const std::wstring& path)
{
    return DeleteFileW(path.c_str()) != 0;
}

std::unique_ptr<ILogFile> WindowsInstallSystem::OpenLogFile(const std::wstring& path, bool& refused)
{
    refused = false;
    // Opened or created without truncating, checked, then emptied through the same handle:
    // create-always would truncate whatever a prepared name points at before any check.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return nullptr;
    const TargetOutcome check = CheckOwnObject(file.Get());
    if (check != TargetOutcome::Done)
    {
        refused = check == TargetOutcome::Refused;
        return nullptr;
    }
    if (!SetEndOfFile(file.Get()))
        return nullptr;
    return std::make_unique<WindowsLogFile>(file.Release());
}

TargetOutcome WindowsInstallSystem::GrantEveryoneFullAccess(const std::wstring& path)
{
    const FileHandle object(OpenOwnName(path, READ_CONTROL | WRITE_DAC,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING));
    if (!object.Valid())
        return TargetOutcome::Failed;
    const TargetOutcome check = CheckOwnObject(object.Get());
    if (check != TargetOutcome::Done)
        return check;
    PACL existing = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &existing,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return TargetOutcome::Failed;
    // An object without an access list already allows everything to everyone.
    const TargetOutcome result = existing ? MergeEveryoneEntry(object.Get(), existing) : TargetOutcome::Done;
    LocalFree(descriptor);
    return result;
}

TargetOutcome WindowsInstallSystem::MergeEveryoneEntry(HANDLE object, PACL existing)
{
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return TargetOutcome::Failed;

    EXPLICIT_ACCESS_W access = {};
    access.grfAccessPermissions = k_everyoneAccess;
    access.grfAccessMode = GRANT_ACCESS;
    // Inherited by sub-folders only: files created later keep their own defaults.
    access.grfInheritance = SUB_CONTAINERS_ONLY_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);

    TargetOutcome result = TargetOutcome::Failed;
    PACL single = nullptr;
    PACL merged = nullptr;
    void* wanted = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &single) == ERROR_SUCCESS && single &&
        GetAce(single, 0, &wanted))
    {
        const ACE_HEADER* wantedHeader = static_cast<const ACE_HEADER*>(wanted);
        bool present = false;
        for (DWORD i = 0; i < existing->AceCount && !present; ++i)
        {
            void* entry = nullptr;
            if (!GetAce(existing, i, &entry))
                continue;
            const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
            present = header->AceSize == wantedHeader->AceSize && header->AceType == wantedHeader->AceType &&
                      (header->AceFlags & wantedHeader->AceFlags) == wantedHeader->AceFlags &&
                      std::memcmp(static_cast<const BYTE*>(entry) + sizeof(ACE_HEADER),
                                  static_cast<const BYTE*>(wanted) + sizeof(ACE_HEADER),
                                  wantedHeader->AceSize - sizeof(ACE_HEADER)) == 0;
        }
        if (present)
        {
            result = TargetOutcome::Done;
        }
        else if (SetEntriesInAclW(1, &access, existing, &merged) == ERROR_SUCCESS &&
                 SetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged,
                                 nullptr) == ERROR_SUCCESS)
        {
            result = TargetOutcome::Done;
        }
    }
    if (merged)
        LocalFree(merged);
    if (single)
        LocalFree(single);
    FreeSid(everyone);
    return result;
}

bool WindowsInstallSystem::BeginFirewall()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (SUCCEEDED(hr))
    {
        m_comInitialized = true;
        return true;
    }
    // COM already set up in another threading model on this thread is usable as it is.
    return hr == RPC_E_CHANGED_MODE;
}

bool WindowsInstallSystem::OpenFirewallProfile()
{
    if (FAILED(CoCreateInstance(k_clsidFirewallManager, nullptr, CLSCTX_INPROC_SERVER, k_iidFirewallManager,
                                reinterpret_cast<void**>(&m_firewallManager))) ||
        !m_firewallManager)
        return false;
    if (FAILED(m_firewallManager->get_LocalPolicy(&m_firewallPolicy)) || !m_firewallPolicy)
        return false;
    return SUCCEEDED(m_firewallPolicy->get_CurrentProfile(&m_firewallProfile)) && m_firewallProfile;
}

FirewallEntry WindowsInstallSystem::FindAuthorizedApplication(const std::wstring& imagePath)
{
    if (!m_firewallProfile)
        return FirewallEntry::QueryFailed;
    INetFwAuthorizedApplications* applications = nullptr;
    if (FAILED(m_firewallProfile->get_AuthorizedApplications(&applications)) || !applications)
        return FirewallEntry::QueryFailed;
    FirewallEntry found = FirewallEntry::Absent;
    const Bstr image(imagePath);
    INetFwAuthorizedApplication* application = nullptr;
    if (!image.Get())
    {
        found = FirewallEntry::QueryFailed;
    }
    else if (SUCCEEDED(applications->Item(image.Get(), &application)) && application)
    {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        if (FAILED(application->get_Enabled(&enabled)))
            found = FirewallEntry::QueryFailed;
        else
            found = enabled != VARIANT_FALSE ? FirewallEntry::Enabled : FirewallEntry::Disabled;
    }
    Release(application);
    Release(applications);
    return found;
}

bool WindowsInstallSystem::AddAuthorizedApplication(const std::wstring& imagePath, const std::wstring& name)
{
    if (!m_firewallProfile)
        return false;
    INetFwAuthorizedApplications* applications = nullptr;
    INetFwAuthorizedApplication* application = nullptr;
    bool added = false;
    if (SUCCEEDED(m_firewallProfile->get_AuthorizedApplications(&applications)) && applications &&
        SUCCEEDED(CoCreateInstance(k_clsidAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                   k_iidAuthorizedApplication, reinterpret_cast<void**>(&application))) &&
        application)
    {
        const Bstr image(imagePath);
        const Bstr title(name);
        added = image.Get() && title.Get() && SysStringLen(title.Get()) > 0 &&
                SUCCEEDED(application->put_ProcessImageFileName(image.Get())) &&
                SUCCEEDED(application->put_Name(title.Get())) && SUCCEEDED(applications->Add(application));
    }
    Release(application);
    Release(applications);
    return added;
}

void WindowsInstallSystem::EndFirewall()
{
    Release(m_firewallProfile);
    Release(m_firewallPolicy);
    Release(m_firewallManager);
    if (m_comInitialized)
    {
        CoUninitialize();
        m_comInitialized = false;
    }
}

bool WindowsInstallSystem::OpenEnvironmentKey()
{
    if (m_environmentKey)
    {
        RegCloseKey(m_environmentKey);
        m_environmentKey = nullptr;
    }
    return RegCreateKeyW(HKEY_LOCAL_MACHINE, k_csEnvironmentKey, &m_environmentKey) == ERROR_SUCCESS;
}

bool WindowsInstallSystem::WriteEnvironmentValue(const std::wstring& name, const std::wstring& value)
{
    if (!m_environmentKey)
        return false;
    // The size counts the terminating null. A command line is far below 4 GiB, but a size
    // that does not fit is refused rather than cut.
    const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    LONG status = ERROR_INVALID_PARAMETER;
    if (bytes <= 0xFFFFFFFFu)
        status = RegSetValueExW(m_environmentKey, name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(bytes));
    RegCloseKey(m_environmentKey);
    m_environmentKey = nullptr;
    return status == ERROR_SUCCESS;
}

bool WindowsInstallSystem::BroadcastEnvironmentChange()
{
    // WM_SETTINGCHANGE carries a pointer, so it cannot be posted or sent without waiting;
    // the timed send skips windows that do not answer.
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                               SMTO_ABORTIFHUNG, k_broadcastTimeoutMs, &answer) != 0;
}

ProcessOutcome WindowsInstallSystem::RunAndWait(const std::wstring& commandLine)
{
    ProcessOutcome outcome;
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
    {
        outcome.status = ProcessOutcome::Status::StartFailed;
        outcome.code = GetLastError();
        return outcome;
    }
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &exitCode))
    {
        outcome.status = ProcessOutcome::Status::Exited;
        outcome.code = exitCode;
    }
    else
    {
        outcome.status = ProcessOutcome::Status::ExitCodeUnknown;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

} // namespace OmVorleInstall
