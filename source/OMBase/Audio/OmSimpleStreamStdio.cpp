/*
 * Reads a regular file through a C stdio handle, keeping its own count of the read position and an
 * internal buffer that it reuses and grows as needed. Open closes any previous file, then Read
 * hands out that buffer while ReadInto fills memory the caller provides; both advance the tracked
 * position by the bytes actually read. SetPosition and GetFileSize seek with 64-bit offsets, and
 * GetPosition reports the tracked count rather than asking the handle.
 */
#include "OmSimpleStreamStdio.h"

#include "OmSimpleStreamStdioPlatform.h"
#include "voFileOperation.h"

#include <cstdlib>

OmSimpleStreamStdio::~OmSimpleStreamStdio()
{
    // The buffer outlives Close so repeated Open calls can reuse it; only destruction frees it.
    Close();
    std::free(m_pBuffer);
}

bool OmSimpleStreamStdio::Open(const char* path)
{
    // Any file already open is closed first, even when the new path is then rejected.
    Close();
    if (!path || !*path)
        return false;
    m_pFile = vo::FileOperation::OpenRegularFile(vo::Path::String(path));
    m_Position = 0;
    return m_pFile != nullptr;
}

#if defined(_WIN32)
bool OmSimpleStreamStdio::Open(const wchar_t* path)
{
    Close();
    if (!path || !*path)
        return false;
    m_pFile = vo::FileOperation::OpenRegularFile(vo::Path::String(path));
    m_Position = 0;
    return m_pFile != nullptr;
}
#endif

void OmSimpleStreamStdio::Close()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

OMRESULT OmSimpleStreamStdio::Read(uint32_t size, void*& buffer, uint32_t& read)
{
    buffer = nullptr;
    read = 0;
    if (!m_pFile)
        return OmResultFailure;
    // The buffer only grows: a request no larger than m_BufferSize reuses it, and a pointer from
    // an earlier Read is invalid once it grows.
    if (size > m_BufferSize || !m_pBuffer)
    {
        std::free(m_pBuffer);
        // Zeroed before malloc so that a failed allocation leaves a null buffer with size 0 and
        // the next call retries.
        m_BufferSize = 0;
        // A zero-byte read still hands out a valid address.
        m_pBuffer = std::malloc(size ? size : 1);
        if (!m_pBuffer)
            return OmResultFailure;
        m_BufferSize = size;
    }
    buffer = m_pBuffer;
    read = static_cast<uint32_t>(std::fread(m_pBuffer, 1, size, m_pFile));
    m_Position += read;
    // A short read, end of file included, reports failure but still returns the bytes read and
    // advances the position by them.
    return read == size ? OmResultAllDataRead : OmResultFailure;
}

OMRESULT OmSimpleStreamStdio::ReadInto(void* destination, uint32_t size, uint32_t& read)
{
    read = 0;
    if (!m_pFile || !destination)
        return OmResultFailure;
    // Bytes go straight into the caller's memory; the internal buffer is not used.
    read = static_cast<uint32_t>(std::fread(destination, 1, size, m_pFile));
    m_Position += read;
    return read == size ? OmResultAllDataRead : OmResultFailure;
}

int64_t OmSimpleStreamStdio::GetPosition()
{
    // Returns the tracked count, or -1 when no file is open.
    return m_pFile ? m_Position : -1;
}

OMRESULT OmSimpleStreamStdio::SetPosition(int64_t position)
{
    if (!m_pFile || position < 0)
        return OmResultFailure;
    // Positions go through 64 bits: the C library's long has 32 on Windows and would wrap past
    // 2 GiB, reading the wrong place.
    if (OmStdioPosition::Seek(m_pFile, position, SEEK_SET) != 0)
    {
        // After a failed seek the handle's real position is taken back, so the tracked count stays
        // true; 0 when even that query fails.
        const int64_t here = OmStdioPosition::Tell(m_pFile);
        m_Position = here < 0 ? 0 : here;
        return OmResultFailure;
    }
    m_Position = position;
    return OmResultSuccess;
}

OMRESULT OmSimpleStreamStdio::GetFileSize(uint64_t& size)
{
    size = 0;
    if (!m_pFile)
        return OmResultFailure;
    // The current position is saved so that, after seeking to the end to measure the size, the
    // handle goes back to where reading left off.
    const int64_t here = OmStdioPosition::Tell(m_pFile);
    if (here < 0 || OmStdioPosition::Seek(m_pFile, 0, SEEK_END) != 0)
        return OmResultFailure;
    const int64_t end = OmStdioPosition::Tell(m_pFile);
    OmStdioPosition::Seek(m_pFile, here, SEEK_SET);
    if (end < 0)
        return OmResultFailure;
    size = static_cast<uint64_t>(end);
    return OmResultSuccess;
}
