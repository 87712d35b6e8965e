#pragma once

// The chunk and container tests' fixture on top of the WAV image builder: a temporary WAV
// file opened for the chunk classes.

#include "OmFormatChunkBase.h"
#include "WavTestUtil.h"
#include "voFile.h"
#include "voFileOperation.h"

#include <cstdio>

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
} // namespace wavtest
