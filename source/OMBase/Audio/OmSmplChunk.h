#pragma once

#include "OMBaseExport.h"

#include "OmFormatChunkBase.h"

// The "smpl" chunk: the sampler header and exactly one loop, kept in host order.
class OMBASE_EXPORT OmSmplChunk : public OmFormatChunkBase
{
public:
    OmSmplChunk();

    bool Init(const vo::File& file, OmFormatChunkBase* parent) override;
    void Reset() override;
    uint32_t GetChunkID() override;
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;

    // The loop's first and last frame (inclusive); false when there is no loop.
    bool GetLoopPosition(uint32_t& start, uint32_t& end) const;
    // Sets the loop's first and last frame (inclusive); ignored when the chunk is not valid.
    void SetLoopPosition(uint32_t start, uint32_t end);
    // Copies the sampler header, in host order (one loop, no sampler-specific data once read).
    void GetSamplerInfo(SAMPLER& sampler) const;
    // Copies the loop record, in host order.
    void GetLoopInfo(SAMPLER_LOOP& loop) const;
    // Scales the loop by `ratio` (after a sample-rate change) and rewrites the chunk in place.
    ErrorCode UpdateLoopInfo(double ratio, unsigned numFrames, bool swap);
    // Reads the file's loop, or builds one from `start` and `end` when the file has none.
    void ForceInitLoop(const vo::File& file, OmFormatChunkBase* parent, uint32_t start, uint32_t end);

protected:
    // Writes the sampler header at `file`'s current position in host order; false when the
    // write fails.
    bool WriteSampleInfo(const vo::File& file);
    // Writes the sampler header byte-swapped.
    bool WriteSampleInfoSwapped(const vo::File& file);
    // Writes the loop record at `file`'s current position in host order; false when the write
    // fails.
    bool WriteLoopInfo(const vo::File& file);
    // Writes the loop record byte-swapped.
    bool WriteLoopInfoSwapped(const vo::File& file);

private:
    SAMPLER m_Sampler;
    SAMPLER_LOOP m_Loop;
};
