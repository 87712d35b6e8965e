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
    // The number of valid bytes at the start of the buffer.
    virtual std::int32_t Count() const = 0;
    // The start of the buffer, owned by the object; null while it holds no memory. Valid until
    // the next call that can grow, release or detach it.
    virtual std::uint8_t* Bytes() const = 0;
    // Sets the number of valid bytes, e.g. after writing into Bytes() directly; nothing is
    // reallocated, so reserve the room first.
    virtual void SetCount(std::int32_t count) = 0;
    // Makes room for at least size bytes in all, keeping the content. False when it cannot.
    virtual bool Reserve(std::int32_t size) = 0;
    // Forgets the content (count 0) but keeps the memory for reuse.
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
    // No block attached: every read fails until Attach.
    ReadBytesMem() = default;
    // Reads the size bytes at data, which the caller keeps alive; a negative size counts as 0.
    ReadBytesMem(const void* data, std::int32_t size) { Attach(data, size); }
    virtual ~ReadBytesMem() = default;

    // Replaces the block (nothing is freed) and rewinds to its start.
    void Attach(const void* data, std::int32_t size);

    // A short read copies what is left and returns false; the position still advances by the
    // requested count, so every later read of a non-zero count fails as well. With no block
    // attached it returns false and leaves read untouched.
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

    std::int32_t Count() const override { return m_count; }   // The number of valid bytes.
    std::uint8_t* Bytes() const override { return m_buffer; } // The buffer; null while it holds no memory.
    // Sets the number of valid bytes; the value is kept within 0 and the capacity so that
    // Count() never promises bytes the buffer does not have.
    void SetCount(std::int32_t count) override;
    // Makes the capacity at least size, rounded up to a multiple of 1024, with one realloc.
    // False when the memory cannot be had; the buffer is then unchanged.
    bool Reserve(std::int32_t size) override;
    void Clear() override { m_count = 0; } // Sets the count to 0; the memory stays for reuse.
    std::uint8_t* Detach() override;

    // The bytes allocated (0 while it holds no memory).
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
    // Reads from file, which the caller keeps alive (and open) while the reader is used.
    explicit ReadBytesVoFile(vo::File* file) : m_file(file) {}
    // The copy reads from the same file.
    ReadBytesVoFile(const ReadBytesVoFile&) = default;
    // Makes this reader read from other's file.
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
    // Writes to file, which the caller keeps alive (and open) while the writer is used.
    explicit WriteBytesVoFile(vo::File* file) : m_file(file) {}
    // The copy writes to the same file.
    WriteBytesVoFile(const WriteBytesVoFile&) = default;
    // Makes this writer write to other's file.
    WriteBytesVoFile& operator=(const WriteBytesVoFile&) = default;

    // A file that is not open transfers nothing.
    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;

private:
    vo::File* m_file;
};

// Reads from a borrowed standard I/O stream.
class OMBASE_EXPORT ReadBytesOnFILE : public OM::IReadBytes
{
public:
    // Reads from stream, which the caller keeps open; a null stream makes every read fail.
    explicit ReadBytesOnFILE(FILE* stream) : m_stream(stream) {}
    bool ReadBytes(void* buffer, std::int32_t count, std::int32_t& read) override;

private:
    FILE* m_stream;
};

// Writes to a borrowed standard I/O stream.
class OMBASE_EXPORT WriteBytesOnFILE : public OM::IWriteBytes
{
public:
    // Writes to stream, which the caller keeps open; a null stream makes every write fail.
    explicit WriteBytesOnFILE(FILE* stream) : m_stream(stream) {}
    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;

private:
    FILE* m_stream;
};

// A sink that only hashes what it is given, with the 32-bit FNV-1 step.
class OMBASE_EXPORT HashBytes : public OM::IWriteBytes
{
public:
    // Starts the hash at seed; the default is the 32-bit FNV offset basis.
    explicit HashBytes(std::uint32_t seed = 2166136261u) : m_hash(seed) {}
    virtual ~HashBytes() = default;

    // Feeds the bytes into the hash; fails (written 0) only for a negative count or a null source
    // with a non-zero count.
    bool WriteBytes(const void* data, std::int32_t count, std::int32_t& written) override;
    std::uint32_t GetHash() const { return m_hash; } // The hash of everything written so far.

private:
    std::uint32_t m_hash;
};
