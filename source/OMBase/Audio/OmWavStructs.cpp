/*
 * Derives a channel configuration from a WAVE format record, and swaps the byte order of WAVE
 * records and sample data in place for big-endian files. SetChannelConfigFromWAVEFORMATEXTENSIBLE
 * first tries the record's own speaker mask, then the ambisonic SubFormat, and otherwise falls
 * back to GetDefaultChannelMask for the channel count. Each record's Convert swaps it field by
 * field through the inline Swap16 and Swap32, so applying it twice gives back the record. Both
 * ConvertData overloads only fetch the sample width from their own record and pass it to one
 * shared sample-swapping routine.
 */
#include "OmWavStructs.h"

namespace
{
// Counts set bits with the GCC and Clang builtin, since a speaker mask's channel count is its
// number of set bits.
uint32_t CountBits(uint32_t v)
{
    return static_cast<uint32_t>(__builtin_popcount(v));
}
} // namespace

namespace OM
{
uint32_t GetDefaultChannelMask(uint32_t channelCount)
{
    // Counts without an entry give 0, including 0 and anything from nine upward; the caller then
    // builds an anonymous configuration.
    switch (channelCount)
    {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 3:
        return 0xB;
    case 4:
        return 0x603;
    case 5:
        return 0x607;
    case 6:
        return 0x60F;
    case 7:
        return 0x637;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

OmChannelConfig SetChannelConfigFromWAVEFORMATEXTENSIBLE(const WAVEFORMATEXTENSIBLE& fmt)
{
    const uint32_t channels = fmt.Format.nChannels;
    // Only extensible records carry a mask or a SubFormat, so plain PCM and float records go
    // straight to the default mask for their channel count.
    if (fmt.Format.wFormatTag == OmWaveFormatExtensible)
    {
        uint32_t mask = fmt.dwChannelMask;
        // A nonzero mask whose bit count differs from the channel count is ignored in favour of
        // the default. The ambisonic SubFormat is looked at only when the mask is zero.
        if (mask != 0)
        {
            // Front left and right of centre are not counted: the library has no
            // place for them in its standard layouts.
            if (CountBits(mask & 0x3FF3Fu) == channels)
            {
                // A lone front left among the front three is a mono centre speaker,
                // and a back pair without side speakers is treated as the side pair.
                if ((mask & 0x7u) == 0x1u)
                    mask = (mask & ~0x1u) | 0x4u;
                if ((mask & 0x210u) == 0x10u)
                    mask = (mask & ~0x30u) | 0x600u;
                // Example: four channels with mask 0x33 count four bits. Its front three give 0x3,
                // so the centre rule does not apply. 0x33 & 0x210 is 0x10, so the mask becomes
                // 0x603, again four bits. A mono mask of 0x1 arrives here as 0x4.
                return OmChannelConfig(CountBits(mask), OmChannelConfig::Standard, mask);
            }
        }
        else if (fmt.SubFormat == KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM &&
                 (channels <= 9 || channels == 11 || channels == 16))
        {
            // An ambisonic layout has no speaker mask, so 0 is stored beside the channel count.
            return OmChannelConfig(channels, OmChannelConfig::Ambisonic, 0);
        }
    }
    const uint32_t mask = GetDefaultChannelMask(channels);
    // Only the low eight bits of the count are stored. Without a default mask the configuration is
    // anonymous; for example, nine channels give Anonymous with mask 0.
    return OmChannelConfig(channels & 0xFFu,
                           mask != 0 ? OmChannelConfig::Standard : OmChannelConfig::Anonymous, mask);
}
} // namespace OM

namespace WavByteSwapHelpers
{
void Convert(RIFFHEADER& header)
{
    header.ckSize = Swap32(header.ckSize);
}

void Convert(tWAVEFORMATEX& format)
{
    format.wFormatTag = Swap16(format.wFormatTag);
    format.nChannels = Swap16(format.nChannels);
    format.nSamplesPerSec = Swap32(format.nSamplesPerSec);
    format.nAvgBytesPerSec = Swap32(format.nAvgBytesPerSec);
    format.nBlockAlign = Swap16(format.nBlockAlign);
    format.wBitsPerSample = Swap16(format.wBitsPerSample);
    format.cbSize = Swap16(format.cbSize);
}

void Convert(WAVEFORMATEXTENSIBLE& format)
{
    // The union word is swapped once through wValidBitsPerSample, which covers its other two names
    // as well.
    Convert(format.Format);
    format.Samples.wValidBitsPerSample = Swap16(format.Samples.wValidBitsPerSample);
    format.dwChannelMask = Swap32(format.dwChannelMask);
}

void Convert(WaveFormatExtensible& format)
{
    format.wFormatTag = Swap16(format.wFormatTag);
    format.nChannels = Swap16(format.nChannels);
    format.nSamplesPerSec = Swap32(format.nSamplesPerSec);
    format.nAvgBytesPerSec = Swap32(format.nAvgBytesPerSec);
    format.nBlockAlign = Swap16(format.nBlockAlign);
    format.wBitsPerSample = Swap16(format.wBitsPerSample);
    format.cbSize = Swap16(format.cbSize);
    format.wValidBitsPerSample = Swap16(format.wValidBitsPerSample);
    format.dwChannelConfig = Swap32(format.dwChannelConfig);
}

void Convert(SAMPLER& s)
{
    s.dwManufacturer = Swap32(s.dwManufacturer);
    s.dwProduct = Swap32(s.dwProduct);
    s.dwSamplePeriod = Swap32(s.dwSamplePeriod);
    s.dwMIDIUnityNote = Swap32(s.dwMIDIUnityNote);
    s.dwMIDIPitchFraction = Swap32(s.dwMIDIPitchFraction);
    s.dwSMPTEFormat = Swap32(s.dwSMPTEFormat);
    s.dwSMPTEOffset = Swap32(s.dwSMPTEOffset);
    s.cSampleLoops = Swap32(s.cSampleLoops);
    s.cbSamplerData = Swap32(s.cbSamplerData);
}

void Convert(SAMPLER_LOOP& l)
{
    l.dwIdentifier = Swap32(l.dwIdentifier);
    l.dwType = Swap32(l.dwType);
    l.dwStart = Swap32(l.dwStart);
    l.dwEnd = Swap32(l.dwEnd);
    l.dwFraction = Swap32(l.dwFraction);
    l.dwPlayCount = Swap32(l.dwPlayCount);
}

void Convert(WAV_CUE& c)
{
    c.dwName = Swap32(c.dwName);
    c.dwPosition = Swap32(c.dwPosition);
    c.dwChunkStart = Swap32(c.dwChunkStart);
    c.dwBlockStart = Swap32(c.dwBlockStart);
    c.dwSampleOffset = Swap32(c.dwSampleOffset);
}

void Convert(OmWAVStructs::IRMETADATA& m)
{
    m.dwWord1 = Swap32(m.dwWord1);
    m.dwWord2 = Swap32(m.dwWord2);
}

namespace
{
// `size` counts bytes, not samples, and a null block is ignored.
void ConvertSamples(uint8_t* data, uint32_t size, uint32_t bits, bool flag)
{
    if (data == nullptr)
        return;
    switch (bits)
    {
    case 8:
        if (!flag)
        {
            // XOR with 0x80 moves between unsigned and signed 8-bit samples: unsigned silence 0x80
            // becomes 0x00, and 0xFF becomes 0x7F.
            for (uint32_t i = 0; i < size; ++i)
                data[i] ^= 0x80u;
        }
        break;
    case 16:
        for (uint32_t i = 0; i + 2 <= size; i += 2)
        {
            const uint8_t t = data[i];
            data[i] = data[i + 1];
            data[i + 1] = t;
        }
        break;
    case 32:
        for (uint32_t i = 0; i + 4 <= size; i += 4)
        {
            uint8_t t = data[i];
            data[i] = data[i + 3];
            data[i + 3] = t;
            t = data[i + 1];
            data[i + 1] = data[i + 2];
            data[i + 2] = t;
        }
        break;
    default:
        break;
    }
}
} // namespace

void ConvertData(uint8_t* data, uint32_t size, const WaveFormatExtensible& format, bool flag)
{
    ConvertSamples(data, size, format.wBitsPerSample, flag);
}

void ConvertData(uint8_t* data, uint32_t size, const WAVEFORMATEXTENSIBLE& format, bool flag)
{
    ConvertSamples(data, size, format.Format.wBitsPerSample, flag);
}
} // namespace WavByteSwapHelpers
