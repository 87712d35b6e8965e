// StringHelp: the localisation hooks and message inserts.

#include "StringHelp.h"

#include "StringHelpInternal.h"
#include "StringHelpPlatform.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

namespace StringHelp
{
namespace
{
using Internal::IsDigit;
} // namespace

// -------------------------------------------------------------------------------------------------
// Localisation hooks.

CString Localize(const CString& text)
{
    return text;
}

CString LocalizeFmt(const char* format, ...)
{
    CString s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}

namespace
{
// The parts of an insert's printf specification ("-5", ".2", "lld", "x" in "%1!-5.2lldx!").
struct InsertSpec
{
    std::string flags; // flags, width and precision: digits, "-+ #0" and "." only
    char conversion = 's';
};

// Parses "flags width .precision length conversion" as found between the exclamation marks.
// The length modifier is checked and dropped: the argument's own type decides how it is read.
bool ParseInsertSpec(const std::string& spec, InsertSpec& out)
{
    size_t i = 0;
    while (i < spec.size() && std::strchr("-+ #0", spec[i]))
        ++i;
    // Width and precision take at most three digits: a message text (perhaps a translation)
    // must not be able to ask for inserts of gigabytes.
    auto digits = [&]()
    {
        const size_t start = i;
        while (i < spec.size() && IsDigit(spec[i]))
            ++i;
        return i - start <= 3;
    };
    if (!digits())
        return false;
    if (i < spec.size() && spec[i] == '.')
    {
        ++i;
        if (!digits())
            return false;
    }
    out.flags = spec.substr(0, i);
    if (spec.compare(i, 3, "I64") == 0 || spec.compare(i, 3, "I32") == 0)
        i += 3;
    else if (spec.compare(i, 2, "ll") == 0 || spec.compare(i, 2, "hh") == 0)
        i += 2;
    else if (i < spec.size() && std::strchr("hlwzjtIL", spec[i]))
        ++i;
    if (i + 1 != spec.size() || !std::strchr("sScCdiuxXoeEfFgGaAp", spec[i]))
        return false;
    out.conversion = spec[i];
    return true;
}

// Finds the insert at format[i] ('%' already skipped): its number (1 to 99) and the length of
// the text it takes, number and "!spec!" included. Returns 0 when no insert starts there.
int ReadInsert(const char* format, size_t i, size_t& taken, std::string& spec)
{
    if (!(format[i] >= '1' && format[i] <= '9'))
        return 0;
    int number = format[i] - '0';
    size_t k = i + 1;
    if (IsDigit(format[k]))
        number = number * 10 + (format[k++] - '0');
    spec.clear();
    if (format[k] == '!')
    {
        const char* close = std::strchr(format + k + 1, '!');
        if (close)
        {
            spec.assign(format + k + 1, close);
            k = size_t(close - format) + 1;
        }
    }
    taken = k - i;
    return number;
}

// Formats one argument with the printf format of its insert. The argument's own type wins
// over the conversion the format names, so a format that does not fit the argument can
// change the look of the text but never how the argument is read.
std::string FormatInsert(const InsertSpec& spec, const Detail::MsgArg& arg)
{
    const std::string f = "%" + spec.flags;
    const char conv = spec.conversion;
    const bool integerConv = std::strchr("diuxXo", conv) != nullptr;
    const bool floatConv = std::strchr("eEfFgGaA", conv) != nullptr;
    CStdStr<char> out;
    switch (arg.kind)
    {
    case Detail::MsgArg::kText:
        out.Fmt((f + "s").c_str(), arg.text.c_str());
        break;
    case Detail::MsgArg::kSigned:
        if (conv == 'c' || conv == 'C')
            out.Fmt((f + "s").c_str(), WideToUTF8(std::wstring(1, wchar_t(arg.s))).c_str());
        else if (floatConv)
            out = Platform::FormatC((f + conv).c_str(), double(arg.s));
        else
            out.Fmt((f + "ll" + (integerConv ? conv : 'd')).c_str(), arg.s);
        break;
    case Detail::MsgArg::kUnsigned:
        if (conv == 'c' || conv == 'C')
            out.Fmt((f + "s").c_str(), WideToUTF8(std::wstring(1, wchar_t(arg.u))).c_str());
        else if (floatConv)
            out = Platform::FormatC((f + conv).c_str(), double(arg.u));
        else
            out.Fmt((f + "ll" + (integerConv ? conv : 'u')).c_str(), arg.u);
        break;
    case Detail::MsgArg::kDouble:
        out = Platform::FormatC((f + (floatConv ? conv : 'g')).c_str(), arg.d);
        break;
    case Detail::MsgArg::kPointer:
        out.Fmt((f + "p").c_str(), arg.p);
        break;
    }
    return std::move(out);
}
} // namespace

namespace Detail
{
MsgArg MakeMsgArg(const char* text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = text ? text : "(null)";
    return a;
}

MsgArg MakeMsgArg(const wchar_t* text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = text ? WideToUTF8(text, std::wcslen(text)) : std::string("(null)");
    return a;
}

MsgArg MakeMsgArg(const std::string& text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = text;
    return a;
}

MsgArg MakeMsgArg(const std::wstring& text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = WideToUTF8(text);
    return a;
}

CString FormatMessageInserts(const char* format, const MsgArg* args, size_t count)
{
    if (!format)
        return CString();
    std::string out;
    for (size_t i = 0; format[i]; ++i)
    {
        if (format[i] != '%')
        {
            out.push_back(format[i]);
            continue;
        }
        const char next = format[i + 1];
        if (!next || next == '0')
            break; // "%0" ends the message
        size_t taken = 1;
        std::string specText;
        const int number = ReadInsert(format, i + 1, taken, specText);
        if (number == 0)
        {
            out.push_back(next == 'n' ? '\n' : next);
            ++i;
            continue;
        }
        InsertSpec spec;
        if (size_t(number) <= count && (specText.empty() || ParseInsertSpec(specText, spec)))
            out += FormatInsert(spec, args[number - 1]);
        else
            out.append(format + i, taken + 1); // no such argument: the insert stays visible
        i += taken;
    }
    return CString(std::move(out));
}
} // namespace Detail
} // namespace StringHelp
