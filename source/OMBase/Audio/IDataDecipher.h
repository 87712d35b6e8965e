#pragma once

#include "OMBaseExport.h"

#include <cstdint>

// A transform supplied by the application that turns stored audio blocks back into plain
// samples. The reader borrows the object and never destroys it.
class OMBASE_EXPORT IDataDecipher
{
public:
    // Given the first 16 bytes of the audio payload, says whether the payload is
    // transformed, and prepares the object to transform it.
    virtual bool CheckHeader(const uint8_t* header) = 0;
    // The transform's block size in bytes, a power of two.
    virtual uint32_t GetBlockSize() = 0;
    // Transforms one block of GetBlockSize() bytes from `in` into `out`.
    virtual void DecipherBlock(const uint8_t* in, uint8_t* out) = 0;

protected:
    ~IDataDecipher() = default;
};
