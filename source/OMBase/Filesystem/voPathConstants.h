#pragma once

// Legality tables shared by the path value and the string-path helpers. They are defined
// in this header with internal linkage so that every module that includes it carries its
// own copy with the same contents.

namespace vo
{
// Whether path text follows the Windows rules: backslash as the name separator with slash
// accepted beside it, drive letters ("C:") and network roots (\\host\share). The path
// value's operations choose their rule by this constant.
#if defined(_WIN32)
constexpr bool k_windowsPathRules = true;
#else
constexpr bool k_windowsPathRules = false;
#endif

// Characters that may not occur in a file name.
static const char s_invalidFileNameChar[] = {':', '<', '>', '*', '?', '"', '\\', '/', '|'};

// Characters that may not occur anywhere in a path. Colon and both separators are allowed.
static const char s_invalidFilePathChar[] = {'<', '>', '*', '?', '"', '|'};

// Reserved device names, compared without regard to case. The same table is used on every
// platform so that names stay portable.
static const char* const sa_reservedNames[] = {"AUX",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
                                               "COM8", "COM9", "CON",  "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                               "LPT6", "LPT7", "LPT8", "LPT9", "NUL",  "PRN"};

static const unsigned k_invalidFileNameCharCount =
    sizeof(s_invalidFileNameChar) / sizeof(s_invalidFileNameChar[0]);
static const unsigned k_invalidFilePathCharCount =
    sizeof(s_invalidFilePathChar) / sizeof(s_invalidFilePathChar[0]);
static const unsigned k_reservedNameCount = sizeof(sa_reservedNames) / sizeof(sa_reservedNames[0]);
} // namespace vo
