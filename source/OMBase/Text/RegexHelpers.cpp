#include "RegexHelpers.h"

#include "StringHelp.h"

namespace RegexHelpers
{
namespace
{
// Compiled once on first use; initialisation of function-local statics is thread-safe, and
// std::regex_replace only reads the expression.
const std::regex& SpecialCharacters()
{
    static const std::regex expression(R"([.^$|()\[\]{}+?\\])");
    return expression;
}

const std::regex& StarRuns()
{
    static const std::regex expression(R"(\*+)");
    return expression;
}
} // namespace

void RegexEscape(const char* text, std::string& out)
{
    // In sed format "\\" writes one backslash and "&" the whole match. (A format of just
    // "\&" would write a literal ampersand in place of every special character.)
    out = std::regex_replace(std::string(text ? text : ""), SpecialCharacters(), "\\\\&",
                             std::regex_constants::format_sed);
}

void BuildRegex(const CString& pattern, std::regex& out)
{
    std::string escaped;
    RegexEscape(StringHelp::ToUTF8(pattern).c_str(), escaped);
    std::string expression = std::regex_replace(escaped, StarRuns(), ".*", std::regex_constants::format_sed);
    out = std::regex(expression, std::regex_constants::ECMAScript | std::regex_constants::icase);
}
} // namespace RegexHelpers
