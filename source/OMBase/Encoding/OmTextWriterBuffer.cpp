#include "OmTextWriterBuffer.h"

#include <cstdlib>
#include <string>

OmTextWriterBuffer::~OmTextWriterBuffer()
{
    if (m_file.IsOpen())
    {
        Flush();
        m_file.Close();
    }
    std::free(m_start);
}

bool OmTextWriterBuffer::Allocate()
{
    if (m_start != nullptr)
        return true;
    return Resize(kInitialSize);
}

bool OmTextWriterBuffer::SetFilePath(const vo::Path& path)
{
    if (m_file.IsOpen())
        return false;
    // A failure here shows as a failed open below.
    vo::EnsureDirectoryExists(path.GetParent());
    return m_file.Open(path, OmOpenOverwrite, 0) == OmResultSuccess;
}

bool OmTextWriterBuffer::IsFileOpen() const
{
    return m_file.IsOpen();
}

void OmTextWriterBuffer::Repeat(char c, size_t n)
{
    while (n > 0)
    {
        size_t room = size_t(m_end - m_cursor);
        if (room == 0)
        {
            if (!MakeRoom(n < kHeadroom ? n : kHeadroom))
                return;
            room = size_t(m_end - m_cursor);
        }
        size_t k = n < room ? n : room;
        std::memset(m_cursor, c, k);
        m_cursor += k;
        n -= k;
        Check();
    }
}

void OmTextWriterBuffer::OnThreshold()
{
    if (IsFileOpen())
    {
        Flush();
        return;
    }
    size_t size = size_t(m_end - m_start);
    size_t grown = (size + kGrowStep) / kGrowStep * kGrowStep;
    Resize(grown);
}

void OmTextWriterBuffer::WriteToFile(const char* data, size_t n)
{
    if (n == 0)
        return;
    // The hash sees every byte that is meant for the file, in file order, whether or not the
    // write succeeds.
    if (m_hash != nullptr)
        m_hash->Update(data, n);
    // One write call carries at most 4 GiB minus one byte.
    while (n > 0)
    {
        std::uint32_t chunk = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : std::uint32_t(n);
        m_file.Write(data, chunk);
        data += chunk;
        n -= chunk;
    }
}

void OmTextWriterBuffer::Flush()
{
    if (m_start == nullptr)
        return;
    WriteToFile(m_start, size_t(m_cursor - m_start));
    m_cursor = m_start;
}

bool OmTextWriterBuffer::MakeRoom(size_t n)
{
    if (m_start == nullptr)
        return false;
    if (IsFileOpen())
    {
        Flush();
        if (n <= size_t(m_end - m_cursor))
            return true;
    }
    // Room for the bytes plus the usual headroom, in whole growth steps.
    size_t used = size_t(m_cursor - m_start);
    if (n > SIZE_MAX / 2 - used)
        return false;
    size_t need = used + n + kHeadroom;
    size_t size = (need + kGrowStep - 1) / kGrowStep * kGrowStep;
    return Resize(size);
}

bool OmTextWriterBuffer::Resize(size_t size)
{
    size_t used = size_t(m_cursor - m_start);
    void* grown = std::realloc(m_start, size);
    if (grown == nullptr)
        return false;
    size_t oldSize = size_t(m_end - m_start);
    m_start = static_cast<char*>(grown);
    m_end = m_start + size;
    m_cursor = m_start + used;
    m_threshold = m_end - kHeadroom;
    if (size > oldSize)
        PrepareForWriting(m_start + oldSize, m_end);
    return true;
}

void OmTextWriterBuffer::AppendBytes(const char* data, size_t n)
{
    if (m_start == nullptr || n == 0)
        return;
    // A writer appended into itself: copy first, since making room may move the buffer.
    if (data >= m_start && data < m_end)
    {
        std::string copy(data, n);
        AppendBytes(copy.data(), copy.size());
        return;
    }
    if (IsFileOpen())
    {
        if (m_cursor >= m_threshold || n >= size_t(m_threshold - m_cursor))
            Flush();
        // A block larger than the whole buffer goes straight to the file after what is buffered:
        // the file receives the same bytes in the same order without a giant buffer.
        if (n > size_t(m_threshold - m_cursor))
        {
            WriteToFile(data, n);
            return;
        }
    }
    Write(data, n);
}
