#pragma once

#include "OMBaseExport.h"

// vo::CriticalSection: a recursive mutual-exclusion lock. The owning thread may enter it
// again while it holds it, and must leave it as many times as it entered.

#include <pthread.h>

namespace vo
{

class OMBASE_EXPORT CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection();

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Blocks until the calling thread owns the section (at once when it already does).
    void Enter();
    // Returns true when the section was entered without waiting.
    bool TryEnter();
    void Leave();

private:
    pthread_mutex_t m_Mutex;
};

} // namespace vo
