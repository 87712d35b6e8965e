#pragma once

#include "OMBaseExport.h"

#include "OMResult.h"

#include <cstdint>

// A minimal byte stream read by the CAF parser. Read hands out a buffer owned by the stream,
// valid until the next Read.
class OMBASE_EXPORT IOmSimpleStream
{
public:
    // Reads up to `size` bytes and returns their address in `buffer` and their count in
    // `read`: OmResultAllDataRead (45) when every byte arrived, else OmResultFailure.
    virtual OMRESULT Read(uint32_t size, void*& buffer, uint32_t& read) = 0;
    // Byte position of the next Read from the start of the stream; -1 when it has none.
    virtual int64_t GetPosition() = 0;
    // From the start of the stream.
    virtual OMRESULT SetPosition(int64_t position) = 0;
    // Total bytes of the stream in `size`: OmResultSuccess, else OmResultFailure.
    virtual OMRESULT GetFileSize(uint64_t& size) = 0;

protected:
    // Streams are never destroyed through this interface.
    ~IOmSimpleStream() = default;
};
