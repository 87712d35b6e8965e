// A POSIX build runs natively, never under Wine: nothing that needs Wine is available.

#include "voWineProxy.h"

namespace vo
{
WineProxy::OSType WineProxy::GetOSType()
{
    return OSTypeUnknown;
}

bool WineProxy::ConvertPathWindowsToUnix(const CString&, CString&, uint8_t) const
{
    return false;
}

bool WineProxy::ConvertPathUnixToWindows(const CString&, CString&) const
{
    return false;
}

bool WineProxy::RunMacOSCommand(const CString&, bool) const
{
    return false;
}

bool WineProxy::RunMacOSShell(const CString&, const CString&) const
{
    return false;
}
} // namespace vo
