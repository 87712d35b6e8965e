#pragma once

#include "OMBaseExport.h"

// OmVariantBase: a tagged scalar shared with the application's engine-side code: a type code
// and an 8-byte payload. Numbers and booleans are held in place; strings and GUIDs through a
// pointer to an owned copy. OmVariant is the library's variant built on it: it owns its
// payload (copies are deep, the destructor releases it) and offers typed access.

#include "OmGuid.h"

#include <cstdint>
#include <string>

namespace OM
{
namespace VorleAuthoringAPI
{

// The type codes; their text names are those of StringHelp::OmVariantTypeToString.
enum OmVariantType : std::int32_t
{
    kOmVariantNone = 0,
    kOmVariantUint8 = 1,
    kOmVariantUint16 = 2,
    kOmVariantUint32 = 3,
    kOmVariantUint64 = 4,
    kOmVariantInt8 = 5,
    kOmVariantInt16 = 6,
    kOmVariantInt32 = 7,
    kOmVariantInt64 = 8,
    kOmVariantReal32 = 9,
    kOmVariantReal64 = 10,
    kOmVariantBool = 11,
    kOmVariantString = 12,
    kOmVariantWString = 13,
    kOmVariantGuid = 14,
};

class OMBASE_EXPORT OmVariantBase
{
public:
    // Takes the other's type code and copies its payload: the bytes in place for numbers and
    // booleans, a new copy of an owned string or GUID. For code 0 or a code outside 1 to 14
    // only the type code is taken. The payload held before is not released: call Clear first.
    void CopyFrom(const OmVariantBase& other);
    // Releases an owned string or GUID. The type code stays; the variant must be given a new
    // payload with CopyFrom (or end) afterwards.
    void Clear();

    std::int32_t m_type = kOmVariantNone; // The type code, an OmVariantType.
    // The value, read through the member that the type code names.
    union Payload
    {
        std::uint64_t u64;  // kOmVariantUint64; also the whole 8 bytes
        std::uint8_t u8;    // kOmVariantUint8
        std::uint16_t u16;  // kOmVariantUint16
        std::uint32_t u32;  // kOmVariantUint32
        std::int8_t i8;     // kOmVariantInt8
        std::int16_t i16;   // kOmVariantInt16
        std::int32_t i32;   // kOmVariantInt32
        std::int64_t i64;   // kOmVariantInt64
        float r32;          // kOmVariantReal32
        double r64;         // kOmVariantReal64
        bool b;             // kOmVariantBool
        std::string* str;   // kOmVariantString: the owned text, or null
        std::wstring* wstr; // kOmVariantWString: the owned text, or null
        OmGuid* guid;       // kOmVariantGuid: the owned GUID, or null
    } m_value = {0};        // The payload, all zero at first.
};
static_assert(sizeof(OmVariantBase::Payload) == 8, "the variant payload is 8 bytes");

} // namespace VorleAuthoringAPI
} // namespace OM

// A variant that owns its payload: copies are deep and the destructor releases it. Not
// synchronised: one thread at a time.
class OMBASE_EXPORT OmVariant : public OM::VorleAuthoringAPI::OmVariantBase
{
public:
    // A null variant (type code kOmVariantNone).
    OmVariant() = default;
    // A deep copy: an owned string or GUID is copied.
    OmVariant(const OmVariant& other) { CopyFrom(other); }
    // Takes over other's payload; other becomes null.
    OmVariant(OmVariant&& other) noexcept;
    // Replaces the payload with a deep copy of other's; on a failed allocation this is unchanged.
    OmVariant& operator=(const OmVariant& other);
    // Releases the payload, takes over other's; other becomes null.
    OmVariant& operator=(OmVariant&& other) noexcept;
    // Releases an owned string or GUID.
    ~OmVariant() { Clear(); }

