// An in-memory stand-in for the operating system under the setup tool's core: a tree of
// files and folders on drive C:, log files captured as bytes, a firewall list, an
// environment key and scripted processes, each with switches that make a call fail.
#pragma once

#include "IInstallSystem.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace OmVorleInstall
{

class FakeInstallSystem final : public IInstallSystem
{
public:
    FakeInstallSystem();

    // Paths are compared after turning '/' into '\', collapsing repeated separators and
    // dropping trailing ones, as Windows resolves them.
    static std::wstring Normalize(const std::wstring& path);

    void AddFolder(const std::wstring& path) { m_entries[Normalize(path)] = PathKind::Folder; }
    void AddFile(const std::wstring& path) { m_entries[Normalize(path)] = PathKind::File; }
    PathKind KindOf(const std::wstring& path) const;
    // A name prepared by another user to redirect a change: a link, a junction or a file with
    // a second name. It exists (as a file unless added as a folder first) and the system refuses
    // to change anything through it.
    void Plant(const std::wstring& path);

    // Captured log bytes by normalised path (absent when never opened).
    std::map<std::wstring, std::string> logs;

    // Fault injection and scripted answers.
    std::set<std::wstring> failCreateFolder; // normalised paths whose creation fails
    std::set<std::wstring> failOpenLog;
    bool failCreateFile = false;
    // A name that another user plants just before the placeholder is created.
    std::wstring plantBeforeCreate;
    unsigned grantResult = 0;
    bool comOk = true;
    bool profileOk = true;
    FirewallEntry lookup = FirewallEntry::Absent;
    bool addOk = true;
    bool openKeyOk = true;
    bool writeValueOk = true;
    bool broadcastOk = true;
    std::map<std::wstring, ProcessOutcome> processes; // by exact command line; others fail to start

    // Observations.
    std::vector<std::wstring> trace;          // every call, in order, e.g. L"mkdir C:\a"
    std::vector<std::wstring> createdFolders; // as passed to successful CreateFolder calls
    std::vector<std::wstring> grants;         // paths given to GrantEveryoneFullAccess
    std::vector<std::wstring> grantsApplied;  // those whose access list was changed
    std::vector<std::wstring> commands;       // command lines given to RunAndWait
    std::map<std::wstring, std::wstring> environment;
    std::set<std::wstring> authorized; // firewall image paths
    std::map<std::wstring, std::wstring> authorizedNames;
    bool imageExistedOnAdd = false;
    int firewallSessions = 0; // BeginFirewall calls not yet ended

    PathKind GetPathKind(const std::wstring& path) override;
    bool CreateFolder(const std::wstring& path) override;
    bool CreateNewFile(const std::wstring& path) override;
    bool CreateEmptyFile(const std::wstring& path) override;
    bool RemoveFile(const std::wstring& path) override;
    std::unique_ptr<ILogFile> OpenLogFile(const std::wstring& path, bool& refused) override;
    TargetOutcome GrantEveryoneFullAccess(const std::wstring& path) override;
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
    bool ParentIsFolder(const std::wstring& normalized) const;

    std::map<std::wstring, PathKind> m_entries;
    std::set<std::wstring> m_planted;
    bool m_keyOpen = false;
};

} // namespace OmVorleInstall
