/*
 * Maps a whole file read-only with mmap and hands out the view. The unmapping is owned by a shared
 * Mapping, so copies of a MemoryMappedFile share one view, and it is unmapped when the last of
 * them lets go. Map drops any earlier view, then maps the new file.
 */
#include "voMemoryMappedFile.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace vo
{
// The mapped bytes; unmapped when the last object sharing them lets go.
struct MemoryMappedFile::Mapping
{
    void* address;
    size_t length;

    Mapping(void* a, size_t l) : address(a), length(l) {}
    ~Mapping() { ::munmap(address, length); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

MemoryMappedFile::MemoryMappedFile() : m_pView(nullptr) {}

// The copy shares the mapping rather than mapping again, so both views stay valid until both
// objects release them.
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
    uint64_t size = file.GetFileSize();
    // An empty file cannot be mapped; neither can one larger than the address space.
    if (size == 0 || size == UINT64_MAX || size > SIZE_MAX)
    {
        if (m_file.IsOpen())
            m_file.Close();
        return nullptr;
    }
    void* address = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED,
                           ::fileno(static_cast<FILE*>(file.GetFileHandle())), 0);
    if (address == MAP_FAILED)
    {
        if (m_file.IsOpen())
            m_file.Close();
        return nullptr;
    }
    // The mapping is recorded before the opened file is kept.
    m_mapping = std::make_shared<Mapping>(address, static_cast<size_t>(size));
    m_file = std::move(file);
    m_pView = address;
    return m_pView;
}

uint64_t MemoryMappedFile::GetFileSize() const
{
    // UINT64_MAX means nothing is mapped, as after a failed Map, since Map refuses empty files.
    return m_mapping ? static_cast<uint64_t>(m_mapping->length) : UINT64_MAX;
}
} // namespace vo
