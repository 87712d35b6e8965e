#pragma once

// The chunk and container tests' fixture on top of the WAV image builder: a temporary WAV
// file opened for the chunk classes.

#include "OmFormatChunkBase.h"
#include "WavTestUtil.h"
#include "voFile.h"
#include "voFileOperation.h"

#include <cstdio>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Without the multimedia headers, whose wave format records the library defines itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace wavtest
{
// A temporary WAV file opened for the chunk classes, with its RIFF chunk read. Without a mode
// the library opens it read-only; with one, it is wrapped around a stream fopen'd with that
// mode (to test files that only append, for instance).
struct OpenedWav
{
    explicit OpenedWav(const Bytes& content, const char* mode = nullptr)
        : temp(content), stream(mode ? std::fopen(temp.Name().c_str(), mode) : nullptr),
          view(vo::FileOperation::ConvertFILEToHandle(stream))
    {
        if (stream == nullptr)
        {
            EXPECT_EQ(own.Open(temp.Path(), OmOpenRead, 0), OmResultSuccess);
        }
        EXPECT_TRUE(riff.Init(File(), nullptr));
    }
    ~OpenedWav()
    {
        if (stream)
            std::fclose(stream);
    }
    OpenedWav(const OpenedWav&) = delete;
    OpenedWav& operator=(const OpenedWav&) = delete;
    const vo::File& File() const { return stream ? view : own; }
    TempFile temp;
    FILE* stream;
    vo::File view;
    vo::File own;
    OmRiffChunk riff;
};

// A file that only takes appended bytes, wrapped without ownership. On POSIX a stream opened in
// append mode. On Windows a handle opened with append access and no write access: the C
// runtime's append mode is no such handle there (it seeks to the end before each write above a
// handle that writes anywhere), so the handle beneath an "a" stream is an ordinary one.
class AppendOnlyFile
{
public:
    explicit AppendOnlyFile(const std::string& name, bool read = false)
    {
#if defined(_WIN32)
        const DWORD access =
            FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES | (read ? FILE_READ_DATA : 0);
        m_handle = ::CreateFileW(TempTree::FsPath(name).wstring().c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(m_handle, INVALID_HANDLE_VALUE) << name;
        if (m_handle != INVALID_HANDLE_VALUE)
            m_file = vo::File(m_handle);
#else
        m_stream = std::fopen(name.c_str(), read ? "a+b" : "ab");
        EXPECT_NE(m_stream, nullptr) << name;
        if (m_stream != nullptr)
            m_file = vo::File(vo::FileOperation::ConvertFILEToHandle(m_stream));
#endif
    }
    ~AppendOnlyFile()
    {
        m_file = vo::File();
#if defined(_WIN32)
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
#else
        if (m_stream != nullptr)
            std::fclose(m_stream);
#endif
    }
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
    const vo::File& File() const
    {
        return m_file;
    }

private:
#if defined(_WIN32)
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    FILE* m_stream = nullptr;
#endif
    vo::File m_file;
};
} // namespace wavtest
