// A separate project that uses an installed OMBase through find_package(OMBase).
#if defined(_WIN32)
// A Windows audio application includes the system's headers first; the library's compose.
#include <windows.h>

#include <mmreg.h>

#include <ks.h>

#include <ksmedia.h>

#include <shlwapi.h>
#endif
#include <OMBase/OMBaseVersion.h>
#include <OMBase/OmWavFileReader.h>
#include <OMBase/voPath.h>
#include "CStdStr.h"
#include "StringHelp.h"
#include "voFileBase.h"

#include <cstdio>
#include <string>

// CString holds UTF-8 on POSIX builds and UTF-16 on Windows builds; the output is UTF-8.
static std::string Utf8(const CString& text)
{
#if defined(_WIN32)
    return StringHelp::WideToUTF8(text.c_str(), text.size());
#else
    return text;
#endif
}

int main()
{
    CString text;
    text.Fmt("OMBase %s", OM::GetOMBaseVersion());
    std::printf("%s\n", Utf8(text).c_str());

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
    std::printf("%s: %s\n", Utf8(path.GetFileName()).c_str(), buffer);
    return CString(buffer) == "hello" ? 0 : 1;
}
