// The parts of vo::MemoryMappedFile that are the same on every platform: copies share the
// mapping, which the platform releases when the last of them lets go.

#include "voMemoryMappedFile.h"

namespace vo
{
MemoryMappedFile::~MemoryMappedFile()
{
    if (m_pView)
        Unmap();
}

MemoryMappedFile& MemoryMappedFile::operator=(const MemoryMappedFile& other)
{
    if (this != &other)
    {
        if (m_pView)
            Unmap();
        m_file = other.m_file;
        m_mapping = other.m_mapping;
        m_pView = other.m_pView;
    }
    return *this;
}

bool MemoryMappedFile::Unmap()
{
    if (!m_pView)
        return false;
    m_mapping.reset();
    m_pView = nullptr;
    return m_file.Close() == OmResultSuccess;
}
} // namespace vo
