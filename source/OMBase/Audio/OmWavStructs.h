#pragma once

#include "OMBaseExport.h"

// Records of RIFF/WAVE files as they lie on disk and in memory, the channel
// configuration derived from a format record, and the byte-order conversions
// used for big-endian ("RIFX") files.

#include "OmChannelConfig.h"
#include "OmGuid.h"

#include <cstdint>

// Four-character codes as the 32-bit value their four bytes give when read as a
// little-endian integer. Chunk identifiers are compared this way in both byte orders.
constexpr uint32_t OmMakeFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

namespace OmWavFourCC
{
constexpr uint32_t RIFF = OmMakeFourCC('R', 'I', 'F', 'F'); // file header of a little-endian file
constexpr uint32_t RIFX = OmMakeFourCC('R', 'I', 'F', 'X'); // file header of a big-endian file
constexpr uint32_t WAVE = OmMakeFourCC('W', 'A', 'V', 'E'); // form type of a WAVE file
constexpr uint32_t FMT = OmMakeFourCC('f', 'm', 't', ' ');  // "fmt ": the format record
constexpr uint32_t DATA = OmMakeFourCC('d', 'a', 't', 'a'); // "data": the audio samples
constexpr uint32_t CUE = OmMakeFourCC('c', 'u', 'e', ' ');  // "cue ": the cue points (markers)
constexpr uint32_t LIST = OmMakeFourCC('L', 'I', 'S', 'T'); // "LIST": a list of sub-chunks
constexpr uint32_t ADTL = OmMakeFourCC('a', 'd', 't', 'l'); // "adtl": list type of the label list
constexpr uint32_t LABL = OmMakeFourCC('l', 'a', 'b', 'l'); // "labl": one label of the label list
constexpr uint32_t SMPL = OmMakeFourCC('s', 'm', 'p', 'l'); // "smpl": sampler information and loops
constexpr uint32_t JUNK = OmMakeFourCC('J', 'U', 'N', 'K'); // "JUNK": padding that readers skip
constexpr uint32_t IRMD = OmMakeFourCC('i', 'r', 'm', 'd'); // "irmd": impulse-response metadata
// Files past 4 GiB: the 64-bit forms of the file header and the chunk that holds their sizes.
constexpr uint32_t RF64 = OmMakeFourCC('R', 'F', '6', '4');
constexpr uint32_t BW64 = OmMakeFourCC('B', 'W', '6', '4');
constexpr uint32_t DS64 = OmMakeFourCC('d', 's', '6', '4');
} // namespace OmWavFourCC

// Format tags of the "fmt " record.
constexpr uint16_t OmWaveFormatPCM = 1;
constexpr uint16_t OmWaveFormatIEEEFloat = 3;       // IEEE floating-point samples
constexpr uint16_t OmWaveFormatExtensible = 0xFFFE; // extensible: the SubFormat tells the samples

// The published WAVE format records and their SubFormat identifiers are also the Windows SDK's
// (<mmsystem.h>, <mmreg.h>, <ksmedia.h>), which an audio application often includes before this
// header, or after it. Where the system has declared one already, it is the system's; where it
// has not, this header defines it, under the system's guard macro for the records so that
// system headers included later keep to this definition. Both have the same packed layout.
//
// The SDK declares the identifiers as global GUID objects, in <ksmedia.h> without a guard, so
// the ones defined here live in a namespace that the global scope uses: a later <ksmedia.h>
// declares its own beside them without a clash (a file that includes it after this header and
// names an identifier qualifies the one it means).
#if defined(_WIN32)
namespace OmWavSubFormats
{
#if !defined(KSDATAFORMAT_SUBTYPE_PCM)
inline constexpr OmGuid KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
#endif
#if !defined(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
inline constexpr OmGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
#endif
} // namespace OmWavSubFormats
using namespace OmWavSubFormats;
#else
// SubFormat identifiers of WAVEFORMATEXTENSIBLE.
inline constexpr OmGuid KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// SubFormat of IEEE floating-point samples.
inline constexpr OmGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
#endif
// Ambisonic B-format PCM.
inline constexpr OmGuid KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM = {
    0x00000001, 0x0721, 0x11D3, {0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00}};

#pragma pack(push, 1)

