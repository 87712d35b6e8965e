// The Linux worker of DirectoryWatcher, on inotify.

#include "DirectoryWatcher.h"

#include "AutoLock.h"
#include "voFsPath.h"
#include "voHiddenList.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// What counts as a change: items created, deleted, renamed in or out, written, or given a new
// time stamp (touch). IN_ONLYDIR refuses a watch on anything but a folder; IN_DONT_FOLLOW
// keeps links to folders elsewhere (or back up the tree) out of a recursive watch.
constexpr uint32_t kItemEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB;
constexpr uint32_t kRootMask = kItemEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kSubfolderMask = kItemEvents | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr size_t kBufferSize = 65536;

// The worker runs on a small stack; sanitizers need more room for their instrumentation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kWorkerStack = 0x10000 * 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kWorkerStack = 0x10000 * 8;
#else
constexpr size_t kWorkerStack = 0x10000;
#endif
#else
constexpr size_t kWorkerStack = 0x10000;
#endif

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The inotify watches of one worker: a watch per folder, and the folder each one stands for.
class Watches
{
public:
    explicit Watches(int fd) : m_fd(fd) {}

    bool AddRoot(const std::string& path)
    {
        int wd = ::inotify_add_watch(m_fd, path.c_str(), kRootMask);
        if (wd < 0)
            return false;
        m_rootWd = wd;
        m_folders[wd] = path;
        return true;
    }

    // Watches the folder and every folder below it, without following links. Folders are
    // visited with an explicit stack: the worker's own stack is small. A folder that cannot
    // be watched goes to `failed`, and nothing below it is watched. The walk ends early when
    // the stop test says so; `seen`, when given, receives the watch of every folder met.
    template <typename StopTest>
    void AddTree(const std::string& top, bool includeTop, std::vector<std::string>* found,
                 std::vector<std::string>& failed, const StopTest& stopAsked,
                 std::unordered_set<int>* seen = nullptr)
    {
        std::vector<std::string> pending{top};
        bool first = true;
        while (!pending.empty() && !stopAsked())
        {
            std::string folder = std::move(pending.back());
            pending.pop_back();
            if (!first || includeTop)
            {
                int wd = ::inotify_add_watch(m_fd, folder.c_str(), kSubfolderMask);
                if (wd < 0)
                {
                    failed.push_back(folder);
                    continue;
                }
                // A folder that is watched already (it moved while events were lost) keeps
                // its watch and takes its new path.
                m_folders[wd] = folder;
                if (seen)
                    seen->insert(wd);
            }
            first = false;
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                continue;
            while (const dirent* entry = ::readdir(dir))
            {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                std::string child = folder + "/" + entry->d_name;
                // Items that appeared in a new folder before its watch existed are reported
                // here, so nothing created together with the folder is lost.
                if (found)
                    found->push_back(child);
                bool isDir = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && IsDirectory(child));
                if (isDir)
                    pending.push_back(child);
            }
            ::closedir(dir);
        }
    }

    // After events were lost: walks the tree again, so that folders created meanwhile get a
    // watch, and drops the watches of folders that are no longer in the tree (deleted or moved
    // away meanwhile), whose events would otherwise come under a stale path.
    template <typename StopTest>
    void Rescan(const std::string& root, std::vector<std::string>& failed, const StopTest& stopAsked)
    {
        std::unordered_set<int> seen;
        AddTree(root, false, nullptr, failed, stopAsked, &seen);
        if (stopAsked())
            return; // a walk cut short has not seen every folder that is still there
        for (auto it = m_folders.begin(); it != m_folders.end();)
        {
            if (it->first != m_rootWd && !seen.count(it->first))
            {
                ::inotify_rm_watch(m_fd, it->first);
                it = m_folders.erase(it);
            }
            else
                ++it;
        }
    }

    const std::string* Folder(int wd) const
    {
        auto it = m_folders.find(wd);
        return it == m_folders.end() ? nullptr : &it->second;
    }
    void Forget(int wd) { m_folders.erase(wd); }

    // Drops the watches of a folder that left its place and of everything below it; if it
    // moved elsewhere inside the tree, its arrival there watches it again under its new path.
    void ForgetTree(const std::string& top)
    {
        for (auto it = m_folders.begin(); it != m_folders.end();)
        {
            const std::string& folder = it->second;
            if (folder == top || (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 &&
                                  folder[top.size()] == '/'))
            {
                ::inotify_rm_watch(m_fd, it->first);
                it = m_folders.erase(it);
            }
            else
                ++it;
        }
    }
    int RootWd() const { return m_rootWd; }

private:
    int m_fd;
    int m_rootWd = -1;
    std::unordered_map<int, std::string> m_folders;
};
} // namespace

// The ".hidden" lists of the watched folders. A list is read the first time an item of its
// folder is tested and kept until the worker sees it change, or its folder leave its place:
// a stream of events must not read and sort the same lists again for every event, as a list
// may be megabytes long. Only the worker uses it; the lists it is asked for are those of
// watched folders, whose changes the worker sees.
class DirectoryWatcher::WatchedLists final : public DirectoryWatcher::HiddenTest
{
public:
    bool IsHidden(const vo::Path& item) override
    {
        return item.Exists() && vo::IsHiddenPath(item.GetFsPath().native(), &m_lists);
    }

