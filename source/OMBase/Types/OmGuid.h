#pragma once

#include <cstdint>
#include <cstring>

// A 16-byte identifier laid out as the standard GUID.
struct OmGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    bool operator==(const OmGuid& o) const { return std::memcmp(this, &o, sizeof(OmGuid)) == 0; }
    bool operator!=(const OmGuid& o) const { return !(*this == o); }
    bool operator<(const OmGuid& o) const { return std::memcmp(this, &o, sizeof(OmGuid)) < 0; }
    bool IsNull() const
    {
        static const OmGuid null = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return *this == null;
    }
};
static_assert(sizeof(OmGuid) == 16, "OmGuid must be 16 bytes");

inline constexpr OmGuid OmGuidNull = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
