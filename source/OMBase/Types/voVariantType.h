#pragma once

#include <cstdint>

namespace vo
{
// The type code of a vo::Variant, numbered as the OLE variant types it mirrors. Only these
// thirteen codes are supported by the variant operations.
enum VariantType : uint16_t
{
    VarTypeEmpty = 0,
    VarTypeInt16 = 2,
    VarTypeInt32 = 3,
    VarTypeReal32 = 4,
    VarTypeReal64 = 5,
    VarTypeString = 8,
    VarTypeBool = 11,
    VarTypeInt8 = 16,
    VarTypeUInt8 = 17,
    VarTypeUInt16 = 18,
    VarTypeUInt32 = 19,
    VarTypeInt64 = 20,
    VarTypeUInt64 = 21,
};
} // namespace vo
