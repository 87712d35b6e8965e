// The Windows side of the file operations: exclusive creation of a new file, and the wide text
// streams that find their file's encoding.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

#include <codecvt>
#include <locale>

#include "WindowsSupport.h"

namespace vo
{
namespace FileOperation
{
namespace Platform
{
CreateNewResult CreateNewFile(const Path::String::value_type* path)
{
    // CREATE_NEW tests and creates in one step.
    HANDLE handle = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(handle);
        return CreateNewResult::Created;
    }
    const DWORD error = ::GetLastError();
    // A folder of that name answers "access denied" rather than "exists"; it still takes the name.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return CreateNewResult::Exists;
    if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return CreateNewResult::Exists;
    return CreateNewResult::Failed;
}
} // namespace Platform

namespace
{
bool OpenWide(std::basic_ifstream<wchar_t>& stream, const Path& path)
{
    const Path::String& text = path.GetFullPath();
    if (text.empty() || text.find(L'\0') != Path::String::npos)
    {
        stream.setstate(std::ios::failbit);
        return false;
    }
    stream.open(text.c_str(), std::ios::in);
    if (stream.is_open())
        stream.clear();
    else
        stream.setstate(std::ios::failbit);
    return stream.is_open();
}
} // namespace

bool OpenTextStream(std::basic_ifstream<wchar_t>& stream, const Path& path)
{
    // UTF-8 first: a leading byte-order mark is skipped; a character above U+FFFF or a byte that
    // is not UTF-8 fails the stream.
    OpenWide(stream, path);
    stream.imbue(std::locale(std::locale(), new std::codecvt_utf8<wchar_t, 0xFFFF, std::consume_header>));
    // A byte-order mark at the start is no character of the text. (The converter is asked to
    // consume it, but the file buffer of this runtime hands it through.)
    if (stream.peek() == 0xFEFF)
        stream.get();
    stream.peek();
    if (stream.good())
        return true;
    // Not UTF-8 (or missing, or empty): UTF-16, its byte order given by its byte-order mark,
    // big-endian without one.
    stream.close(); // sets the fail bit when closing fails
    OpenWide(stream, path);
    stream.imbue(std::locale(std::locale(), new std::codecvt_utf16<wchar_t, 0xFFFF, std::consume_header>));
    stream.peek();
    return stream.good();
}

} // namespace FileOperation
} // namespace vo
