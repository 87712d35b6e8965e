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
    virtual void Reserved() = 0; // never called by the library
    // The range of the positions that follow, from `low` to `high`.
    virtual void SetRange(int32_t low, int32_t high) = 0;
    // The work done so far, within the range last set.
    virtual void SetPosition(int32_t position) = 0;
    // True when the user asked to stop; the library then ends the operation early.
    virtual bool IsCancelled() = 0;

protected:
    ~IProgress() = default;
};
} // namespace Vorle
} // namespace OM
