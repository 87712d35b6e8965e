#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"

// File-name extensions of the application's own file kinds, without the dot.
namespace OMFileExtensions
{
OMBASE_EXPORT extern const CString k_csProjectFile;
OMBASE_EXPORT extern const CString k_csSettings;
OMBASE_EXPORT extern const CString k_csValidationCache;
OMBASE_EXPORT extern const CString k_csSoundBankFile;
OMBASE_EXPORT extern const CString k_csSoundBankInfoFile;
OMBASE_EXPORT extern const CString k_csSoundBankDefFile;
OMBASE_EXPORT extern const CString k_csSoundBankStatFile;
OMBASE_EXPORT extern const CString k_csSoundBankMapFile;
OMBASE_EXPORT extern const CString k_csWorkUnit;
OMBASE_EXPORT extern const CString k_csConvertedFile;
OMBASE_EXPORT extern const CString k_csDecodedFile;
OMBASE_EXPORT extern const CString k_csLayoutFile;
OMBASE_EXPORT extern const CString k_csMainWindowInfoFile;
OMBASE_EXPORT extern const CString k_csCmdLineFile;
OMBASE_EXPORT extern const CString k_csCustomProperties;
OMBASE_EXPORT extern const CString k_csWavAnalysisData;
OMBASE_EXPORT extern const CString k_csVorleDatFile;

// "." followed by the extension: DottedExt(k_csSoundBankFile) is ".bnk".
OMBASE_EXPORT CString DottedExt(const CString& extension);
} // namespace OMFileExtensions
