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

    std::int32_t m_type = kOmVariantNone;
    union Payload
    {
        std::uint64_t u64;
        std::uint8_t u8;
        std::uint16_t u16;
        std::uint32_t u32;
        std::int8_t i8;
        std::int16_t i16;
        std::int32_t i32;
        std::int64_t i64;
        float r32;
        double r64;
        bool b;
        std::string* str;
        std::wstring* wstr;
        OmGuid* guid;
    } m_value = {0};
};
static_assert(sizeof(OmVariantBase::Payload) == 8, "the variant payload is 8 bytes");

} // namespace VorleAuthoringAPI
} // namespace OM

class OMBASE_EXPORT OmVariant : public OM::VorleAuthoringAPI::OmVariantBase
{
public:
    OmVariant() = default;
    OmVariant(const OmVariant& other) { CopyFrom(other); }
    OmVariant(OmVariant&& other) noexcept;
    OmVariant& operator=(const OmVariant& other);
    OmVariant& operator=(OmVariant&& other) noexcept;
    ~OmVariant() { Clear(); }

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

    std::int32_t GetType() const { return m_type; }
    bool IsNull() const { return m_type == OM::VorleAuthoringAPI::kOmVariantNone; }

    // Each setter releases the former payload first.
    void SetNull();
    void SetUint8(std::uint8_t v);
    void SetUint16(std::uint16_t v);
    void SetUint32(std::uint32_t v);
    void SetUint64(std::uint64_t v);
    void SetInt8(std::int8_t v);
    void SetInt16(std::int16_t v);
    void SetInt32(std::int32_t v);
    void SetInt64(std::int64_t v);
    void SetReal32(float v);
    void SetReal64(double v);
    void SetBool(bool v);
    void SetString(const std::string& v);
    void SetWString(const std::wstring& v);
    // These take over the text instead of copying it.
    void SetString(std::string&& v);
    void SetWString(std::wstring&& v);
    void SetGuid(const OmGuid& v);

    // Payload access; the caller checks the type first. The string and GUID accessors give an
    // empty string or the all-zero GUID for a variant of another type.
    std::uint8_t GetUint8() const { return m_value.u8; }
    std::uint16_t GetUint16() const { return m_value.u16; }
    std::uint32_t GetUint32() const { return m_value.u32; }
    std::uint64_t GetUint64() const { return m_value.u64; }
    std::int8_t GetInt8() const { return m_value.i8; }
    std::int16_t GetInt16() const { return m_value.i16; }
    std::int32_t GetInt32() const { return m_value.i32; }
    std::int64_t GetInt64() const { return m_value.i64; }
    float GetReal32() const { return m_value.r32; }
    double GetReal64() const { return m_value.r64; }
    bool GetBool() const { return m_value.b; }
    const std::string& GetString() const;
    const std::wstring& GetWString() const;
    const OmGuid& GetGuid() const;

    bool operator==(const OmVariant& other) const;
    bool operator!=(const OmVariant& other) const { return !(*this == other); }

private:
    void Reset(std::int32_t type);
};
