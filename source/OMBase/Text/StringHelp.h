#pragma once

#include "OMBaseExport.h"

// StringHelp: conversions between numbers, booleans, type codes, GUIDs and text; conversions
// between UTF-8, UTF-16 and wide text; and text shaping for display.
//
// CString holds UTF-8 on POSIX builds and UTF-16 on Windows builds. Wide text (wchar_t) is
// UTF-32 on POSIX builds and UTF-16 on Windows builds. Every conversion that decodes text
// replaces what it cannot decode (malformed UTF-8, lone surrogates, values past U+10FFFF) by
// U+FFFD, so its output is always well-formed.

#include "CStdStr.h"
#include "OmGuid.h"
#include "voVariantType.h"

#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
// The system's GUID and module handle types, declared as the system headers declare them.
struct _GUID;
struct HINSTANCE__;
#endif

namespace StringHelp
{
// Separators written by FormatNumberString.
constexpr char kNumberDecimalSep = '.';  // between the integer and the fraction digits
constexpr char kNumberThousandSep = ' '; // between groups of three integer digits

// Special characters returned by GetSpecialCharacter.
enum SpecialChar : int
{
    kRegistered = 0, // U+00AE
    kTradeMark = 1,  // U+2122
    kDegree = 2,     // U+00B0
};

// The forms of GetDateTime.
enum DateTime : int
{
    kTimeOnly = 0,
    kDateOnly = 1,
    kDateAndTime = 2,
};

// The process-wide locale built on first use from the user's default locale (the classic
// locale when the environment names none that exists).
OMBASE_EXPORT const std::locale& GetUserLocale();

// ---------------------------------------------------------------------------------------------
// Numbers and booleans to text. The output string is replaced. Floating-point text always uses
// "." as decimal separator, whatever the current locale.
OMBASE_EXPORT void IntToString(int value, CString& out);                         // "%d"
OMBASE_EXPORT void Int32ToString(int32_t value, CString& out);                   // "%d"
OMBASE_EXPORT void UIntToString(unsigned value, CString& out, bool pad = false); // "0%u" below 10 with pad
OMBASE_EXPORT void UInt32ToString(uint32_t value, CString& out);                 // "%lu"
OMBASE_EXPORT void Int64ToString(int64_t value, CString& out);                   // "%lld"
OMBASE_EXPORT void UInt64ToString(uint64_t value, CString& out);                 // "%llu"
OMBASE_EXPORT void FloatToString(float value, CString& out);                     // "%.7G"
OMBASE_EXPORT void DoubleToString(double value, CString& out);                   // "%.15G"

OMBASE_EXPORT CString IntToString(int value);                         // "%d", returned
OMBASE_EXPORT CString Int32ToString(int32_t value);                   // "%d", returned
OMBASE_EXPORT CString UIntToString(unsigned value, bool pad = false); // "0%u" below 10 with pad, returned
OMBASE_EXPORT CString UInt32ToString(uint32_t value);                 // "%lu", returned
OMBASE_EXPORT CString Int64ToString(int64_t value);                   // "%lld", returned
OMBASE_EXPORT CString UInt64ToString(uint64_t value);                 // "%llu", returned
OMBASE_EXPORT CString FloatToString(float value);                     // "%.7G", returned
OMBASE_EXPORT CString DoubleToString(double value);                   // "%.15G", returned

OMBASE_EXPORT CString BoolToString(bool value);            // "true" / "false"
OMBASE_EXPORT CString Bool2String(bool value);             // "true" / "false"
OMBASE_EXPORT CString Bool2String(int value);              // non-zero is true
OMBASE_EXPORT CString BoolToCapitalizedString(bool value); // "True" / "False"

// ---------------------------------------------------------------------------------------------
// Text to numbers, strict: the whole text must be one number of the type (leading white space
// and a sign allowed), else the result is false and the output untouched. Floating-point text
// always uses "." as decimal separator, whatever the current locale.
OMBASE_EXPORT bool StringToUInt8(const CString& text, uint8_t& out);      // decimal, 0 to 255
OMBASE_EXPORT bool StringToUInt16(const CString& text, uint16_t& out);    // decimal, 0 to 65535
OMBASE_EXPORT bool StringToUInt32(const CString& text, uint32_t& out);    // decimal, 32 bits
OMBASE_EXPORT bool StringToUInt64(const CString& text, uint64_t& out);    // decimal, 64 bits
OMBASE_EXPORT bool StringToInt8(const CString& text, int8_t& out);        // decimal, -128 to 127
OMBASE_EXPORT bool StringToInt16(const CString& text, int16_t& out);      // decimal, 16 bits signed
OMBASE_EXPORT bool StringToInt32(const CString& text, int32_t& out);      // decimal, 32 bits signed
OMBASE_EXPORT bool StringToInt64(const CString& text, int64_t& out);      // decimal, 64 bits signed
OMBASE_EXPORT bool HexStringToUInt32(const CString& text, uint32_t& out); // hexadecimal, 32 bits
OMBASE_EXPORT bool StringToFloat(const CString& text, float& out);        // a float's range
OMBASE_EXPORT bool StringToDouble(const CString& text, double& out);      // a double's range
// Reads one leading integer and ignores what follows it.
OMBASE_EXPORT bool StringToLONG(const CString& text, int32_t& out);
// "true" or "1" (true), "false" or "0" (false); letters in any case.
OMBASE_EXPORT bool StringToBool(const CString& text, bool& out);

// Lenient value-returning parsers: leading white space is skipped and trailing text ignored.
// A text without a number, or one whose value does not fit, gives the fall-back value:
// 0, or 0xFFFFFFFF for the hexadecimal parser.
OMBASE_EXPORT int64_t StringToInt64(const CString& text);      // decimal, fall-back 0
OMBASE_EXPORT uint64_t StringToUInt64(const CString& text);    // decimal, fall-back 0
OMBASE_EXPORT uint32_t HexStringToUInt32(const CString& text); // hexadecimal, fall-back 0xFFFFFFFF
// True for "true" in any case and for "1", false for anything else.
OMBASE_EXPORT bool String2Bool(const CString& text);

// ---------------------------------------------------------------------------------------------
// Type names. Parsing ignores case; an unknown name gives 0, an unknown code the empty string.
OMBASE_EXPORT vo::VariantType StringToVarType(const CString& text); // the variant type named
OMBASE_EXPORT CString VarTypeToString(vo::VariantType type);        // the name of a variant type
OMBASE_EXPORT int StringToOmVariantType(const CString& text);       // the OmVariant type code named
OMBASE_EXPORT CString OmVariantTypeToString(int type);              // the name of an OmVariant type code
OMBASE_EXPORT int String2OmVariantType(const CString& text);        // as StringToOmVariantType
OMBASE_EXPORT CString OmVariantType2String(int type);               // as OmVariantTypeToString

// ---------------------------------------------------------------------------------------------
// GUIDs in their 38-character text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". Produced text
// has upper-case digits; parsing accepts either case and gives the all-zero GUID for any text
// not of that form.
OMBASE_EXPORT CString ConvertOmGuidToString(const OmGuid& guid); // the text form of the GUID
OMBASE_EXPORT OmGuid ConvertStringToOmGuid(const CString& text); // the GUID the text gives
#if defined(_WIN32)
// The same text form for the system's own GUID type, through the system's GUID formatter and
// parser; text the parser refuses gives the all-zero GUID. The parser also takes the names
// of registered classes, as the system does.
OMBASE_EXPORT CString ConvertGUIDToString(const _GUID& guid);
OMBASE_EXPORT _GUID ConvertStringToGUID(const CString& text);
#else
// The same text form under the names used for the platform GUID type, which is OmGuid here.
OMBASE_EXPORT CString ConvertGUIDToString(const OmGuid& guid);
// The GUID the text gives, as ConvertStringToOmGuid.
OMBASE_EXPORT OmGuid ConvertStringToGUID(const CString& text);
#endif

// ---------------------------------------------------------------------------------------------
// Encoding conversions.
//
// WCharToUTF8 and UTF8ToWChar: a null source or destination, or a dstSize below 1, gives 0
// without writing.
//
// POSIX builds: a negative srcLen means up to the terminating NUL. The text is converted into
// at most dstSize - 1 units, cut only between whole characters, then terminated; the number of
// units written (terminator not counted) is returned.
//
// Windows builds (the system converters): a negative srcLen means up to and including the
// terminating NUL. When the converted text does not fit in dstSize units, nothing is converted:
// the destination is emptied and 0 returned. Otherwise the text is terminated at
// min(dstSize - 1, count) and that position returned, so the count includes the converted
// terminator when srcLen is negative, and a text given by length that fills the buffer exactly
// loses its last unit to the terminator ("abc" into 3 bytes gives "ab" and 2). When that unit
// belongs to a longer character (a UTF-8 sequence, a surrogate pair, a double-byte character),
// the terminator goes at the start of that character instead, and that position is returned:
// the buffer never ends in half a character.
OMBASE_EXPORT int WCharToUTF8(const wchar_t* src, int srcLen, char* dst, int dstSize);
// UTF-8 to wide text into a fixed buffer, under the rules above.
OMBASE_EXPORT int UTF8ToWChar(const char* src, int srcLen, wchar_t* dst, int dstSize);
#if defined(_WIN32)
// Windows builds: wide text to the ANSI code page, with the conventions of WCharToUTF8.
OMBASE_EXPORT int WCharToAnsi(const wchar_t* src, int srcLen, char* dst, int dstSize);
#endif

// Copies the UTF-8 text with its terminator when it fits in dstSize bytes and returns its
// length; otherwise (or with a null destination) returns 0. POSIX builds then write nothing.
// Windows builds write nothing either when dstSize - 1 is smaller than the number of UTF-16
// units, and leave an empty destination when the UTF-8 form is longer than dstSize bytes; a
// UTF-8 form of exactly dstSize bytes loses its last byte to the terminator, or its whole last
// character when that byte ends a longer one, and the length kept is returned.
OMBASE_EXPORT int CopyAsUTF8(const CString& text, char* dst, int dstSize);
OMBASE_EXPORT int CopyAsUTF8(const std::wstring& text, char* dst, int dstSize);
// The bytes needed for the UTF-8 form including its terminator.
OMBASE_EXPORT int GetBufferSizeForUTF8(const CString& text);
OMBASE_EXPORT int GetBufferSizeForUTF8(const std::wstring& text);
// The number of bytes before the terminator that are not continuation bytes (0x80-0xBF):
// the number of code points of well-formed UTF-8. A null pointer gives 0.
OMBASE_EXPORT uint64_t CountUTF8Glyphs(const char* text);
// Keeps the longest run of whole leading characters whose UTF-8 form is shorter than
// maxBytes (so that it fits a buffer of maxBytes with its terminator); 0 empties the text.
OMBASE_EXPORT void TruncateForUTF8(CString& text, unsigned maxBytes);
// Copies the text into dst when it fits in dstSize - 1 bytes and returns dst; returns null
// when nothing was copied (empty text, or too long: dst then holds the empty string).
OMBASE_EXPORT char* CStringToUTF8(const CString& text, char* dst, unsigned dstSize);
// Converts exactly length bytes of UTF-8 (no terminator needed), replacing what cannot be
// decoded by U+FFFD. A null pointer gives the empty string.
OMBASE_EXPORT CString UTF8ToCString(const char* text, unsigned length);
// The NUL-terminated UTF-8 text, copied; a null pointer gives the empty string.
OMBASE_EXPORT CString StringFromBuffer(const char* text);
// The NUL-terminated wide text, converted to UTF-8.
OMBASE_EXPORT CString StringFromBuffer(const wchar_t* text);

// Whole-string conversions between UTF-8, UTF-16 and wide (UTF-32) text.
OMBASE_EXPORT std::string WideToUTF8(const wchar_t* text, size_t length);
OMBASE_EXPORT std::string WideToUTF8(const std::wstring& text);             // wide to UTF-8
OMBASE_EXPORT std::wstring UTF8ToWide(const char* text, size_t length);     // UTF-8 to wide
OMBASE_EXPORT std::wstring UTF8ToWide(const std::string& text);             // UTF-8 to wide
OMBASE_EXPORT std::string UTF16ToUTF8(const char16_t* text, size_t length); // UTF-16 to UTF-8
OMBASE_EXPORT std::string UTF16ToUTF8(const std::u16string& text);          // UTF-16 to UTF-8
OMBASE_EXPORT std::u16string UTF8ToUTF16(const char* text, size_t length);  // UTF-8 to UTF-16
OMBASE_EXPORT std::u16string UTF8ToUTF16(const std::string& text);          // UTF-8 to UTF-16
OMBASE_EXPORT std::u16string WideToUTF16(const std::wstring& text);         // wide to UTF-16
OMBASE_EXPORT std::wstring UTF16ToWide(const std::u16string& text);         // UTF-16 to wide
// The UTF-8 form of library text, for narrow interfaces (the C library, libxml2, RapidJSON):
// narrow text is already UTF-8 and is handed back as it is, wide text is converted.
inline const std::string& ToUTF8(const std::string& text)
{
    return text;
}
// Wide text converted to UTF-8.
inline std::string ToUTF8(const std::wstring& text)
{
    return WideToUTF8(text.data(), text.size());
}
// NUL-terminated wide text converted to UTF-8; a null pointer gives the empty string.
inline std::string ToUTF8(const wchar_t* text)
{
    return text ? WideToUTF8(text, std::char_traits<wchar_t>::length(text)) : std::string();
}
// A reference to a temporary copy would outlive it: narrow pointers need no conversion.
const std::string& ToUTF8(const char* text) = delete;
// The wide form of library text, for wide interfaces: UTF-8 text is converted, wide text is
// handed back as it is.
inline const std::wstring& ToWide(const std::wstring& text)
{
    return text;
}
// UTF-8 text converted to wide text.
inline std::wstring ToWide(const std::string& text)
{
    return UTF8ToWide(text.data(), text.size());
}
// NUL-terminated UTF-8 text converted to wide text; a null pointer gives the empty string.
inline std::wstring ToWide(const char* text)
{
    return text ? UTF8ToWide(text, std::char_traits<char>::length(text)) : std::wstring();
}
const std::wstring& ToWide(const wchar_t* text) = delete;
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
OMBASE_EXPORT bool IsValidUTF8(const char* text, size_t length);
OMBASE_EXPORT bool IsValidUTF8(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Display.

// Turns the text of a plain decimal number ("-", integer digits, ".", fraction digits, each
// optional) into display form: digits grouped by three with kNumberThousandSep, exactly
// `decimals` fraction digits after kNumberDecimalSep, rounded by the first dropped digit.
// Text that is not such a number gives the empty string. POSIX builds write a zero integer
// part as "0" ("0.5") and give a value that displays as zero no sign. Windows builds take the
// result from the system's number formatter, which leaves a zero integer part out (".5",
// "-.5").
OMBASE_EXPORT CString FormatNumberString(const CString& text, unsigned decimals);
// Removes trailing fraction zeros and a trailing ".", and turns "-0" into "0".
OMBASE_EXPORT CString& CompactNumberString(CString& text);
// "1.5 KB", "999 Bytes/s", ... with `decimals` digits (none for bytes).
OMBASE_EXPORT CString GetSizeString(int64_t size, bool perSecond, int decimals);
// Removes a trailing "_" and the decimal digits after it: "Voice_12" gives "Voice". POSIX
// builds also remove a trailing "_" without digits ("abc_" gives "abc"); Windows builds need
// at least one digit and leave "abc_" as it is.
OMBASE_EXPORT CString RemoveUnderscoreDigitAtTheEnd(const CString& text);
// Escapes &, <, >, ' and " as XML entities.
OMBASE_EXPORT CString XmlEscape(CString text);
// Removes every character with code 1 to 31; returns the same string.
OMBASE_EXPORT CString& RemoveControlCharacters(CString& text);
// The character named by `which`.
OMBASE_EXPORT wchar_t GetSpecialCharacter(SpecialChar which);
// The current local time: POSIX builds as "%r" (time), "%F" (date) or "%F %r"; Windows builds
// in the user's short date format and time format without seconds. Empty for other forms.
OMBASE_EXPORT CString GetDateTime(DateTime form);
// Keys 112 to 135 give "F1" to "F24"; other keys leave out unchanged. True when out is not
// empty afterwards.
OMBASE_EXPORT bool VKeyToString(uint16_t key, CString& out);

#if defined(_WIN32)
// Windows builds: the whole content of the resource of that name and type in the module (a
// module handle, or null for the program), decoded as UTF-8 when utf8 is true and as text of
// the ANSI code page otherwise. A missing resource gives the empty string.
OMBASE_EXPORT CString FindAndLoadResource(HINSTANCE__* module, const wchar_t* name, const wchar_t* type,
                                          bool utf8);
#endif

// ---------------------------------------------------------------------------------------------
// Localisation hooks: the texts are returned unchanged, after formatting where they format.
OMBASE_EXPORT CString Localize(const CString& text);
// printf conventions.
OMBASE_EXPORT CString LocalizeFmt(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(OMBASE_PRINTF_FORMAT, 1, 2)))
#endif
    ;
// Message-insert conventions: "%1" to "%99" are replaced by the argument of that number,
// formatted by an optional printf specification between exclamation marks ("%1!d!"; a string,
// "s", when none is given). "%%" gives "%", "%n" a line break, "%0" ends the message, and "%"
// before any other character gives that character. Arguments are texts (char and wide
// pointers, CString, standard strings), numbers and pointers; each is read as the type it has,
// so a specification that does not fit its argument changes only the look of the text, and an
// insert without an argument stays in the text as it is.
template <typename... Args>
CString LocalizeMsg(const char* format, const Args&... args);

namespace Detail
{
// One argument of LocalizeMsg, captured with its type.
struct MsgArg
{
    enum Kind
    {
        kText,
        kSigned,
        kUnsigned,
        kDouble,
        kPointer,
    } kind = kText;
    std::string text;
    long long s = 0;
    unsigned long long u = 0;
    double d = 0;
    const void* p = nullptr;
};

OMBASE_EXPORT MsgArg MakeMsgArg(const char* text);
OMBASE_EXPORT MsgArg MakeMsgArg(const wchar_t* text);
OMBASE_EXPORT MsgArg MakeMsgArg(const std::string& text);
OMBASE_EXPORT MsgArg MakeMsgArg(const std::wstring& text);
inline MsgArg MakeMsgArg(char* text)
{
    return MakeMsgArg(static_cast<const char*>(text));
}
inline MsgArg MakeMsgArg(wchar_t* text)
{
    return MakeMsgArg(static_cast<const wchar_t*>(text));
}
inline MsgArg MakeMsgArg(const CStdStr<char>& text)
{
    return MakeMsgArg(static_cast<const std::string&>(text));
}
inline MsgArg MakeMsgArg(const CStdStr<wchar_t>& text)
{
    return MakeMsgArg(static_cast<const std::wstring&>(text));
}
template <typename T>
MsgArg MakeMsgArg(const T& value)
{
    static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value || std::is_pointer<T>::value,
                  "LocalizeMsg takes texts, numbers and pointers");
    MsgArg a;
    if constexpr (std::is_floating_point<T>::value)
    {
        a.kind = MsgArg::kDouble;
        a.d = double(value);
    }
    else if constexpr (std::is_pointer<T>::value)
    {
        a.kind = MsgArg::kPointer;
        a.p = static_cast<const void*>(value);
    }
    else if constexpr (std::is_enum<T>::value)
    {
        a.kind = MsgArg::kSigned;
        a.s = static_cast<long long>(value);
    }
    else if constexpr (std::is_signed<T>::value)
    {
        a.kind = MsgArg::kSigned;
        a.s = static_cast<long long>(value);
    }
    else
    {
        a.kind = MsgArg::kUnsigned;
        a.u = static_cast<unsigned long long>(value);
    }
    return a;
}

OMBASE_EXPORT CString FormatMessageInserts(const char* format, const MsgArg* args, size_t count);
} // namespace Detail

