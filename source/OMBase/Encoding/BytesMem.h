#pragma once

#include "OMBaseExport.h"

// Byte-stream interfaces and their implementations over memory, a vo::File, a standard I/O stream
// and a hash.

#include <cstdint>
#include <cstdio>

namespace vo
{
class File;
}

namespace OM
{

// A source of bytes. Destroyed through the concrete type: the interface has no virtual destructor.
class OMBASE_EXPORT IReadBytes
{
public:
    // Reads up to count bytes into buffer; read receives the number transferred. True when all
    // count bytes were read.
    virtual bool ReadBytes(void* buffer, std::int32_t count, std::int32_t& read) = 0;

protected:
    ~IReadBytes() = default;
};

// A sink of bytes. Destroyed through the concrete type.
class OMBASE_EXPORT IWriteBytes
{
public:
    // Writes count bytes; written receives the number transferred. True when all were written.
    virtual bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) = 0;

protected:
    ~IWriteBytes() = default;
};

// A growable in-memory sink whose bytes the caller can reach directly.
class OMBASE_EXPORT IWriteBuffer : public IWriteBytes
{
public:
    virtual std::int32_t Count() const = 0;
    virtual std::uint8_t* Bytes() const = 0;
    virtual void SetCount(std::int32_t count) = 0;
    virtual bool Reserve(std::int32_t size) = 0;
    virtual void Clear() = 0;
    // Hands the buffer (a malloc block, released with free) to the caller and empties the object.
    virtual std::uint8_t* Detach() = 0;

protected:
    ~IWriteBuffer() = default;
};

} // namespace OM

// Reads from a borrowed memory block.
class OMBASE_EXPORT ReadBytesMem : public OM::IReadBytes
{
public:
    ReadBytesMem() = default;
    ReadBytesMem(const void* data, std::int32_t size) { Attach(data, size); }
    virtual ~ReadBytesMem() = default;

    // Replaces the block (nothing is freed) and rewinds to its start.
    void Attach(const void* data, std::int32_t size);

    // A short read copies what is left and returns false; the position still advances by the
    // requested count, so every later read of a non-zero count fails as well.
    bool ReadBytes(void* buffer, std::int32_t count, std::int32_t& read) override;

private:
    std::int32_t m_size = 0;
    const std::uint8_t* m_data = nullptr;
    std::int32_t m_position = 0;
};

// A growable buffer on the heap, grown with realloc in steps of 1024 bytes.
class OMBASE_EXPORT WriteBytesMem : public OM::IWriteBuffer
{
public:
    WriteBytesMem() = default;
    WriteBytesMem(const WriteBytesMem&) = delete;
    WriteBytesMem& operator=(const WriteBytesMem&) = delete;
    virtual ~WriteBytesMem();

    // Appends the bytes. Fails (written 0, content unchanged) only for a negative count, a null
    // source with a non-zero count, or when the buffer cannot grow.
    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;

    std::int32_t Count() const override { return m_count; }
    std::uint8_t* Bytes() const override { return m_buffer; }
    // Sets the number of valid bytes; the value is kept within 0 and the capacity so that
    // Count() never promises bytes the buffer does not have.
    void SetCount(std::int32_t count) override;
    // Makes the capacity at least size, rounded up to a multiple of 1024, with one realloc.
    // False when the memory cannot be had; the buffer is then unchanged.
    bool Reserve(std::int32_t size) override;
    void Clear() override { m_count = 0; }
    std::uint8_t* Detach() override;

    std::int32_t Capacity() const { return m_capacity; }

private:
    std::int32_t m_capacity = 0;
    std::uint8_t* m_buffer = nullptr;
    std::int32_t m_count = 0;
};

// Reads at the current position of a borrowed vo::File, with one read of the file (one system
// call on Windows builds, one read of the standard I/O stream on POSIX builds), and the file
// position advances by what was transferred. Copies share the file.
class OMBASE_EXPORT ReadBytesVoFile : public OM::IReadBytes
{
public:
    explicit ReadBytesVoFile(vo::File* file) : m_file(file) {}
    ReadBytesVoFile(const ReadBytesVoFile&) = default;
    ReadBytesVoFile& operator=(const ReadBytesVoFile&) = default;

    // A file that is not open transfers nothing.
    bool ReadBytes(void* buffer, std::int32_t count, std::int32_t& read) override;

private:
    vo::File* m_file;
};

// Writes at the current position of a borrowed vo::File, with one write of the file.
class OMBASE_EXPORT WriteBytesVoFile : public OM::IWriteBytes
{
public:
    explicit WriteBytesVoFile(vo::File* file) : m_file(file) {}
    WriteBytesVoFile(const WriteBytesVoFile&) = default;
    WriteBytesVoFile& operator=(const WriteBytesVoFile&) = default;

    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;

private:
    vo::File* m_file;
};

// Reads from a borrowed standard I/O stream.
class OMBASE_EXPORT ReadBytesOnFILE : public OM::IReadBytes
{
public:
    explicit ReadBytesOnFILE(FILE* stream) : m_stream(stream) {}
    bool ReadBytes(void* buffer, std::int32_t count, std::int32_t& read) override;

private:
    FILE* m_stream;
};

// Writes to a borrowed standard I/O stream.
class OMBASE_EXPORT WriteBytesOnFILE : public OM::IWriteBytes
{
public:
    explicit WriteBytesOnFILE(FILE* stream) : m_stream(stream) {}
    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;

private:
    FILE* m_stream;
};

// A sink that only hashes what it is given, with the 32-bit FNV-1 step.
class OMBASE_EXPORT HashBytes : public OM::IWriteBytes
{
public:
    explicit HashBytes(std::uint32_t seed = 2166136261u) : m_hash(seed) {}
    virtual ~HashBytes() = default;

    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;
    std::uint32_t GetHash() const { return m_hash; }

private:
    std::uint32_t m_hash;
};
