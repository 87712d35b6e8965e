#pragma once

#include "OMBaseExport.h"

#include <cstdint>

namespace OM
{
namespace Vorle
{
// Progress reporting implemented by the application and passed as an optional pointer.
// The slot order is part of the interface: the first operation is never called by the library.
class OMBASE_EXPORT IProgress
{
public:
    virtual void Reserved() = 0;
    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPosition(int32_t position) = 0;
    virtual bool IsCancelled() = 0;

protected:
    ~IProgress() = default;
};
} // namespace Vorle
} // namespace OM