    // Takes note of one event before the events of its read are handled, so that every
    // answer reflects the lists at least as they were when the read was done.
    void Note(const std::string& folder, const inotify_event& event)
    {
        if (event.len == 0)
            return;
        if (std::strcmp(event.name, vo::HiddenList::kFileName) == 0)
            m_lists.Forget(Key(folder));
        else if ((event.mask & IN_ISDIR) &&
                 (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
            m_lists.ForgetTree(Key(folder + "/" + event.name));
    }
    void Clear() { m_lists.Clear(); }

private:
    // The folder's text as the hidden test sees it: it reaches the lists through vo::Path.
    static std::string Key(const std::string& folder)
    {
        std::string key, name;
        vo::SplitLastName(vo::Path(folder + "/x").GetFsPath().native(), key, name);
        return key;
    }

    vo::HiddenListCache m_lists;
};

DirectoryWatcher::DirectoryWatcher(uint32_t timerExpiry, uint32_t ignoreExpiry)
    : m_bRecursive(false), m_TimerExpiry(timerExpiry), m_IgnoreExpiry(ignoreExpiry), m_Worker(0),
      m_bHasWorker(false), m_StartedEvent(nullptr), m_StopEvent(nullptr),
      m_WakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    vo::CreateEventEx(m_StartedEvent, true);
    vo::CreateEventEx(m_StopEvent, true);
}

DirectoryWatcher::~DirectoryWatcher()
{
    Stop();
    vo::DestroyEventEx(m_StartedEvent);
    vo::DestroyEventEx(m_StopEvent);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

void DirectoryWatcher::WakeWorker()
{
    if (m_WakeFd >= 0)
    {
        uint64_t one = 1;
        ssize_t ignored = ::write(m_WakeFd, &one, sizeof(one));
        (void)ignored;
    }
}

void DirectoryWatcher::Start(const CStdStr<char>& directory, bool recursive, int priority)
{
    // Two workers on one watcher would race on its lists; the previous one ends first.
    Stop();
    m_Directory.SetFullPath(directory);
    m_bRecursive = recursive;
    vo::ResetEventEx(m_StartedEvent);
    vo::ResetEventEx(m_StopEvent);
    if (m_WakeFd >= 0)
    {
        uint64_t drained;
        while (::read(m_WakeFd, &drained, sizeof(drained)) > 0)
        {
        }
    }

    OmThreadProperties properties;
    properties.m_StackSize = kWorkerStack;
    properties.m_SchedPolicy = SCHED_FIFO;
    properties.m_Priority = priority;
    vo::ThreadHandle thread = 0;
    OMPLATFORM::OmCreateThread(&DirectoryWatcher::WorkerRoutine, this, properties, thread,
                               "DirectoryWatcher");
    m_Worker = thread;
    m_bHasWorker = thread != 0;
    if (!m_bHasWorker)
    {
        // No thread: let StartSync return and IsAlive report false.
        FinishAfterFailure();
    }
}

void DirectoryWatcher::Stop()
{
    if (!m_bHasWorker)
        return;
    vo::SignalEventEx(m_StopEvent);
    WakeWorker();
    ::pthread_join(m_Worker, nullptr);
    m_Worker = 0;
    m_bHasWorker = false;
}

void* DirectoryWatcher::WorkerRoutine(void* watcher)
{
    static_cast<DirectoryWatcher*>(watcher)->Work();
    return nullptr;
}

// One run of the worker: the inotify descriptor with its watches and the hidden lists, and the
// stages of the loop that Work drives: open the watches, wait for activity, read and handle the
// events, deliver a batch after a quiet period.
class DirectoryWatcher::Worker
{
public:
    explicit Worker(DirectoryWatcher& owner) : m_owner(owner), m_watches(-1) {}
    ~Worker() { Close(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Opens the descriptor and watches the folder, and with a recursive watch the tree below
    // it. False, with nothing open, when the folder cannot be watched.
    bool Open()
    {
        vo::Path root(m_owner.m_Directory);
        root.RemoveTrailingSeparator();
        m_rootText = root.GetFullPath();
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0 || m_owner.m_WakeFd < 0)
        {
            Close();
            return false;
        }
        m_watches = Watches(m_fd);
        if (m_rootText.empty() || !m_watches.AddRoot(m_rootText))
        {
            Close();
            return false;
        }
        m_buffer.reset(new char[kBufferSize]);
        if (m_owner.m_bRecursive)
            m_watches.AddTree(m_rootText, false, nullptr, m_failed, StopTest{this});
        ReportFailed();
        return true;
    }

    enum class Activity
    {
        Events, // the descriptor has events to read
        Quiet,  // nothing happened for the whole timer expiry
        End     // a stop was asked for, or the descriptor failed
    };

    // Waits for events, a stop request or the end of a quiet period.
    Activity Wait()
    {
        for (;;)
        {
            const uint32_t expiry = m_owner.m_TimerExpiry;
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_owner.m_WakeFd, POLLIN, 0}};
            int ready = ::poll(fds, 2, int(expiry > 0x7FFFFFFFu ? 0x7FFFFFFF : expiry));
            if (ready < 0)
            {
                if (errno == EINTR)
                    continue;
                return Activity::End;
            }
            if (fds[1].revents != 0 || StopAsked())
                return Activity::End;
            if (ready == 0)
                return Activity::Quiet;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return Activity::End;
            return Activity::Events;
        }
    }

    // Delivers the batch after a quiet period. False when the worker ends: its folder is gone.
    bool DeliverQuietBatch()
    {
        m_owner.Deliver();
        if (!m_directoryGone)
            return true;
        vo::SignalEventEx(m_owner.m_StopEvent);
        return false;
    }

    // Reads the pending events and handles them, each read in two passes: first every change
    // of a hidden list is noted, then the events are reported. False when a stop was asked for.
    bool ReadEvents()
    {
        for (;;)
        {
            ssize_t length = ::read(m_fd, m_buffer.get(), kBufferSize);
            if (length <= 0)
                return true;
            const char* const begin = m_buffer.get();
            const char* const end = begin + length;
            NoteListChanges(begin, end);
            for (const char* p = begin; p < end;)
            {
                // The stop request is looked at between any two events: a steady stream of
                // events must not keep the worker from ending.
                if (StopAsked())
                    return false;
                const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                HandleEvent(*event);
            }
        }
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    // The stop request is also looked at between two folders of a walk.
    bool StopAsked() const { return vo::WaitForEventEx(m_owner.m_StopEvent, 0) == 0; }
    struct StopTest
    {
        const Worker* worker;
        bool operator()() const { return worker->StopAsked(); }
    };

    // A folder that cannot be watched (no permission, the per-user watch limit reached) is
    // reported as a changed path of its own: its later changes will not be seen, so the owner
    // learns which folder to look at itself. The rest of the tree stays watched.
    void ReportFailed()
    {
        for (const std::string& folder : m_failed)
            m_owner.AddChange(folder, &m_lists);
        m_failed.clear();
    }

    // Takes note of the changed hidden lists among the events of one read, before any of them
    // is reported.
    void NoteListChanges(const char* begin, const char* end)
    {
        for (const char* p = begin; p < end;)
        {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (const std::string* folder = m_watches.Folder(event->wd))
                m_lists.Note(*folder, *event);
        }
    }

    void HandleEvent(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW)
        {
            // Records were dropped: the empty path asks for a rescan. Folders created meanwhile
            // are watched now, and lists changed meanwhile are read again.
            {
                AutoLock lock(m_owner.m_Lock);
                m_owner.m_ChangeList.insert(CStdStr<char>());
            }
            m_lists.Clear();
            if (m_owner.m_bRecursive)
                m_watches.Rescan(m_rootText, m_failed, StopTest{this});
            ReportFailed();
            return;
        }
        if (event.mask & IN_IGNORED)
        {
            m_watches.Forget(event.wd);
            return;
        }
        if (event.wd == m_watches.RootWd() && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
        {
            if (!m_directoryGone)
                m_owner.AddChange(m_rootText, &m_lists);
            m_directoryGone = true;
            return;
        }
        const std::string* folder = m_watches.Folder(event.wd);
        if (!folder || event.len == 0 || !(event.mask & kItemEvents))
            return;
        std::string path = *folder + "/" + event.name;
        const bool isDir = (event.mask & IN_ISDIR) != 0;
        // A folder whose content changed is not itself a change.
        if (isDir && (event.mask & (IN_MODIFY | IN_ATTRIB)))
            return;
        m_owner.AddChange(path, &m_lists);
        if (m_owner.m_bRecursive && isDir && (event.mask & IN_MOVED_FROM))
            m_watches.ForgetTree(path);
        if (m_owner.m_bRecursive && isDir && (event.mask & (IN_CREATE | IN_MOVED_TO)))
        {
            std::vector<std::string> found;
            m_watches.AddTree(path, true, &found, m_failed, StopTest{this});
            for (const std::string& item : found)
                m_owner.AddChange(item, &m_lists);
            ReportFailed();
        }
    }

    DirectoryWatcher& m_owner;
    int m_fd = -1;
    std::string m_rootText;
    Watches m_watches;
    WatchedLists m_lists;
    std::vector<std::string> m_failed;
    std::unique_ptr<char[]> m_buffer;
    bool m_directoryGone = false;
};

void DirectoryWatcher::Work()
{
    {
        Worker worker(*this);
        if (!worker.Open())
        {
            FinishAfterFailure();
            return;
        }
        vo::SignalEventEx(m_StartedEvent);
        for (bool running = true; running;)
        {
            switch (worker.Wait())
            {
            case Worker::Activity::Events:
                running = worker.ReadEvents();
                break;
            case Worker::Activity::Quiet:
                running = worker.DeliverQuietBatch();
                break;
            case Worker::Activity::End:
                running = false;
                break;
            }
        }
    }
    // A worker that ends on its own (its folder is gone) leaves the watcher not alive.
    vo::SignalEventEx(m_StopEvent);
}
