/*
 * Copies a byte range between two open vo::File streams with copy_file_range, so the bytes stay in
 * the kernel, and tells whether a file was opened for appending. CopyRange reads from an explicit
 * source offset and writes at the target's current stream position. It then moves the target's
 * stream position past what was copied.
 */
#include "OmFormatChunkBase.h"

#include <cstdio>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool OmFormatChunkBase::IsAppendOnly(const vo::File& file)
{
    FILE* stream = static_cast<FILE*>(file.GetFileHandle());
    if (stream == nullptr)
        return false;
    const int flags = fcntl(fileno(stream), F_GETFL);
    return flags != -1 && (flags & O_APPEND) != 0;
}

OmFormatChunkBase::ErrorCode OmFormatChunkBase::CopyRange(const vo::File& source, uint64_t from,
                                                          const vo::File& target, uint32_t bytes,
                                                          uint32_t& copied, bool& supported)
{
    copied = 0;
    supported = false;
    FILE* in = static_cast<FILE*>(source.GetFileHandle());
    FILE* out = static_cast<FILE*>(target.GetFileHandle());
    // copy_file_range refuses an O_APPEND target, so such a target is turned down before any
    // copying.
    if (in == nullptr || out == nullptr || IsAppendOnly(target))
        return Error;
    // Seeking flushes what the stream still buffers, so the kernel copy lands
    // behind it.
    const int64_t start = target.SetFilePointer(0, vo::FilePointerCurrent);
    if (start < 0)
        return Error;
    loff_t inOffset = static_cast<loff_t>(from);
    loff_t outOffset = static_cast<loff_t>(start);
    ErrorCode result = Success;
    while (copied < bytes)
    {
        const ssize_t n = copy_file_range(fileno(in), &inOffset, fileno(out), &outOffset, bytes - copied, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // These errors on the first call mean the kernel copy does not work for this pair;
            // supported stays false and nothing has been written.
            if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                errno == EBADF || errno == EPERM))
                return Error;
            result = (errno == ENOSPC || errno == EDQUOT) ? DiskFull : Error;
            break;
        }
        supported = true;
        if (n == 0)
            break;
        copied += static_cast<uint32_t>(n);
    }
    supported = true;
    // The target stream is moved to the kernel's output offset; a start of 4096 with 1000 bytes
    // copied leaves it at 5096.
    if (target.SetFilePointer(outOffset, vo::FilePointerBegin) != outOffset)
        return Error;
    return result;
}
