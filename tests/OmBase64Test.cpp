// test-peers: openssl
#include "OmBase64.h"

#include "PeerCheck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifdef OMBASE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace
{

std::string EncodeText(const std::string& bytes)
{
    std::vector<char> out{'x', 'y'};
    OmBase64::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return std::string(out.begin(), out.end());
}

std::string DecodeText(const std::string& text)
{
    std::vector<unsigned char> out{1, 2, 3};
    OmBase64::Decode(text.data(), text.size(), out);
    std::vector<char> outChars{'q'};
    OmBase64::Decode(text.data(), text.size(), outChars);
    // Both output forms behave identically.
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(outChars.begin(), outChars.end()));
    return std::string(out.begin(), out.end());
}

struct Pair
{
    std::string bytes;
    std::string text;
};

TEST(OmBase64, Rfc4648Vectors)
{
    const Pair vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        {"\xfb\xef\xbe", "++++"},
        {"\xff\xff\xff", "////"},
    };
    for (const Pair& v : vectors)
    {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(EncodeText(v.bytes), v.text);
        EXPECT_EQ(DecodeText(v.text), v.bytes);
    }
}

TEST(OmBase64, DecodeLeniencyAndRejection)
{
    const Pair cases[] = {
        // White space is skipped anywhere, including after the padding.
        {"foobar", "Zm9v\nYmFy"},
        {"foobar", "Zm9v\r\nYmFy\r\n"},
        {"foob", " Zm 9v\tYg ==\n\n"},
        {"fooba", "Zm9vYmE=\r\n \t"},
        // A short last group without padding: missing positions count as zero, three bytes out.
        {std::string("f\0\0", 3), "Zg"},
        {std::string("fo\0", 3), "Zm8"},
        {std::string("foof\0\0", 6), "Zm9vZg"},
        // A "=" anywhere but the last two places of the last group counts as "/".
        {"\xff\xff\xff", "/=//"},
        // Padding followed by more text is not the last group, so its "=" count as "/".
        {std::string("f\x0f\xff\xfc\0\0", 6), "Zg==\t="},
        // The low seven bits pick the letter: 0xDA is "Z" + 128.
        {"f", "\xDAg=="},
        // Characters outside the alphabet empty the result, wherever they stand.
        {"", "Zm9v-Zm9v"},
        {"", "Zm9vYmFy_"},
        {"", "*"},
        {"", "Zm9v\x0BYmFy"},
        {"", std::string("Zm9v\0YmFy", 9)},
        // The high-bit twins of the skipped white space are not skipped, and not letters.
        {"", "Zm9v\xA0YmFy"},
        {"", "Zm9v\x8AYmFy"},
        {"", " \n\r\t"},
    };
    for (const Pair& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeText(c.text), c.bytes);
    }
}

TEST(OmBase64, ReverseTable)
{
    for (int v = 0; v < 64; ++v)
    {
        unsigned char c = static_cast<unsigned char>(OmBase64::szDigits[v]);
        EXPECT_EQ(OmBase64::szTable[c], v);
        EXPECT_EQ(OmBase64::szTable[c + 128], v);
    }
    EXPECT_EQ(OmBase64::szTable[61], 0xFF);
    EXPECT_EQ(OmBase64::szTable[189], 0xFF);
    int invalid = 0;
    for (int i = 0; i < 256; ++i)
        invalid += OmBase64::szTable[i] == 0xFE;
    EXPECT_EQ(invalid, 256 - 2 * 64 - 2);
}

TEST(OmBase64, RandomRoundTripsEverySize)
{
    std::mt19937 rng(12345);
    for (size_t size = 0; size < 300; ++size)
    {
        std::string bytes(size, '\0');
        for (char& b : bytes)
            b = char(rng());
        std::string text = EncodeText(bytes);
        ASSERT_EQ(text.size(), 4 * ((size + 2) / 3));
        ASSERT_EQ(DecodeText(text), bytes);
        // Wrapped at 76 columns with CR LF, as mail does, the text decodes the same.
        std::string wrapped;
        for (size_t i = 0; i < text.size(); i += 76)
            wrapped += text.substr(i, 76) + "\r\n";
        ASSERT_EQ(DecodeText(wrapped), bytes);
    }
}

TEST(OmBase64, AgreesWithOpenSSLBothWays)
{
#ifndef OMBASE_HAVE_OPENSSL
    OMBASE_PEER_MISSING("OpenSSL (libcrypto) was not found when the tests were built");
#else
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> sizeDist(0, 5000);
    for (int round = 0; round < 200; ++round)
    {
        size_t size = size_t(sizeDist(rng));
        std::vector<unsigned char> bytes(size);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());

        std::vector<char> ours;
        OmBase64::Encode(bytes.data(), bytes.size(), ours);
        std::vector<unsigned char> theirs(4 * ((size + 2) / 3) + 1);
        int n = EVP_EncodeBlock(theirs.data(), bytes.data(), int(size));
        ASSERT_EQ(size_t(n), ours.size());
        ASSERT_EQ(std::string(ours.begin(), ours.end()), std::string(theirs.begin(), theirs.begin() + n));

        // OpenSSL's text decoded by us.
        std::vector<unsigned char> back;
        OmBase64::Decode(reinterpret_cast<const char*>(theirs.data()), size_t(n), back);
        ASSERT_EQ(back, bytes);

        // Our text decoded by OpenSSL, which keeps the zero bytes the padding stands for.
        std::vector<unsigned char> peer(ours.size() / 4 * 3 + 3);
        int m = EVP_DecodeBlock(peer.data(), reinterpret_cast<const unsigned char*>(ours.data()),
                                int(ours.size()));
        ASSERT_GE(m, 0);
        size_t pad =
            (ours.size() >= 1 && ours.back() == '=') + (ours.size() >= 2 && ours[ours.size() - 2] == '=');
        ASSERT_EQ(size_t(m) - pad, size);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), peer.begin()));
    }
#endif
}

} // namespace
