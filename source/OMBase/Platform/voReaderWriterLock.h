#pragma once

#include "OMBaseExport.h"

// vo::ReaderWriterLock: shared (read) and exclusive (write) locking. It is not recursive:
// a thread must not take it again while it holds it, in either mode.

#include <pthread.h>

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
    pthread_rwlock_t m_Lock;
};

} // namespace vo
