#pragma once

#include "OMBaseExport.h"

// vo::Variant: a small tagged value holding one number, boolean or text under a
// vo::VariantType code, with free functions to convert, compare, add, subtract, clamp and
// serialise it, so that property values can be handled without knowing their types at
// compile time.

#include "BytesMem.h"
#include "CStdStr.h"
#include "voVariantType.h"

#include <cstdint>
#include <typeinfo>

namespace vo
{
// The result of VariantCmp.
enum VariantOrd : uint32_t
{
    VarCmpLess = 0,
    VarCmpEqual = 1,
    VarCmpGreater = 2,
    // The two values cannot be compared (the bad-variant-type code).
    VarCmpBadType = 0x80020008u,
};

// A zero-filled variant is empty. Text lives in a heap CString the variant owns; the value slot
// then points at its characters. Copying a variant duplicates its text; destroying it releases
// the text. Converting text to another type keeps the text storage until the variant is given
// new text or converted to the empty type.
struct OMBASE_EXPORT Variant
{
    // The 8-byte value slot, read as the type requires.
    union Value
    {
        uint64_t bits;                   // the whole slot
        bool b;                          // VarTypeBool
        int8_t i8;                       // VarTypeInt8
        uint8_t u8;                      // VarTypeUInt8
        int16_t i16;                     // VarTypeInt16
        uint16_t u16;                    // VarTypeUInt16
        int32_t i32;                     // VarTypeInt32
        uint32_t u32;                    // VarTypeUInt32
        int64_t i64;                     // VarTypeInt64
        uint64_t u64;                    // VarTypeUInt64
        float r32;                       // VarTypeReal32
        double r64;                      // VarTypeReal64
        const CString::value_type* text; // the characters of the text storage
    };

    static_assert(sizeof(Value) == 8, "the value slot is 8 bytes");

    CString* m_pText = nullptr;        // the owned text storage; null when there is none
    Value m_Value = {};                // the value, read as m_Type requires
    VariantType m_Type = VarTypeEmpty; // the type of the value

    // The empty variant.
    Variant() noexcept = default;
    // A variant of the argument's type holding its value (text: VarTypeString, copied).
    explicit Variant(bool v) { Set(VarTypeBool).b = v; }
    explicit Variant(int8_t v) { Set(VarTypeInt8).i8 = v; }
    explicit Variant(uint8_t v) { Set(VarTypeUInt8).u8 = v; }
    explicit Variant(int16_t v) { Set(VarTypeInt16).i16 = v; }
    explicit Variant(uint16_t v) { Set(VarTypeUInt16).u16 = v; }
    explicit Variant(int32_t v) { Set(VarTypeInt32).i32 = v; }
    explicit Variant(uint32_t v) { Set(VarTypeUInt32).u32 = v; }
    explicit Variant(int64_t v) { Set(VarTypeInt64).i64 = v; }
    explicit Variant(uint64_t v) { Set(VarTypeUInt64).u64 = v; }
    explicit Variant(float v) { Set(VarTypeReal32).r32 = v; }
    explicit Variant(double v) { Set(VarTypeReal64).r64 = v; }
    explicit Variant(const char* text) { SetText(CString(text)); }
    explicit Variant(const CString& text) { SetText(text); }

    // A copy; text is duplicated.
    Variant(const Variant& other);
    // Takes over the other variant's value and text storage; the other becomes empty.
    Variant(Variant&& other) noexcept;
    // Becomes a copy of the other variant; text is duplicated.
    Variant& operator=(const Variant& other);
    // Takes over the other variant's value and text storage; the other becomes empty.
    Variant& operator=(Variant&& other) noexcept;
    // Releases the text storage.
    ~Variant();

    // Releases the text storage and makes the variant empty.
    void Clear();
    // Gives the variant new text (its previous text storage is released first).
    void SetText(const CString& text);

    VariantType GetType() const { return m_Type; }          // the type of the value
    bool IsEmpty() const { return m_Type == VarTypeEmpty; } // true for the empty type
    // The characters of the text; null when the variant holds none.
    const CString::value_type* GetText() const { return m_Type == VarTypeString ? m_Value.text : nullptr; }

private:
    // Releases the text storage, clears the value and sets the type; returns the value slot.
    Value& Set(VariantType type);
};

// Converts v in place to target; on failure v is unchanged.
OMBASE_EXPORT bool VariantChangeType(Variant& v, VariantType target);

// Three-way comparison: VarCmpLess, VarCmpEqual or VarCmpGreater, or VarCmpBadType when the
// two cannot be compared.
OMBASE_EXPORT VariantOrd VariantCmp(const Variant& a, const Variant& b);

// result = a + b or a - b in a's type (integers wrap around, floats use their own precision).
// b is converted to a's type first; on failure result is unchanged.
OMBASE_EXPORT bool VariantAdd(const Variant& a, Variant b, Variant& result);
// result = a - b, as VariantAdd.
OMBASE_EXPORT bool VariantSub(const Variant& a, Variant b, Variant& result);

// Sets v to max(low, min(v, high)) after converting both bounds to v's type; a low bound above
// the high one wins. Fails, leaving v unchanged, for empty, boolean and text values and bounds
// that cannot be converted.
OMBASE_EXPORT bool VariantClamp(Variant& v, Variant low, Variant high);

// Writes the value in host byte order with the width of its type; text as a 32-bit count of
// UTF-16 code units followed by the code units. False for empty and unsupported types.
OMBASE_EXPORT bool VariantToBytes(const Variant& v, OM::IWriteBytes* out);

// The type code of a C++ type: the fixed-width integers, bool, float and double by their
// width; enumerations as 32-bit integers; the library's text types and the wide character
// type (and pointers to it) as text; anything else, plain char included, as empty.
OMBASE_EXPORT VariantType TypeInfoToVariantType(const std::type_info& type);

// The width in bits of the numeric types; 0 for empty, boolean, text and unsupported types.
OMBASE_EXPORT int BitsInVariantType(VariantType type);
} // namespace vo
