#include "FileKind.h"

#include "ToolSupport.h"

#include "OmAudioFileReader.h"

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
    unsigned char head[OmAudioFileReader::kContentHeadSize] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Audio is told apart as the library's reader factory tells it.
    switch (OmAudioFileReader::GetContentKind(head, got))
    {
    case OmAudioFileReader::ContentWav:
        return FileKind::Wav;
    case OmAudioFileReader::ContentCaf:
        return FileKind::Caf;
    case OmAudioFileReader::ContentUnknown:
        break;
    }
    if (got >= 4 && std::memcmp(head, "MThd", 4) == 0)
        return FileKind::Midi;
    if (got < 12 && got > 0 && (std::memcmp(head, "RIFF", got < 4 ? got : 4) == 0))
        throw Failure(path, "truncated: the file ends inside its header");
    throw Failure(path, "not an audio or MIDI file (no WAV, CAF or Standard MIDI File header)");
}
} // namespace omtool
