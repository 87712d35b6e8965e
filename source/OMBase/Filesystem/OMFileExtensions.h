#pragma once

#include "CStdStr.h"

// File-name extensions of the application's own file kinds, without the dot.
namespace OMFileExtensions
{
extern const CString k_csProjectFile;
extern const CString k_csSettings;
extern const CString k_csValidationCache;
extern const CString k_csSoundBankFile;
extern const CString k_csSoundBankInfoFile;
extern const CString k_csSoundBankDefFile;
extern const CString k_csSoundBankStatFile;
extern const CString k_csSoundBankMapFile;
extern const CString k_csWorkUnit;
extern const CString k_csConvertedFile;
extern const CString k_csDecodedFile;
extern const CString k_csLayoutFile;
extern const CString k_csMainWindowInfoFile;
extern const CString k_csCmdLineFile;
extern const CString k_csCustomProperties;
extern const CString k_csWavAnalysisData;
extern const CString k_csVorleDatFile;

// "." followed by the extension: DottedExt(k_csSoundBankFile) is ".bnk".
CString DottedExt(const CString& extension);
} // namespace OMFileExtensions
