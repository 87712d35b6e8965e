// The reader-writer lock on Windows: a slim reader-writer lock (SRWLOCK), held in the class's
// pointer-sized lock word. It needs no clean-up.

#include "voReaderWriterLock.h"

#include "WindowsSupport.h"

namespace vo
{
namespace
{

PSRWLOCK Lock(void*& word)
{
    return reinterpret_cast<PSRWLOCK>(&word);
}

} // namespace

ReaderWriterLock::ReaderWriterLock()
{
    static_assert(sizeof(m_Lock) == sizeof(SRWLOCK), "the lock word holds one SRWLOCK");
    static_assert(alignof(void*) >= alignof(SRWLOCK), "the lock word is aligned for it");
    InitializeSRWLock(Lock(m_Lock));
}

ReaderWriterLock::~ReaderWriterLock() = default;

void ReaderWriterLock::LockRead()
{
    AcquireSRWLockShared(Lock(m_Lock));
}

void ReaderWriterLock::LockWrite()
{
    AcquireSRWLockExclusive(Lock(m_Lock));
}

void ReaderWriterLock::UnlockRead()
{
    ReleaseSRWLockShared(Lock(m_Lock));
}

void ReaderWriterLock::UnlockWrite()
{
    ReleaseSRWLockExclusive(Lock(m_Lock));
}

bool ReaderWriterLock::TryLockRead()
{
    return TryAcquireSRWLockShared(Lock(m_Lock)) != FALSE;
}

bool ReaderWriterLock::TryLockWrite()
{
    return TryAcquireSRWLockExclusive(Lock(m_Lock)) != FALSE;
}

} // namespace vo
