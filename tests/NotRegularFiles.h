#pragma once

// Items that are not regular files, for checking that a reader of a file format refuses them
// at once: a FIFO that nobody writes to, and the character device /dev/zero. Both are made in
// a test's temporary folder under a name with the extension the reader expects (the device as
// a symbolic link to it). They exist on POSIX systems only; Windows builds get none, and a test
// that needs them says so with GTEST_SKIP (Unavailable).
//
// Promptly runs a call on a thread of its own and returns its result. A reader that waits on a
// FIFO would hang the test program for ever: after a generous wait the program is ended with
// a message naming the call instead.

#include "TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace NotRegularFiles
{
struct Item
{
    std::string what; // for the trace
    std::string path;
};

// Null where the items can be made, else the reason why not.
inline const char* Unavailable()
{
#if defined(_WIN32)
    return "FIFOs and /dev/zero exist on POSIX systems only";
#else
    return nullptr;
#endif
}

// Makes "fifo<extension>", a FIFO with no writer, and "zero<extension>", a link to /dev/zero,
// in the folder.
inline std::vector<Item> Make(const TempTree& tmp, const std::string& extension)
{
    std::vector<Item> items;
#if !defined(_WIN32)
    const std::string fifo = tmp("fifo" + extension);
    if (::mkfifo(fifo.c_str(), 0600) == 0)
        items.push_back({"a FIFO with no writer", fifo});
    else
        ADD_FAILURE() << "cannot make the FIFO " << fifo;
    const std::string zero = tmp("zero" + extension);
    if (::symlink("/dev/zero", zero.c_str()) == 0)
        items.push_back({"the character device /dev/zero", zero});
    else
        ADD_FAILURE() << "cannot make the link " << zero;
#else
    (void)tmp;
    (void)extension;
#endif
    return items;
}

// The result of call(), which must come back within a minute (it takes milliseconds when it
// does not wait); otherwise the program ends here, naming what did not come back.
template <typename Call>
auto Promptly(const std::string& what, Call call) -> decltype(call())
{
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        std::fprintf(stderr,
                     "\n%s has not come back after a minute: it waits on an item that is no regular file\n",
                     what.c_str());
        std::fflush(stderr);
        std::abort();
    }
    return result.get();
}
} // namespace NotRegularFiles
