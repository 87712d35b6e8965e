#pragma once

#include <cstdint>
#include <cstring>

// A 16-byte identifier laid out as the standard GUID.
struct OmGuid
{
    uint32_t Data1;   // the first 8 hexadecimal digits of the text form
    uint16_t Data2;   // the next 4
    uint16_t Data3;   // the next 4
    uint8_t Data4[8]; // the last 16, two per byte

    // True when the 16 bytes are equal.
    bool operator==(const OmGuid& o) const { return std::memcmp(this, &o, sizeof(OmGuid)) == 0; }
    bool operator!=(const OmGuid& o) const { return !(*this == o); } // not operator==
    // Orders by the 16 bytes as they lie in memory.
    bool operator<(const OmGuid& o) const { return std::memcmp(this, &o, sizeof(OmGuid)) < 0; }
    // True for the all-zero GUID.
    bool IsNull() const
    {
        static const OmGuid null = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return *this == null;
    }
};
static_assert(sizeof(OmGuid) == 16, "OmGuid must be 16 bytes");

// The all-zero GUID.
inline constexpr OmGuid OmGuidNull = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
