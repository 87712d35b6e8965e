// The Windows implementation of the setup tool's system interface: the only code of the
// tool that calls the Windows API.
#pragma once

#include "IInstallSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Forward declarations of the Windows Firewall COM interfaces. The class holds only pointers to
// them, so incomplete types are enough and their headers stay out of this one.
struct INetFwMgr;
struct INetFwPolicy;
struct INetFwProfile;

namespace OmVorleInstall
{

class WindowsInstallSystem final : public IInstallSystem
{
public:
    WindowsInstallSystem() = default;
    ~WindowsInstallSystem() override;
    // Copying is deleted because a copy would share the same raw COM interface pointers and
    // registry key handle as the original.
    WindowsInstallSystem(const WindowsInstallSystem&) = delete;
    WindowsInstallSystem& operator=(const WindowsInstallSystem&) = delete;

    PathKind GetPathKind(const std::wstring& path) override;
    bool CreateFolder(const std::wstring& path) override;
    bool CreateNewFile(const std::wstring& path) override;
    bool CreateEmptyFile(const std::wstring& path) override;
    bool RemoveFile(const std::wstring& path) override;
    std::unique_ptr<ILogFile> OpenLogFile(const std::wstring& path, bool& refused) override;

    TargetOutcome GrantEveryoneFullAccess(const std::wstring& path) override;

    // The firewall calls share the three interface pointers below across calls. They are stateful,
    // so each one relies on the fields that earlier calls in the group left set.
    bool BeginFirewall() override;
    bool OpenFirewallProfile() override;
    FirewallEntry FindAuthorizedApplication(const std::wstring& imagePath) override;
    bool AddAuthorizedApplication(const std::wstring& imagePath, const std::wstring& name) override;
    void EndFirewall() override;

    bool OpenEnvironmentKey() override;
    bool WriteEnvironmentValue(const std::wstring& name, const std::wstring& value) override;
    bool BroadcastEnvironmentChange() override;

    ProcessOutcome RunAndWait(const std::wstring& commandLine) override;

private:
    // Takes an open object handle together with that object's current access-control list, and
    // reports a TargetOutcome for the merge.
    TargetOutcome MergeEveryoneEntry(HANDLE object, PACL existing);

    // Each pointer and the key handle start null, and the flag starts false, until the methods
    // above set them.
    bool m_comInitialized = false;
    INetFwMgr* m_firewallManager = nullptr;
    INetFwPolicy* m_firewallPolicy = nullptr;
    INetFwProfile* m_firewallProfile = nullptr;
    // The registry key handle held between OpenEnvironmentKey and WriteEnvironmentValue. It is
    // null until the key is opened.
    HKEY m_environmentKey = nullptr;
};

} // namespace OmVorleInstall
