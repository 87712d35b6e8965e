/*
 * Tests the WAV record definitions against their on-disk layout: field offsets, the default
 * channel mask for each channel count, the channel configuration derived from a format record,
 * byte swapping of the records, and sample data conversion by bit depth. MakeFormat builds the
 * format records for the channel configuration cases. CheckSwap fills a record with a known byte
 * pattern, swaps it and compares the result with the expected reversal. It then swaps the record
 * again, which must restore the original bytes.
 */
#include "OmWavStructs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Only the four fields that the channel configuration cases vary are set; every other byte stays
// zero.
WAVEFORMATEXTENSIBLE MakeFormat(uint16_t tag, uint16_t channels, uint32_t mask,
                                const OmGuid& sub = KSDATAFORMAT_SUBTYPE_PCM)
{
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = channels;
    f.dwChannelMask = mask;
    f.SubFormat = sub;
    return f;
}

TEST(OmWavStructs, RecordsHaveTheirDiskLayout)
{
    // The base format record fills bytes 0 to 17 and a two-byte field sits at 18, so the mask
    // starts at 20 with no padding before it and the GUID starts at 24.
    EXPECT_EQ(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), 20u);
    EXPECT_EQ(offsetof(WAVEFORMATEXTENSIBLE, SubFormat), 24u);
    EXPECT_EQ(offsetof(WaveFormatExtensible, dwChannelConfig), 20u);
    EXPECT_EQ(offsetof(WAV_CUE, fccChunk), 8u);
    EXPECT_EQ(offsetof(SAMPLER, cSampleLoops), 28u);
    EXPECT_EQ(offsetof(SAMPLER_LOOP, dwEnd), 12u);
    // Read as a little-endian 32-bit value, the four characters in file order put 'R' in the low
    // byte.
    EXPECT_EQ(OmWavFourCC::RIFF, 0x46464952u);
}

TEST(OmWavStructs, DefaultChannelMasks)
{
    // The index is the channel count; zero channels and counts of 9 or 10 have no default and give
    // 0.
    const uint32_t expected[] = {0, 0x4, 0x3, 0xB, 0x603, 0x607, 0x60F, 0x637, 0x63F, 0, 0};
    for (uint32_t n = 0; n < sizeof(expected) / sizeof(expected[0]); ++n)
        EXPECT_EQ(OM::GetDefaultChannelMask(n), expected[n]) << n << " channels";
}

TEST(OmWavStructs, ChannelConfigFromFormat)
{
    struct Case
    {
        const char* what;
        WAVEFORMATEXTENSIBLE fmt;
        uint32_t count, type, mask;
    };
    // Worked case: mask 0x33 holds the front pair 0x3 and the back pair 0x30; moving the back pair
    // to the side pair gives 0x3 + 0x600 = 0x603. Last case: 0x102 channels keeps 2 but comes out
    // Anonymous with mask 0, unlike the plain stereo case.
    const Case cases[] = {
        {"PCM stereo uses the default mask", MakeFormat(1, 2, 0), 2, OmChannelConfig::Standard, 0x3},
        {"PCM 9 channels has no default", MakeFormat(1, 9, 0), 9, OmChannelConfig::Anonymous, 0},
        {"extensible 5.1 mask kept", MakeFormat(0xFFFE, 6, 0x60F), 6, OmChannelConfig::Standard, 0x60F},
        {"back pair becomes side pair", MakeFormat(0xFFFE, 4, 0x33), 4, OmChannelConfig::Standard, 0x603},
        {"lone front left becomes centre", MakeFormat(0xFFFE, 1, 0x1), 1, OmChannelConfig::Standard, 0x4},
        {"back pair with side pair stays", MakeFormat(0xFFFE, 6, 0x633), 6, OmChannelConfig::Standard, 0x633},
        {"mask count mismatch uses default", MakeFormat(0xFFFE, 2, 0x7), 2, OmChannelConfig::Standard, 0x3},
        // Left and right of centre do not count towards the match but stay in the result.
        {"left/right of centre not counted", MakeFormat(0xFFFE, 2, 0xC3), 4, OmChannelConfig::Standard, 0xC3},
        {"no mask, 6 channels: default", MakeFormat(0xFFFE, 6, 0), 6, OmChannelConfig::Standard, 0x60F},
        {"ambisonic 4", MakeFormat(0xFFFE, 4, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM), 4,
         OmChannelConfig::Ambisonic, 0},
        {"ambisonic 9", MakeFormat(0xFFFE, 9, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM), 9,
         OmChannelConfig::Ambisonic, 0},
        {"ambisonic 16", MakeFormat(0xFFFE, 16, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM), 16,
         OmChannelConfig::Ambisonic, 0},
        {"ambisonic 10 is anonymous", MakeFormat(0xFFFE, 10, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM),
         10, OmChannelConfig::Anonymous, 0},
        {"channel count keeps its low 8 bits", MakeFormat(1, 0x102, 0), 2, OmChannelConfig::Anonymous, 0},
    };
    // Each case checks the count, the type and the mask together, and its label names the case
    // that failed.
    for (const Case& c : cases)
    {
        const OmChannelConfig config = OM::SetChannelConfigFromWAVEFORMATEXTENSIBLE(c.fmt);
        EXPECT_EQ(config.GetChannelCount(), c.count) << c.what;
        EXPECT_EQ(config.GetConfigType(), c.type) << c.what;
        EXPECT_EQ(config.GetChannelMask(), c.mask) << c.what;
    }
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

template <typename T>
void FillPattern(T& v)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(&v);
    // Bytes 1, 2, 3 and so on are all distinct and never zero, so a byte left unswapped or moved
    // to the wrong place changes the comparison.
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = uint8_t(i + 1);
}

