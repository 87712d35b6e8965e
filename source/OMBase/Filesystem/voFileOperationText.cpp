// Whole-file reads, text streams, comparison, touching, temporary names and write probes.

#include "voFileOperation.h"

#include "AutoLock.h"
#include "voCriticalSection.h"
#include "voFileBase.h"
#include "voFileOperationPlatform.h"

#include <codecvt>
#include <cstdio>
#include <locale>
#include <limits>
#include <chrono>
#include <exception>
#include <random>

namespace vo
{
namespace FileOperation
{
namespace
{
// Reads the whole file into a buffer of its size plus `extra` zero bytes; false when the file
// cannot be opened or read whole, or is not a regular file (a device or a FIFO has no size to
// read).
bool ReadWholeFile(const Path& path, std::string& bytes, size_t extra)
{
    File file;
    if (file.Open(path, OmOpenRead, kFileRegularOnly) != OmResultSuccess)
        return false;
    uint64_t size = file.GetFileSize();
    // The size is taken as a 32-bit count: larger files are refused rather than cut short.
    if (size == std::numeric_limits<uint64_t>::max() || size > std::numeric_limits<uint32_t>::max())
        return false;
    bytes.assign(size_t(size) + extra, '\0');
    uint32_t done = 0;
    if (size > 0)
        file.Read(&bytes[0], uint32_t(size), done);
    bytes.resize(size_t(done) + extra);
    file.Close();
    return true;
}

// Process-wide state of the temporary-name search.
// The seed of the temporary-name generator: the system's random source (the standard library
// names it differently on each system, so its default is asked for), or the clock when that
// cannot be opened. This runs while the library loads, so it must not throw.
unsigned TempNameSeed()
{
    try
    {
        return std::random_device()();
    }
    catch (const std::exception&)
    {
        return unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

struct TempNameState
{
    TempNameState() : gen(TempNameSeed()), tempFileNameDistribution(1, 0xFFFF) {}
    std::mt19937 gen;
    std::uniform_int_distribution<int> tempFileNameDistribution;
    CriticalSection tempTouchCs;
};

TempNameState& TempState()
{
    static TempNameState state;
    return state;
}

// Created at load so that the generator is seeded before any thread asks for a name.
const TempNameState& s_tempStateAtLoad = TempState();
} // namespace

Path::String ReadTextFile(const Path& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, 0))
        return Path::String();
    return Path::String(bytes.c_str());
}

std::string ReadUtf8FileRaw(const Path& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, 1))
        return std::string();
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    return bytes;
}

namespace
{
// The text of UTF-8 bytes: the bytes themselves where the text type is UTF-8. Where it is
// UTF-16, characters above U+FFFF become surrogate pairs, and bytes that are not UTF-8 raise
// the converter's error to the caller; each call has its own converter.
template <typename Text>
Text TextOfUtf8(const std::string& bytes)
{
    if constexpr (sizeof(typename Text::value_type) == 2)
    {
        std::wstring_convert<std::codecvt_utf8_utf16<wchar_t, 0x10FFFF>, wchar_t> converter;
        return Text(converter.from_bytes(bytes));
    }
    else
        return Text(bytes);
}
} // namespace

Path::String ReadUtf8File(const Path& path)
{
    return TextOfUtf8<Path::String>(ReadUtf8FileRaw(path));
}

bool OpenTextStream(std::basic_ifstream<char>& stream, const Path& path)
{
    if (!stream.is_open() && !path.IsEmpty())
    {
        stream.open(path.GetFullPath().c_str(), std::ios::in);
        if (stream.is_open())
            stream.clear();
    }
    else
    {
        stream.setstate(std::ios::failbit);
    }
    stream.peek();
    return stream.good();
}

namespace
{
// The same three texts for the narrow and the wide streams.
template <typename Stream>
const Path::String& StreamErrorString(const Stream& stream)
{
    static const Path::String endOfFile("End-of-File reached");
    static const Path::String logical("Logical error on I/O");
    static const Path::String none;
    if (stream.eof())
        return endOfFile;
    if (stream.fail() || stream.bad())
        return logical;
    return none;
}
} // namespace

const Path::String& GetTextStreamErrorString(const std::basic_ifstream<char>& stream)
{
    return StreamErrorString(stream);
}

#if defined(_WIN32)
const Path::String& GetTextStreamErrorString(const std::basic_ifstream<wchar_t>& stream)
{
    return StreamErrorString(stream);
}
#endif

bool AreFilesIdentical(const Path& a, const Path& b)
{
    if (a.GetFileSize() != b.GetFileSize())
        return false;
    if (ReadTextFile(a) != ReadTextFile(b))
        return false;
    return PathFileExists(a.GetFullPath()) && PathFileExists(b.GetFullPath());
}

bool Touch(const Path& path)
{
    if (path.IsEmpty())
        return false;
    FILE* file = OpenFile(path.GetFullPath(), "a");
    if (!file)
        return false;
    return std::fclose(file) == 0;
}

uint16_t TouchTempFileName(const Path& directory, Path& output)
{
    static const Path::String defaultExtension("tmp");
    return TouchTempFileName(directory, defaultExtension, output);
}

uint16_t TouchTempFileName(const Path& directory, const Path::String& extension, Path& output)
{
    if (!directory.IsDirectory())
        return 0;
    TempNameState& state = TempState();
    uint16_t result = 0;
    Path candidate;
    {
        AutoLock lock(state.tempTouchCs);
        int n = state.tempFileNameDistribution(state.gen);
        // Every number from 1 to 65535 is tried once, starting after the drawn one.
        for (int tries = 0; tries < 0xFFFF && result == 0; ++tries)
        {
            n = n == 0xFFFF ? 1 : n + 1;
            char name[8];
            std::snprintf(name, sizeof(name), "%04x", unsigned(n));
            candidate = Path::Join({directory.GetFullPath(), name});
            candidate.ReplaceExtension(extension);
            // Created exclusively: a name taken meanwhile, by this process or another, fails
            // here and the search moves on to the next number.
            const Platform::CreateNewResult created =
                Platform::CreateNewFile(candidate.GetFullPath().c_str());
            if (created == Platform::CreateNewResult::Created)
                result = uint16_t(n);
            else if (created == Platform::CreateNewResult::Failed)
                break;
        }
    }
    if (result != 0)
        output = candidate;
    return result;
}

bool IsWritable(const Path& path)
{
    if (path.IsDirectory())
    {
        Path probe;
        if (TouchTempFileName(path, probe) == 0)
            return false;
        probe.Remove(false);
        return true;
    }
    bool existed = PathFileExists(path.GetFullPath());
    File file;
    OMRESULT result = file.Open(path, OmOpenReadWrite, existed ? 0 : kFileDeleteOnClose);
    file.Close();
    return result == OmResultSuccess;
}
} // namespace FileOperation
} // namespace vo
