#pragma once

#include "OMBaseExport.h"

// Read-only views of whole files.

#include "voFileBase.h"

#include <cstddef>
#include <memory>

namespace vo
{
// A read-only mapping of a whole file. Copies share the mapping, which stays valid until
// the last object that shares it is unmapped or destroyed; they borrow the file handle.
class OMBASE_EXPORT MemoryMappedFile
{
public:
    // An object with nothing mapped.
    MemoryMappedFile();
    // Shares the other object's mapping and borrows its file handle.
    MemoryMappedFile(const MemoryMappedFile& other);
    // Releases this object's share, then shares the other object's mapping and borrows its
    // file handle.
    MemoryMappedFile& operator=(const MemoryMappedFile& other);
    // Releases this object's share of the mapping, as Unmap does.
    virtual ~MemoryMappedFile();

    // Maps the whole file and returns the address of its first byte, or null on failure
    // (missing file, empty file, a directory). A mapping already held is released first.
    const void* Map(const Path& path);
    // Releases this object's share of the mapping and closes the file. True exactly when
    // an owned open file was closed; false when nothing was mapped or the file was borrowed.
    bool Unmap();
    // The size in bytes of the mapped file; all bits set when nothing is mapped.
    uint64_t GetFileSize() const;
    const void* GetData() const { return m_pView; } // the first byte; null when nothing is mapped

private:
    struct Mapping;

    File m_file;
    std::shared_ptr<Mapping> m_mapping;
    const void* m_pView;
};
} // namespace vo
