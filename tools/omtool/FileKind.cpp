#include "FileKind.h"

#include "ToolSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace omtool
{
FileKind DetectFileKind(const std::string& path)
{
    bool isDirectory = false;
    uint64_t size = 0;
    if (!StatFile(path, isDirectory, size))
        throw Failure(path, ErrnoText());
    if (isDirectory)
        throw Failure(path, "is a directory");
    // A FIFO would make the tool wait for a writer, a device would be read as if it held a file.
    FILE* f = OpenInputFile(path);
    if (!f)
        throw Failure(path, errno == EINVAL ? "not a regular file" : ErrnoText());
    unsigned char head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // "RF64" and "BW64" are the 64-bit forms of a WAV file, for files past 4 GiB.
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0 ||
                      std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if (got >= 12 && riff && std::memcmp(head + 8, "WAVE", 4) == 0)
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
