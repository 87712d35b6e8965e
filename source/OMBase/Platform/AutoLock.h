#pragma once

// AutoLock: enters a vo::CriticalSection for the lifetime of a scope, and leaves it when
// the scope ends, also when the scope is left by an exception.

#include "voCriticalSection.h"

class AutoLock
{
public:
    // Enters `section`, waiting for it when another thread holds it.
    explicit AutoLock(vo::CriticalSection& section) : m_Section(section) { m_Section.Enter(); }
    // Leaves the section.
    ~AutoLock() { m_Section.Leave(); }

    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    vo::CriticalSection& m_Section;
};
