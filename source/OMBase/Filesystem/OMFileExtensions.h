#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"

// File-name extensions of the application's own file kinds, without the dot.
namespace OMFileExtensions
{
OMBASE_EXPORT extern const CString k_csProjectFile;        // "vproj": project files
OMBASE_EXPORT extern const CString k_csSettings;           // "vsettings": settings files
OMBASE_EXPORT extern const CString k_csValidationCache;    // "validationcache": validation caches
OMBASE_EXPORT extern const CString k_csSoundBankFile;      // "bnk": sound banks
OMBASE_EXPORT extern const CString k_csSoundBankInfoFile;  // "info": sound bank information files
OMBASE_EXPORT extern const CString k_csSoundBankDefFile;   // "txt": sound bank definition files
OMBASE_EXPORT extern const CString k_csSoundBankStatFile;  // "stat": sound bank statistics files
OMBASE_EXPORT extern const CString k_csSoundBankMapFile;   // "map": sound bank map files
OMBASE_EXPORT extern const CString k_csWorkUnit;           // "vwu": work units
OMBASE_EXPORT extern const CString k_csConvertedFile;      // "vem": converted audio files
OMBASE_EXPORT extern const CString k_csDecodedFile;        // "decoded": decoded audio files
OMBASE_EXPORT extern const CString k_csLayoutFile;         // "vlayout": window layouts
OMBASE_EXPORT extern const CString k_csMainWindowInfoFile; // "vmain": "vmain": main-window information files
OMBASE_EXPORT extern const CString k_csCmdLineFile;        // "vcmdline": command-line files
OMBASE_EXPORT extern const CString k_csCustomProperties;   // "vcustomproperties": custom property files
OMBASE_EXPORT extern const CString k_csWavAnalysisData;    // "omd": WAV analysis data
OMBASE_EXPORT extern const CString k_csVorleDatFile;       // "dat": the application's data files

// "." followed by the extension: DottedExt(k_csSoundBankFile) is ".bnk".
OMBASE_EXPORT CString DottedExt(const CString& extension);
} // namespace OMFileExtensions
