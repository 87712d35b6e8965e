#pragma once

#include <cstdint>

// A packed channel configuration passed by value:
//   bits 0-7   number of channels
//   bits 8-11  configuration type (OmChannelConfig::Type)
//   bits 12-31 speaker mask, with the WAVEFORMATEXTENSIBLE speaker bits
struct OmChannelConfig
{
    // The configuration types.
    enum Type : uint32_t
    {
        Anonymous = 0,
        Standard = 1,
        Ambisonic = 2,
    };

    uint32_t m_Value = 0; // the packed value

    // No channels, anonymous, no speakers (the packed value 0).
    constexpr OmChannelConfig() = default;
    // The configuration of a packed value.
    constexpr explicit OmChannelConfig(uint32_t packed) : m_Value(packed) {}
    // Packs the three fields; each is cut to its width.
    constexpr OmChannelConfig(uint32_t channelCount, uint32_t type, uint32_t mask)
        : m_Value((channelCount & 0xFFu) | ((type & 0xFu) << 8) | ((mask & 0xFFFFFu) << 12))
    {
    }

    constexpr uint32_t GetChannelCount() const { return m_Value & 0xFFu; }     // bits 0-7
    constexpr uint32_t GetConfigType() const { return (m_Value >> 8) & 0xFu; } // bits 8-11
    constexpr uint32_t GetChannelMask() const { return m_Value >> 12; }        // bits 12-31
    constexpr uint32_t GetValue() const { return m_Value; }                    // the packed value

    // Sets bits 0-7 (the count is cut to 8 bits).
    constexpr void SetChannelCount(uint32_t n) { m_Value = (m_Value & ~0xFFu) | (n & 0xFFu); }
    // Sets bits 8-11 (the type is cut to 4 bits).
    constexpr void SetConfigType(uint32_t t) { m_Value = (m_Value & ~0xF00u) | ((t & 0xFu) << 8); }
    // Sets bits 12-31 (the mask is cut to 20 bits).
    constexpr void SetChannelMask(uint32_t m) { m_Value = (m_Value & 0xFFFu) | ((m & 0xFFFFFu) << 12); }
    constexpr void SetValue(uint32_t v) { m_Value = v; } // sets the packed value

    constexpr bool IsAnonymous() const { return GetConfigType() == Anonymous; } // type Anonymous
    constexpr bool IsStandard() const { return GetConfigType() == Standard; }   // type Standard
    constexpr bool IsAmbisonic() const { return GetConfigType() == Ambisonic; } // type Ambisonic

    // True when the packed values are equal.
    constexpr bool operator==(const OmChannelConfig& o) const { return m_Value == o.m_Value; }
    // True when the packed values differ.
    constexpr bool operator!=(const OmChannelConfig& o) const { return m_Value != o.m_Value; }
};
static_assert(sizeof(OmChannelConfig) == 4, "OmChannelConfig is a packed 32-bit value");

// Speaker bits of the channel mask.
enum OmSpeakerBits : uint32_t
{
    OmSpeakerFrontLeft = 0x1,
    OmSpeakerFrontRight = 0x2,
    OmSpeakerFrontCenter = 0x4,
    OmSpeakerLowFrequency = 0x8,
    OmSpeakerBackLeft = 0x10,
    OmSpeakerBackRight = 0x20,
    OmSpeakerFrontLeftOfCenter = 0x40,
    OmSpeakerFrontRightOfCenter = 0x80,
    OmSpeakerBackCenter = 0x100,
    OmSpeakerSideLeft = 0x200,
    OmSpeakerSideRight = 0x400,
    OmSpeakerTopCenter = 0x800,
    OmSpeakerTopFrontLeft = 0x1000,
    OmSpeakerTopFrontCenter = 0x2000,
    OmSpeakerTopFrontRight = 0x4000,
    OmSpeakerTopBackLeft = 0x8000,
    OmSpeakerTopBackCenter = 0x10000,
    OmSpeakerTopBackRight = 0x20000,
};
