#pragma once

// Peer checks (libsndfile, sox, xmllint, OpenSSL, python3 modules, ...) that cannot run here
// are reported, never dropped in silence: OMBASE_PEER_MISSING skips the test with its reason,
// and fails it instead when OMBASE_REQUIRE_PEERS=1 (the test command sets it, since the
// dependency script installs every peer).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace peercheck
{
inline bool PeersRequired()
{
    const char* v = std::getenv("OMBASE_REQUIRE_PEERS");
    return v && std::strcmp(v, "1") == 0;
}

// Runs a peer's command line through the shell and returns what it printed; `status` receives
// the shell's exit status (-1 when it could not be started).
inline std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
    {
        status = -1;
        return out;
    }
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    status = pclose(p);
    return out;
}
} // namespace peercheck

#define OMBASE_PEER_MISSING(reason)                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (peercheck::PeersRequired())                                                                      \
            FAIL() << "peer check cannot run: " << reason;                                                   \
        GTEST_SKIP() << "peer check cannot run: " << reason;                                                 \
    } while (0)
