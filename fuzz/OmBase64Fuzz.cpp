// Decodes arbitrary text as Base64 and checks what must hold for any input: the output stays
// within the room computed from the length, and whatever bytes come out (and the input taken as
// bytes) survive an encode and decode round trip unchanged.

#include "OmBase64.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<unsigned char> bytes;
    OmBase64::Decode(text, size, bytes);
    if (bytes.size() > 3 * ((size + 3) / 4))
        std::abort();

    std::vector<char> chars;
    OmBase64::Decode(text, size, chars);
    if (chars.size() != bytes.size() ||
        !std::equal(bytes.begin(), bytes.end(), chars.begin(),
                    [](unsigned char a, char b) { return a == (unsigned char)b; }))
        std::abort();

    std::vector<char> encoded;
    OmBase64::Encode(bytes.data(), bytes.size(), encoded);
    std::vector<unsigned char> again;
    OmBase64::Decode(encoded.data(), encoded.size(), again);
    if (again != bytes)
        std::abort();

    OmBase64::Encode(data, size, encoded);
    if (encoded.size() != 4 * ((size + 2) / 3))
        std::abort();
    OmBase64::Decode(encoded.data(), encoded.size(), again);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        std::abort();
    return 0;
}
