/*
 * Defines the dotless extension texts declared in the header, together with DottedExt, which turns
 * one into its dotted form.
 */
#include "OMFileExtensions.h"

namespace OMFileExtensions
{
namespace
{
// The anonymous namespace keeps the dot private, so only DottedExt uses it.
const char* const k_csDot = ".";
}

const CString k_csProjectFile = "vproj";
const CString k_csSettings = "vsettings";
const CString k_csValidationCache = "validationcache";
const CString k_csSoundBankFile = "bnk";
const CString k_csSoundBankInfoFile = "info";
const CString k_csSoundBankDefFile = "txt";
const CString k_csSoundBankStatFile = "stat";
const CString k_csSoundBankMapFile = "map";
const CString k_csWorkUnit = "vwu";
const CString k_csConvertedFile = "vem";
const CString k_csDecodedFile = "decoded";
const CString k_csLayoutFile = "vlayout";
const CString k_csMainWindowInfoFile = "vmain";
const CString k_csCmdLineFile = "vcmdline";
const CString k_csCustomProperties = "vcustomproperties";
const CString k_csWavAnalysisData = "omd";
const CString k_csVorleDatFile = "dat";

// Plain concatenation: "vwu" gives ".vwu", and an empty extension gives ".".
CString DottedExt(const CString& extension)
{
    return CString(k_csDot) + extension;
}
} // namespace OMFileExtensions
