/*
 * Defines the reader base's destructor and its float conversion, which passes the block to the
 * shared sample conversion.
 */
#include "OmAudioFileReader.h"

#include "OmSampleConversion.h"

OmAudioFileReader::~OmAudioFileReader() = default;

bool OmAudioFileReader::ConvertToFloat32(void* src, float* dst, uint32_t bitsPerSample, uint32_t numChannels,
                                         uint32_t isFloat, uint32_t numFrames, bool byteSwapped)
{
    // Widened before multiplying, so frames times channels cannot wrap in 32 bits.
    const size_t count = size_t(numFrames) * numChannels;
    return OmSampleConversion::StoredToFloat(static_cast<const uint8_t*>(src), dst, count, bitsPerSample,
                                             isFloat == 1, byteSwapped);
}