// Each field of width w at `offsets` must come out reversed; bytes listed in
// `fixed` (four-character codes, GUID) must stay.
template <typename T>
void CheckSwap(const char* what, const std::vector<std::pair<size_t, size_t>>& fields)
{
    T v;
    FillPattern(v);
    const std::vector<uint8_t> before = BytesOf(v);
    WavByteSwapHelpers::Convert(v);
    std::vector<uint8_t> expected = before;
    // For the field {4, 4}, bytes 5, 6, 7, 8 become 8, 7, 6, 5; bytes in no listed field must come
    // out as they went in.
    for (auto [offset, width] : fields)
        for (size_t i = 0; i < width; ++i)
            expected[offset + i] = before[offset + width - 1 - i];
    EXPECT_EQ(BytesOf(v), expected) << what;
    // A second swap must restore the original bytes, so the conversion must reverse itself.
    WavByteSwapHelpers::Convert(v);
    EXPECT_EQ(BytesOf(v), before) << what << " twice";
}

TEST(OmWavStructs, ByteSwapConvertsEveryIntegerFieldOnly)
{
    CheckSwap<RIFFHEADER>("RIFFHEADER", {{4, 4}});
    CheckSwap<tWAVEFORMATEX>("tWAVEFORMATEX", {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 2}});
    CheckSwap<WAVEFORMATEXTENSIBLE>(
        "WAVEFORMATEXTENSIBLE",
        {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 4}});
    CheckSwap<WaveFormatExtensible>(
        "WaveFormatExtensible",
        {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 4}});
    // Bytes 8 to 11 are absent from the list because they hold the fccChunk code, which must not
    // be swapped.
    CheckSwap<WAV_CUE>("WAV_CUE", {{0, 4}, {4, 4}, {12, 4}, {16, 4}, {20, 4}});
    std::vector<std::pair<size_t, size_t>> words;
    // SAMPLER swaps nine 32-bit words. The vector is then cut to six words for SAMPLER_LOOP and to
    // two for IRMETADATA.
    for (size_t i = 0; i < 9; ++i)
        words.push_back({i * 4, 4});
    CheckSwap<SAMPLER>("SAMPLER", words);
    words.resize(6);
    CheckSwap<SAMPLER_LOOP>("SAMPLER_LOOP", words);
    words.resize(2);
    CheckSwap<OmWAVStructs::IRMETADATA>("IRMETADATA", words);
}

TEST(OmWavStructs, ConvertDataByBitDepth)
{
    struct Case
    {
        uint16_t bits;
        bool flag;
        std::vector<uint8_t> in, out;
    };
    // 16 and 32 bits reverse each whole sample and leave the trailing partial bytes as they are. 8
    // bits without the flag flips the top bit, so 0x00 becomes 0x80. With the flag, and at 24 or
    // 64 bits, the data stays unchanged.
    const Case cases[] = {
        {16, false, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}},
        {32, false, {1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 5, 6, 7}},
        {8, false, {0x00, 0x80, 0xFF}, {0x80, 0x00, 0x7F}},
        {8, true, {0x00, 0x80, 0xFF}, {0x00, 0x80, 0xFF}},
        {24, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {64, false, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        // Both format record forms must give the same bytes; each sets only wBitsPerSample.
        WaveFormatExtensible compact{};
        compact.wBitsPerSample = c.bits;
        std::vector<uint8_t> data = c.in;
        WavByteSwapHelpers::ConvertData(data.data(), uint32_t(data.size()), compact, c.flag);
        EXPECT_EQ(data, c.out) << c.bits << " bits, compact";

        WAVEFORMATEXTENSIBLE full{};
        full.Format.wBitsPerSample = c.bits;
        data = c.in;
        WavByteSwapHelpers::ConvertData(data.data(), uint32_t(data.size()), full, c.flag);
        EXPECT_EQ(data, c.out) << c.bits << " bits, extensible";
    }
}
} // namespace
