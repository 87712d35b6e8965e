// A separate project that uses an installed OMBase through pkg-config (see the Makefile).
#include <OMBase/OMBaseVersion.h>
#include <OMBase/OmBase64.h>
#include <OMBase/voFileBase.h>
#include <OMBase/voPath.h>

#include <cstdio>
#include <string>
#include <vector>

int main()
{
    std::printf("OMBase %s\n", OM::GetOMBaseVersion());

    // Write a small file in the temporary folder through the library, read it back and
    // encode it in Base64.
    vo::Path path =
        vo::Path::Join({vo::GetTempDirectoryPath().GetFullPath(), "ombase-pkgconfig-consumer.txt"});
    vo::File file;
    if (file.Open(path, OmOpenOverwrite) != OmResultSuccess || !file.Write("hello", 5))
        return 1;
    file.Close();
    char buffer[8] = {};
    if (file.Open(path, OmOpenRead) != OmResultSuccess || !file.Read(buffer, 5))
        return 1;
    file.Close();
    path.Remove();
    std::vector<char> encoded;
    OmBase64::Encode(reinterpret_cast<const unsigned char*>(buffer), 5, encoded);
    const std::string text(encoded.begin(), encoded.end());
    std::printf("%s: %s (%s, alphabet starts with %c)\n", path.GetFileName().c_str(), buffer, text.c_str(),
                OmBase64::szDigits[0]);
    return CString(buffer) == "hello" && text == "aGVsbG8=" ? 0 : 1;
}
