#pragma once

#include "OMBaseExport.h"

#include "OmFormatChunkBase.h"

// Zero padding written in front of the data chunk so that the first audio byte
// falls on a multiple of the alignment.
class OMBASE_EXPORT OmJunkChunk : public OmFormatChunkBase
{
public:
    // `alignment` in bytes for the first audio byte (0 is taken as 1).
    explicit OmJunkChunk(uint32_t alignment = 16);

    bool Init(const vo::File& file, OmFormatChunkBase* parent) override;
    uint32_t GetChunkID() override;
    // Writes the padding needed at `file`'s current position, or nothing when
    // the data chunk is aligned there already.
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;

protected:
    // Sets the payload size for a junk chunk written at `position`; false when
    // no junk chunk is needed there.
    virtual bool ComputeJunkSize(int64_t position);

private:
    uint32_t m_Alignment;
};
