/*
 * A recursive pthread mutex: the owning thread may Enter again without blocking, and must Leave
 * once for each Enter before another thread can get in. TryEnter returns false instead of waiting.
 */
#include "voCriticalSection.h"

namespace vo
{

CriticalSection::CriticalSection()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(&m_Mutex);
}

void CriticalSection::Enter()
{
    pthread_mutex_lock(&m_Mutex);
}

bool CriticalSection::TryEnter()
{
    return pthread_mutex_trylock(&m_Mutex) == 0;
}

void CriticalSection::Leave()
{
    pthread_mutex_unlock(&m_Mutex);
}

} // namespace vo
