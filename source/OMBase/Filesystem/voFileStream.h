#pragma once

#include "OMBaseExport.h"

// UTF-8 text files read and written as wide text (wchar_t). The streams are standard wide
// file streams imbued with a UTF-8 conversion; a byte-order mark is neither consumed on
// input nor written on output. A line ends with a line feed; a carriage return before the
// line feed (files written on Windows) is not part of the line read.

#include "CStdStr.h"
#include "voFileBase.h"

#include <fstream>
#include <string>
#include <utility>

namespace vo
{
namespace priv
{
// What the input and the output stream share: a standard wide file stream opened by path with
// UTF-8 conversion, movable but not copyable.
template <typename Stream, std::ios_base::openmode Mode>
class FileStream : public Stream
{
public:
    // A stream with no file open.
    FileStream() = default;
    // Moving swaps the stream state and the file buffers.
    FileStream(FileStream&& other) : Stream(std::move(other)) {}
    // Takes over the other stream's state and file.
    FileStream& operator=(FileStream&& other)
    {
        Stream::operator=(std::move(other));
        return *this;
    }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens the file (input, or output with truncation); false when it cannot be opened.
    bool Open(const wchar_t* path);
    bool Open(const std::wstring& path);
    bool Open(const Path& path);
    // Closes the file; the fail bit is set when closing fails.
    void Close();
    bool IsOpen() const { return this->is_open(); } // true while a file is open

private:
    // Opens by the UTF-8 form of the path.
    bool OpenNarrow(const std::string& path);
    // Opens by the path's text in the platform's own characters.
    bool OpenNative(const Path::String::base_type& path);
};

// The UTF-8 form of a wide path; false when it holds a NUL or a value that is no character.
bool WidePathToUtf8(const std::wstring& path, std::string& utf8);
} // namespace priv

// The two streams are instantiated, and exported, by the library. The declarations come before
// any use of the types so that the export applies to them.
extern template class OMBASE_EXPORT priv::FileStream<std::basic_ifstream<wchar_t>, std::ios_base::in>;
extern template class OMBASE_EXPORT
    priv::FileStream<std::basic_ofstream<wchar_t>, std::ios_base::out | std::ios_base::trunc>;

// A UTF-8 text file read as wide text, line by line.
class OMBASE_EXPORT FileInputStream : public priv::FileStream<std::basic_ifstream<wchar_t>, std::ios_base::in>
{
public:
    // A stream with no file open.
    FileInputStream() = default;
    // Takes over the other stream's state and file.
    FileInputStream(FileInputStream&& other) : FileStream(std::move(other)) {}
    // Takes over the other stream's state and file.
    FileInputStream& operator=(FileInputStream&& other)
    {
        FileStream::operator=(std::move(other));
        return *this;
    }

    // Reads up to the next line feed (consumed, not stored). With removeBom, a first
    // character U+FEFF is dropped. False at the end of the file before any character, on
    // an error, and on bytes that are not UTF-8.
    bool ReadString(CStdStr<wchar_t>& line, bool removeBom = false);
    // FilePointerBegin and FilePointerEnd clear the state and go to that end;
    // FilePointerCurrent does nothing.
    bool Seek(FilePointerPosition origin);
    // The read position in bytes, -1 on failure.
    int Tell();
    // True when nothing is left to read at the start of the file, or the position cannot be
    // read; a file that begins with bytes that are not UTF-8 is not empty.
    bool IsEmpty();
};

// Wide text written to a file as UTF-8; opening empties the file.
class OMBASE_EXPORT FileOutputStream
    : public priv::FileStream<std::basic_ofstream<wchar_t>, std::ios_base::out | std::ios_base::trunc>
{
public:
    // A stream with no file open.
    FileOutputStream() = default;
    // Takes over the other stream's state and file.
    FileOutputStream(FileOutputStream&& other) : FileStream(std::move(other)) {}
    // Takes over the other stream's state and file.
    FileOutputStream& operator=(FileOutputStream&& other)
    {
        FileStream::operator=(std::move(other));
        return *this;
    }

    // True when the stream is good afterwards. A null text, or one holding a value that is
    // no character (a surrogate, or above U+10FFFF), writes nothing, sets the fail bit and
    // is false.
    bool WriteString(const wchar_t* text);
    // Writes the text (when not null) and a line feed; nothing is flushed. A text that is not
    // all characters writes nothing, as above.
    bool WriteLine(const wchar_t* text);
};
} // namespace vo