// Chunk header: identifier (four characters in file order) and payload size,
// counting neither the header nor the pad byte that follows an odd payload.
struct RIFFHEADER
{
    uint32_t ckID;   // chunk identifier, as OmMakeFourCC gives it; never byte-swapped
    uint32_t ckSize; // payload size in bytes
};

#if !defined(_WAVEFORMATEX_)
#if defined(_WIN32)
#define _WAVEFORMATEX_
#endif
// The first 18 bytes of the published WAVE format record.
struct tWAVEFORMATEX
{
    uint16_t wFormatTag;      // 1 PCM, 3 IEEE float, 0xFFFE extensible
    uint16_t nChannels;       // channels per frame
    uint32_t nSamplesPerSec;  // sample frames per second
    uint32_t nAvgBytesPerSec; // bytes per second: nSamplesPerSec x nBlockAlign
    uint16_t nBlockAlign;     // bytes per sample frame
    uint16_t wBitsPerSample;  // bits of each sample's container
    uint16_t cbSize;          // bytes of extension that follow the record
};
typedef tWAVEFORMATEX WAVEFORMATEX; // the same record under its published name
#if defined(_WIN32)
// The pointer names the system defines with the record.
typedef WAVEFORMATEX *PWAVEFORMATEX, *NPWAVEFORMATEX, *LPWAVEFORMATEX;
#endif
#endif

#if !defined(_WAVEFORMATEXTENSIBLE_)
#if defined(_WIN32)
#define _WAVEFORMATEXTENSIBLE_
#endif
// The published extensible WAVE format record (40 bytes on disk).
struct WAVEFORMATEXTENSIBLE
{
    tWAVEFORMATEX Format; // the plain record; wFormatTag 0xFFFE and cbSize 22 when extensible
    // Bits of each sample that carry audio (wValidBitsPerSample), under its published names.
    union
    {
        uint16_t wValidBitsPerSample; // bits of each sample that carry audio
        uint16_t wSamplesPerBlock;    // the same word for compressed formats
        uint16_t wReserved;           // the same word when unused
    } Samples;
    uint32_t dwChannelMask; // speaker positions, a bit each (0x1 front left, ...)
    OmGuid SubFormat;       // sample format: KSDATAFORMAT_SUBTYPE_PCM, _IEEE_FLOAT or ambisonic
};
#if defined(_WIN32)
typedef WAVEFORMATEXTENSIBLE* PWAVEFORMATEXTENSIBLE;
#endif
#endif

// The library's compact 24-byte format record. It is written as-is as a 24-byte
// "fmt " payload with wFormatTag 0xFFFE; its last word is the packed channel
// configuration instead of a channel mask, and it carries no SubFormat.
struct WaveFormatExtensible
{
    uint16_t wFormatTag;          // as in tWAVEFORMATEX
    uint16_t nChannels;           // channels per frame
    uint32_t nSamplesPerSec;      // sample frames per second
    uint32_t nAvgBytesPerSec;     // bytes per second
    uint16_t nBlockAlign;         // bytes per sample frame
    uint16_t wBitsPerSample;      // bits of each sample's container
    uint16_t cbSize;              // 6 from the WAV classes, 0 from the CAF reader
    uint16_t wValidBitsPerSample; // bits of each sample that carry audio
    uint32_t dwChannelConfig;     // packed OmChannelConfig
};

// One cue point of a "cue " chunk.
struct WAV_CUE
{
    uint32_t dwName;         // cue identifier, which labels refer to
    uint32_t dwPosition;     // position in sample frames
    uint32_t fccChunk;       // chunk the cue lies in; "data" when written by the library
    uint32_t dwChunkStart;   // position of that chunk (0 for "data")
    uint32_t dwBlockStart;   // position of the block holding the cue (0 for PCM)
    uint32_t dwSampleOffset; // position in sample frames within the block
};

// The fixed part of a "smpl" payload.
struct SAMPLER
{
    uint32_t dwManufacturer;      // MIDI manufacturer code; 0 for none
    uint32_t dwProduct;           // manufacturer's product code
    uint32_t dwSamplePeriod;      // nanoseconds per sample frame
    uint32_t dwMIDIUnityNote;     // MIDI note played at the original pitch
    uint32_t dwMIDIPitchFraction; // fraction of a semitone above the unity note
    uint32_t dwSMPTEFormat;       // SMPTE frames per second (0, 24, 25, 29 or 30)
    uint32_t dwSMPTEOffset;       // SMPTE time of the first sample
    uint32_t cSampleLoops;        // number of SAMPLER_LOOP records that follow
    uint32_t cbSamplerData;       // bytes of sampler-specific data after the loops
};

