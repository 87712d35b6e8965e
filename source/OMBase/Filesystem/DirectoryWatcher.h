#pragma once

#include "OMBaseExport.h"

// Watches one directory (optionally its whole subtree) on a worker thread of its own and
// reports batches of changed paths to one callback, once the directory has been quiet for the
// timer expiry. Changes to hidden items and to items named ".svn" are dropped; paths on the
// ignore list are suppressed while their entry lasts.
//
// Besides changed items, a batch may hold the empty path: the system dropped notifications,
// something changed and a rescan is due. On Linux, where each folder of the tree has a watch of
// its own, the watcher then walks the tree again to watch the folders made meanwhile, and a
// folder that cannot be watched (no permission, the system's limit on watches reached) is
// reported as a changed path of its own while the rest of the tree stays watched.

#include "CStdStr.h"
#include "FastDelegate.h"
#include "NoCaseStringComp.h"
#include "voCriticalSection.h"
#include "voEvent.h"
#include "voPath.h"
#include "voThread.h"

#include <cstdint>
#include <map>
#include <set>

class OMBASE_EXPORT DirectoryWatcher
{
public:
    // The changed paths of one batch, ordered without regard to case.
    using ChangeList = std::set<vo::Path::String, NoCaseStringComp>;
    // Receives each batch of changes (see SetCallback).
    using Callback = fastdelegate::FastDelegate<void(ChangeList*)>;

    static const uint32_t kDefaultTimerExpiry;  // 2000 ms
    static const uint32_t kDefaultIgnoreExpiry; // 30000 ms

    // A watcher that delivers a batch once no change has come for timerExpiry milliseconds, and
    // keeps an ignored path ignoreExpiry milliseconds after ClearIgnoreFiles started its clock.
    // It watches nothing before Start.
    explicit DirectoryWatcher(uint32_t timerExpiry = kDefaultTimerExpiry,
                              uint32_t ignoreExpiry = kDefaultIgnoreExpiry);
    // Stops the worker and waits for it.
    ~DirectoryWatcher();
    // A watcher owns a thread, events and a lock: it cannot be copied.
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // The callback runs on the worker thread; it may read the list, which is emptied after the
    // call. It must not call Stop, Notify or the destructor.
    void SetCallback(const Callback& callback);

    // Starts watching and returns at once. Stop a running watcher before starting it again.
    void Start(const vo::Path::String& directory, bool recursive, int priority);
    // Starts watching and returns once the worker watches, or has given up (a missing
    // directory, no thread): IsAlive then tells which.
    void StartSync(const vo::Path::String& directory, bool recursive, int priority);
    // Ends the worker and waits for it.
    void Stop();
    // True when the worker has started watching and has not been asked to stop.
    bool IsAlive() const;
    bool IsRecursive() const { return m_bRecursive; }         // as last given to Start
    uint32_t GetTimerExpiry() const { return m_TimerExpiry; } // in milliseconds

    // Delivers the change list to the callback when it is not empty, then empties it.
    void Notify();
    // Suppresses the path's changes until ClearIgnoreFiles starts the entry's clock.
    void AddIgnoreFile(const vo::Path::String& path);
    // Starts the clock of every open-ended entry and removes every expired one.
    void ClearIgnoreFiles();
    // Adds a changed path, unless it is hidden, a ".svn" item or ignored at the moment.
    void AddFileToChangelist(const vo::Path::String& path);

private:
#ifdef _WIN32
    static unsigned long __stdcall WorkerRoutine(void* watcher);
#else
    static void* WorkerRoutine(void* watcher);
#endif
    void Work();
    void FinishAfterFailure();

    // Tells whether an existing item is hidden. The Linux worker answers from the folders'
    // ".hidden" lists it keeps, instead of reading them again for every change.
    class HiddenTest
    {
    public:
        virtual bool IsHidden(const vo::Path& item) = 0;

    protected:
        ~HiddenTest() = default;
    };
    class WatchedLists;
    // One run of the worker thread, with the stages of its loop.
    class Worker;
    // AddFileToChangelist with the hidden test given (null: ask the system for each item).
    void AddChange(const vo::Path::String& path, HiddenTest* hidden);
    // Moves the change list out under the lock and hands it to the callback.
    void Deliver();
    void InsertChange(const vo::Path::String& path);
    void WakeWorker();

    vo::Path m_Directory;
    bool m_bRecursive;
    uint32_t m_TimerExpiry;
    uint32_t m_IgnoreExpiry;
    ChangeList m_ChangeList;
    std::map<vo::Path::String, uint32_t, NoCaseStringComp> m_IgnoreList;
    mutable vo::CriticalSection m_Lock;
    Callback m_Callback;
    vo::ThreadHandle m_Worker;
    bool m_bHasWorker;
    vo::EventHandle m_StartedEvent;
    vo::EventHandle m_StopEvent;
#ifdef _WIN32
    // The priority the worker gives itself.
    int m_Priority = 0;
#else
    // The worker waits on the notification descriptor and on this one, which Stop writes to,
    // so that it wakes at once without polling the stop event. (On Windows the worker waits
    // on the stop event itself.)
    int m_WakeFd;
#endif
};
