#pragma once

#include "OMBaseExport.h"

#include "IOmSimpleStream.h"

#include <cstdint>
#include <cstdio>

// IOmSimpleStream over a standard I/O stream opened for reading. The read buffer is reused
// and grows to the largest Read.
class OMBASE_EXPORT OmSimpleStreamStdio : public IOmSimpleStream
{
public:
    OmSimpleStreamStdio() = default;
    ~OmSimpleStreamStdio();

    OmSimpleStreamStdio(const OmSimpleStreamStdio&) = delete;
    OmSimpleStreamStdio& operator=(const OmSimpleStreamStdio&) = delete;

    // Opens the file (UTF-8 path) with mode "rb"; a file already open is closed first. Only a
    // regular file opens: a directory, a FIFO or a device is refused, without waiting.
    bool Open(const char* path);
    // Closes the file, if one is open; the read buffer is kept.
    void Close();
    // True while a file is open.
    bool IsOpen() const { return m_pFile != nullptr; }

    OMRESULT Read(uint32_t size, void*& buffer, uint32_t& read) override;
    // Reads up to `size` bytes straight into the caller's memory; the same results as Read.
    OMRESULT ReadInto(void* destination, uint32_t size, uint32_t& read);
    // -1 when no file is open.
    int64_t GetPosition() override;
    // OmResultFailure when the stream is not open or the position cannot be set.
    OMRESULT SetPosition(int64_t position) override;
    // The file's size, the stream position unchanged; OmResultFailure when not open.
    OMRESULT GetFileSize(uint64_t& size) override;

#if defined(_WIN32)
    // Open with the path as the system's UTF-16 text (Windows builds).
    bool Open(const wchar_t* path);
#endif

private:
    FILE* m_pFile = nullptr;
    void* m_pBuffer = nullptr;
    uint32_t m_BufferSize = 0;
    // The stream position, kept here so that sample reads need no ftell (a system call) each.
    int64_t m_Position = 0;
};