// One loop of a "smpl" payload. dwEnd is the loop's last frame (inclusive).
struct SAMPLER_LOOP
{
    uint32_t dwIdentifier; // loop identifier
    uint32_t dwType;       // 0 forward, 1 alternating, 2 backward
    uint32_t dwStart;      // first frame of the loop
    uint32_t dwEnd;        // last frame of the loop (inclusive)
    uint32_t dwFraction;   // fraction of a frame added to the loop's end
    uint32_t dwPlayCount;  // times the loop plays; 0 for ever
};

namespace OmWAVStructs
{
// Payload of the library's own "irmd" chunk: two words that are stored,
// byte-swapped and copied without further meaning.
struct IRMETADATA
{
    uint32_t dwWord1; // first word
    uint32_t dwWord2; // second word
};
} // namespace OmWAVStructs

#pragma pack(pop)

static_assert(sizeof(RIFFHEADER) == 8, "RIFFHEADER is 8 bytes on disk");
static_assert(sizeof(tWAVEFORMATEX) == 18, "tWAVEFORMATEX is 18 bytes on disk");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes on disk");
static_assert(sizeof(WaveFormatExtensible) == 24, "WaveFormatExtensible is 24 bytes on disk");
static_assert(sizeof(WAV_CUE) == 24, "WAV_CUE is 24 bytes on disk");
static_assert(sizeof(SAMPLER) == 36, "SAMPLER is 36 bytes on disk");
static_assert(sizeof(SAMPLER_LOOP) == 24, "SAMPLER_LOOP is 24 bytes on disk");
static_assert(sizeof(OmWAVStructs::IRMETADATA) == 8, "IRMETADATA is 8 bytes on disk");

// In-memory marker of the reader and the writer. The label block comes from
// malloc and belongs to the reader or writer that holds the marker.
struct OM_WAVE_MARKER
{
    uint32_t dwIdentifier; // the cue identifier
    uint32_t dwPosition;   // position in sample frames
    uint32_t dwLabelSize;  // bytes including the terminating NUL; 0 without a label
    char* pLabel;          // null without a label
};

namespace OM
{
// Channel mask assumed for a channel count when a format has no usable mask
// (0 for counts without a default).
OMBASE_EXPORT uint32_t GetDefaultChannelMask(uint32_t channelCount);

// Packed channel configuration of a WAVE format record.
OMBASE_EXPORT OmChannelConfig SetChannelConfigFromWAVEFORMATEXTENSIBLE(const WAVEFORMATEXTENSIBLE& fmt);
} // namespace OM

// Conversions between host order and the opposite byte order, in place.
// Applying one twice restores the record. Four-character codes are never swapped.
namespace WavByteSwapHelpers
{
// `v` with its two bytes exchanged.
inline uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
// `v` with its four bytes in reverse order.
inline uint32_t Swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// Swaps every numeric field of the record in place: a chunk header's size only; an extensible
// format's first 24 bytes (the SubFormat stays); a cue point's fields but its chunk code.
OMBASE_EXPORT void Convert(RIFFHEADER& header);
OMBASE_EXPORT void Convert(WAVEFORMATEXTENSIBLE& format);
OMBASE_EXPORT void Convert(WaveFormatExtensible& format);
OMBASE_EXPORT void Convert(tWAVEFORMATEX& format);
OMBASE_EXPORT void Convert(SAMPLER& sampler);
OMBASE_EXPORT void Convert(SAMPLER_LOOP& loop);
OMBASE_EXPORT void Convert(WAV_CUE& cue);
OMBASE_EXPORT void Convert(OmWAVStructs::IRMETADATA& metadata);

// Sample data by the format's wBitsPerSample: 16-bit and 32-bit words are
// swapped; 8-bit samples have their top bit inverted (unsigned to two's
// complement and back) unless `flag` is true; other widths, 24 bits included,
// and a trailing partial sample are left unchanged.
OMBASE_EXPORT void ConvertData(uint8_t* data, uint32_t size, const WaveFormatExtensible& format, bool flag);
OMBASE_EXPORT void ConvertData(uint8_t* data, uint32_t size, const WAVEFORMATEXTENSIBLE& format, bool flag);
} // namespace WavByteSwapHelpers
