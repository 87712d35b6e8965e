/*
 * Implements IInstallSystem in memory for tests. A map from normalised path to file or folder
 * stands for the disk, and a set of planted names marks paths that every change must refuse to go
 * through. Each call first appends a line to trace, then uses the public switches the test set to
 * decide whether it succeeds, and records what it changed in the public observation fields. Log
 * files write into strings kept in logs. OpenEnvironmentKey has to come before each
 * WriteEnvironmentValue.
 */
#include "FakeInstallSystem.h"

namespace OmVorleInstall
{

namespace
{

// Appends straight to the std::string in logs that it was opened on. std::map keeps references to
// its elements valid when other entries are inserted, so the sink stays usable while further logs
// open.
class FakeLog final : public ILogFile
{
public:
    explicit FakeLog(std::string& sink) : m_sink(sink) {}
    void Write(const std::string& bytes) override { m_sink += bytes; }

private:
    std::string& m_sink;
};

} // namespace

FakeInstallSystem::FakeInstallSystem()
{
    // Only drive C: exists at first, so paths on any other drive find no parent folder and cannot
    // be created.
    AddFolder(L"C:");
}

std::wstring FakeInstallSystem::Normalize(const std::wstring& path)
{
    std::wstring out;
    for (wchar_t c : path)
    {
        if (c == L'/')
            c = L'\\';
        if (c == L'\\' && !out.empty() && out.back() == L'\\')
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == L'\\')
        out.pop_back();
    return out;
}

PathKind FakeInstallSystem::KindOf(const std::wstring& path) const
{
    const auto it = m_entries.find(Normalize(path));
    return it == m_entries.end() ? PathKind::Missing : it->second;
}

// A name already added as a folder stays a folder; any other name becomes a file. Membership in
// m_planted is what makes OpenLogFile and GrantEveryoneFullAccess refuse the name.
void FakeInstallSystem::Plant(const std::wstring& path)
{
    const std::wstring key = Normalize(path);
    m_planted.insert(key);
    if (!m_entries.count(key))
        m_entries[key] = PathKind::File;
}

// A name without any separator, such as C: itself or a relative name, has no parent and so fails
// the check.
bool FakeInstallSystem::ParentIsFolder(const std::wstring& normalized) const
{
    const std::size_t separator = normalized.rfind(L'\\');
    if (separator == std::wstring::npos)
        return false;
    const auto it = m_entries.find(normalized.substr(0, separator));
    return it != m_entries.end() && it->second == PathKind::Folder;
}

PathKind FakeInstallSystem::GetPathKind(const std::wstring& path)
{
    trace.push_back(L"stat " + path);
    if (path.empty())
        return PathKind::Missing;
    return KindOf(path);
}

bool FakeInstallSystem::CreateFolder(const std::wstring& path)
{
    trace.push_back(L"mkdir " + path);
    const std::wstring key = Normalize(path);
    // Fails when the name exists as either kind, so creating an existing folder again returns
    // false. createdFolders keeps the spelling the caller passed, not the normalised key.
    if (failCreateFolder.count(key) || m_entries.count(key) || !ParentIsFolder(key))
        return false;
    m_entries[key] = PathKind::Folder;
    createdFolders.push_back(path);
    return true;
}

bool FakeInstallSystem::CreateNewFile(const std::wstring& path)
{
    trace.push_back(L"create-new " + path);
    const std::wstring key = Normalize(path);
    if (failCreateFile || m_entries.count(key) || !ParentIsFolder(key))
        return false;
    m_entries[key] = PathKind::File;
    return true;
}

bool FakeInstallSystem::CreateEmptyFile(const std::wstring& path)
{
    trace.push_back(L"create-empty " + path);
    // The planted name is added before the existence check. When it equals path, the creation
    // fails as though another user had made the name first.
    if (!plantBeforeCreate.empty())
        Plant(plantBeforeCreate);
    const std::wstring key = Normalize(path);
    if (failCreateFile || m_entries.count(key) || !ParentIsFolder(key))
        return false;
    m_entries[key] = PathKind::File;
    return true;
}

bool FakeInstallSystem::RemoveFile(const std::wstring& path)
{
    trace.push_back(L"delete " + path);
    const auto it = m_entries.find(Normalize(path));
    // Folders and missing names are not removed.
    if (it == m_entries.end() || it->second != PathKind::File)
        return false;
    m_entries.erase(it);
    return true;
}

std::unique_ptr<ILogFile> FakeInstallSystem::OpenLogFile(const std::wstring& path, bool& refused)
{
    trace.push_back(L"open-log " + path);
    const std::wstring key = Normalize(path);
    // A planted name is checked first and sets refused. Other failures return null with refused
    // false, so the caller can tell the two cases apart.
    refused = m_planted.count(key) != 0;
    if (refused)
        return nullptr;
    if (failOpenLog.count(key) || KindOf(key) == PathKind::Folder || !ParentIsFolder(key))
        return nullptr;
    m_entries[key] = PathKind::File;
    // operator[] creates the entry on the first open, and clear() empties a reused entry, so a
    // reopened log starts with no bytes.
    std::string& sink = logs[key];
    sink.clear();
    return std::make_unique<FakeLog>(sink);
}

TargetOutcome FakeInstallSystem::GrantEveryoneFullAccess(const std::wstring& path)
{
    trace.push_back(L"grant " + path);
    grants.push_back(path);
    // grants records every request and grantsApplied only those that pass both checks. A planted
    // name gives Refused even when grantResult is nonzero.
    if (m_planted.count(Normalize(path)))
        return TargetOutcome::Refused;
    if (grantResult != 0)
        return TargetOutcome::Failed;
    grantsApplied.push_back(path);
    return TargetOutcome::Done;
}

bool FakeInstallSystem::BeginFirewall()
{
    trace.push_back(L"fw-begin");
    // The counter goes up even when COM fails, so the count only returns to zero if the caller
    // calls EndFirewall after a failed BeginFirewall as well.
    ++firewallSessions;
    return comOk;
}

bool FakeInstallSystem::OpenFirewallProfile()
{
    trace.push_back(L"fw-profile");
    return profileOk;
}

FirewallEntry FakeInstallSystem::FindAuthorizedApplication(const std::wstring& imagePath)
{
    trace.push_back(L"fw-find " + imagePath);
    return lookup;
}

bool FakeInstallSystem::AddAuthorizedApplication(const std::wstring& imagePath, const std::wstring& name)
{
    trace.push_back(L"fw-add " + imagePath + L" " + name);
    // This is set before addOk is checked, so it shows whether the image file existed at
    // registration time even when adding fails.
    imageExistedOnAdd = KindOf(imagePath) == PathKind::File;
    if (!addOk)
        return false;
    authorized.insert(imagePath);
    authorizedNames[imagePath] = name;
    return true;
}

void FakeInstallSystem::EndFirewall()
{
    trace.push_back(L"fw-end");
    --firewallSessions;
}

bool FakeInstallSystem::OpenEnvironmentKey()
{
    trace.push_back(L"env-open");
    m_keyOpen = openKeyOk;
    return openKeyOk;
}

bool FakeInstallSystem::WriteEnvironmentValue(const std::wstring& name, const std::wstring& value)
{
    trace.push_back(L"env-write " + name + L"=" + value);
    const bool wasOpen = m_keyOpen;
    // Each open allows one write: the flag is used up whether or not the write succeeds.
    m_keyOpen = false;
    if (!wasOpen || !writeValueOk)
        return false;
    environment[name] = value;
    return true;
}

bool FakeInstallSystem::BroadcastEnvironmentChange()
{
    trace.push_back(L"env-broadcast");
    return broadcastOk;
}

ProcessOutcome FakeInstallSystem::RunAndWait(const std::wstring& commandLine)
{
    trace.push_back(L"run " + commandLine);
    commands.push_back(commandLine);
    const auto it = processes.find(commandLine);
    if (it != processes.end())
        return it->second;
    // Any command line not found in processes by exact match starts nothing.
    ProcessOutcome notFound;
    notFound.status = ProcessOutcome::Status::StartFailed;
    notFound.code = 2; // the system's "file not found"
    return notFound;
}

} // namespace OmVorleInstall
