// The reader factories: by extension (Create) and by the file's first bytes (CreateForContent).

#include "CafTestUtil.h"
#include "NotRegularFiles.h"
#include "OmAudioFileReader.h"
#include "OmCAFFileReader.h"
#include "OmWavFileReader.h"
#include "TempTree.h"
#include "WavTestUtil.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Two stereo frames of 16-bit samples, and what they read as.
const std::vector<int16_t> kSamples = {1000, -2000, 16384, -32768};
// 16384 and -32768 over 32768 are exactly 0.5 and -1; the first two are written as the same float
// divisions the reader must match.
const std::vector<float> kExpected = {1000 / 32768.0f, -2000 / 32768.0f, 0.5f, -1.0f};

// Lays out kSamples as 16-bit words in the chosen byte order, eight bytes in all.
wavtest::Bytes Samples16(bool big)
{
    wavtest::Bytes b;
    for (int16_t v : kSamples)
        wavtest::Put16(b, uint16_t(v), big);
    return b;
}

std::string Text(const wavtest::Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// A stereo 16-bit PCM WAV image at 44100 Hz; big goes to both the image and the samples so that
// their byte orders agree.
std::string Wav(bool big)
{
    return Text(wavtest::WavImage(big).Fmt(1, 2, 44100, 16).Data(Samples16(big)).Build());
}

// A 64-bit WAV image under the given four-character ID, little-endian like its samples. riffSize
// is the built image less its first eight bytes, plus 36 for a ds64 chunk of an 8-byte header and
// a 28-byte body.
std::string Rf64(const char* id)
{
    const wavtest::Bytes samples = Samples16(false);
    wavtest::WavImage chunks;
    chunks.Fmt(1, 2, 44100, 16).Data(samples);
    const uint64_t riffSize = chunks.Build().size() - 8 + 8 + 28;
    return Text(wavtest::LargeFile(id, wavtest::Ds64(riffSize, samples.size(), 2), chunks));
}

// A big-endian CAF image: desc gives 44100 Hz, flags 0, 4 bytes per frame and 2 channels of 16
// bits, matching Samples16(true).
std::string Caf()
{
    const wavtest::Bytes samples = Samples16(true);
    return caftest::CafImage().Desc(44100, 0, 4, 2, 16).Data(Text(samples)).Bytes();
}

// What CreateForContent should return: no reader, or a reader of the named class.
enum class Expect
{
    None,
    Wav,
    Caf,
};

// Counts the calls the WAV reader makes, to show that it was handed the decipher.
class CountingDecipher final : public IDataDecipher
{
public:
    // Counts each call and returns false; the test expects exactly one call while the reader
    // parses the file.
    bool CheckHeader(const uint8_t*) override
    {
        ++checks;
        return false;
    }
    uint32_t GetBlockSize() override { return 16; }
    // Copies the 16-byte block unchanged, so anything passed through it keeps the samples as
    // written.
    void DecipherBlock(const uint8_t* in, uint8_t* out) override { std::memcpy(out, in, 16); }
    int checks = 0;
};
} // namespace

TEST(OmAudioFileReaderContent, KindOfTheFirstBytes)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string head;
        OmAudioFileReader::ContentKind kind;
    };
    // The s literals keep the embedded zero bytes; the unknown cases differ from a match by a
    // letter's case, a missing byte, another form type or a length short of the fixed header.
    const Case cases[] = {
        {"RIFF\x10\0\0\0WAVE"s, OmAudioFileReader::ContentWav},
        {"RIFX\0\0\0\x10WAVE"s, OmAudioFileReader::ContentWav},
        {"RF64\xFF\xFF\xFF\xFFWAVE"s, OmAudioFileReader::ContentWav},
        {"BW64\xFF\xFF\xFF\xFFWAVE"s, OmAudioFileReader::ContentWav},
        {"caff\0\x01\0\0"s, OmAudioFileReader::ContentCaf},
        {"caff\0\x01\0\0data"s, OmAudioFileReader::ContentCaf},
        {"RIFF\x10\0\0\0WAV"s, OmAudioFileReader::ContentUnknown}, // one byte short
        {"RIFF\x10\0\0\0AVI "s, OmAudioFileReader::ContentUnknown},
        {"riff\x10\0\0\0WAVE"s, OmAudioFileReader::ContentUnknown},
        {"RIFFWAVE"s, OmAudioFileReader::ContentUnknown},
        {"caff\0\x01\0"s, OmAudioFileReader::ContentUnknown}, // the CAF header has 8 bytes
        {"CAFF\0\x01\0\0"s, OmAudioFileReader::ContentUnknown},
        {"MThd\0\0\0\x06\0\0\0\x01"s, OmAudioFileReader::ContentUnknown},
        {""s, OmAudioFileReader::ContentUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OmAudioFileReader::GetContentKind(c.head.data(), c.head.size()), c.kind) << c.head;
    EXPECT_EQ(OmAudioFileReader::GetContentKind(nullptr, 12), OmAudioFileReader::ContentUnknown);
}

