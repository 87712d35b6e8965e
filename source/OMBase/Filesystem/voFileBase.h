#pragma once

#include "OMBaseExport.h"

// vo::File: the library's handle for files read and written as bytes. On POSIX builds it
// works on a standard I/O stream, and every mode that writes holds an exclusive advisory
// lock (flock) while the file is open. On Windows builds it works on a Win32 file handle, and
// every mode that writes lets others open the file for reading only.

#include "OMResult.h"
#include "voPath.h"

#include <cstdint>
#include <cstdio>
#include <string>

// How vo::File::Open opens a file; the values are part of the interface. The comments give the
// POSIX behaviour. On Windows builds a write goes where the file pointer stands, which starts at
// the beginning in every mode; OmOpenOverwrite empties the file when it opens it; and a file
// open in a mode that writes may be opened by others for reading only.
enum OmOpenMode : int
{
    OmOpenRead = 0,      // existing file, read only
    OmOpenWrite = 1,     // created if missing, content kept, every write goes to the end
    OmOpenOverwrite = 2, // created if missing, emptied once the lock is held
    OmOpenReadWrite = 3, // created if missing, reads anywhere, every write goes to the end
};

namespace vo
{
// Open flag: remove the file when it is closed.
const uint32_t kFileDeleteOnClose = 1;
// Open flag: open only a regular file. A directory, a FIFO, a device or a socket is refused with
// OmResultFailure. The type is checked on the opened file itself, so a name swapped for
// something else in between cannot slip through. Readers of file formats use it so that they
// never read a device or a pipe as if it were a file.
const uint32_t kFileRegularOnly = 2;

enum FilePointerPosition : int
{
    FilePointerBegin = 0,
    FilePointerCurrent = 1,
    FilePointerEnd = 2,
};

// Classification of the calling thread's last system error. The numbering differs between
// the builds; compare with the names.
#ifdef _WIN32
enum FileError : int
{
    FileErrorNone = 0,
    FileErrorOther = 1,
    FileErrorDiskFull = 2,
    FileErrorNoResources = 3,
    FileErrorAccessDenied = 4,
    FileErrorSharingViolation = 5,
    FileErrorNotFound = 6,
};
#else
enum FileError : int
{
    FileErrorNone = 0,
    FileErrorDiskFull = 1,
    FileErrorFileTooLarge = 2,
};
#endif

class OMBASE_EXPORT File
{
public:
    File();
    // Wraps a native handle (a FILE*; a Win32 HANDLE on Windows builds) without owning it.
    explicit File(void* handle);
    // Borrows the other file's handle.
    File(const File& other);
    // Takes over the other file's handle, flags and ownership; the other file becomes closed.
    File(File&& other) noexcept;
    virtual ~File();

    // Borrows the other file's handle. A handle this file owned is closed first.
    File& operator=(const File& other);
    // Takes over the other file's handle, flags and ownership. A handle this file owned is
    // closed first.
    File& operator=(File&& other) noexcept;

#ifdef _WIN32
    // The Win32 file handle; INVALID_HANDLE_VALUE when closed.
    void* GetFileHandle() const
    {
        return m_hFile;
    }
    bool IsOpen() const
    {
        return m_hFile != nullptr && m_hFile != InvalidHandle();
    }
#else
    void* GetFileHandle() const
    {
        return m_hFile;
    }
    bool IsOpen() const
    {
        return m_hFile != nullptr;
    }
#endif

    // 1 success, 2 failure (borrowed handle, lock held by someone else, not a regular file
    // with kFileRegularOnly, other errors), 31 empty path or unknown mode, 66 missing or not
    // accessible. Opening for reading never waits for a writer of a FIFO; reads then block
    // as usual.
    OMRESULT Open(const Path& path, OmOpenMode mode, uint32_t flags = 0);
    // 1 when an owned open handle was closed, 2 otherwise.
    OMRESULT Close();

    bool Read(void* buffer, uint32_t size) const;
    bool Read(void* buffer, uint32_t size, uint32_t& done) const;
    bool Read(void* buffer, uint32_t size, uint32_t& done, uint32_t expected) const;
    bool ReadExact(void* buffer, uint32_t size, uint32_t& done) const;
    bool ReadExact(void* buffer, uint32_t size) const;

    bool Write(const void* data, uint32_t size) const;
    bool Write(const void* data, uint32_t size, uint32_t& done) const;
    bool Write(const void* data, uint32_t size, uint32_t& done, uint32_t expected) const;
    bool WriteExact(const void* data, uint32_t size, uint32_t& done) const;
    bool WriteExact(const void* data, uint32_t size) const;
    // Writes all `size` bytes at the absolute `position`, leaving the file position where it
    // stands; false when not every byte was written. Bytes written before it reach the file first.
    // A file open in a mode that writes only at the end (OmOpenWrite, OmOpenReadWrite on POSIX
    // builds) is refused.
    bool WriteAt(uint64_t position, const void* data, uint32_t size) const;

    // Bytes written through this handle count, whether or not they are still buffered.
    uint64_t GetFileSize() const;
    int64_t SetFilePointer(int64_t distance, FilePointerPosition origin) const;
    bool SetEndOfFile() const;
    int64_t GetLastWriteTime() const;
    bool SetLastWriteTime(int64_t seconds) const;

    static FileError GetLastError();

private:
#ifdef _WIN32
    static void* InvalidHandle()
    {
        return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    }
    void Release();

    void* m_hFile;
    bool m_bBorrowed;
    uint32_t m_flags;
#else
    enum LastOp : uint8_t
    {
        OpNone,
        OpRead,
        OpWrite
    };
    void Release();
    bool PrepareRead() const;
    bool PrepareWrite() const;
    bool Flush() const;

    FILE* m_hFile;
    bool m_bBorrowed;
    uint32_t m_flags;
    // The stream needs a flush or a seek between a write and a read; remember which came last.
    mutable LastOp m_lastOp;
    // The path given to Open, for delete-on-close.
    std::string m_path;
#endif
};
} // namespace vo
