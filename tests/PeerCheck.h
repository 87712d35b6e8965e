#pragma once

// Peer checks (libsndfile, sox, xmllint, OpenSSL, python3 modules, ...) that cannot run here
// are reported, never dropped in silence: OMBASE_PEER_MISSING skips the test with its reason,
// and fails it instead when OMBASE_REQUIRE_PEERS=1 (the test command sets it, since the
// dependency script installs every peer).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace peercheck
{
inline bool PeersRequired()
{
    const char* v = std::getenv("OMBASE_REQUIRE_PEERS");
    return v && std::strcmp(v, "1") == 0;
}
} // namespace peercheck

#define OMBASE_PEER_MISSING(reason)                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (peercheck::PeersRequired())                                                                      \
            FAIL() << "peer check cannot run: " << reason;                                                   \
        GTEST_SKIP() << "peer check cannot run: " << reason;                                                 \
    } while (0)
