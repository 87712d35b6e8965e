// vo::MemoryMappedFile: a read-only mapping of a whole file, made by vo::File. Copies share the
// mapping, which is released when the last of them lets go.

#include "voMemoryMappedFile.h"

namespace vo
{
// The mapped bytes and their size. The view that vo::File made travels in the deleter of the
// shared record, so the bytes stay mapped until the last object sharing them lets go.
struct MemoryMappedFile::Mapping
{
    void* address;
    size_t length;
};

MemoryMappedFile::MemoryMappedFile() : m_pView(nullptr) {}

MemoryMappedFile::MemoryMappedFile(const MemoryMappedFile& other)
    : m_file(other.m_file), m_mapping(other.m_mapping), m_pView(other.m_pView)
{
}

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

const void* MemoryMappedFile::Map(const Path& path)
{
    if (m_pView)
        Unmap();
    File file;
    std::shared_ptr<const void> view;
    uint64_t size = 0;
    if (file.Open(path, OmOpenRead, 0) == OmResultSuccess)
    {
        size = file.GetFileSize();
        // An empty file cannot be mapped.
        if (size != 0 && size != UINT64_MAX)
            view = file.MapRange(0, size);
    }
    if (!view)
    {
        if (m_file.IsOpen())
            m_file.Close();
        return nullptr;
    }
    // Map succeeds only for a size that fits in memory, which MapRange checked.
    Mapping* record = new Mapping{const_cast<void*>(view.get()), static_cast<size_t>(size)};
    m_mapping = std::shared_ptr<Mapping>(record,
                                         [view](Mapping* mapping) mutable
                                         {
                                             delete mapping;
                                             view.reset();
                                         });
    m_pView = record->address;
    m_file = std::move(file);
    return m_pView;
}

bool MemoryMappedFile::Unmap()
{
    if (!m_pView)
        return false;
    m_mapping.reset();
    m_pView = nullptr;
    return m_file.Close() == OmResultSuccess;
}

uint64_t MemoryMappedFile::GetFileSize() const
{
    return m_mapping ? static_cast<uint64_t>(m_mapping->length) : UINT64_MAX;
}
} // namespace vo