// The reader follows the content, whatever the name; the extension factory follows the name.
TEST(OmAudioFileReaderContent, FactoryPicksTheReaderByContent)
{
    struct Case
    {
        const char* name;
        std::string content;
        Expect expect;
        bool byExtension;   // Create accepts it too
        bool create = true; // false: no file by that name
    };
    const std::string garbage = "This is no audio file at all, only text.";
    const Case cases[] = {
        {"plain.wav", Wav(false), Expect::Wav, true},
        {"big.wav", Wav(true), Expect::Wav, true},
        {"large.wav", Rf64("RF64"), Expect::Wav, true},
        {"broadcast.wav", Rf64("BW64"), Expect::Wav, true},
        {"ambisonic.amb", Wav(false), Expect::Wav, true},
        {"sound.caf", Caf(), Expect::Caf, false},
        {"wav-named.caf", Wav(false), Expect::Wav, false},
        {"caf-named.wav", Caf(), Expect::Caf, false},
        {"no-extension", Caf(), Expect::Caf, false},
        {"garbage.wav", garbage, Expect::None, false},
        {"empty.wav", "", Expect::None, false},
        {"header-only.wav", Wav(false).substr(0, 11), Expect::None, false},
        {"caf-header-only.caf", Caf().substr(0, 7), Expect::None, false},
        {"missing.wav", "", Expect::None, false, false},
    };
    TempTree tmp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cases with create false get only a path, so no file exists there.
        const std::string path = c.create ? tmp.File(c.name, c.content) : tmp(c.name);
        std::unique_ptr<OmAudioFileReader> reader =
            OmAudioFileReader::CreateForContent(vo::Path(path.c_str()), nullptr);
        std::unique_ptr<OmAudioFileReader> named(OmAudioFileReader::Create(path.c_str(), nullptr));
        // Create accepts only the .wav and .amb names that hold a full WAV image; a .caf name,
        // mismatched content or a short file gives null from it.
        EXPECT_EQ(named != nullptr, c.byExtension);
        switch (c.expect)
        {
        case Expect::None:
            EXPECT_EQ(reader, nullptr);
            // A refused file has nothing to read, so the format and sample checks are skipped for
            // it.
            continue;
        case Expect::Wav:
            EXPECT_NE(dynamic_cast<OmWavFileReader*>(reader.get()), nullptr);
            break;
        case Expect::Caf:
            EXPECT_NE(dynamic_cast<OmCAFFileReader*>(reader.get()), nullptr);
            break;
        }
        // Ends the whole test, not only this case, if the cast check above failed on a null
        // reader, since ASSERT returns from the test body.
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->ReadChunks(OmWavChunkFmt | OmWavChunkData));
        EXPECT_EQ(reader->GetFormat().nChannels, 2);
        EXPECT_EQ(reader->GetFormat().nSamplesPerSec, 44100u);
        ASSERT_EQ(reader->GetNumFrames(), 2u);
        reader->SeekToAudioFrame(0);
        // Filled with 9 so that any float the read leaves unwritten fails the comparison.
        std::vector<float> out(4, 9.0f);
        ASSERT_EQ(reader->ReadPCMDataAsFloat32(2, out.data()), 2u);
        EXPECT_EQ(out, kExpected);
    }
}

TEST(OmAudioFileReaderContent, DecipherGoesToTheWavReader)
{
    TempTree tmp;
    // The decipher looks at the first 16 bytes of the payload: give it that many.
    wavtest::Bytes samples = Samples16(false);
    samples.insert(samples.end(), samples.begin(), samples.end());
    // The .dat name gives no hint, so only the content can select the WAV reader that receives the
    // decipher.
    const std::string path =
        tmp.File("ciphered.dat", Text(wavtest::WavImage().Fmt(1, 2, 44100, 16).Data(samples).Build()));
    CountingDecipher decipher;
    std::unique_ptr<OmAudioFileReader> reader =
        OmAudioFileReader::CreateForContent(vo::Path(path.c_str()), &decipher);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->ReadChunks(OmWavChunkFmt | OmWavChunkData));
    EXPECT_EQ(decipher.checks, 1);
}

TEST(OmAudioFileReaderContent, FoldersAndItemsThatAreNoRegularFilesAreRefused)
{
    TempTree tmp;
    // A folder and an empty path are checked before the skip, so these two run on every platform.
    EXPECT_EQ(OmAudioFileReader::CreateForContent(vo::Path(tmp.Root().c_str()), nullptr), nullptr);
    EXPECT_EQ(OmAudioFileReader::CreateForContent(vo::Path(), nullptr), nullptr);
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(tmp, ".wav"))
    {
        SCOPED_TRACE(item.what);
        // If CreateForContent blocks on the FIFO instead of returning, Promptly ends the program
        // with a message.
        EXPECT_FALSE(NotRegularFiles::Promptly(
            "CreateForContent of " + item.what,
            [&] {
                return OmAudioFileReader::CreateForContent(vo::Path(item.path.c_str()), nullptr) != nullptr;
            }));
    }
}
