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

void DirectoryWatcher::Work()
{
    ::SetThreadPriority(::GetCurrentThread(), m_Priority);

    vo::Path root(m_Directory);
    root.RemoveTrailingSeparator();
    const vo::Path::String rootText = root.GetFullPath();

    Watch watch;
    if (rootText.empty() || rootText.find(L'\0') != vo::Path::String::npos || !watch.Open(rootText))
    {
        FinishAfterFailure();
        return;
    }

    // The stop event comes first: when both are signalled the wait reports the first, so a
    // steady stream of notifications cannot hide a stop request.
    const HANDLE waits[2] = {static_cast<HANDLE>(m_StopEvent), watch.Event()};
    bool started = false;
    bool readWanted = true;
    bool directoryGone = false;
    bool stopAsked = false;
    for (;;)
    {
        if (readWanted)
        {
            if (!watch.Read(m_bRecursive))
            {
                if (Exists(rootText))
                    break;
                // The folder itself was deleted (or renamed away): report it once; the worker
                // ends after the next quiet period.
                if (!directoryGone)
                    AddFileToChangelist(rootText);
                directoryGone = true;
            }
            readWanted = false;
            if (!started)
            {
                vo::SignalEventEx(m_StartedEvent);
                started = true;
            }
        }

        const DWORD waited = ::WaitForMultipleObjects(2, waits, FALSE, m_TimerExpiry);
        if (waited == WAIT_OBJECT_0 + 1)
        {
            DWORD bytes = 0;
            const bool finished = watch.Finish(bytes);
            const DWORD error = finished ? ERROR_SUCCESS : ::GetLastError();
            if (!finished && error != ERROR_NOTIFY_ENUM_DIR)
            {
                // A read that failed because the folder went away: report the folder once and
                // end after the next quiet period. Any other failure ends the worker.
                if (Exists(rootText))
                    break;
                if (!directoryGone)
                    AddFileToChangelist(rootText);
                directoryGone = true;
                continue;
            }
            if (bytes == 0)
            {
                // The system dropped records (its buffer overflowed): the empty path asks for a
                // rescan.
                AutoLock lock(m_Lock);
                m_ChangeList.insert(vo::Path::String());
            }
            else
            {
                const unsigned char* record = watch.Records();
                const unsigned char* end = record + bytes;
                for (;;)
                {
                    // The stop request is looked at between any two records.
                    if (vo::WaitForEventEx(m_StopEvent, 0) == 0)
                    {
                        stopAsked = true;
                        break;
                    }
                    const FILE_NOTIFY_INFORMATION* info =
                        reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(record);
                    const vo::Path::String name(info->FileName, info->FileNameLength / sizeof(WCHAR));
                    const vo::Path::String path = vo::Path::Join({rootText, name}).GetFullPath();
                    switch (info->Action)
                    {
                    case FILE_ACTION_ADDED:
                    case FILE_ACTION_REMOVED:
                    case FILE_ACTION_RENAMED_OLD_NAME:
                    case FILE_ACTION_RENAMED_NEW_NAME:
                        AddFileToChangelist(path);
                        break;
                    case FILE_ACTION_MODIFIED:
                        // A folder whose content changed is not itself a change.
                        if (!IsExistingDirectory(path))
                            AddFileToChangelist(path);
                        break;
                    default:
                        break;
                    }
                    if (info->NextEntryOffset == 0 ||
                        info->NextEntryOffset >= static_cast<DWORD>(end - record))
                        break;
                    record += info->NextEntryOffset;
                }
                if (stopAsked)
                    break;
            }
            readWanted = true;
        }
        else if (waited == WAIT_TIMEOUT)
        {
            // A folder deleted while a read is pending does not always end that read (Wine
            // leaves it pending), so each quiet period also looks whether the folder is there.
            if (!directoryGone && !Exists(rootText))
            {
                AddFileToChangelist(rootText);
                directoryGone = true;
            }
            // Quiet for the whole timer expiry: deliver the batch.
            Deliver();
            if (directoryGone)
            {
                vo::SignalEventEx(m_StopEvent);
                stopAsked = true;
            }
        }
        else
        {
            stopAsked = true;
            break;
        }
    }
    if (!stopAsked)
    {
        // The worker gave up on its own: the watcher is no longer alive.
        FinishAfterFailure();
    }
}
