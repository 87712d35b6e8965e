#pragma once

#include "OMBaseExport.h"

// vo::CriticalSection: a recursive mutual-exclusion lock. The owning thread may enter it
// again while it holds it, and must leave it as many times as it entered.

#ifndef _WIN32
#include <pthread.h>
#endif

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
    // Leaves the section once; the calling thread must own it. Another thread can enter it
    // when its owner has left it as many times as it entered.
    void Leave();

private:
#ifdef _WIN32
    // Storage for a CRITICAL_SECTION, kept opaque so that this header needs no <windows.h>;
    // the platform file checks its size and alignment.
    alignas(void*) unsigned char m_Section[4 * sizeof(void*) + 8];
#else
    pthread_mutex_t m_Mutex;
#endif
};

} // namespace vo
