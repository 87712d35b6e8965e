// The Windows side of the byte streams on a vo::File: one ReadFile or WriteFile call on the
// file's Win32 handle.

#include "BytesMem.h"

#include "voFileBase.h"

#include <windows.h>

namespace
{
// Null for a missing or closed file, so that the read and write calls fail before any system call.
HANDLE HandleOf(const vo::File* file)
{
    if (file == nullptr || !file->IsOpen())
        return nullptr;
    return static_cast<HANDLE>(file->GetFileHandle());
}
} // namespace

bool ReadBytesVoFile::ReadBytes(void* buffer, std::int32_t count, std::int32_t& read)
{
    // Zeroed first, so read reports 0 bytes after every early return.
    read = 0;
    HANDLE handle = HandleOf(m_file);
    if (handle == nullptr || count < 0 || (buffer == nullptr && count > 0))
        return false;
    DWORD done = 0;
    // A count of 0 skips the call and still succeeds, since 0 == 0; a failed ReadFile reports 0
    // bytes.
    if (count > 0 && !ReadFile(handle, buffer, DWORD(count), &done, nullptr))
        done = 0;
    read = std::int32_t(done);
    // True only for a full read: asking for 100 bytes and getting 40 returns false with read set
    // to 40.
    return read == count;
}

bool WriteBytesVoFile::WriteBytes(const void* data, std::int32_t count, std::int32_t& written)
{
    written = 0;
    HANDLE handle = HandleOf(m_file);
    if (handle == nullptr || count < 0 || (data == nullptr && count > 0))
        return false;
    DWORD done = 0;
    // As in ReadBytes: a count of 0 succeeds, and a failed call reports 0 bytes written.
    if (count > 0 && !WriteFile(handle, data, DWORD(count), &done, nullptr))
        done = 0;
    written = std::int32_t(done);
    return written == count;
}
