#pragma once

#include "OMBaseExport.h"

// File operations on paths and standard I/O streams.

#include "voPath.h"

#include <cstdio>

namespace vo
{
namespace FileOperation
{
// fopen of the file name with the mode text ("rb", "w", ...); null on failure.
OMBASE_EXPORT FILE* OpenFile(const Path::String& fileName, const Path::String& mode);
// Opens a regular file for reading as a binary stream (mode "rb"); null when the file cannot be
// opened or is not a regular file (a directory, a FIFO, a device, a socket), with errno EINVAL
// for a FIFO, a device or a socket. It never waits for the writer of a FIFO, and the type is
// checked on the opened file, so a name swapped in between cannot slip through. Readers of
// file formats open their files with it.
OMBASE_EXPORT FILE* OpenRegularFile(const Path::String& fileName);
// Stores the result of OpenFile through file; false when file is null or the open failed.
OMBASE_EXPORT bool WithOpenFile(FILE** file, const Path::String& fileName, const Path::String& mode);
// The native handle that vo::File(void*) accepts: the FILE* itself on POSIX builds, the Win32
// handle beneath the stream on Windows builds (null for a null stream).
OMBASE_EXPORT void* ConvertFILEToHandle(FILE* file);
// Puts a finished file in the place of another so that a power cut leaves the old file or the
// new one whole, never an empty or half-written one. The finished file lies closed under a
// temporary name in the target's folder. Its data is flushed to the disk and the flush and close
// checked; when the target is an existing file, the finished file takes its permission bits (a
// new target keeps the finished file's own); then it is renamed over the target, and the folder
// is flushed so that the new entry reaches the disk too. A temporary name that is a symbolic link
// is refused. True when every step succeeded. On failure the system's reason is left in errno
// (in GetLastError on Windows builds), the temporary file stays for the caller to remove, and the
// target is unchanged unless only the last step, the flush of the folder, failed.
OMBASE_EXPORT bool CommitReplacement(const Path& temporary, const Path& target);
} // namespace FileOperation
} // namespace vo

#include <fstream>

namespace vo
{
namespace FileOperation
{
// The file's text up to its first NUL byte; empty when the file cannot be opened, is not a
// regular file (a FIFO or a device is refused at once), its size cannot be obtained, or it is
// too large (4 GiB and more) to be read whole.
OMBASE_EXPORT Path::String ReadTextFile(const Path& path);
// The file's bytes without a leading UTF-8 byte-order mark, followed by one NUL byte; empty
// when the file cannot be opened, is not a regular file (a FIFO or a device is refused at
// once), its size cannot be obtained or it is 4 GiB or larger.
OMBASE_EXPORT std::string ReadUtf8FileRaw(const Path& path);
// The same bytes as ReadUtf8FileRaw, final NUL included, as text: unchanged where the text type
// is UTF-8; decoded into UTF-16 on Windows builds, where bytes that are not UTF-8 raise the
// converter's std::range_error.
OMBASE_EXPORT Path::String ReadUtf8File(const Path& path);
// Opens a closed stream on the file and peeks at its first character; true when the stream
// is then good (false for a missing or empty file, or a stream that was already open).
OMBASE_EXPORT bool OpenTextStream(std::basic_ifstream<char>& stream, const Path& path);
// A text naming the stream's error state: "End-of-File reached", "Logical error on I/O" or "".
OMBASE_EXPORT const Path::String& GetTextStreamErrorString(const std::basic_ifstream<char>& stream);
#if defined(_WIN32)
// Opens a closed wide stream on a text file: UTF-8 when its first character decodes as UTF-8 (a
// byte-order mark is skipped), otherwise UTF-16 (little- or big-endian by its byte-order mark,
// big-endian without one). True when the stream is then good.
OMBASE_EXPORT bool OpenTextStream(std::basic_ifstream<wchar_t>& stream, const Path& path);
OMBASE_EXPORT const Path::String& GetTextStreamErrorString(const std::basic_ifstream<wchar_t>& stream);
#endif
// Equal sizes, equal texts up to the first NUL byte, and both exist.
OMBASE_EXPORT bool AreFilesIdentical(const Path& a, const Path& b);
// Creates the file empty when missing; never changes an existing file's content or time.
OMBASE_EXPORT bool Touch(const Path& path);
// Creates a new empty file named with four lower-case hexadecimal digits (0001 to ffff) and
// the extension ("tmp" when not given) in the directory; returns its number, 0 on failure
// (the output path is then unchanged). A name that exists, also one another process has just
// created, is skipped; after all 65535 numbers the search gives up. On POSIX systems only the
// owner may read or write the file (mode 0600, whatever the file-creation mask).
OMBASE_EXPORT uint16_t TouchTempFileName(const Path& directory, Path& output);
OMBASE_EXPORT uint16_t TouchTempFileName(const Path& directory, const Path::String& extension, Path& output);
// A folder is writable when a temporary file can be created in it; a file when it can be
// opened for reading and writing (a missing file is created and removed again).
OMBASE_EXPORT bool IsWritable(const Path& path);
} // namespace FileOperation
} // namespace vo
