// The parts of vo::File that are the same on every platform: who owns the handle (copies and
// wrapped handles borrow it, Open and moves own it), the read and write forms built on the
// platform's one read and one write, and the range copy and mapping built on the platform's
// system calls.

#include "voFileBase.h"

#include "voFsPath.h"

#include <algorithm>
#include <vector>

namespace vo
{
File::File() : m_hFile(ClosedHandle()), m_bBorrowed(false), m_flags(0), m_lastOp(OpNone) {}

File::File(void* handle)
    : m_hFile(handle == nullptr ? ClosedHandle() : static_cast<NativeHandle>(handle)), m_bBorrowed(true),
      m_flags(0), m_lastOp(OpNone)
{
}

File::File(const File& other) : m_hFile(other.m_hFile), m_bBorrowed(true), m_flags(0), m_lastOp(OpNone) {}

File::File(File&& other) noexcept
    : m_hFile(other.m_hFile), m_bBorrowed(other.m_bBorrowed), m_flags(other.m_flags),
      m_lastOp(other.m_lastOp), m_path(std::move(other.m_path))
{
    other.m_hFile = ClosedHandle();
    other.m_bBorrowed = false;
    other.m_flags = 0;
    other.m_lastOp = OpNone;
    other.m_path.clear();
}

File::~File()
{
    Release();
}

void File::Release()
{
    if (!m_bBorrowed && IsOpen())
        Close();
}

File& File::operator=(const File& other)
{
    if (this == &other || m_hFile == other.m_hFile)
        return *this; // already refers to that handle, owned or not
    Release();
    m_hFile = other.m_hFile;
    m_bBorrowed = true;
    m_lastOp = OpNone;
    m_path.clear();
    return *this;
}

File& File::operator=(File&& other) noexcept
{
    if (this == &other)
        return *this;
    if (IsOpen() && m_hFile == other.m_hFile)
    {
        // Both refer to one handle: whichever owned it, this file owns it now.
        if (m_bBorrowed && !other.m_bBorrowed)
        {
            m_bBorrowed = false;
            m_flags = other.m_flags;
            m_path = std::move(other.m_path);
        }
    }
    else
    {
        Release();
        m_hFile = other.m_hFile;
        // A borrowed handle stays borrowed: only its owner may close it.
        m_bBorrowed = other.m_bBorrowed;
        m_flags = other.m_flags;
        m_lastOp = other.m_lastOp;
        m_path = std::move(other.m_path);
    }
    other.m_hFile = ClosedHandle();
    other.m_bBorrowed = false;
    other.m_flags = 0;
    other.m_lastOp = OpNone;
    other.m_path.clear();
    return *this;
}

OMRESULT File::Open(const Path& path, OmOpenMode mode, uint32_t flags)
{
    if (m_bBorrowed)
        return OmResultFailure;
    const auto& text = path.GetFsPath().native();
    // A text with an embedded NUL would name a different item once the system cut it there.
    if (text.empty() || text.find(Path::String::value_type(0)) != text.npos)
        return OmResultInvalidParameter;
    if (mode != OmOpenRead && mode != OmOpenWrite && mode != OmOpenOverwrite && mode != OmOpenReadWrite)
        return OmResultInvalidParameter;

    // A file this object still owns would otherwise stay open (and locked) for good.
    Release();

    const OMRESULT result = OpenHandle(path, mode, flags);
    if (result != OmResultSuccess)
        return result;
    m_bBorrowed = false;
    m_flags = flags;
    m_lastOp = OpNone;
    return OmResultSuccess;
}

OMRESULT File::Close()
{
    if (m_bBorrowed || !IsOpen())
        return OmResultFailure;
    bool gone = false;
    const bool closed = CloseHandle(gone);
    if (gone)
    {
        m_hFile = ClosedHandle();
        m_flags = 0;
        m_lastOp = OpNone;
        m_path.clear();
    }
    return closed ? OmResultSuccess : OmResultFailure;
}

bool File::Read(void* buffer, uint32_t size) const
{
    uint32_t done;
    return Read(buffer, size, done);
}

bool File::Read(void* buffer, uint32_t size, uint32_t& done, uint32_t expected) const
{
    return Read(buffer, size, done) && done == expected;
}

bool File::ReadExact(void* buffer, uint32_t size, uint32_t& done) const
{
    return Read(buffer, size, done) && done == size;
}

bool File::ReadExact(void* buffer, uint32_t size) const
{
    uint32_t done;
    return ReadExact(buffer, size, done);
}

bool File::Write(const void* data, uint32_t size) const
{
    uint32_t done;
    return Write(data, size, done);
}

bool File::Write(const void* data, uint32_t size, uint32_t& done, uint32_t expected) const
{
    return Write(data, size, done) && done == expected;
}

bool File::WriteExact(const void* data, uint32_t size, uint32_t& done) const
{
    return Write(data, size, done) && done == size;
}

bool File::WriteExact(const void* data, uint32_t size) const
{
    uint32_t done;
    return WriteExact(data, size, done);
}

bool File::CopyRange(const File& source, uint64_t from, uint32_t bytes, uint32_t& copied) const
{
    copied = 0;
    if (!IsOpen() || !source.IsOpen() || from > uint64_t(INT64_MAX) - bytes)
        return false;
    bool handled = false;
    const bool ok = SystemCopyRange(source, from, bytes, copied, handled);
    if (handled)
        return ok;
    std::vector<uint8_t> buffer(std::min(bytes, kCopyBufferSize));
    while (copied < bytes)
    {
        const uint32_t want = std::min(bytes - copied, kCopyBufferSize);
        uint32_t got = 0;
        if (!source.ReadAt(from + copied, buffer.data(), want, got))
            return false;
        if (got == 0)
            break;
        uint32_t written = 0;
        const bool wrote = WriteExact(buffer.data(), got, written);
        copied += written;
        if (!wrote)
            return false;
    }
    return true;
}

std::shared_ptr<const void> File::MapRange(uint64_t offset, uint64_t length) const
{
    if (!IsOpen() || length == 0)
        return nullptr;
    const uint64_t size = GetFileSize();
    // Bytes past the end of the file cannot be read through a mapping.
    if (size == UINT64_MAX || offset > size || length > size - offset)
        return nullptr;
    return MapSystemRange(offset, length);
}
} // namespace vo
