// The POSIX side of the byte streams on a vo::File: the file's native handle is its FILE*.

#include "BytesMem.h"

#include "voFileBase.h"

namespace
{
FILE* StreamOf(const vo::File* file)
{
    if (file == nullptr || !file->IsOpen())
        return nullptr;
    return static_cast<FILE*>(file->GetFileHandle());
}
} // namespace

bool ReadBytesVoFile::ReadBytes(void* buffer, std::int32_t count, std::int32_t& read)
{
    return ReadBytesOnFILE(StreamOf(m_file)).ReadBytes(buffer, count, read);
}

bool WriteBytesVoFile::WriteBytes(const void* data, std::int32_t count, std::int32_t& written)
{
    return WriteBytesOnFILE(StreamOf(m_file)).WriteBytes(data, count, written);
}
