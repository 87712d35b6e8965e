// Finds the program of arbitrary command lines and compares the result with the two
// ECMAScript expressions that define it. Inputs are limited in length so that the
// reference matcher, which recurses per character, stays within its stack.

#include "voProcess.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CString program;
    const bool found = vo::GetProcessProgram(text, program);
    if (found && program.size() > text.size())
        std::abort();
    if (size > 512)
        return 0;

    static const std::regex quoted("^(?:[\"'])(.*?)(?:[\"'])", std::regex::ECMAScript);
    static const std::regex path("^(.*?/[^/]*?)(?:$|\\s)", std::regex::ECMAScript);
    std::smatch match;
    const bool expected = std::regex_search(text, match, quoted) || std::regex_search(text, match, path);
    if (expected != found || (found && match[1].str() != program))
        std::abort();
    return 0;
}
