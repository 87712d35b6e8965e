// Opens arbitrary bytes as a WAV file with OmWavFile, edits the chunks found and
// writes every chunk into a second in-memory file, in both byte orders.

#include "OmWavFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// An anonymous in-memory file reachable through a path.
struct MemFile
{
    MemFile() : fd(memfd_create("omwavfuzz", 0)) {}
    ~MemFile()
    {
        if (fd >= 0)
            close(fd);
    }
    vo::Path Path() const { return vo::Path(CString("/proc/self/fd/" + std::to_string(fd))); }
    int fd;
};

void WriteAll(OmWavFile& wav, const MemFile& out, bool swap, bool extensible, bool convert)
{
    if (ftruncate(out.fd, 0) != 0)
        return;
    vo::File f;
    if (f.Open(out.Path(), OmOpenOverwrite, 0) != OmResultSuccess)
        return;
    wav.WriteRiffChunk(f, swap);
    if (extensible)
        wav.WriteFormatChunk(f, swap);
    else
        wav.WriteFormatChunkNotExtensible(f, swap);
    wav.WriteCueChunk(f, swap);
    wav.WriteListChunk(f, swap);
    wav.WriteSmplChunk(f, swap);
    wav.WriteJunkChunk(f, swap);
    if (convert)
        wav.WriteDataChunkConverted(f, swap);
    else
        wav.WriteDataChunk(f, swap);
    wav.UpdateRiffChunkSize(f, swap);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemFile in;
    MemFile out;
    if (in.fd < 0 || out.fd < 0)
        return 0;
    if (size > 0 && write(in.fd, data, size) != static_cast<ssize_t>(size))
        return 0;
    const uint8_t selector = size > 0 ? data[size - 1] : 0;

    OmWavFile wav;
    if (wav.Open(in.Path(), (selector & 0x80) != 0))
    {
        wav.GetFileDuration();
        wav.GetFileHeaderSize();
        if (selector & 0x01)
        {
            OmCueChunk& cues = wav.GetCueChunk();
            cues.AddCue(selector);
            cues.TrimCues(selector >> 1, 1000, [](uint32_t) {});
            cues.AdjustCuesPosition(selector, (selector & 0x0F) + 1, 5000);
            cues.SortCues();
            std::vector<WAV_CUE> copy;
            cues.GetCuesVector(copy);
            OmListChunk& labels = wav.GetListChunk();
            labels.AddLabel(1, "fuzz");
            labels.RemoveLabel(selector & 3);
            wav.GetSmplChunk().ForceInitLoop(wav.GetSourceFile(), &wav.GetRiffChunk(), 1, selector);
            wav.GetSmplChunk().SetLoopPosition(selector, 1);
        }
        // The audio as stored in one pass and converted to the output order in the other.
        WriteAll(wav, out, (selector & 0x02) != 0, (selector & 0x04) != 0, (selector & 0x08) != 0);
        WriteAll(wav, out, (selector & 0x02) == 0, (selector & 0x04) == 0, (selector & 0x08) == 0);
    }
    wav.Close();
    return 0;
}
