// The reader factories: the one place that knows every reader, so that the readers and their
// base need not know one another.

#include "OmAudioFileReader.h"

#include "OmCAFFileReader.h"
#include "OmWavFileReader.h"
#include "voFile.h"
#include "voPath.h"

#include <cstring>
#include <locale>

// Create compares a lowered extension against these, so they must stay lowercase with their
// leading dot.
const CString OmAudioFileReader::s_csOriginalFileExtAmb(".amb");
const CString OmAudioFileReader::s_csOriginalFileExtWav(".wav");
const CString OmAudioFileReader::s_csOriginalFileExtVem(".vem");

namespace
{
// Lowers each character with the classic locale, so ".WAV" becomes ".wav" in the same way whatever
// the global locale is.
CString LowerClassic(const CString& text)
{
    const std::locale& classic = std::locale::classic();
    CString lower(text);
    for (CString::value_type& c : lower)
        c = std::tolower(c, classic);
    return lower;
}

std::unique_ptr<OmAudioFileReader> OpenWav(const vo::Path& path, IDataDecipher* decipher)
{
    std::unique_ptr<OmWavFileReader> reader(new OmWavFileReader());
    reader->SetDataDecipher(decipher);
    // On a failed Open the unique_ptr destroys the reader here, so no caller ever holds one that
    // did not open.
    if (!reader->Open(path))
        return nullptr;
    return reader;
}

std::unique_ptr<OmAudioFileReader> OpenCaf(const vo::Path& path)
{
    std::unique_ptr<OmCAFFileReader> reader(new OmCAFFileReader());
    // The path's text is UTF-8 on POSIX builds and UTF-16 on Windows builds; the reader opens both.
    if (!reader->Open(path.GetFullPath().c_str()))
        return nullptr;
    return reader;
}
} // namespace

OmAudioFileReader* OmAudioFileReader::Create(const vo::Path& path, IDataDecipher* decipher)
{
    // Only the name decides: ".amb" and ".vem" go to the same WAV reader, and the file's bytes are
    // never looked at.
    const CString ext = LowerClassic(CString(path.GetFileExtension()));
    if (ext != s_csOriginalFileExtAmb && ext != s_csOriginalFileExtWav && ext != s_csOriginalFileExtVem)
        return nullptr;
    // release hands ownership to the caller, who must delete the reader.
    return OpenWav(path, decipher).release();
}

OmAudioFileReader* OmAudioFileReader::Create(const char* path, IDataDecipher* decipher)
{
    // A null pointer becomes empty text instead of reaching CString.
    return Create(vo::Path(CString(path ? path : "")), decipher);
}

#if defined(_WIN32)
OmAudioFileReader* OmAudioFileReader::Create(const wchar_t* path, IDataDecipher* decipher)
{
    return Create(vo::Path(CString(path ? path : L"")), decipher);
}
#endif

OmAudioFileReader::ContentKind OmAudioFileReader::GetContentKind(const void* head, size_t size)
{
    if (!head)
        return ContentUnknown;
    // A 10-byte file starting "caff" is ContentCaf, while a 10-byte "RIFF" file is ContentUnknown,
    // because the WAV test needs all 12 bytes.
    const char* bytes = static_cast<const char*>(head);
    // "RF64" and "BW64" are the 64-bit forms of a WAV file, for files past 4 GiB.
    if (size >= 12 && std::memcmp(bytes + 8, "WAVE", 4) == 0 &&
        (std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RIFX", 4) == 0 ||
         std::memcmp(bytes, "RF64", 4) == 0 || std::memcmp(bytes, "BW64", 4) == 0))
        return ContentWav;
    if (size >= 8 && std::memcmp(bytes, "caff", 4) == 0)
        return ContentCaf;
    return ContentUnknown;
}

std::unique_ptr<OmAudioFileReader> OmAudioFileReader::CreateForContent(const vo::Path& path,
                                                                       IDataDecipher* decipher)
{
    // Zero-filled so that the whole array holds defined bytes, though only `got` of them reach
    // GetContentKind.
    unsigned char head[kContentHeadSize] = {};
    uint32_t got = 0;
    {
        // The probing file lives only in this block, so it is gone before the chosen reader opens
        // the path itself.
        vo::File file;
        if (file.Open(path, OmOpenRead, vo::kFileRegularOnly) != OmResultSuccess ||
            !file.Read(head, uint32_t(sizeof head), got))
            return nullptr;
    }
    switch (GetContentKind(head, got))
    {
    case ContentWav:
        return OpenWav(path, decipher);
    case ContentCaf:
        // No decipher is passed, since the CAF reader takes none.
        return OpenCaf(path);
    default:
        return nullptr;
    }
}
