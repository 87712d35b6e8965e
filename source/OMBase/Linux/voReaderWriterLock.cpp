/*
 * Wraps a pthread read-write lock that prefers writers, so once a writer waits, new readers are
 * held back. Both unlock calls end in the same pthread_rwlock_unlock. Because of the writer
 * preference, a thread that takes a read lock again while a writer waits can deadlock. The Try
 * calls return false on any failure, not only when the lock is busy.
 */
#include "voReaderWriterLock.h"

namespace vo
{

ReaderWriterLock::ReaderWriterLock()
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // A steady stream of readers must not keep a writer out for ever.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&m_Lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

ReaderWriterLock::~ReaderWriterLock()
{
    pthread_rwlock_destroy(&m_Lock);
}

void ReaderWriterLock::LockRead()
{
    pthread_rwlock_rdlock(&m_Lock);
}

void ReaderWriterLock::LockWrite()
{
    pthread_rwlock_wrlock(&m_Lock);
}

void ReaderWriterLock::UnlockRead()
{
    pthread_rwlock_unlock(&m_Lock);
}

void ReaderWriterLock::UnlockWrite()
{
    pthread_rwlock_unlock(&m_Lock);
}

bool ReaderWriterLock::TryLockRead()
{
    return pthread_rwlock_tryrdlock(&m_Lock) == 0;
}

bool ReaderWriterLock::TryLockWrite()
{
    return pthread_rwlock_trywrlock(&m_Lock) == 0;
}

} // namespace vo
