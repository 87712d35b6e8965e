// Feeds arbitrary bytes to the MIDI parser (Validate, GetMidiInfo, the event cursor, Convert
// into buffers of several sizes) and to OmMidiFile through a file (Validate, GetEvents,
// Convert to a file).

#include "FuzzScratchFile.h"
#include "OmMidiFile.h"
#include "OmMidiParseAt.h"
#include "voPath.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void Parser(const uint8_t* data, size_t size)
{
    // The parser borrows its source; an exact-size copy lets the address sanitizer see any
    // read past it.
    std::vector<unsigned char> source(data, data + size);
    OmMidiParseAt p;
    p.SetBuffer(source.empty() ? nullptr : source.data(), unsigned(source.size()));
    const uint32_t valid = p.Validate();
    OmMidiInfo info;
    const bool haveInfo = p.GetMidiInfo(info);
    if (p.ResetNextEvent())
    {
        OmMidiEventEx e;
        unsigned time = 0;
        uint32_t count = 0;
        while (p.GetNextEvent(e, time))
            if (++count > size * 2 + 1024)
                __builtin_trap(); // the cursor must always move forward
        if (haveInfo && count < info.m_EventCount)
            __builtin_trap();
    }
    // Conversions into caller buffers of several capacities; a held stream is returned again.
    const unsigned capacities[] = {1, 7, unsigned(size / 2), unsigned(size + 16), unsigned(size * 2 + 1024)};
    std::vector<unsigned char> out;
    std::string first;
    for (unsigned capacity : capacities)
    {
        if (capacity == 0)
            continue;
        out.assign(capacity, 0);
        unsigned length = capacity;
        if (!p.Convert(out.data(), length))
            continue;
        if (length > capacity)
            __builtin_trap();
        const std::string stream(reinterpret_cast<char*>(out.data()), length);
        if (first.empty())
            first = stream;
        else if (stream != first)
            __builtin_trap();
    }
    if (valid == OmMidiParseAt::ValidateOk && haveInfo && first.empty())
        __builtin_trap(); // the own conversion succeeded, so the largest capacity must too
}

void File(const uint8_t* data, size_t size)
{
    static const fuzzscratch::ScratchFile s_input("ommidifuzz", ".mid");
    static const fuzzscratch::ScratchFile s_output("ommidifuzz", ".out");
    if (!s_input.Write(data, size))
        return;
    const std::string& path = s_input.Path();
    OmMidiFile file;
    if (file.Open(vo::Path(path.c_str())) != OmResultSuccess)
        return;
    const std::string& outPath = s_output.Path();
    file.Convert(vo::Path(outPath.c_str()));
    if (file.Validate() == OmResultSuccess)
    {
        std::vector<OmMidiFile::OmMidiFileEvent> events;
        if (file.GetEvents(events) != OmResultSuccess)
            __builtin_trap();
        OmMidiInfo info;
        if (!file.GetMidiInfo(info) || events.size() < info.m_EventCount)
            __builtin_trap();
    }
    file.Convert(vo::Path(outPath.c_str()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Parser(data, size);
    // The file round trip costs disk operations; one input in four is enough for the thin
    // file layer, and the parser above sees every input.
    if (size % 4 == 0)
        File(data, size);
    return 0;
}
