#pragma once

#include "OMBaseExport.h"

// vo::ReaderWriterLock: shared (read) and exclusive (write) locking. It is not recursive:
// a thread must not take it again while it holds it, in either mode.

#ifndef _WIN32
#include <pthread.h>
#endif

namespace vo
{

class OMBASE_EXPORT ReaderWriterLock
{
public:
    ReaderWriterLock();
    ~ReaderWriterLock();

    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    // Blocks until the lock is held shared, with other readers but no writer.
    void LockRead();
    // Blocks until the lock is held exclusively, with no other reader or writer.
    void LockWrite();
    // Releases a shared hold taken by this thread.
    void UnlockRead();
    // Releases the exclusive hold taken by this thread.
    void UnlockWrite();
    // True when the lock was taken shared without waiting.
    bool TryLockRead();
    // True when the lock was taken exclusively without waiting.
    bool TryLockWrite();

private:
#ifdef _WIN32
    // An SRWLOCK: one pointer-sized lock word, kept opaque so that this header needs no
    // <windows.h>; the platform file checks its size.
    void* m_Lock;
#else
    pthread_rwlock_t m_Lock;
#endif
};

} // namespace vo
