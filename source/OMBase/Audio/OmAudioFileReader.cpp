#include "OmAudioFileReader.h"

#include "OmSampleConversion.h"
#include "OmWavFileReader.h"
#include "voPath.h"

#include <locale>

const CString OmAudioFileReader::s_csOriginalFileExtAmb(".amb");
const CString OmAudioFileReader::s_csOriginalFileExtWav(".wav");
const CString OmAudioFileReader::s_csOriginalFileExtVem(".vem");

OmAudioFileReader::~OmAudioFileReader() = default;

namespace
{
CString LowerClassic(const CString& text)
{
    const std::locale& classic = std::locale::classic();
    CString lower(text);
    for (CString::value_type& c : lower)
        c = std::tolower(c, classic);
    return lower;
}
} // namespace

OmAudioFileReader* OmAudioFileReader::Create(const vo::Path& path, IDataDecipher* decipher)
{
    const CString ext = LowerClassic(CString(path.GetFileExtension()));
    if (ext != s_csOriginalFileExtAmb && ext != s_csOriginalFileExtWav && ext != s_csOriginalFileExtVem)
        return nullptr;
    OmWavFileReader* reader = new OmWavFileReader();
    reader->SetDataDecipher(decipher);
    if (!reader->Open(path))
    {
        delete reader;
        return nullptr;
    }
    return reader;
}

OmAudioFileReader* OmAudioFileReader::Create(const char* path, IDataDecipher* decipher)
{
    return Create(vo::Path(CString(path ? path : "")), decipher);
}

#if defined(_WIN32)
OmAudioFileReader* OmAudioFileReader::Create(const wchar_t* path, IDataDecipher* decipher)
{
    return Create(vo::Path(CString(path ? path : L"")), decipher);
}
#endif

bool OmAudioFileReader::ConvertToFloat32(void* src, float* dst, uint32_t bitsPerSample, uint32_t numChannels,
                                         uint32_t isFloat, uint32_t numFrames, bool byteSwapped)
{
    const size_t count = size_t(numFrames) * numChannels;
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    switch (bitsPerSample)
    {
    case 16:
        OmSampleConversion::Int16ToFloat(bytes, dst, count, byteSwapped);
        return true;
    case 24:
        OmSampleConversion::Int24ToFloat(bytes, dst, count, byteSwapped);
        return true;
    case 32:
        if (isFloat == 1)
            OmSampleConversion::Float32ToFloat(bytes, dst, count, byteSwapped);
        else
            OmSampleConversion::Int32ToFloat(bytes, dst, count, byteSwapped);
        return true;
    default:
        return false;
    }
}
