/*
 * Provides byte-stream reader and writer adapters over a caller's memory block, a growable heap
 * buffer, a vo::File and a C FILE stream, plus a writer that only hashes what it is given. Each
 * ReadBytes or WriteBytes reports through its out-parameter how many bytes moved. It returns true
 * only when that number equals the requested count. A negative count, or a null pointer with a
 * positive count, fails. Counts are 32-bit signed, so the memory adapters guard their sums against
 * overflow.
 */
#include "BytesMem.h"

#include "FNVHash.h"
#include "voFileBase.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void ReadBytesMem::Attach(const void* data, std::int32_t size)
{
    m_data = static_cast<const std::uint8_t*>(data);
    // A negative size is treated as an empty block, and each attached block is read from its
    // start.
    m_size = size < 0 ? 0 : size;
    m_position = 0;
}

bool ReadBytesMem::ReadBytes(void* buffer, std::int32_t count, std::int32_t& read)
{
    if (m_data == nullptr)
        return false;
    if (count < 0 || (buffer == nullptr && count > 0))
    {
        read = 0;
        return false;
    }
    // Example: with size 10, position 8 and count 5, two bytes are copied and `read` is 2. The
    // position moves to 13 and the call returns false; later reads find nothing available.
    std::int32_t available = m_size > m_position ? m_size - m_position : 0;
    std::int32_t n = count < available ? count : available;
    if (n > 0)
        std::memcpy(buffer, m_data + m_position, size_t(n));
    read = n;
    // The position moves by the requested count, so that a stream once read past its end stays
    // there. It saturates rather than wrapping round to the start of the block.
    m_position = m_position > INT32_MAX - count ? INT32_MAX : m_position + count;
    return n == count;
}

WriteBytesMem::~WriteBytesMem()
{
    std::free(m_buffer);
}

bool WriteBytesMem::WriteBytes(const void* data, std::int32_t count, std::int32_t& written)
{
    written = 0;
    // The last test keeps m_count + count from overflowing before the sum is used as a size.
    if (count < 0 || (data == nullptr && count > 0) || count > INT32_MAX - m_count)
        return false;
    if (!Reserve(m_count + count))
        return false;
    if (count > 0)
        std::memcpy(m_buffer + m_count, data, size_t(count));
    m_count += count;
    written = count;
    return true;
}

void WriteBytesMem::SetCount(std::int32_t count)
{
    if (count < 0)
        count = 0;
    // The count can shrink the written data or be raised up to the reserved capacity, never past
    // it.
    m_count = count > m_capacity ? m_capacity : count;
}

bool WriteBytesMem::Reserve(std::int32_t size)
{
    if (size <= m_capacity)
        return true;
    // Rounded up to the next multiple of 1024; computed wide so that sizes near the top of the
    // 32-bit range do not wrap.
    std::int64_t rounded = (std::int64_t(size) + 1023) / 1024 * 1024;
    // Example: a size of 1500 reserves 2048 bytes. A size within 1023 of INT32_MAX is clamped to
    // INT32_MAX instead of rounding past it.
    if (rounded > INT32_MAX)
        rounded = INT32_MAX;
    // On failure realloc keeps the old block, so the buffer, capacity and count stay valid.
    void* grown = std::realloc(m_buffer, size_t(rounded));
    if (grown == nullptr)
        return false;
    m_buffer = static_cast<std::uint8_t*>(grown);
    m_capacity = std::int32_t(rounded);
    return true;
}

std::uint8_t* WriteBytesMem::Detach()
{
    // The caller takes the buffer, which came from realloc and is released with free, and the
    // writer starts empty again.
    std::uint8_t* p = m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_count = 0;
    return p;
}

bool ReadBytesVoFile::ReadBytes(void* buffer, std::int32_t count, std::int32_t& read)
{
    read = 0;
    if (m_file == nullptr || !m_file->IsOpen() || count < 0 || (buffer == nullptr && count > 0))
        return false;
    std::uint32_t done = 0;
    // Success is judged by the bytes the file reports, so a short read at the end of the file
    // returns false with `read` set to what arrived.
    if (count > 0)
        m_file->Read(buffer, std::uint32_t(count), done);
    read = std::int32_t(done);
    return read == count;
}

bool WriteBytesVoFile::WriteBytes(const void* data, std::int32_t count, std::int32_t& written)
{
    written = 0;
    if (m_file == nullptr || !m_file->IsOpen() || count < 0 || (data == nullptr && count > 0))
        return false;
    std::uint32_t done = 0;
    if (count > 0)
        m_file->Write(data, std::uint32_t(count), done);
    written = std::int32_t(done);
    return written == count;
}

bool ReadBytesOnFILE::ReadBytes(void* buffer, std::int32_t count, std::int32_t& read)
{
    read = 0;
    if (m_stream == nullptr || count < 0 || (buffer == nullptr && count > 0))
        return false;
    // A short read, at end of stream or on error, returns false; std::feof and std::ferror tell
    // the two apart.
    read = std::int32_t(std::fread(buffer, 1, size_t(count), m_stream));
    return read == count;
}

bool WriteBytesOnFILE::WriteBytes(const void* data, std::int32_t count, std::int32_t& written)
{
    written = 0;
    if (m_stream == nullptr || count < 0 || (data == nullptr && count > 0))
        return false;
    written = std::int32_t(std::fwrite(data, 1, size_t(count), m_stream));
    return written == count;
}

bool HashBytes::WriteBytes(const void* data, std::int32_t count, std::int32_t& written)
{
    written = 0;
    if (count < 0 || (data == nullptr && count > 0))
        return false;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    // For each byte, the running hash is multiplied by the prime and the byte is then XORed in,
    // the FNV-1 order. It starts from whatever m_hash holds, so successive calls hash one
    // continuous stream.
    std::uint32_t h = m_hash;
    for (std::int32_t i = 0; i < count; ++i)
    {
        h *= OM::Hash32::kPrime;
        h ^= p[i];
    }
    m_hash = h;
    written = count;
    return true;
}
