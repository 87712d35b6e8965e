// The critical section on Windows: a CRITICAL_SECTION, which is recursive by nature, held in
// the class's opaque storage.

#include "voCriticalSection.h"

#include "WindowsSupport.h"

#include <new>

namespace vo
{
namespace
{

CRITICAL_SECTION* Section(unsigned char* storage)
{
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

} // namespace

CriticalSection::CriticalSection()
{
    static_assert(sizeof(m_Section) == sizeof(CRITICAL_SECTION), "the storage holds one CRITICAL_SECTION");
    static_assert(alignof(CriticalSection) >= alignof(CRITICAL_SECTION), "the storage is aligned for it");
    InitializeCriticalSection(new (m_Section) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection()
{
    DeleteCriticalSection(Section(m_Section));
}

void CriticalSection::Enter()
{
    EnterCriticalSection(Section(m_Section));
}

bool CriticalSection::TryEnter()
{
    return TryEnterCriticalSection(Section(m_Section)) != FALSE;
}

void CriticalSection::Leave()
{
    LeaveCriticalSection(Section(m_Section));
}

} // namespace vo
