#pragma once

// Which of the library's formats a file holds, told from its first bytes rather than its name.

#include <string>

namespace omtool
{
enum class FileKind
{
    Wav,
    Caf,
    Midi,
};

// Throws Failure for a missing or unreadable file and for one in no known format.
FileKind DetectFileKind(const std::string& path);
} // namespace omtool
