#pragma once

// Result codes of file, event, CAF and MIDI operations.
enum OMRESULT : int
{
    OmResultSuccess = 1,
    OmResultFailure = 2,
    OmResultInvalidContent = 7,
    OmResultInvalidParameter = 31,
    OmResultAllDataRead = 45,
    OmResultOutOfMemory = 52,
    OmResultFileNotFound = 66,
};

// True for the codes that mean success: OmResultSuccess and OmResultAllDataRead.
inline bool OmSucceeded(OMRESULT r)
{
    return r == OmResultSuccess || r == OmResultAllDataRead;
}
