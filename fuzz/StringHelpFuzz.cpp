// Feeds arbitrary bytes to the StringHelp conversions, parsers and text shapers, and checks
// the promises they make: well-formed UTF-8 out of every decoding, no write past a buffer,
// round trips of what parses.
#include "StringHelp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace StringHelp;

namespace
{
// Aborting turns a broken promise into a crash that the fuzzer records and keeps the input for.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// sizeByte sets both limits: dstSize is sizeByte % 24 and the truncation limit is sizeByte % 40,
// so a control byte of 50 gives a 2-unit buffer and a limit of 10.
void FuzzUtf(const std::string& bytes, unsigned sizeByte)
{
    const std::wstring wide = UTF8ToWide(bytes);
    const std::string again = WideToUTF8(wide);
    Check(IsValidUTF8(again));
    // The decoded-and-re-encoded text is always valid (checked above), so it can equal the input
    // only when the input was already valid UTF-8.
    Check(IsValidUTF8(bytes) == (again == bytes));
    Check(UTF8ToCString(bytes.data(), unsigned(bytes.size())) == again);
    const std::u16string u16 = UTF8ToUTF16(bytes);
    Check(UTF16ToUTF8(u16) == again);
    Check(UTF16ToWide(u16) == wide);
    Check(WideToUTF16(wide) == u16);

    // The bytes read as UTF-16 and as wide units, lone surrogates and all.
    std::u16string units(bytes.size() / 2, u'\0');
    // Only whole two-byte units are copied; an odd last byte is dropped, so 7 bytes give 3 units.
    std::memcpy(&units[0], bytes.data(), units.size() * 2);
    Check(IsValidUTF8(UTF16ToUTF8(units)));
    std::wstring wideUnits(bytes.size() / 4, L'\0');
    // Whole groups of four bytes become wide units: 10 bytes give 2 units and 8 bytes copied.
    std::memcpy(&wideUnits[0], bytes.data(), wideUnits.size() * 4);
    Check(IsValidUTF8(WideToUTF8(wideUnits)));

    // Fixed-size buffers, exactly as large as asked, so that ASan sees any overrun.
    const int dstSize = int(sizeByte % 24);
    std::vector<char> narrow(size_t(dstSize) + 1);
    int n = WCharToUTF8(wideUnits.c_str(), int(wideUnits.size()), narrow.data(), dstSize);
    // An empty buffer must receive nothing; otherwise the count stays below dstSize, leaving room
    // for the terminator.
    Check(n >= 0 && (dstSize == 0 ? n == 0 : n < dstSize));
    if (dstSize > 0)
    {
        // The written bytes may hold an embedded NUL, so the string length may only be shorter
        // than n, never longer.
        Check(std::strlen(narrow.data()) <= size_t(n));
        Check(IsValidUTF8(narrow.data(), size_t(n)));
    }
    std::vector<wchar_t> wbuf(size_t(dstSize) + 1);
    n = UTF8ToWChar(bytes.data(), int(bytes.size()), wbuf.data(), dstSize);
    Check(n >= 0 && (dstSize == 0 ? n == 0 : n < dstSize));

    CString truncated(bytes);
    TruncateForUTF8(truncated, sizeByte % 40);
    // A limit of 0 is treated as 1, so the result is then empty; a limit of 5 leaves at most 4
    // bytes.
    Check(truncated.size() < std::max<size_t>(sizeByte % 40, 1));
    // Truncation must keep a prefix of the input, not rewrite it.
    Check(bytes.compare(0, truncated.size(), truncated) == 0);
    if (IsValidUTF8(bytes))
        Check(IsValidUTF8(truncated));

    std::vector<char> copy(size_t(dstSize) + 1);
    n = CopyAsUTF8(CString(bytes), copy.data(), dstSize);
    // The copy is all or nothing: either 0, or the whole string with room left for the terminator.
    Check(n == 0 || (size_t(n) == bytes.size() && size_t(n) < size_t(dstSize)));
}

void FuzzParsers(const CString& text)
{
    int64_t i64;
    if (StringToInt64(text, i64))
    {
        int64_t back;
        Check(StringToInt64(Int64ToString(i64), back) && back == i64);
        Check(StringToInt64(text) == i64);
    }
    uint64_t u64;
    if (StringToUInt64(text, u64))
    {
        uint64_t back;
        Check(StringToUInt64(UInt64ToString(u64), back) && back == u64);
    }
    uint32_t u32;
    if (StringToUInt32(text, u32))
    {
        uint8_t u8;
        // The narrower parser must accept exactly the values of the wider one that fit its range.
        Check(StringToUInt8(text, u8) == (u32 <= 255));
    }
    int32_t i32;
    if (StringToInt32(text, i32))
    {
        int16_t i16;
        Check(StringToInt16(text, i16) == (i32 >= -32768 && i32 <= 32767));
        int32_t l;
        Check(StringToLONG(text, l) && l == i32);
    }
    // These results go unchecked; the calls run so the sanitizers see them.
    HexStringToUInt32(text, u32);
    HexStringToUInt32(text);
    StringToUInt64(text);
    double d;
    // Fifteen significant digits round the largest and smallest magnitudes past the limits.
    if (StringToDouble(text, d) && std::fabs(d) >= 1e-300 && std::fabs(d) <= 1e300)
    {
        double back;
        // Only a successful reparse is required, not the same value, since the printed form is
        // rounded.
        Check(StringToDouble(DoubleToString(d), back));
    }
    float f;
    StringToFloat(text, f);
    bool b;
    StringToBool(text, b);
    String2Bool(text);
    StringToVarType(text);
    StringToOmVariantType(text);

    const OmGuid g = ConvertStringToOmGuid(text);
    // Any text that yields a non-null GUID must be what that GUID prints as, ignoring case.
    if (g != OmGuidNull)
        Check(ConvertOmGuidToString(g).CompareNoCase(text) == 0);
    // Each byte is widened by value; no UTF-8 decoding happens here.
    std::wstring wide(text.begin(), text.end());
    OmGuid w = OmGuidNull;
    WStrToOmGuid(wide, w);
}

void FuzzDisplay(const CString& text, unsigned decimals)
{
    // decimals % 12 asks for 0 to 11 decimals, and bit 0 of the same byte picks the SplitWords
    // option below.
    CString formatted = FormatNumberString(text, decimals % 12);
    CString compact = formatted;
    CompactNumberString(compact);
    RemoveUnderscoreDigitAtTheEnd(text);
    CString escaped = XmlEscape(text);
    Check(escaped.find('<') == std::string::npos);
    CString clean = text;
    RemoveControlCharacters(clean);
    std::vector<CString> words;
    SplitWords(text, words, decimals & 1);
    std::vector<CString> pieces;
    SplitString(text, ',', pieces);
    CString joined;
    VectorToString(pieces, joined, ',');
    // Splitting at commas and joining again must restore the text, except that a trailing comma
    // may be lost.
    Check(joined == text || joined + "," == text);
    std::string trimmed = text;
    Trim(trimmed, " ,");
    // The text as a message with inserts of every kind.
    LocalizeMsg(text.c_str(), "text", 42, -7, 3.5, L"wide", 'c', uint64_t(1) << 63, &decimals);
    CString key;
    VKeyToString(uint16_t(decimals), key);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no control byte to take, so it is skipped.
    if (size == 0)
        return 0;
    // For the input 0x31 'a' 'b' the control is 49 and the bytes are "ab", giving dstSize 1 and a
    // truncation limit of 9.
    const unsigned control = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzUtf(bytes, control);
    const CString text(bytes);
    FuzzParsers(text);
    FuzzDisplay(text, control);
    return 0;
}
