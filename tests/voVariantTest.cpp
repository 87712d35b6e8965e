/*
 * Exercises Variant's type conversion, ordering, arithmetic, clamping, byte serialization and type
 * mapping through tables of cases. One-letter helpers build a variant of each supported type, and
 * Raw forges ones with unsupported codes by writing the type and value slot directly. SameValue
 * decides whether a result matches, by type and then by a type-specific value rule, and Describe
 * formats both sides for failure messages. ConversionMatrix lists the cases for VariantChangeType,
 * and the test that runs it also checks that every pair of the 13 supported types is covered.
 */
#include "voVariant.h"

#include "BytesMem.h"
#include "StringHelp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vo;

namespace
{
// Used where a table needs a value that is unequal to itself; SameValue treats any NaN as matching
// any NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The characters of a variant's text in UTF-8, whatever the library's character type;
// "(null)" when there are none.
std::string Utf8(const CString::value_type* text)
{
    // A null pointer becomes the marker "(null)" so that Describe and SameValue never convert a
    // null text.
    return text ? StringHelp::ToUTF8(CString(text)) : std::string("(null)");
}

// Each helper casts its argument to the named width before constructing, and that cast picks the
// constructor overload. For example, I32 takes a 64-bit argument but yields a 32-bit variant.
Variant E()
{
    return Variant();
}
Variant B(bool v)
{
    return Variant(v);
}
Variant I8(int v)
{
    return Variant(int8_t(v));
}
Variant U8(unsigned v)
{
    return Variant(uint8_t(v));
}
Variant I16(int v)
{
    return Variant(int16_t(v));
}
Variant U16(unsigned v)
{
    return Variant(uint16_t(v));
}
Variant I32(int64_t v)
{
    return Variant(int32_t(v));
}
Variant U32(uint64_t v)
{
    return Variant(uint32_t(v));
}
Variant I64(int64_t v)
{
    return Variant(v);
}
Variant U64(uint64_t v)
{
    return Variant(v);
}
Variant F32(float v)
{
    return Variant(v);
}
Variant F64(double v)
{
    return Variant(v);
}
// The tables write non-ASCII text as UTF-8 escapes; the ordering and byte tests read them as UTF-8
// characters.
Variant T(const char* v)
{
    return Variant(v);
}
// A variant with a type code outside the supported ones.
Variant Raw(uint16_t type, uint64_t bits = 0)
{
    // Bypasses the constructors, so any code can be planted with chosen bits. The text pointer
    // keeps its default, which Raw(VarTypeString) uses to get a text variant with no storage.
    Variant v;
    v.m_Type = VariantType(type);
    v.m_Value.bits = bits;
    return v;
}

// Codes outside the 13 supported types print as "other"; the name is used only in messages.
const char* TypeName(VariantType t)
{
    switch (t)
    {
    case VarTypeEmpty:
        return "empty";
    case VarTypeBool:
        return "bool";
    case VarTypeInt8:
        return "int8";
    case VarTypeUInt8:
        return "uint8";
    case VarTypeInt16:
        return "int16";
    case VarTypeUInt16:
        return "uint16";
    case VarTypeInt32:
        return "int32";
    case VarTypeUInt32:
        return "uint32";
    case VarTypeInt64:
        return "int64";
    case VarTypeUInt64:
        return "uint64";
    case VarTypeReal32:
        return "float32";
    case VarTypeReal64:
        return "float64";
    case VarTypeString:
        return "text";
    }
    return "other";
}

std::string Describe(const Variant& v)
{
    // Signed integers are widened to int64 on a copy so that negative values print with their
    // sign. Unsigned values and bool print the raw bits of the slot.
    std::string s = TypeName(v.m_Type);
    s += " ";
    switch (v.m_Type)
    {
    case VarTypeString:
        s += std::string("\"") + Utf8(v.GetText()) + "\"";
        break;
    case VarTypeReal32:
        // std::to_string prints six decimals, so two close floats can look alike in a message even
        // when they differ.
        s += std::to_string(v.m_Value.r32);
        break;
    case VarTypeReal64:
        s += std::to_string(v.m_Value.r64);
        break;
    case VarTypeInt8:
    case VarTypeInt16:
    case VarTypeInt32:
    case VarTypeInt64:
    {
        Variant c(v);
        VariantChangeType(c, VarTypeInt64);
        s += std::to_string(c.m_Value.i64);
        break;
    }
    default:
        s += std::to_string(v.m_Value.bits);
        break;
    }
    return s;
}

// Same type and same value: texts by content, floats by value with NaN equal to NaN (and the
// sign of zero kept), everything else by the bits of the value slot.
::testing::AssertionResult SameValue(const Variant& actual, const Variant& expected)
{
    // The type must match first, so I32(1) and I64(1) are not the same value.
    bool same = actual.m_Type == expected.m_Type;
    if (same)
    {
        switch (expected.m_Type)
        {
        case VarTypeString:
            // A null actual text never matches, even against a null expected one.
            same = actual.GetText() && Utf8(actual.GetText()) == Utf8(expected.GetText());
            break;
        case VarTypeReal32:
            // Plain == would let 0.0 match -0.0, so signbit keeps them apart. A NaN matches any
            // NaN whatever its payload.
            same = std::isnan(expected.m_Value.r32)
                       ? std::isnan(actual.m_Value.r32)
                       : (actual.m_Value.r32 == expected.m_Value.r32 &&
                          std::signbit(actual.m_Value.r32) == std::signbit(expected.m_Value.r32));
            break;
        case VarTypeReal64:
            same = std::isnan(expected.m_Value.r64)
                       ? std::isnan(actual.m_Value.r64)
                       : (actual.m_Value.r64 == expected.m_Value.r64 &&
                          std::signbit(actual.m_Value.r64) == std::signbit(expected.m_Value.r64));
            break;
        default:
            // Compares the whole value slot. A conversion that left stale high bytes in a narrower
            // type would therefore fail here.
            same = actual.m_Value.bits == expected.m_Value.bits;
            break;
        }
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(actual) << ", expected " << Describe(expected);
}

std::vector<VariantType> AllTypes()
{
    // The rows and columns of the conversion matrix. Every case loop over types uses this list.
    return {VarTypeEmpty,  VarTypeBool,   VarTypeInt8,   VarTypeUInt8, VarTypeInt16,
            VarTypeUInt16, VarTypeInt32,  VarTypeUInt32, VarTypeInt64, VarTypeUInt64,
            VarTypeReal32, VarTypeReal64, VarTypeString};
}

struct ConversionCase
{
    Variant from;
    VariantType to;
    bool ok;
    // Only meaningful when ok is true; for failing cases the test compares against from instead.
    Variant expected; // the result when ok
};

ConversionCase Ok(Variant from, Variant expected)
{
    // The target comes from the expected value's type, so a case cannot name one target and expect
    // a result of another.
    const VariantType to = expected.m_Type;
    return {std::move(from), to, true, std::move(expected)};
}

ConversionCase Fails(Variant from, VariantType to)
{
    return {std::move(from), to, false, Variant()};
}

// Every cell of the conversion matrix, rows by source type, with representative values and the
// values at the edges of each range.
std::vector<ConversionCase> ConversionMatrix()
{
    const int64_t i64min = INT64_MIN, i64max = INT64_MAX;
    const uint64_t u64max = UINT64_MAX, two63 = uint64_t(1) << 63;
    std::vector<ConversionCase> c;
    auto add = [&](ConversionCase k) { c.push_back(std::move(k)); };

    // empty: the zero value of every type.
    add(Ok(E(), E()));
    // Empty converts to the zero value of every type. Converted to text, it gives the empty text
    // as owned storage, as the storage test shows.
    add(Ok(E(), B(false)));
    add(Ok(E(), I8(0)));
    add(Ok(E(), U8(0)));
    add(Ok(E(), I16(0)));
    add(Ok(E(), U16(0)));
    add(Ok(E(), I32(0)));
    add(Ok(E(), U32(0)));
    add(Ok(E(), I64(0)));
    add(Ok(E(), U64(0)));
    add(Ok(E(), F32(0.0f)));
    add(Ok(E(), F64(0.0)));
    add(Ok(E(), T("")));

    // bool: an unsigned byte 0 or 1.
    for (bool b : {false, true})
    {
        // false and true become 0 and 1 in every numeric type. As text they become "True" and
        // "False", capitalized.
        const int v = b ? 1 : 0;
        add(Ok(B(b), E()));
        add(Ok(B(b), B(b)));
        add(Ok(B(b), I8(v)));
        add(Ok(B(b), U8(unsigned(v))));
        add(Ok(B(b), I16(v)));
        add(Ok(B(b), U16(unsigned(v))));
        add(Ok(B(b), I32(v)));
        add(Ok(B(b), U32(unsigned(v))));
        add(Ok(B(b), I64(v)));
        add(Ok(B(b), U64(unsigned(v))));
        add(Ok(B(b), F32(float(v))));
        add(Ok(B(b), F64(double(v))));
        add(Ok(B(b), T(b ? "True" : "False")));
    }

    // int8
    add(Ok(I8(-5), E()));
    add(Ok(I8(0), B(false)));
    // Any nonzero value converts to true, whatever its sign.
    add(Ok(I8(-1), B(true)));
    add(Ok(I8(-128), I8(-128)));
    // Signed to unsigned of the same width reinterprets the bits, so -1 becomes 255 and -128
    // becomes 128.
    add(Ok(I8(-1), U8(255)));
    add(Ok(I8(-128), U8(128)));
    add(Ok(I8(127), U8(127)));
    add(Ok(I8(-128), I16(-128)));
    add(Ok(I8(127), U16(127)));
    // A negative value fails for a wider unsigned type, while the same-width pair above succeeds.
    add(Fails(I8(-1), VarTypeUInt16));
    add(Ok(I8(-128), I32(-128)));
    add(Ok(I8(0), U32(0)));
    add(Fails(I8(-1), VarTypeUInt32));
    add(Ok(I8(-128), I64(-128)));
    add(Ok(I8(127), U64(127)));
    add(Fails(I8(-128), VarTypeUInt64));
    add(Ok(I8(-128), F32(-128.0f)));
    add(Ok(I8(127), F64(127.0)));
    add(Ok(I8(-128), T("-128")));
    add(Ok(I8(127), T("127")));

    // uint8
    add(Ok(U8(7), E()));
    add(Ok(U8(0), B(false)));
    add(Ok(U8(2), B(true)));
    // Same-width unsigned to signed reinterprets too: 200 becomes 200 - 256 = -56.
    add(Ok(U8(200), I8(-56)));
    add(Ok(U8(127), I8(127)));
    add(Ok(U8(255), I16(255)));
    add(Ok(U8(255), U16(255)));
    add(Ok(U8(255), I32(255)));
    add(Ok(U8(255), U32(255)));
    add(Ok(U8(255), I64(255)));
    add(Ok(U8(255), U64(255)));
    add(Ok(U8(255), F32(255.0f)));
    add(Ok(U8(255), F64(255.0)));
    add(Ok(U8(255), T("255")));
    add(Ok(U8(0), T("0")));

    // int16
    add(Ok(I16(-1), E()));
    add(Ok(I16(0), B(false)));
    add(Ok(I16(-32768), B(true)));
    add(Ok(I16(-128), I8(-128)));
    add(Ok(I16(127), I8(127)));
    // Narrowing is range-checked: -129 and 128 lie outside int8.
    add(Fails(I16(-129), VarTypeInt8));
    add(Fails(I16(128), VarTypeInt8));
    add(Ok(I16(255), U8(255)));
    add(Fails(I16(256), VarTypeUInt8));
    add(Fails(I16(-1), VarTypeUInt8));
    // Same width, so -1 reinterprets to 65535 rather than failing.
    add(Ok(I16(-1), U16(65535)));
    add(Ok(I16(-32768), U16(32768)));
    add(Ok(I16(-32768), I32(-32768)));
    add(Ok(I16(32767), U32(32767)));
    add(Fails(I16(-1), VarTypeUInt32));
    add(Ok(I16(-32768), I64(-32768)));
    add(Ok(I16(32767), U64(32767)));
    add(Fails(I16(-1), VarTypeUInt64));
    add(Ok(I16(-32768), F32(-32768.0f)));
    add(Ok(I16(32767), F64(32767.0)));
    add(Ok(I16(-32768), T("-32768")));

    // uint16
    add(Ok(U16(1), E()));
    add(Ok(U16(0), B(false)));
    add(Ok(U16(256), B(true)));
    add(Ok(U16(127), I8(127)));
    // 128 exceeds 127, the top of int8, so the narrowing fails.
    add(Fails(U16(128), VarTypeInt8));
    add(Ok(U16(255), U8(255)));
    add(Fails(U16(256), VarTypeUInt8));
    add(Ok(U16(65535), I16(-1)));
    add(Ok(U16(32768), I16(-32768)));
    add(Ok(U16(65535), I32(65535)));
    add(Ok(U16(65535), U32(65535)));
    add(Ok(U16(65535), I64(65535)));
    add(Ok(U16(65535), U64(65535)));
    add(Ok(U16(65535), F32(65535.0f)));
    add(Ok(U16(65535), F64(65535.0)));
    add(Ok(U16(65535), T("65535")));

    // int32
    add(Ok(I32(INT32_MIN), E()));
    add(Ok(I32(0), B(false)));
    add(Ok(I32(INT32_MIN), B(true)));
    add(Ok(I32(-5), I8(-5)));
    add(Ok(I32(-128), I8(-128)));
    add(Fails(I32(300), VarTypeInt8));
    add(Fails(I32(-129), VarTypeInt8));
    add(Ok(I32(255), U8(255)));
    add(Fails(I32(-1), VarTypeUInt8));
    add(Fails(I32(256), VarTypeUInt8));
    add(Ok(I32(-32768), I16(-32768)));
    add(Ok(I32(32767), I16(32767)));
    add(Fails(I32(-32769), VarTypeInt16));
    add(Fails(I32(32768), VarTypeInt16));
    add(Ok(I32(65535), U16(65535)));
    add(Fails(I32(65536), VarTypeUInt16));
    add(Fails(I32(-1), VarTypeUInt16));
    // Same width: -1 reinterprets to 4294967295 and INT32_MIN to 2147483648.
    add(Ok(I32(-1), U32(4294967295u)));
    add(Ok(I32(INT32_MIN), U32(2147483648u)));
    add(Ok(I32(INT32_MIN), I64(INT32_MIN)));
    add(Ok(I32(INT32_MAX), U64(INT32_MAX)));
    add(Fails(I32(-1), VarTypeUInt64));
    // 2^24 + 1 is not a float: the nearest one is 2^24.
    add(Ok(I32(16777217), F32(16777216.0f)));
    add(Ok(I32(INT32_MIN), F64(-2147483648.0)));
    add(Ok(I32(INT32_MIN), T("-2147483648")));
    add(Ok(I32(INT32_MAX), T("2147483647")));

    // uint32
    add(Ok(U32(5), E()));
    add(Ok(U32(0), B(false)));
    add(Ok(U32(4294967295u), B(true)));
    add(Ok(U32(127), I8(127)));
    add(Fails(U32(128), VarTypeInt8));
    add(Ok(U32(255), U8(255)));
    add(Fails(U32(256), VarTypeUInt8));
    add(Ok(U32(32767), I16(32767)));
    add(Fails(U32(32768), VarTypeInt16));
    add(Ok(U32(65535), U16(65535)));
    add(Fails(U32(65536), VarTypeUInt16));
    // The reverse, also by bits: 4294967295 becomes -1.
    add(Ok(U32(4294967295u), I32(-1)));
    add(Ok(U32(2147483648u), I32(INT32_MIN)));
    add(Ok(U32(4294967295u), I64(4294967295)));
    add(Ok(U32(4294967295u), U64(4294967295u)));
    // 4294967295 has no float, so the nearest one, 2^32 = 4294967296, is taken.
    add(Ok(U32(4294967295u), F32(4294967296.0f)));
    add(Ok(U32(4294967295u), F64(4294967295.0)));
    add(Ok(U32(4294967295u), T("4294967295")));

    // int64
    add(Ok(I64(i64min), E()));
    add(Ok(I64(0), B(false)));
    add(Ok(I64(i64min), B(true)));
    add(Ok(I64(-128), I8(-128)));
    add(Fails(I64(i64min), VarTypeInt8));
    add(Ok(I64(255), U8(255)));
    add(Fails(I64(-1), VarTypeUInt8));
    add(Ok(I64(-32768), I16(-32768)));
    add(Fails(I64(32768), VarTypeInt16));
    add(Ok(I64(65535), U16(65535)));
    add(Fails(I64(65536), VarTypeUInt16));
    add(Ok(I64(INT32_MIN), I32(INT32_MIN)));
    add(Ok(I64(INT32_MAX), I32(INT32_MAX)));
    add(Fails(I64(int64_t(INT32_MIN) - 1), VarTypeInt32));
    add(Fails(I64(int64_t(INT32_MAX) + 1), VarTypeInt32));
    add(Ok(I64(4294967295), U32(4294967295u)));
    add(Fails(I64(4294967296), VarTypeUInt32));
    add(Fails(I64(-1), VarTypeUInt32));
    // Same width again: -1 becomes UINT64_MAX, and INT64_MIN becomes 2^63.
    add(Ok(I64(-1), U64(u64max)));
    add(Ok(I64(i64min), U64(two63)));
    // INT64_MIN is -2^63, a power of two, so the float holds it exactly.
    add(Ok(I64(i64min), F32(-9223372036854775808.0f)));
    // 2^53 + 1 is not a double: the nearest one is 2^53.
    add(Ok(I64((int64_t(1) << 53) + 1), F64(9007199254740992.0)));
    add(Ok(I64(i64min), T("-9223372036854775808")));
    add(Ok(I64(i64max), T("9223372036854775807")));

    // uint64
    add(Ok(U64(u64max), E()));
    add(Ok(U64(0), B(false)));
    add(Ok(U64(two63), B(true)));
    add(Ok(U64(127), I8(127)));
    add(Fails(U64(u64max), VarTypeInt8));
    add(Ok(U64(255), U8(255)));
    add(Fails(U64(256), VarTypeUInt8));
    add(Ok(U64(32767), I16(32767)));
    add(Fails(U64(32768), VarTypeInt16));
    add(Ok(U64(65535), U16(65535)));
    add(Fails(U64(65536), VarTypeUInt16));
    add(Ok(U64(INT32_MAX), I32(INT32_MAX)));
    add(Fails(U64(uint64_t(INT32_MAX) + 1), VarTypeInt32));
    add(Ok(U64(4294967295u), U32(4294967295u)));
    add(Fails(U64(4294967296u), VarTypeUInt32));
    // The bit reinterpretation from unsigned to signed: UINT64_MAX becomes -1 and 2^63 becomes
    // INT64_MIN.
    add(Ok(U64(u64max), I64(-1)));
    add(Ok(U64(two63), I64(i64min)));
    // UINT64_MAX rounds up to 2^64 in both float widths.
    add(Ok(U64(u64max), F32(18446744073709551616.0f)));
    add(Ok(U64(u64max), F64(18446744073709551616.0)));
    add(Ok(U64(u64max), T("18446744073709551615")));

    // float32: rounded to nearest with halves away from zero, then range-checked.
    add(Ok(F32(1.5f), E()));
    add(Ok(F32(0.0f), B(false)));
    add(Ok(F32(-0.0f), B(false)));
    add(Ok(F32(0.5f), B(true)));
    // NaN is unequal to zero, so it converts to true. Converted to any integer type, it fails.
    add(Ok(F32(kNaNf), B(true)));
    add(Ok(F32(127.49f), I8(127)));
    add(Fails(F32(127.5f), VarTypeInt8));
    add(Ok(F32(-128.49f), I8(-128)));
    add(Fails(F32(-128.5f), VarTypeInt8));
    add(Fails(F32(kNaNf), VarTypeInt8));
    // -0.4 rounds to zero, which fits uint8; -0.5 rounds away from zero to -1, which does not.
    add(Ok(F32(-0.4f), U8(0)));
    add(Fails(F32(-0.5f), VarTypeUInt8));
    add(Ok(F32(255.4f), U8(255)));
    add(Fails(F32(255.5f), VarTypeUInt8));
    add(Ok(F32(-32768.4f), I16(-32768)));
    add(Fails(F32(32767.5f), VarTypeInt16));
    add(Ok(F32(65535.4f), U16(65535)));
    add(Fails(F32(65535.5f), VarTypeUInt16));
    // Halves go away from zero, not to even: 2.5 gives 3 and -2.5 gives -3.
    add(Ok(F32(2.5f), I32(3)));
    add(Ok(F32(-2.5f), I32(-3)));
    // 2147483520 is 2^31 - 128, the largest float below 2^31. 2^31 itself lies just past INT32_MAX
    // and fails.
    add(Ok(F32(2147483520.0f), I32(2147483520)));
    add(Ok(F32(-2147483648.0f), I32(INT32_MIN)));
    add(Fails(F32(2147483648.0f), VarTypeInt32));
    add(Fails(F32(std::numeric_limits<float>::infinity()), VarTypeInt32));
    // 4294967040 is 2^32 - 256, the largest float below 2^32.
    add(Ok(F32(4294967040.0f), U32(4294967040u)));
    add(Fails(F32(4294967296.0f), VarTypeUInt32));
    add(Ok(F32(-9223372036854775808.0f), I64(i64min)));
    // 9223371487098961920 is 2^63 - 2^39, the largest float below 2^63. 2^63 exceeds INT64_MAX and
    // fails.
    add(Ok(F32(9223371487098961920.0f), I64(9223371487098961920)));
    add(Fails(F32(9223372036854775808.0f), VarTypeInt64));
    // 18446742974197923840 is 2^64 - 2^40, the largest float below 2^64.
    add(Ok(F32(18446742974197923840.0f), U64(18446742974197923840u)));
    add(Fails(F32(18446744073709551616.0f), VarTypeUInt64));
    // Unlike same-width integers, a float is range-checked, so -1.0 fails for uint64.
    add(Fails(F32(-1.0f), VarTypeUInt64));
    // Widening a float is exact, so the expected value is double(0.1f), not 0.1.
    add(Ok(F32(0.1f), F64(double(0.1f))));
    add(Ok(F32(kNaNf), F64(kNaN)));
    // The text uses the shortest digits of the float, "0.1", and writes exponents with a capital
    // E, as in "1E+20".
    add(Ok(F32(0.1f), T("0.1")));
    add(Ok(F32(1e20f), T("1E+20")));
    add(Ok(F32(-2.5f), T("-2.5")));

    // float64
    add(Ok(F64(1.5), E()));
    add(Ok(F64(0.0), B(false)));
    add(Ok(F64(-0.0), B(false)));
    add(Ok(F64(1e-300), B(true)));
    add(Ok(F64(kNaN), B(true)));
    add(Ok(F64(127.49), I8(127)));
    add(Fails(F64(127.5), VarTypeInt8));
    add(Ok(F64(-128.49), I8(-128)));
    add(Fails(F64(-128.5), VarTypeInt8));
    add(Ok(F64(-0.4), U8(0)));
    add(Fails(F64(-0.5), VarTypeUInt8));
    add(Ok(F64(255.4), U8(255)));
    add(Fails(F64(255.5), VarTypeUInt8));
    add(Ok(F64(-32768.49), I16(-32768)));
    add(Fails(F64(-32768.5), VarTypeInt16));
    add(Ok(F64(65535.49), U16(65535)));
    add(Fails(F64(65535.5), VarTypeUInt16));
    add(Ok(F64(2.5), I32(3)));
    add(Ok(F64(-2.5), I32(-3)));
    // 2147483647.49 rounds down to INT32_MAX; 2147483647.5 rounds up past it and fails.
    add(Ok(F64(2147483647.49), I32(INT32_MAX)));
    add(Fails(F64(2147483647.5), VarTypeInt32));
    add(Ok(F64(-2147483648.49), I32(INT32_MIN)));
    add(Fails(F64(-2147483648.5), VarTypeInt32));
    add(Fails(F64(kNaN), VarTypeInt32));
    add(Ok(F64(4294967295.49), U32(4294967295u)));
    add(Fails(F64(4294967295.5), VarTypeUInt32));
    add(Ok(F64(-9223372036854775808.0), I64(i64min)));
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63. 18446744073709549568,
    // below, is 2^64 - 2048, the largest double below 2^64.
    add(Ok(F64(9223372036854774784.0), I64(9223372036854774784)));
    add(Fails(F64(9223372036854775808.0), VarTypeInt64));
    add(Fails(F64(-kInf), VarTypeInt64));
    add(Ok(F64(18446744073709549568.0), U64(18446744073709549568u)));
    add(Fails(F64(18446744073709551616.0), VarTypeUInt64));
    add(Fails(F64(kNaN), VarTypeUInt64));
    add(Ok(F64(0.1), F32(0.1f)));
    // FLT_MAX widened to double fits exactly. 1e39 and infinity lie beyond it and fail, while NaN
    // converts.
    add(Ok(F64(3.4028234663852886e38), F32(FLT_MAX)));
    add(Ok(F64(-3.4028234663852886e38), F32(-FLT_MAX)));
    add(Ok(F64(kNaN), F32(kNaNf)));
    add(Fails(F64(1e39), VarTypeReal32));
    add(Fails(F64(-1e39), VarTypeReal32));
    add(Fails(F64(kInf), VarTypeReal32));
    add(Ok(F64(1e20), T("1E+20")));
    add(Ok(F64(0.1), T("0.1")));
    // The text keeps 15 significant digits, so 1/3 does not read back to the same double.
    add(Ok(F64(1.0 / 3.0), T("0.333333333333333")));

    // text: parsed by the strict parsers, whole text, leading white space allowed.
    add(Ok(T("abc"), E()));
    // Case does not matter for the words: "TRUE" and "False" parse, as do "1" and "0". Other words
    // and the empty text fail.
    add(Ok(T("TRUE"), B(true)));
    add(Ok(T("1"), B(true)));
    add(Ok(T("False"), B(false)));
    add(Ok(T("0"), B(false)));
    add(Fails(T("yes"), VarTypeBool));
    add(Fails(T(""), VarTypeBool));
    add(Ok(T("-128"), I8(-128)));
    add(Ok(T("+127"), I8(127)));
    add(Fails(T("128"), VarTypeInt8));
    add(Ok(T("42"), U8(42)));
    // Leading blanks are skipped, but trailing ones fail because the whole text must be used. A
    // "0x" prefix is not taken as hex.
    add(Ok(T(" 42"), U8(42)));
    add(Fails(T("42 "), VarTypeUInt8));
    add(Fails(T("256"), VarTypeUInt8));
    add(Fails(T("0x10"), VarTypeUInt8));
    add(Ok(T("-32768"), I16(-32768)));
    add(Fails(T("32768"), VarTypeInt16));
    add(Ok(T("65535"), U16(65535)));
    // " -1" fails for uint16, while the same text gives 4294967295 for uint32 further down.
    add(Fails(T(" -1"), VarTypeUInt16));
    add(Ok(T("-1"), I32(-1)));
    add(Fails(T("2147483648"), VarTypeInt32));
    // The integer parsers take no fraction.
    add(Fails(T("1.5"), VarTypeInt32));
    add(Fails(T("-1"), VarTypeUInt32));
    // After white space the unsigned parser takes a minus sign modulo 2^32.
    add(Ok(T(" -1"), U32(4294967295u)));
    add(Ok(T("4294967295"), U32(4294967295u)));
    add(Fails(T("4294967296"), VarTypeUInt32));
    add(Ok(T("-9223372036854775808"), I64(i64min)));
    add(Fails(T("9223372036854775808"), VarTypeInt64));
    add(Ok(T("18446744073709551615"), U64(u64max)));
    add(Fails(T("18446744073709551616"), VarTypeUInt64));
    add(Ok(T("1.5"), F32(1.5f)));
    // "nan" parses for float32 but "inf" does not. "0x1p-2", a hex float, parses to 0.25 for
    // float64.
    add(Ok(T("nan"), F32(kNaNf)));
    add(Fails(T("1e39"), VarTypeReal32));
    add(Fails(T("inf"), VarTypeReal32));
    add(Ok(T("0x1p-2"), F64(0.25)));
    add(Ok(T("-1e308"), F64(-1e308)));
    // Overflow of the double range fails, as does trailing text.
    add(Fails(T("1e309"), VarTypeReal64));
    add(Fails(T("1.5x"), VarTypeReal64));
    // The diagonal: no change at all.
    add(Ok(T("abc"), T("abc")));
    add(Ok(U8(255), U8(255)));
    add(Ok(I16(-32768), I16(-32768)));
    add(Ok(U16(65535), U16(65535)));
    add(Ok(I32(INT32_MIN), I32(INT32_MIN)));
    add(Ok(U32(4294967295u), U32(4294967295u)));
    add(Ok(I64(i64min), I64(i64min)));
    add(Ok(U64(u64max), U64(u64max)));
    // NaN and -0.0 go through unchanged, as SameValue's NaN and sign rules check.
    add(Ok(F32(kNaNf), F32(kNaNf)));
    add(Ok(F32(-0.0f), F32(-0.0f)));
    add(Ok(F64(kInf), F64(kInf)));
    // The empty text fails for bool and for every numeric type.
    for (VariantType t : AllTypes())
        if (t != VarTypeEmpty && t != VarTypeString)
            add(Fails(T(""), t));
    return c;
}
} // namespace

TEST(VariantChangeType, ConversionMatrix)
{
    std::set<std::pair<int, int>> cells;
    for (const ConversionCase& k : ConversionMatrix())
    {
        // Records each pair reached, so the coverage loop below can find cells no case covers.
        cells.insert({k.from.m_Type, k.to});
        // Converts a copy, so that k.from is still there to compare with after a failure.
        Variant v(k.from);
        const std::string what = Describe(k.from) + " to " + TypeName(k.to);
        const bool ok = VariantChangeType(v, k.to);
        // ASSERT stops at the first case whose success flag is wrong, so later value checks never
        // run on a misread case.
        ASSERT_EQ(ok, k.ok) << what;
        if (ok)
        {
            EXPECT_TRUE(SameValue(v, k.expected)) << what;
        }
        else
        {
            // A failed conversion leaves the variant as it was, storage included.
            EXPECT_TRUE(SameValue(v, k.from)) << what;
            EXPECT_EQ(v.m_Type, k.from.m_Type) << what;
        }
    }
    // The table reaches every cell of the matrix, the empty and same-type columns included.
    for (VariantType from : AllTypes())
        for (VariantType to : AllTypes())
            EXPECT_TRUE(cells.count({from, to}))
                << TypeName(from) << " to " << TypeName(to) << " is not tested";
}

// The floats listed are ones whose text form reads back exactly; a value such as 1.0/3.0 would
// not.
TEST(VariantChangeType, IntegersSurviveTheTripThroughText)
{
    const Variant values[] = {
        I8(-128),       I8(127),         U8(0),           U8(255),        I16(-32768),
        I16(32767),     U16(65535),      I32(INT32_MIN),  I32(INT32_MAX), U32(4294967295u),
        I64(INT64_MIN), I64(INT64_MAX),  U64(UINT64_MAX), B(true),        B(false),
        F64(0.1),       F64(-1.25e-300), F32(0.5f),       F32(-3.25e10f),
    };
    for (const Variant& original : values)
    {
        Variant v(original);
        ASSERT_TRUE(VariantChangeType(v, VarTypeString)) << Describe(original);
        // m_pText still holds the intermediate text after the conversion back to a number, because
        // the storage is kept, so the message can print it.
        ASSERT_TRUE(VariantChangeType(v, original.m_Type))
            << Describe(original) << " via " << v.m_pText->c_str();
        EXPECT_TRUE(SameValue(v, original));
    }
}

TEST(VariantChangeType, UnsupportedCodes)
{
    // Each listed code is outside the supported types. Converting to it must fail and leave I32(5)
    // as it was. A variant that carries such a code converts only to empty, which zeroes its slot.
    for (uint16_t code : {1, 6, 7, 9, 12, 22, 0x2003, 0x4003})
    {
        for (VariantType t : AllTypes())
        {
            Variant v = I32(5);
            EXPECT_FALSE(VariantChangeType(v, VariantType(code))) << code;
            EXPECT_TRUE(SameValue(v, I32(5)));
            Variant odd = Raw(code, 77);
            if (t == VarTypeEmpty)
            {
                // Every variant can be emptied.
                EXPECT_TRUE(VariantChangeType(odd, t));
                EXPECT_TRUE(odd.IsEmpty());
                EXPECT_EQ(odd.m_Value.bits, 0u);
            }
            else
            {
                EXPECT_FALSE(VariantChangeType(odd, t)) << code << " to " << TypeName(t);
                EXPECT_EQ(odd.m_Type, code);
                EXPECT_EQ(odd.m_Value.bits, 77u);
            }
        }
    }
}

TEST(VariantChangeType, TextStorageFollowsTheConversions)
{
    Variant v = T("42");
    // The pointer is kept so that the identity of the storage can be checked after each
    // conversion.
    CString* storage = v.m_pText;
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(v.GetText(), storage->c_str());

    // Text converted to a number keeps its storage; the value slot holds the number.
    ASSERT_TRUE(VariantChangeType(v, VarTypeInt32));
    EXPECT_EQ(v.m_pText, storage);
    EXPECT_EQ(v.m_Value.i32, 42);
    // The type is no longer text, so GetText returns null even though the storage remains.
    EXPECT_EQ(v.GetText(), nullptr);

    // A failed conversion changes nothing, kept storage included.
    Variant big = I32(1000);
    // Storage is attached by hand to a number, to show that a failed narrowing (1000 does not fit
    // int8) leaves it in place.
    big.m_pText = new CString("kept");
    CString* bigStorage = big.m_pText;
    EXPECT_FALSE(VariantChangeType(big, VarTypeInt8));
    EXPECT_EQ(big.m_pText, bigStorage);
    EXPECT_EQ(big.m_Value.i32, 1000);

    // Formatting replaces the text of the storage.
    ASSERT_TRUE(VariantChangeType(v, VarTypeString));
    EXPECT_EQ(Utf8(v.GetText()), "42");
    EXPECT_EQ(v.GetText(), v.m_pText->c_str());

    // Emptying releases the storage.
    ASSERT_TRUE(VariantChangeType(v, VarTypeEmpty));
    EXPECT_EQ(v.m_pText, nullptr);
    EXPECT_EQ(v.m_Value.bits, 0u);

    // The empty text is owned text like any other, and converts to no number.
    Variant e;
    // Converting empty to text allocates storage holding the empty text. That text then fails to
    // convert to int32 and keeps its type.
    ASSERT_TRUE(VariantChangeType(e, VarTypeString));
    ASSERT_NE(e.m_pText, nullptr);
    EXPECT_EQ(Utf8(e.GetText()), "");
    EXPECT_FALSE(VariantChangeType(e, VarTypeInt32));
    EXPECT_EQ(e.m_Type, VarTypeString);
}

TEST(Variant, CopiesOwnTheirText)
{
    Variant a = T("hello");
    Variant b(a);
    // A copy gets its own storage, so a later SetText on the source leaves the copy's text
    // unchanged.
    EXPECT_NE(b.m_pText, a.m_pText);
    EXPECT_EQ(Utf8(b.GetText()), "hello");
    EXPECT_EQ(b.GetText(), b.m_pText->c_str());
    a.SetText("changed");
    EXPECT_EQ(Utf8(b.GetText()), "hello");

    Variant c;
    c = b;
    EXPECT_EQ(Utf8(c.GetText()), "hello");
    const Variant& alias = c;
    // Assigning through a reference to itself must keep the text.
    c = alias;
    EXPECT_EQ(Utf8(c.GetText()), "hello");

    // Storage kept after a conversion to a number is copied too.
    ASSERT_TRUE(VariantChangeType(a, VarTypeEmpty));
    Variant n = T("7");
    ASSERT_TRUE(VariantChangeType(n, VarTypeUInt8));
    // A number that still carries storage after a conversion from text copies that storage into
    // new storage of its own.
    Variant m(n);
    ASSERT_NE(m.m_pText, nullptr);
    EXPECT_NE(m.m_pText, n.m_pText);
    EXPECT_EQ(m.m_Value.u8, 7);

    // The moved-from variant ends empty with no storage.
    Variant moved(std::move(m));
    EXPECT_EQ(m.m_pText, nullptr);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(moved.m_Value.u8, 7);

    // New text taken from the variant itself.
    Variant s = T("self");
    // The argument is built from the variant's own storage, so SetText must not release that
    // storage before it reads the new text.
    s.SetText(*s.m_pText + "!");
    EXPECT_EQ(Utf8(s.GetText()), "self!");
}

TEST(VariantCmp, Table)
{
    const uint64_t two63 = uint64_t(1) << 63;
    // Text ranks above every non-text value except empty, which equals the empty text. Two texts
    // are compared case-sensitively by UTF-16 code units, so "B" (0x42) sorts below "a" (0x61). A
    // NaN compares greater in either order, even against itself. Mixed types go through float64 or
    // float32, uint64 gets its own signed rule, and the rest go through int64. For example, 0.1f
    // widened is 0.100000001490116, so F64(0.1) is less.
    const struct
    {
        Variant a;
        Variant b;
        VariantOrd expected;
    } cases[] = {
        // Text against anything.
        {T("a"), I32(5), VarCmpGreater},
        {I32(5), T("a"), VarCmpLess},
        {T(""), I32(5), VarCmpGreater},
        {E(), T(""), VarCmpEqual},
        {T(""), E(), VarCmpEqual},
        {T("x"), E(), VarCmpGreater},
        {E(), T("x"), VarCmpLess},
        {T("x"), Raw(7), VarCmpGreater},
        {T("a"), T("b"), VarCmpLess},
        {T("b"), T("a"), VarCmpGreater},
        {T("ab"), T("a"), VarCmpGreater},
        {T("a"), T("ab"), VarCmpLess},
        {T("same"), T("same"), VarCmpEqual},
        {T("B"), T("a"), VarCmpLess},
        // By UTF-16 code units: U+FF61 is above the surrogates of U+1F600, although its
        // UTF-8 form sorts below.
        {T("\xEF\xBD\xA1"), T("\xF0\x9F\x98\x80"), VarCmpGreater},
        {T("\xC3\xA9"), T("z"), VarCmpGreater},
        // Same types.
        {E(), E(), VarCmpEqual},
        {B(true), B(false), VarCmpGreater},
        {B(true), B(true), VarCmpEqual},
        {I8(-1), I8(1), VarCmpLess},
        {U8(200), U8(100), VarCmpGreater},
        {I16(-32768), I16(32767), VarCmpLess},
        {U16(65535), U16(0), VarCmpGreater},
        {I32(-1), I32(-1), VarCmpEqual},
        {U32(4294967295u), U32(1), VarCmpGreater},
        {I64(INT64_MIN), I64(INT64_MAX), VarCmpLess},
        {U64(UINT64_MAX), U64(two63), VarCmpGreater},
        {F32(1.0f), F32(2.0f), VarCmpLess},
        {F32(0.0f), F32(-0.0f), VarCmpEqual},
        {F32(kNaNf), F32(1.0f), VarCmpGreater},
        {F32(1.0f), F32(kNaNf), VarCmpGreater},
        {F64(kNaN), F64(kNaN), VarCmpGreater},
        {F64(-1.0), F64(1.0), VarCmpLess},
        {Raw(7), Raw(7), VarCmpBadType},
        // Different types through float64.
        {F64(kNaN), I32(1), VarCmpGreater},
        {F64(kNaN), F64(1.0), VarCmpGreater},
        {I32(1), F64(kNaN), VarCmpGreater},
        {F64(0.1), F32(0.1f), VarCmpLess},
        {U64(UINT64_MAX), F64(1e19), VarCmpGreater},
        {E(), F64(0.0), VarCmpEqual},
        {B(true), F64(1.0), VarCmpEqual},
        {F64(1.0), Raw(7), VarCmpBadType},
        // Through float32.
        {F32(1.5f), I32(1), VarCmpGreater},
        {I64(-3), F32(-2.5f), VarCmpLess},
        // uint64 against the other integers.
        {U64(two63), I64(-1), VarCmpGreater},
        {I64(-1), U64(two63), VarCmpLess},
        {I64(5), U64(two63), VarCmpLess},
        {U64(two63), I64(INT64_MAX), VarCmpGreater},
        {I64(7), U64(7), VarCmpEqual},
        {U64(7), I64(8), VarCmpLess},
        {U64(0), B(false), VarCmpEqual},
        {E(), U64(1), VarCmpLess},
        // A negative value of any signed type is less than every unsigned 64-bit value, also
        // those at or above 2^63 (which read as negative once converted to int64).
        {I32(-1), U64(two63), VarCmpLess},
        {U64(two63), I8(-1), VarCmpGreater},
        {I16(-5), U64(0), VarCmpLess},
        {U64(UINT64_MAX), I32(-1), VarCmpGreater},
        {I8(-128), U64(UINT64_MAX), VarCmpLess},
        {U64(two63), I32(5), VarCmpGreater},
        {U64(1), Raw(7), VarCmpBadType},
        // Everything else through int64.
        {I32(-1), U32(1), VarCmpLess},
        {U32(4294967295u), I32(-1), VarCmpGreater},
        {U8(255), I8(-1), VarCmpGreater},
        {B(true), I32(1), VarCmpEqual},
        {E(), I32(5), VarCmpLess},
        {E(), I32(0), VarCmpEqual},
        {I16(-1), Raw(7), VarCmpBadType},
        // Flagged type codes are never compared.
        {Raw(0x4003), I32(1), VarCmpBadType},
        {I32(1), Raw(0x8003), VarCmpBadType},
        {T("a"), Raw(0x4008), VarCmpBadType},
    };
    // VarCmpBadType is the result whenever either side has an unsupported or flagged code, except
    // the text against Raw(7) case, which gives greater.
    for (const auto& c : cases)
        EXPECT_EQ(VariantCmp(c.a, c.b), c.expected) << Describe(c.a) << " vs " << Describe(c.b);
}

TEST(VariantCmp, NullTextReadsAsEmpty)
{
    // Raw leaves the text pointer null; compared, it reads as the empty text.
    Variant t = Raw(VarTypeString);
    EXPECT_EQ(VariantCmp(t, E()), VarCmpEqual);
    EXPECT_EQ(VariantCmp(t, T("")), VarCmpEqual);
    EXPECT_EQ(VariantCmp(t, T("a")), VarCmpLess);
}

TEST(VariantAddSub, Table)
{
    // The result takes a's type, and b is first converted to it by VariantChangeType's rules,
    // wrapping modulo the width. For example, I8 127 + 1 gives -128, and 1 + F64(2.7) rounds 2.7
    // to 3 and gives 4. A b that fails to convert fails the whole operation, as with U8(1) +
    // I32(-1). Empty, bool and text are never added.
    const struct
    {
        Variant a;
        Variant b;
        bool subtract;
        bool ok;
        Variant expected;
    } cases[] = {
        {I8(127), I32(1), false, true, I8(-128)},
        {I8(-128), I8(1), true, true, I8(127)},
        {U8(255), U8(1), false, true, U8(0)},
        {U8(0), U8(1), true, true, U8(255)},
        {I16(32767), I16(1), false, true, I16(-32768)},
        {U16(0), I32(1), true, true, U16(65535)},
        {I32(INT32_MAX), I32(1), false, true, I32(INT32_MIN)},
        {I32(5), I32(7), true, true, I32(-2)},
        {U32(0), U32(1), true, true, U32(4294967295u)},
        {I64(INT64_MAX), I64(1), false, true, I64(INT64_MIN)},
        {U64(0), U64(1), true, true, U64(UINT64_MAX)},
        {U64(UINT64_MAX), U8(2), false, true, U64(1)},
        // Floats in their own precision: 0.1f + 0.2f is 0.3f in single precision.
        {F32(0.1f), F32(0.2f), false, true, F32(0.3f)},
        {F64(0.1), F64(0.2), false, true, F64(0.30000000000000004)},
        {F64(1.0), F64(kNaN), true, true, F64(kNaN)},
        // b is converted to a's type first.
        {I32(1), F64(2.7), false, true, I32(4)},
        {I32(1), T("2"), false, true, I32(3)},
        {F32(1.0f), T("0.5"), true, true, F32(0.5f)},
        {I32(1), T("x"), false, false, E()},
        {U8(1), I32(-1), false, false, E()},
        {I8(1), I32(128), false, false, E()},
        {F32(1.0f), F64(1e39), false, false, E()},
        // Empty, boolean and text values cannot be added.
        {E(), E(), false, false, E()},
        {B(true), B(true), false, false, E()},
        {T("a"), T("b"), false, false, E()},
        {Raw(7), I32(1), false, false, E()},
    };
    for (const auto& c : cases)
    {
        const std::string what = Describe(c.a) + (c.subtract ? " - " : " + ") + Describe(c.b);
        // Preset to text, so a failure can be seen to leave the result untouched.
        Variant result = T("untouched");
        const bool ok = c.subtract ? VariantSub(c.a, c.b, result) : VariantAdd(c.a, c.b, result);
        ASSERT_EQ(ok, c.ok) << what;
        if (ok)
            EXPECT_TRUE(SameValue(result, c.expected)) << what;
        else
            EXPECT_TRUE(SameValue(result, T("untouched"))) << what;
    }
}

TEST(VariantAddSub, ResultMayBeAnOperand)
{
    Variant v = I32(20);
    // The result may alias both operands: 20 + 20 gives 40.
    ASSERT_TRUE(VariantAdd(v, v, v));
    EXPECT_TRUE(SameValue(v, I32(40)));
    ASSERT_TRUE(VariantSub(v, I32(50), v));
    EXPECT_TRUE(SameValue(v, I32(-10)));
    // A result that held text loses it.
    Variant r = T("old");
    ASSERT_TRUE(VariantAdd(I16(1), I16(2), r));
    // Unlike VariantChangeType, an arithmetic result releases the text storage it held.
    EXPECT_EQ(r.m_pText, nullptr);
    EXPECT_TRUE(SameValue(r, I16(3)));
}

TEST(VariantClamp, Table)
{
    // Both bounds are converted to v's type. v is first limited to high and then raised to low, so
    // when low is above high, low wins: 15 in [20, 10] gives 20. F64(5.5) in [0, 3] gives 3.0 as a
    // double. A bound that fails to convert, or a bool, text or empty value, fails and leaves v
    // unchanged.
    const struct
    {
        Variant v;
        Variant low;
        Variant high;
        bool ok;
        Variant expected;
    } cases[] = {
        {I32(15), I32(0), I32(10), true, I32(10)},
        {I32(15), I32(20), I32(10), true, I32(20)},
        {I32(-3), I32(0), I32(10), true, I32(0)},
        {I32(5), I32(0), I32(10), true, I32(5)},
        {I8(-100), I32(-50), I64(50), true, I8(-50)},
        {U8(200), U8(0), U8(100), true, U8(100)},
        {U16(1), U16(2), U16(3), true, U16(2)},
        {I16(-2), I16(-5), I16(-1), true, I16(-2)},
        {U32(4000000000u), U32(0), U32(4294967295u), true, U32(4000000000u)},
        {I64(INT64_MIN), I64(-1), I64(1), true, I64(-1)},
        {U64(UINT64_MAX), U64(0), U64(uint64_t(1) << 63), true, U64(uint64_t(1) << 63)},
        {I64(7), T("5"), T("6"), true, I64(6)},
        {F64(5.5), I32(0), I32(3), true, F64(3.0)},
        {F32(-1.0f), F32(0.0f), F32(1.0f), true, F32(0.0f)},
        // A NaN value becomes the high bound, then the low one if high is not above it.
        {F64(kNaN), F64(0.0), F64(10.0), true, F64(10.0)},
        {F64(kNaN), F64(20.0), F64(10.0), true, F64(20.0)},
        {F32(kNaNf), F32(0.0f), F32(10.0f), true, F32(10.0f)},
        // Bounds that do not convert, and types that cannot be clamped.
        {U8(200), I32(-1), U8(100), false, E()},
        {I8(0), I32(0), I32(1000), false, E()},
        {I32(1), T("x"), I32(2), false, E()},
        {B(true), B(false), B(true), false, E()},
        {T("m"), T("a"), T("z"), false, E()},
        {E(), E(), E(), false, E()},
    };
    for (const auto& c : cases)
    {
        Variant v(c.v);
        const std::string what = Describe(c.v) + " in [" + Describe(c.low) + ", " + Describe(c.high) + "]";
        ASSERT_EQ(VariantClamp(v, c.low, c.high), c.ok) << what;
        EXPECT_TRUE(SameValue(v, c.ok ? c.expected : c.v)) << what;
    }
}

TEST(VariantToBytes, Table)
{
    // Numbers are written in little-endian order in their own width: U16 0x1234 becomes 34 12.
    // Text is a 4-byte count of UTF-16 code units followed by the units, so "ab" gives a count of
    // 2 and then 61 00 62 00. Null text writes a zero count. Empty and unsupported types fail and
    // write nothing.
    const struct
    {
        Variant v;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {T("ab"), true, {0x02, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00}},
        {T(""), true, {0x00, 0x00, 0x00, 0x00}},
        {Raw(VarTypeString), true, {0x00, 0x00, 0x00, 0x00}},
        // U+00E9 and U+1F600, the second as a surrogate pair.
        {T("\xC3\xA9\xF0\x9F\x98\x80"), true, {0x03, 0x00, 0x00, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
        {I16(-2), true, {0xFE, 0xFF}},
        {B(true), true, {0x01}},
        {B(false), true, {0x00}},
        {I8(-1), true, {0xFF}},
        {U8(0x80), true, {0x80}},
        {U16(0x1234), true, {0x34, 0x12}},
        {I32(-2), true, {0xFE, 0xFF, 0xFF, 0xFF}},
        {U32(0x12345678), true, {0x78, 0x56, 0x34, 0x12}},
        {F32(1.0f), true, {0x00, 0x00, 0x80, 0x3F}},
        {I64(-2), true, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {U64(0x0102030405060708u), true, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {F64(1.0), true, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {E(), false, {}},
        {Raw(7, 0x1234), false, {}},
    };
    for (const auto& c : cases)
    {
        WriteBytesMem out;
        ASSERT_EQ(VariantToBytes(c.v, &out), c.ok) << Describe(c.v);
        // The bytes are compared even when the call fails, proving that nothing was written.
        const std::vector<uint8_t> got(out.Bytes(), out.Bytes() + out.Count());
        EXPECT_EQ(got, c.bytes) << Describe(c.v);
    }
    // A null output stream fails.
    EXPECT_FALSE(VariantToBytes(I32(1), nullptr));
}

TEST(VariantToBytes, NumberConvertedFromTextWritesTheNumber)
{
    Variant v = T("513");
    // The text is kept as storage, but the number 513 = 0x0201 is what gets written, as 01 02.
    ASSERT_TRUE(VariantChangeType(v, VarTypeUInt16));
    WriteBytesMem out;
    ASSERT_TRUE(VariantToBytes(v, &out));
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(out.Bytes()[0], 0x01);
    EXPECT_EQ(out.Bytes()[1], 0x02);
}

namespace
{
// Local enumerations with int and byte underlying types. Both must map to int32.
enum PlainEnum
{
    kPlainA
};
enum class ScopedByteEnum : uint8_t
{
    kA
};
struct SomeStruct
{
    int x;
};
} // namespace

TEST(TypeInfoToVariantType, Table)
{
    // typeid drops top-level const, so const int maps the same as int. wchar_t maps to text at any
    // depth of pointer or array. The narrow char types, standard strings, long double, other
    // pointers and class types map to empty.
    const struct
    {
        const std::type_info& type;
        VariantType expected;
    } cases[] = {
        {typeid(bool), VarTypeBool},
        {typeid(signed char), VarTypeInt8},
        {typeid(int8_t), VarTypeInt8},
        {typeid(unsigned char), VarTypeUInt8},
        {typeid(short), VarTypeInt16},
        {typeid(unsigned short), VarTypeUInt16},
        {typeid(int), VarTypeInt32},
        {typeid(const int), VarTypeInt32},
        {typeid(unsigned int), VarTypeUInt32},
        {typeid(int64_t), VarTypeInt64},
        {typeid(uint64_t), VarTypeUInt64},
#if defined(_WIN32)
        // long is 32 bits wide on Windows, like int.
        {typeid(long), VarTypeInt32},
        {typeid(unsigned long), VarTypeUInt32},
#else
        // long is 64 bits wide here, like long long.
        {typeid(long), VarTypeInt64},
        {typeid(unsigned long), VarTypeUInt64},
#endif
        {typeid(long long), VarTypeInt64},
        {typeid(unsigned long long), VarTypeUInt64},
        {typeid(float), VarTypeReal32},
        {typeid(double), VarTypeReal64},
        {typeid(CStdStr<wchar_t>), VarTypeString},
        {typeid(CString), VarTypeString},
        // Enumerations, whatever their underlying type.
        {typeid(PlainEnum), VarTypeInt32},
        {typeid(ScopedByteEnum), VarTypeInt32},
        {typeid(VariantType), VarTypeInt32},
        // The wide character type, pointers to it and arrays of it.
        {typeid(wchar_t), VarTypeString},
        {typeid(wchar_t*), VarTypeString},
        {typeid(const wchar_t*), VarTypeString},
        {typeid(wchar_t**), VarTypeString},
        {typeid(wchar_t[4]), VarTypeString},
        {typeid(wchar_t[2][3]), VarTypeString},
        // Everything else.
        {typeid(char), VarTypeEmpty},
        {typeid(char*), VarTypeEmpty},
        {typeid(char16_t), VarTypeEmpty},
        {typeid(char[4]), VarTypeEmpty},
        {typeid(std::string), VarTypeEmpty},
        {typeid(std::wstring), VarTypeEmpty},
        {typeid(long double), VarTypeEmpty},
        {typeid(void*), VarTypeEmpty},
        {typeid(int*), VarTypeEmpty},
        {typeid(PlainEnum*), VarTypeEmpty},
        {typeid(SomeStruct), VarTypeEmpty},
        {typeid(Variant), VarTypeEmpty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeInfoToVariantType(c.type), c.expected) << c.type.name();
}

TEST(BitsInVariantType, Table)
{
    // Fixed-width numeric types give their width. Empty, bool, text and unsupported codes give 0,
    // bool included even though it is stored in a byte.
    const std::map<int, int> expected = {
        {VarTypeEmpty, 0},
        {VarTypeInt16, 16},
        {VarTypeInt32, 32},
        {VarTypeReal32, 32},
        {VarTypeReal64, 64},
        {VarTypeString, 0},
        {VarTypeBool, 0},
        {VarTypeInt8, 8},
        {VarTypeUInt8, 8},
        {VarTypeUInt16, 16},
        {VarTypeUInt32, 32},
        {VarTypeInt64, 64},
        {VarTypeUInt64, 64},
        {1, 0},
        {7, 0},
        {0x4003, 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(BitsInVariantType(VariantType(e.first)), e.second) << e.first;
}
