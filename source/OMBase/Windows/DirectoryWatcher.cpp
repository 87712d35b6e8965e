// The Windows worker of DirectoryWatcher, on overlapped ReadDirectoryChangesW.

#include "DirectoryWatcher.h"

#include "AutoLock.h"

#include <memory>

#include "WindowsSupport.h"

namespace
{
// Names, folder names, sizes, last-write times and creations.
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_CREATION;
static_assert(kNotifyFilter == 0x5B, "the watched changes");
constexpr DWORD kBufferSize = 65536;
constexpr size_t kWorkerStack = 0x20000;

bool IsExistingDirectory(const vo::Path::String& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const vo::Path::String& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The handles and the buffer of one worker; the pending read is cancelled and finished before
// the buffer it writes into is released.
class Watch
{
public:
    Watch()
        : m_directory(INVALID_HANDLE_VALUE), m_buffer(new DWORD[kBufferSize / sizeof(DWORD)]),
          m_pending(false)
    {
        ZeroMemory(&m_overlapped, sizeof(m_overlapped));
        m_overlapped.hEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~Watch()
    {
        if (m_pending)
        {
            ::CancelIoEx(m_directory, &m_overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(m_directory, &m_overlapped, &ignored, TRUE);
        }
        if (m_overlapped.hEvent)
            ::CloseHandle(m_overlapped.hEvent);
        if (m_directory != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_directory);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool Open(const vo::Path::String& directory)
    {
        if (m_overlapped.hEvent == nullptr)
            return false;
        m_directory = ::CreateFileW(
            directory.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        return m_directory != INVALID_HANDLE_VALUE;
    }

    bool Read(bool recursive)
    {
        m_pending =
            ::ReadDirectoryChangesW(m_directory, m_buffer.get(), kBufferSize, recursive ? TRUE : FALSE,
                                    kNotifyFilter, nullptr, &m_overlapped, nullptr) != FALSE;
        return m_pending;
    }

    // The bytes of the finished read; false when it failed (the error is then in GetLastError).
    bool Finish(DWORD& bytes)
    {
        bytes = 0;
        m_pending = false;
        return ::GetOverlappedResult(m_directory, &m_overlapped, &bytes, FALSE) != FALSE;
    }

    HANDLE Event() const { return m_overlapped.hEvent; }
    const unsigned char* Records() const { return reinterpret_cast<const unsigned char*>(m_buffer.get()); }

private:
    HANDLE m_directory;
    OVERLAPPED m_overlapped;
    std::unique_ptr<DWORD[]> m_buffer; // the records are DWORD-aligned
    bool m_pending;
};
} // namespace

DirectoryWatcher::DirectoryWatcher(uint32_t timerExpiry, uint32_t ignoreExpiry)
    : m_bRecursive(false), m_TimerExpiry(timerExpiry), m_IgnoreExpiry(ignoreExpiry), m_Worker(nullptr),
      m_bHasWorker(false), m_StartedEvent(nullptr), m_StopEvent(nullptr)
{
    vo::CreateEventEx(m_StartedEvent, true);
    vo::CreateEventEx(m_StopEvent, true);
}

DirectoryWatcher::~DirectoryWatcher()
{
    Stop();
    vo::DestroyEventEx(m_StartedEvent);
    vo::DestroyEventEx(m_StopEvent);
}

void DirectoryWatcher::WakeWorker()
{
    // The worker waits on the stop event itself.
}

void DirectoryWatcher::Start(const vo::Path::String& directory, bool recursive, int priority)
{
    // Two workers on one watcher would race on its lists; the previous one ends first.
    Stop();
    m_Directory.SetFullPath(directory);
    m_bRecursive = recursive;
    m_Priority = priority;
    vo::ResetEventEx(m_StartedEvent);
    vo::ResetEventEx(m_StopEvent);

    // The thread starts at normal priority and takes the requested one itself: a priority the
    // system refuses then changes nothing, instead of costing the thread's handle.
    OmThreadProperties properties;
    properties.m_StackSize = kWorkerStack;
    properties.m_Priority = 0;
    vo::ThreadHandle thread = nullptr;
    OMPLATFORM::OmCreateThread(&DirectoryWatcher::WorkerRoutine, this, properties, thread,
                               "DirectoryWatcher");
    m_Worker = thread;
    m_bHasWorker = thread != nullptr;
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
    vo::WaitForThread(m_Worker, INFINITE);
    vo::CloseThread(m_Worker);
    m_Worker = nullptr;
    m_bHasWorker = false;
}

unsigned long __stdcall DirectoryWatcher::WorkerRoutine(void* watcher)
{
    static_cast<DirectoryWatcher*>(watcher)->Work();
    return 0;
}

// One run of the worker: the watch of the folder, and the stages of the loop that Work drives:
// open the folder, start a read, wait for activity, report the records of a finished read,
// deliver a batch after a quiet period.
class DirectoryWatcher::Worker
{
public:
    explicit Worker(DirectoryWatcher& owner) : m_owner(owner) {}

    // What the loop does after a stage.
    enum class Next
    {
        Continue,
        Stop, // a stop was asked for, or the worker ended it after its folder went away
        Fail  // the worker gives up on its own: the watcher is then no longer alive
    };

    bool Open()
    {
        vo::Path root(m_owner.m_Directory);
        root.RemoveTrailingSeparator();
        m_rootText = root.GetFullPath();
        return !m_rootText.empty() && m_rootText.find(L'\0') == vo::Path::String::npos &&
               m_watch.Open(m_rootText);
    }

    // Starts the next read when the last one was reported; the first read also tells StartSync
    // that the worker runs.
    Next StartRead()
    {
        if (!m_readWanted)
            return Next::Continue;
        if (!m_watch.Read(m_owner.m_bRecursive))
        {
            if (Exists(m_rootText))
                return Next::Fail;
            // The folder itself was deleted (or renamed away): report it once; the worker ends
            // after the next quiet period.
            ReportFolderGone();
        }
        m_readWanted = false;
        if (!m_started)
        {
            vo::SignalEventEx(m_owner.m_StartedEvent);
            m_started = true;
        }
        return Next::Continue;
    }

    enum class Activity
    {
        Records, // the read finished
        Quiet,   // nothing happened for the whole timer expiry
        End      // a stop was asked for, or the wait failed
    };

    Activity Wait()
    {
        // The stop event comes first: when both are signalled the wait reports the first, so a
        // steady stream of notifications cannot hide a stop request.
        const HANDLE waits[2] = {static_cast<HANDLE>(m_owner.m_StopEvent), m_watch.Event()};
        const DWORD waited = ::WaitForMultipleObjects(2, waits, FALSE, m_owner.m_TimerExpiry);
        if (waited == WAIT_OBJECT_0 + 1)
            return Activity::Records;
        if (waited == WAIT_TIMEOUT)
            return Activity::Quiet;
        return Activity::End;
    }

    // Reports the records of the finished read, and asks for the next read.
    Next HandleRecords()
    {
        DWORD bytes = 0;
        const bool finished = m_watch.Finish(bytes);
        const DWORD error = finished ? ERROR_SUCCESS : ::GetLastError();
        if (!finished && error != ERROR_NOTIFY_ENUM_DIR)
        {
            // A read that failed because the folder went away: report the folder once and end
            // after the next quiet period. Any other failure ends the worker.
            if (Exists(m_rootText))
                return Next::Fail;
            ReportFolderGone();
            return Next::Continue;
        }
        if (bytes == 0)
        {
            // The system dropped records (its buffer overflowed): the empty path asks for a
            // rescan.
            AutoLock lock(m_owner.m_Lock);
            m_owner.m_ChangeList.insert(vo::Path::String());
        }
        else if (!ReportRecords(bytes))
            return Next::Stop;
        m_readWanted = true;
        return Next::Continue;
    }

    // Delivers the batch after a quiet period; the worker ends there when its folder is gone.
    Next DeliverQuietBatch()
    {
        // A folder deleted while a read is pending does not always end that read (Wine leaves
        // it pending), so each quiet period also looks whether the folder is there.
        if (!m_directoryGone && !Exists(m_rootText))
            ReportFolderGone();
        m_owner.Deliver();
        if (!m_directoryGone)
            return Next::Continue;
        vo::SignalEventEx(m_owner.m_StopEvent);
        return Next::Stop;
    }

private:
    void ReportFolderGone()
    {
        if (!m_directoryGone)
            m_owner.AddFileToChangelist(m_rootText);
        m_directoryGone = true;
    }

    // Reports the records of one read. False when a stop was asked for: the stop request is
    // looked at between any two records.
    bool ReportRecords(DWORD bytes)
    {
        const unsigned char* record = m_watch.Records();
        const unsigned char* end = record + bytes;
        for (;;)
        {
            if (vo::WaitForEventEx(m_owner.m_StopEvent, 0) == 0)
                return false;
            const FILE_NOTIFY_INFORMATION* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(record);
            const vo::Path::String name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            const vo::Path::String path = vo::Path::Join({m_rootText, name}).GetFullPath();
            switch (info->Action)
            {
            case FILE_ACTION_ADDED:
            case FILE_ACTION_REMOVED:
            case FILE_ACTION_RENAMED_OLD_NAME:
            case FILE_ACTION_RENAMED_NEW_NAME:
                m_owner.AddFileToChangelist(path);
                break;
            case FILE_ACTION_MODIFIED:
                // A folder whose content changed is not itself a change.
                if (!IsExistingDirectory(path))
                    m_owner.AddFileToChangelist(path);
                break;
            default:
                break;
            }
            if (info->NextEntryOffset == 0 || info->NextEntryOffset >= static_cast<DWORD>(end - record))
                return true;
            record += info->NextEntryOffset;
        }
    }

    DirectoryWatcher& m_owner;
    vo::Path::String m_rootText;
    Watch m_watch;
    bool m_started = false;
    bool m_readWanted = true;
    bool m_directoryGone = false;
};

void DirectoryWatcher::Work()
{
    ::SetThreadPriority(::GetCurrentThread(), m_Priority);

    Worker worker(*this);
    if (!worker.Open())
    {
        FinishAfterFailure();
        return;
    }
    Worker::Next next = worker.StartRead();
    while (next == Worker::Next::Continue)
    {
        switch (worker.Wait())
        {
        case Worker::Activity::Records:
            next = worker.HandleRecords();
            break;
        case Worker::Activity::Quiet:
            next = worker.DeliverQuietBatch();
            break;
        case Worker::Activity::End:
            next = Worker::Next::Stop;
            break;
        }
        if (next == Worker::Next::Continue)
            next = worker.StartRead();
    }
    if (next == Worker::Next::Fail)
    {
        // The worker gave up on its own: the watcher is no longer alive.
        FinishAfterFailure();
    }
}
