#pragma once

#include "OMBaseExport.h"

// The name of the user running the application.

#include "CStdStr.h"

#ifdef _WIN32
// <windows.h> maps GetUserName to GetUserNameW (or GetUserNameA). Whichever order a source
// includes the two headers in, the name declared here stays this library's function, and a
// GetUserNameW or GetUserNameA without arguments forwards to it.
#pragma push_macro("GetUserName")
#undef GetUserName

// The account name of the user running the process (GetUserNameW); the empty string when the
// system cannot tell it.
OMBASE_EXPORT CString GetUserName();

inline CString GetUserNameW()
{
    return GetUserName();
}
inline CString GetUserNameA()
{
    return GetUserName();
}
#pragma pop_macro("GetUserName")
#else
// The value of the environment variable USERNAME when it is set and not empty, else the
// account name of the real user id; the empty string when neither is known.
OMBASE_EXPORT CString GetUserName();
#endif
