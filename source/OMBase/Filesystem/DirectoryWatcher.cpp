#include "DirectoryWatcher.h"

#include "AutoLock.h"

const uint32_t DirectoryWatcher::kDefaultTimerExpiry = 2000;
const uint32_t DirectoryWatcher::kDefaultIgnoreExpiry = 30000;

void DirectoryWatcher::SetCallback(const Callback& callback)
{
    m_Callback = callback;
}

void DirectoryWatcher::StartSync(const vo::Path::String& directory, bool recursive, int priority)
{
    vo::ResetEventEx(m_StartedEvent);
    Start(directory, recursive, priority);
    vo::WaitForEventEx(m_StartedEvent);
}

bool DirectoryWatcher::IsAlive() const
{
    return vo::WaitForEventEx(m_StartedEvent, 0) == 0 && vo::WaitForEventEx(m_StopEvent, 0) != 0;
}

void DirectoryWatcher::Notify()
{
    Deliver();
}

void DirectoryWatcher::Deliver()
{
    // The list is taken out under the lock, so that paths the application adds from other
    // threads meanwhile go to the next batch instead of racing with the callback.
    ChangeList batch;
    {
        AutoLock lock(m_Lock);
        if (m_ChangeList.empty())
            return;
        batch.swap(m_ChangeList);
    }
    m_Callback(&batch);
}

void DirectoryWatcher::AddIgnoreFile(const vo::Path::String& path)
{
    AutoLock lock(m_Lock);
    m_IgnoreList[path] = 0xFFFFFFFFu;
}

void DirectoryWatcher::ClearIgnoreFiles()
{
    AutoLock lock(m_Lock);
    const uint32_t now = vo::GetTickCount();
    for (auto it = m_IgnoreList.begin(); it != m_IgnoreList.end();)
    {
        if (it->second == 0xFFFFFFFFu)
        {
            it->second = now + m_IgnoreExpiry;
            ++it;
        }
        else if (it->second < now)
            it = m_IgnoreList.erase(it);
        else
            ++it;
    }
}

void DirectoryWatcher::AddFileToChangelist(const vo::Path::String& path)
{
    AddChange(path, nullptr);
}

void DirectoryWatcher::AddChange(const vo::Path::String& path, HiddenTest* hidden)
{
    {
        // A path already waiting in the batch changes nothing; skip the filesystem checks,
        // which a burst of writes would otherwise repeat for every notification.
        AutoLock lock(m_Lock);
        if (m_ChangeList.count(path))
            return;
    }
    vo::Path item(path);
    // A deleted item is always reported; an existing one is dropped when it, or the folder
    // that holds it, is hidden or named ".svn".
    if (item.Exists())
    {
        const size_t rootLength = m_Directory.GetFullPath().size();
        vo::Path p(path);
        while (p.GetFullPath().size() > rootLength)
        {
            if ((hidden ? hidden->IsHidden(p) : p.IsHidden()) || p.GetFileName().CompareNoCase(".svn") == 0)
                return;
            vo::Path q(p.GetFileDirectory(false));
            q.RemoveTrailingSeparator();
            if (q.GetFullPath().size() == p.GetFullPath().size())
                break;
            p = std::move(q);
        }
    }
    InsertChange(path);
}

void DirectoryWatcher::InsertChange(const vo::Path::String& path)
{
    AutoLock lock(m_Lock);
    const uint32_t now = vo::GetTickCount();
    auto ignored = m_IgnoreList.find(path);
    if (ignored != m_IgnoreList.end() && now < ignored->second)
        return;
    m_ChangeList.insert(path);
}

void DirectoryWatcher::FinishAfterFailure()
{
    // Stop first: StartSync wakes on the started event and IsAlive must then already see the
    // worker as stopped.
    vo::SignalEventEx(m_StopEvent);
    vo::SignalEventEx(m_StartedEvent);
}
