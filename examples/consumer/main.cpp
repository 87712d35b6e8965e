// A separate project that uses an installed OMBase through find_package(OMBase).
#include <OMBase/OMBaseVersion.h>
#include <OMBase/voPath.h>
#include "CStdStr.h"
#include "voFileBase.h"

#include <cstdio>

int main()
{
    CString text;
    text.Fmt("OMBase %s", OM::GetOMBaseVersion());
    std::printf("%s\n", text.c_str());

    // Write a small file in the temporary folder through the library and read it back.
    vo::Path path = vo::Path::Join({vo::GetTempDirectoryPath().GetFullPath(), "ombase-consumer.txt"});
    vo::File file;
    if (file.Open(path, OmOpenOverwrite) != OmResultSuccess || !file.Write("hello", 5))
        return 1;
    file.Close();
    char buffer[8] = {};
    if (file.Open(path, OmOpenRead) != OmResultSuccess || !file.Read(buffer, 5))
        return 1;
    file.Close();
    path.Remove();
    std::printf("%s: %s\n", path.GetFileName().c_str(), buffer);
    return CString(buffer) == "hello" ? 0 : 1;
}