template <typename... Args>
CString LocalizeMsg(const char* format, const Args&... args)
{
    const Detail::MsgArg captured[sizeof...(Args) + 1] = {Detail::MakeMsgArg(args)..., Detail::MsgArg()};
    return Detail::FormatMessageInserts(format, captured, sizeof...(Args));
}

// ---------------------------------------------------------------------------------------------
// Splitting, joining, trimming.

// Cuts identifiers and phrases into lower-case words at non-alphanumeric characters and at
// camel-case humps; with compounds, each run of camel-case words is also given joined.
OMBASE_EXPORT void SplitWords(const CString& text, std::vector<CString>& words, bool compounds);
// Cuts at every separator as reading lines with that separator does: empty pieces between
// separators are kept, a trailing separator gives no empty last piece.
OMBASE_EXPORT void SplitString(const CString& text, CString::value_type separator,
                               std::vector<CString>& pieces);
OMBASE_EXPORT void SplitString(const std::wstring& text, wchar_t separator,
                               std::vector<std::wstring>& pieces);
OMBASE_EXPORT void SplitString(const std::string& text, char separator, std::vector<std::string>& pieces);
// Joins the pieces with the separator between them into `out`, replacing its text.
OMBASE_EXPORT void VectorToString(const std::vector<CString>& pieces, CString& out, const CString& separator);
OMBASE_EXPORT void VectorToString(const std::vector<CString>& pieces, CString& out, char separator);
// Removes every character of `characters` from both ends.
OMBASE_EXPORT std::string& Trim(std::string& text, const std::string& characters);
OMBASE_EXPORT std::wstring& Trim(std::wstring& text, const std::wstring& characters);
// Removes every occurrence of every character of `characters`.
OMBASE_EXPORT std::string& Remove(std::string& text, const std::string& characters);
OMBASE_EXPORT std::wstring& Remove(std::wstring& text, const std::wstring& characters);
// Lower-cases each character with tolower (narrow) or towlower (wide).
OMBASE_EXPORT std::string& ToLower(std::string& text);
OMBASE_EXPORT std::wstring& ToLower(std::wstring& text);
} // namespace StringHelp

// GUID text on standard strings.
OMBASE_EXPORT void OmGuidToStr(const OmGuid& guid, std::string& out);
// The GUID's text form as wide text.
OMBASE_EXPORT void OmGuidToWStr(const OmGuid& guid, std::wstring& out);
// Parses up to the first NUL; returns false at the first character that does not fit the
// form, with the fields before it already stored in guid.
OMBASE_EXPORT bool WStrToOmGuid(const std::wstring& text, OmGuid& guid);
// The parsed GUID, or the all-zero GUID when the text is not one.
OMBASE_EXPORT OmGuid OmGuidFromWStr(const std::wstring& text);
