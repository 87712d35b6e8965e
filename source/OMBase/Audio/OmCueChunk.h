#pragma once

#include "OMBaseExport.h"

#include "OmFormatChunkBase.h"

#include <functional>
#include <vector>

// The "cue " chunk: the file's cue points (markers). The cue points are kept in
// host order whatever the byte order of the source file.
class OMBASE_EXPORT OmCueChunk : public OmFormatChunkBase
{
public:
    OmCueChunk();

    bool Init(const vo::File& file, OmFormatChunkBase* parent) override;
    void Reset() override;
    uint32_t GetChunkID() override;
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;

    // Moves every cue point by `offset` frames and snaps it to a multiple of
    // `granularity`, clamping snapped positions to `maxPosition`.
    virtual void AdjustCuesPosition(uint32_t offset, uint32_t granularity, uint32_t maxPosition);
    // Copies the cue points, in host order, into `cues` (its former content is replaced).
    virtual void GetCuesVector(std::vector<WAV_CUE>& cues) const;
    // Appends a cue point with a new identifier and returns that identifier.
    virtual uint32_t AddCue(uint32_t position);
    // Scales every position by `ratio` (after a sample-rate change) and rewrites the chunk in place.
    virtual ErrorCode UpdateCueInfo(double ratio, unsigned numFrames, bool swap);

    // Keeps the cue points inside [start, start + length], rebased to `start`;
    // `onRemoved` receives the identifier of every cue point removed.
    void TrimCues(uint32_t start, uint32_t length, std::function<void(uint32_t)> onRemoved);
    // Stable sort by position.
    void SortCues();

private:
    uint32_t m_HighestId;
    std::vector<WAV_CUE> m_Cues;
};

// position x ratio rounded half away from zero, as a frame index (0 for
// negative or undefined values, the largest index for values past 32 bits).
OMBASE_EXPORT uint32_t OmScalePosition(uint32_t position, double ratio);
// As OmScalePosition, then limited to the last of `numFrames` frames.
OMBASE_EXPORT uint32_t OmScaleFramePosition(uint32_t position, double ratio, unsigned numFrames);
