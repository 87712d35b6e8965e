// The parts of vo::File that are the same on every platform: the read and write forms built on
// the platform's one read and one write.

#include "voFileBase.h"

namespace vo
{
File::~File()
{
    Release();
}

bool File::Read(void* buffer, uint32_t size) const
{
    uint32_t done;
    return Read(buffer, size, done);
}

bool File::Read(void* buffer, uint32_t size, uint32_t& done, uint32_t expected) const
{
    return Read(buffer, size, done) && done == expected;
}

bool File::ReadExact(void* buffer, uint32_t size, uint32_t& done) const
{
    return Read(buffer, size, done) && done == size;
}

bool File::ReadExact(void* buffer, uint32_t size) const
{
    uint32_t done;
    return ReadExact(buffer, size, done);
}

bool File::Write(const void* data, uint32_t size) const
{
    uint32_t done;
    return Write(data, size, done);
}

bool File::Write(const void* data, uint32_t size, uint32_t& done, uint32_t expected) const
{
    return Write(data, size, done) && done == expected;
}

bool File::WriteExact(const void* data, uint32_t size, uint32_t& done) const
{
    return Write(data, size, done) && done == size;
}

bool File::WriteExact(const void* data, uint32_t size) const
{
    uint32_t done;
    return WriteExact(data, size, done);
}
} // namespace vo