    // A variant of the type of v holding v (strings and GUIDs are copied).
    explicit OmVariant(std::uint8_t v) { SetUint8(v); }
    explicit OmVariant(std::uint16_t v) { SetUint16(v); }
    explicit OmVariant(std::uint32_t v) { SetUint32(v); }
    explicit OmVariant(std::uint64_t v) { SetUint64(v); }
    explicit OmVariant(std::int8_t v) { SetInt8(v); }
    explicit OmVariant(std::int16_t v) { SetInt16(v); }
    explicit OmVariant(std::int32_t v) { SetInt32(v); }
    explicit OmVariant(std::int64_t v) { SetInt64(v); }
    explicit OmVariant(float v) { SetReal32(v); }
    explicit OmVariant(double v) { SetReal64(v); }
    explicit OmVariant(bool v) { SetBool(v); }
    explicit OmVariant(const std::string& v) { SetString(v); }
    explicit OmVariant(const std::wstring& v) { SetWString(v); }
    explicit OmVariant(const OmGuid& v) { SetGuid(v); }

    std::int32_t GetType() const { return m_type; } // The type code, an OmVariantType.
    // True for the type code kOmVariantNone.
    bool IsNull() const { return m_type == OM::VorleAuthoringAPI::kOmVariantNone; }

    // Makes the variant null. Each setter releases the former payload first.
    void SetNull();
    void SetUint8(std::uint8_t v);          // Makes it a kOmVariantUint8 holding v.
    void SetUint16(std::uint16_t v);        // Makes it a kOmVariantUint16 holding v.
    void SetUint32(std::uint32_t v);        // Makes it a kOmVariantUint32 holding v.
    void SetUint64(std::uint64_t v);        // Makes it a kOmVariantUint64 holding v.
    void SetInt8(std::int8_t v);            // Makes it a kOmVariantInt8 holding v.
    void SetInt16(std::int16_t v);          // Makes it a kOmVariantInt16 holding v.
    void SetInt32(std::int32_t v);          // Makes it a kOmVariantInt32 holding v.
    void SetInt64(std::int64_t v);          // Makes it a kOmVariantInt64 holding v.
    void SetReal32(float v);                // Makes it a kOmVariantReal32 holding v.
    void SetReal64(double v);               // Makes it a kOmVariantReal64 holding v.
    void SetBool(bool v);                   // Makes it a kOmVariantBool holding v.
    void SetString(const std::string& v);   // Makes it a kOmVariantString holding a copy of v.
    void SetWString(const std::wstring& v); // Makes it a kOmVariantWString holding a copy of v.
    // Makes it a kOmVariantString, taking over the text of v instead of copying it.
    void SetString(std::string&& v);
    void SetWString(std::wstring&& v); // Makes it a kOmVariantWString, taking over the text of v.
    void SetGuid(const OmGuid& v);     // Makes it a kOmVariantGuid holding a copy of v.

    // Payload access; the caller checks the type first. The string and GUID accessors give an
    // empty string or the all-zero GUID for a variant of another type.
    std::uint8_t GetUint8() const { return m_value.u8; }
    std::uint16_t GetUint16() const { return m_value.u16; } // The kOmVariantUint16 value.
    std::uint32_t GetUint32() const { return m_value.u32; } // The kOmVariantUint32 value.
    std::uint64_t GetUint64() const { return m_value.u64; } // The kOmVariantUint64 value.
    std::int8_t GetInt8() const { return m_value.i8; }      // The kOmVariantInt8 value.
    std::int16_t GetInt16() const { return m_value.i16; }   // The kOmVariantInt16 value.
    std::int32_t GetInt32() const { return m_value.i32; }   // The kOmVariantInt32 value.
    std::int64_t GetInt64() const { return m_value.i64; }   // The kOmVariantInt64 value.
    float GetReal32() const { return m_value.r32; }         // The kOmVariantReal32 value.
    double GetReal64() const { return m_value.r64; }        // The kOmVariantReal64 value.
    bool GetBool() const { return m_value.b; }              // The kOmVariantBool value.
    const std::string& GetString() const;   // The kOmVariantString text; empty for another type.
    const std::wstring& GetWString() const; // The kOmVariantWString text; empty for another type.
    const OmGuid& GetGuid() const;          // The kOmVariantGuid value; all zero for another type.

    // True when the type codes are equal and so are the values (reals compare as numbers, so a
    // NaN equals nothing); two variants of a code outside 1 to 14 are equal.
    bool operator==(const OmVariant& other) const;
    // The negation of operator==.
    bool operator!=(const OmVariant& other) const { return !(*this == other); }

private:
    void Reset(std::int32_t type);
};
