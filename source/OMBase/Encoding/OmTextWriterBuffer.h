#pragma once

#include "OMBaseExport.h"

// The output machinery shared by the XML and JSON text writers: one large buffer that goes to a
// file in big writes (feeding an optional FNV hash on the way) or, in memory mode, grows and
// keeps everything written.

#include "FNVHash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "voFile.h"
#include "voPath.h"

// The output buffer of a text writer. Memory mode until SetFilePath opens a file. Not
// synchronised: one thread at a time.
class OMBASE_EXPORT OmTextWriterBuffer
{
public:
    static constexpr size_t kInitialSize = 262144; // Bytes allocated by Allocate().
    static constexpr size_t kHeadroom = 16384;     // Bytes kept free between the flush threshold and the end.
    static constexpr size_t kGrowStep = 32768;     // Memory mode grows in multiples of this many bytes.

    // No buffer and no file: not ready until Allocate().
    OmTextWriterBuffer() = default;
    // Not copyable: the buffer owns its memory and its file.
    OmTextWriterBuffer(const OmTextWriterBuffer&) = delete;
    OmTextWriterBuffer& operator=(const OmTextWriterBuffer&) = delete;
    // Writes out what is left when a file is open, closes it and frees the buffer.
    ~OmTextWriterBuffer();

    // Allocates the initial buffer; false when the memory cannot be had.
    bool Allocate();
    bool IsReady() const { return m_start != nullptr; } // True once the buffer is allocated.

    // Creates the parent directory if needed and opens the file, created or truncated. Fails
    // when a file is already open.
    bool SetFilePath(const vo::Path& path);
    // True in file mode, once SetFilePath succeeded.
    bool IsFileOpen() const;

    // Every byte sent to the file from now on is fed to hash first, in file order, whether or not
    // the write succeeds; null stops hashing. The hash is borrowed and must outlive its use.
    void SetHash(OM::FNVHash<OM::Hash32>* hash) { m_hash = hash; }

    // Appends n bytes. Whatever their length, the buffer makes room first (in file mode by
    // flushing, otherwise by growing); bytes that cannot be placed because memory ran out are
    // dropped rather than written past the buffer.
    void Write(const char* data, size_t n)
    {
        if (n > size_t(m_end - m_cursor) && !MakeRoom(n))
            return;
        CopySmallOrLarge(m_cursor, data, n);
        m_cursor += n;
        Check();
    }
    // Appends one byte; dropped when the buffer cannot make room.
    void Put(char c)
    {
        if (m_cursor == m_end && !MakeRoom(1))
            return;
        *m_cursor++ = c;
        Check();
    }
    // Appends a string literal without its terminating NUL.
    template <size_t N>
    void PutLiteral(const char (&text)[N])
    {
        Write(text, N - 1);
    }
    // n copies of c, for indentation.
    void Repeat(char c, size_t n);

    // Appends bytes copied from another writer's buffer, which may be this one's.
    void AppendBytes(const char* data, size_t n);

    // The buffered bytes (not terminated): in file mode only those not yet flushed. Null before
    // Allocate(); any call that appends may move it.
    const char* Data() const { return m_start; }
    size_t Size() const { return size_t(m_cursor - m_start); } // The number of bytes at Data().

private:
    // Markup and names are mostly a few bytes long; fixed-size copies are inlined by the
    // compiler, where a call to memcpy would cost more than the copy.
    static void CopySmallOrLarge(char* dst, const char* src, size_t n)
    {
        if (n >= 8 && n <= 16)
        {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + n - 8, src + n - 8, 8);
        }
        else if (n >= 4 && n < 8)
        {
            std::memcpy(dst, src, 4);
            std::memcpy(dst + n - 4, src + n - 4, 4);
        }
        else if (n < 4)
        {
            for (size_t i = 0; i < n; ++i)
                dst[i] = src[i];
        }
        else
        {
            std::memcpy(dst, src, n);
        }
    }

    // At the flush threshold: in file mode the buffer goes to the file, in memory mode it grows by
    // one step so that the headroom is there again.
    void Check()
    {
        if (m_cursor >= m_threshold)
            OnThreshold();
    }
    void OnThreshold();
    void Flush();
    void WriteToFile(const char* data, size_t n);
    // Makes room for n more bytes before the end: flushes in file mode, then grows when needed.
    bool MakeRoom(size_t n);
    bool Resize(size_t size);
    // Tells the system that every byte from begin to end is about to be written (the platform
    // file decides whether that helps); changes nothing the buffer holds.
    static void PrepareForWriting(char* begin, char* end);

    char* m_start = nullptr;
    char* m_threshold = nullptr;
    char* m_end = nullptr;
    char* m_cursor = nullptr;
    OM::FNVHash<OM::Hash32>* m_hash = nullptr;
    vo::File m_file;
};
