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
#include <memory>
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

// Where SetFilePointer counts from: the start, the current position or the end of the file.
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
    // A closed file.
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

    // The native handle: a Win32 HANDLE on Windows builds (INVALID_HANDLE_VALUE when closed), a
    // FILE* on POSIX builds (null when closed).
    void* GetFileHandle() const { return m_hFile; }
    bool IsOpen() const { return m_hFile != nullptr && m_hFile != ClosedHandle(); } // a handle is held

    // 1 success, 2 failure (borrowed handle, lock held by someone else, not a regular file
    // with kFileRegularOnly, other errors), 31 empty path or unknown mode, 66 missing or not
    // accessible. Opening for reading never waits for a writer of a FIFO; reads then block
    // as usual.
    OMRESULT Open(const Path& path, OmOpenMode mode, uint32_t flags = 0);
    // 1 when an owned open handle was closed, 2 otherwise.
    OMRESULT Close();

    // Reads up to `size` bytes at the file position. True when the read call succeeded (on POSIX
    // builds, whenever the file is open), even when fewer bytes or none were read: a read at the
    // end of the file succeeds with 0 bytes. At most 4 GiB minus one byte per call.
    bool Read(void* buffer, uint32_t size) const;
    // As above; `done` receives the number of bytes read.
    bool Read(void* buffer, uint32_t size, uint32_t& done) const;
    // As above, and true only when `done` equals `expected`.
    bool Read(void* buffer, uint32_t size, uint32_t& done, uint32_t expected) const;
    // True when the read succeeded and exactly `size` bytes were read; `done` receives the count.
    bool ReadExact(void* buffer, uint32_t size, uint32_t& done) const;
    // True when the read succeeded and exactly `size` bytes were read.
    bool ReadExact(void* buffer, uint32_t size) const;

    // Writes `size` bytes at the file position (at the end in the modes that append). True when
    // the write call succeeded; only the counting forms below reveal a short write.
    bool Write(const void* data, uint32_t size) const;
    // As above; `done` receives the number of bytes written.
    bool Write(const void* data, uint32_t size, uint32_t& done) const;
    // As above, and true only when `done` equals `expected`.
    bool Write(const void* data, uint32_t size, uint32_t& done, uint32_t expected) const;
    // True when the write succeeded and exactly `size` bytes were written; `done` receives the count.
    bool WriteExact(const void* data, uint32_t size, uint32_t& done) const;
    // True when the write succeeded and exactly `size` bytes were written.
    bool WriteExact(const void* data, uint32_t size) const;
    // Writes all `size` bytes at the absolute `position`, leaving the file position where it
    // stands; false when not every byte was written. Bytes written before it reach the file first.
    // A file open in a mode that writes only at the end (OmOpenWrite, OmOpenReadWrite on POSIX
    // builds) is refused.
    bool WriteAt(uint64_t position, const void* data, uint32_t size) const;
    // True when every write through this handle goes to the end of the file, wherever the file
    // position stands, so that WriteAt cannot work: on POSIX builds OmOpenWrite and
    // OmOpenReadWrite; on either build a handle wrapped from elsewhere that was opened for
    // appending. False for a closed file.
    bool IsAppendOnly() const;
    // Copies up to `bytes` bytes that start at the absolute position `from` of `source` to the
    // current position of this file, which then stands after them; the position of `source` is
    // left where it was, so the two may share one handle. `copied` receives the number of bytes
    // copied, which is smaller than `bytes` only when `source` ends first. The system copies
    // between the two files where it can (without the bytes passing through the process);
    // otherwise they go through a buffer of kCopyBufferSize bytes. False when either file is not
    // open or a read or a write fails (GetLastError then tells why; the bytes counted in
    // `copied` are in this file).
    bool CopyRange(const File& source, uint64_t from, uint32_t bytes, uint32_t& copied) const;
    static constexpr uint32_t kCopyBufferSize = 64 * 1024; // bytes of CopyRange's buffer
    // Maps `length` bytes of the file that start at `offset`, read-only, and returns the address
    // of the first of them; the mapping is released when the last copy of the returned pointer
    // goes, and stays readable after the file is closed. Null when the file is not open,
    // `length` is 0, the range does not lie within the file, or the system refuses. Bytes
    // written through this handle before the call are in the mapping.
    std::shared_ptr<const void> MapRange(uint64_t offset, uint64_t length) const;

    // Bytes written through this handle count, whether or not they are still buffered.
    uint64_t GetFileSize() const;
    // Moves the file position `distance` bytes from `origin`; returns the new position from the
    // start, or -1 on failure or when the file is not open.
    int64_t SetFilePointer(int64_t distance, FilePointerPosition origin) const;
    // Makes the file end at the current position; true on success.
    bool SetEndOfFile() const;
    // Seconds since 1970-01-01 00:00 UTC of the last modification; -1 when it cannot be read.
    int64_t GetLastWriteTime() const;
    // Sets the last modification time, in seconds since 1970-01-01 00:00 UTC; true on success.
    bool SetLastWriteTime(int64_t seconds) const;

    // The calling thread's last system error, classified; ask it before any other system call
    // of the thread.
    static FileError GetLastError();

private:
    enum LastOp : uint8_t
    {
        OpNone,
        OpRead,
        OpWrite
    };
#ifdef _WIN32
    using NativeHandle = void*; // a HANDLE
    static NativeHandle ClosedHandle()
    {
        return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    }
#else
    using NativeHandle = FILE*;
    static NativeHandle ClosedHandle()
    {
        return nullptr;
    }
#endif
    void Release();
    // The platform's part of Open and Close. OpenHandle opens the path and stores the handle (and
    // the path where Close needs it); CloseHandle closes the handle and tells whether it is gone,
    // which it is on POSIX builds even when the close failed.
    OMRESULT OpenHandle(const Path& path, OmOpenMode mode, uint32_t flags);
    bool CloseHandle(bool& gone);
    // Reads at an absolute position and leaves the file position where it stands.
    bool ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t& done) const;
    // Copies from `source` inside the system. `handled` is false, with nothing copied, when the
    // system cannot copy between these two handles.
    bool SystemCopyRange(const File& source, uint64_t from, uint32_t bytes, uint32_t& copied,
                         bool& handled) const;
    std::shared_ptr<const void> MapSystemRange(uint64_t offset, uint64_t length) const;
#ifndef _WIN32
    bool PrepareRead() const;
    bool PrepareWrite() const;
    bool Flush() const;
#endif

    NativeHandle m_hFile;
    bool m_bBorrowed;
    uint32_t m_flags;
    // Standard I/O streams (POSIX builds) need a flush or a seek between a write and a read;
    // remember which came last. Unused on Windows builds, which do not buffer.
    mutable LastOp m_lastOp;
    // The absolute path given to Open, kept on POSIX builds for delete-on-close.
    std::string m_path;
};
} // namespace vo
