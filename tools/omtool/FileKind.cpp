#include "FileKind.h"

#include "ToolSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace omtool
{
FileKind DetectFileKind(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw Failure(path, ErrnoText());
    if (S_ISDIR(st.st_mode))
        throw Failure(path, "is a directory");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Failure(path, ErrnoText());
    unsigned char head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got >= 12 && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
        return FileKind::Wav;
    if (got >= 8 && std::memcmp(head, "caff", 4) == 0)
        return FileKind::Caf;
    if (got >= 4 && std::memcmp(head, "MThd", 4) == 0)
        return FileKind::Midi;
    if (got < 12 && got > 0 && (std::memcmp(head, "RIFF", got < 4 ? got : 4) == 0))
        throw Failure(path, "truncated: the file ends inside its header");
    throw Failure(path, "not an audio or MIDI file (no WAV, CAF or Standard MIDI File header)");
}
} // namespace omtool
