// A separate project that uses an installed OMBase through find_package(OMBase).
#include <OMBase/OMBaseVersion.h>
#include "CStdStr.h"

#include <cstdio>

int main()
{
    CString text;
    text.Fmt("OMBase %s", OM::GetOMBaseVersion());
    std::printf("%s\n", text.c_str());
    return text.empty() ? 1 : 0;
}
