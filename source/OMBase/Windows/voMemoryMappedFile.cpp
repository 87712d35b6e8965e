// vo::MemoryMappedFile on Windows: a read-only file mapping and one view of all of it.

#include "voMemoryMappedFile.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vo
{
// The mapping object and its view; both released when the last object sharing them lets go.
struct MemoryMappedFile::Mapping
{
    HANDLE mapping;
    const void* view;
    uint64_t length;

    Mapping(HANDLE m, const void* v, uint64_t l) : mapping(m), view(v), length(l) {}
    ~Mapping()
    {
        ::UnmapViewOfFile(view);
        ::CloseHandle(mapping);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

MemoryMappedFile::MemoryMappedFile() : m_pView(nullptr) {}

MemoryMappedFile::MemoryMappedFile(const MemoryMappedFile& other)
    : m_file(other.m_file), m_mapping(other.m_mapping), m_pView(other.m_pView)
{
}

const void* MemoryMappedFile::Map(const Path& path)
{
    if (m_pView)
        Unmap();
    File file;
    if (file.Open(path, OmOpenRead, 0) != OmResultSuccess)
    {
        if (m_file.IsOpen())
            m_file.Close();
        return nullptr;
    }
    const uint64_t size = file.GetFileSize();
    // An empty file cannot be mapped; neither can one larger than the address space.
    if (size == 0 || size == UINT64_MAX || size > SIZE_MAX)
    {
        if (m_file.IsOpen())
            m_file.Close();
        return nullptr;
    }
    HANDLE mapping = ::CreateFileMappingW(static_cast<HANDLE>(file.GetFileHandle()), nullptr, PAGE_READONLY,
                                          0, 0, nullptr);
    const void* view = mapping ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr)
    {
        if (mapping)
            ::CloseHandle(mapping);
        if (m_file.IsOpen())
            m_file.Close();
        return nullptr;
    }
    m_mapping = std::make_shared<Mapping>(mapping, view, size);
    m_file = std::move(file);
    m_pView = view;
    return m_pView;
}

uint64_t MemoryMappedFile::GetFileSize() const
{
    return m_mapping ? m_mapping->length : UINT64_MAX;
}
} // namespace vo
