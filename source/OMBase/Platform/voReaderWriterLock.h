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

    void LockRead();
    void LockWrite();
    void UnlockRead();
    void UnlockWrite();
    // True when the lock was taken without waiting.
    bool TryLockRead();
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
