#pragma once

#include "OMBaseExport.h"

// The name of the user running the application.

#include "CStdStr.h"

// The value of the environment variable USERNAME when it is set and not empty, else the
// account name of the real user id; the empty string when neither is known.
OMBASE_EXPORT CString GetUserName();
