// Reads arbitrary bytes as a UTF-8 text file: lines, byte-order marks, seeking and the
// position. Whatever the bytes, the stream fails cleanly and nothing escapes.

#include "FuzzScratchFile.h"
#include "voFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzscratch::ScratchFile s_input("voFileStreamFuzz", "");
    if (!s_input.Write(data, size))
        return 0;
    const std::string& path = s_input.Path();

    vo::FileInputStream in;
    if (!in.Open(vo::Path(path.c_str())))
        __builtin_trap();
    bool empty = in.IsEmpty();
    if (empty != (size == 0))
        __builtin_trap();
    CStdStr<wchar_t> line;
    size_t lines = 0;
    while (in.ReadString(line, lines == 0))
    {
        // Every character read is one the bytes can encode.
        for (wchar_t c : line)
        {
            if (static_cast<uint32_t>(c) > 0x10FFFF)
                __builtin_trap();
        }
        if (++lines > size)
            __builtin_trap();
    }
    in.Seek(vo::FilePointerEnd);
    int end = in.Tell();
    if (end >= 0 && static_cast<size_t>(end) != size)
        __builtin_trap();
    in.Seek(vo::FilePointerBegin);
    in.ReadString(line, false);
    in.Close();
    return 0;
}
