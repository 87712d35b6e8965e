#pragma once

// OmError: the record through which the JSON helpers report a failure. The function that
// fails allocates it with new; the caller owns it and deletes it.

#include "OmJsonHelpers.h"

#include <string>

struct OmError
{
    // An empty uri and message, and an empty details map.
    OmError() { details.MakeMap(); }
    // The given uri and message, and an empty details map.
    OmError(const std::wstring& errorUri, const std::wstring& errorMessage)
        : uri(errorUri), message(errorMessage)
    {
        details.MakeMap();
    }

    // The error's identifier: "om.vorle.file_error" or "om.vorle.invalid_json".
    std::wstring uri;
    // The human-readable text.
    std::wstring message;
    // Further facts about the failure, a map (empty unless the reporting function says more).
    OmJson details;
};
