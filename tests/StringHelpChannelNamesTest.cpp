/*
 * Checks the tables that name speaker channels and the functions that turn a channel configuration
 * into names, display strings and override choices. Small helpers build configurations of the
 * three kinds used here and convert library text to UTF-8, so each test compares plain strings.
 * The tables are checked first, then single-bit lookup, whole-configuration display names,
 * per-channel name lists and the override strings for each variant. Last comes the list of
 * override entries, whose 64-bit values pack a configuration and a variant number that the final
 * test feeds back into the override string.
 */
#include "StringHelpChannelNames.h"

#include "StringHelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace StringHelp;

namespace
{
// Builds a standard configuration. With channels left at 0 the count is the number of set bits,
// found by clearing the lowest set bit each turn (m &= m - 1): for 0x60F the bits 0x1, 0x2, 0x4,
// 0x8, 0x200 and 0x400 give 6. A nonzero channels argument is used as given, which lets the
// permutation tests match the count they asked for.
OmChannelConfig Standard(uint32_t mask, uint32_t channels = 0)
{
    if (channels == 0)
        for (uint32_t m = mask; m; m &= m - 1)
            ++channels;
    return OmChannelConfig(channels, OmChannelConfig::Standard, mask);
}

OmChannelConfig Ambisonic(uint32_t channels)
{
    return OmChannelConfig(channels, OmChannelConfig::Ambisonic, 0);
}

OmChannelConfig Anonymous(uint32_t channels)
{
    return OmChannelConfig(channels, OmChannelConfig::Anonymous, 0);
}

std::vector<std::string> Names(OmChannelConfig config)
{
    // Starts with a stale entry, so each test also shows that the list is replaced rather than
    // appended to; no expected list below contains it.
    std::vector<CString> names{"stale"};
    ChannelConfigToDisplayNames(config, names);
    std::vector<std::string> utf8;
    for (const CString& name : names)
        utf8.push_back(ToUTF8(name));
    return utf8;
}

std::string DisplayName(OmChannelConfig config)
{
    CString out;
    ChannelConfigDisplayName(config, out);
    return ToUTF8(out);
}

int64_t Entry(OmChannelConfig config, uint32_t high)
{
    // Packs an override entry the way the permutation function reports it: the variant in the high
    // 32 bits and the configuration's value in the low 32. Variant 1 over a value v gives (1 <<
    // 32) | v.
    return int64_t((uint64_t(high) << 32) | config.GetValue());
}

std::vector<int64_t> Permutations(unsigned count)
{
    std::vector<int64_t> out;
    GetChannelConfigOverridePermutations(count, out);
    return out;
}
} // namespace

TEST(ChannelNameTables, SpeakerTableOrderAndBits)
{
    // The expected table order is not bit order. The back speakers (0x10, 0x20) come before the
    // sides (0x200, 0x400) and the back centre (0x100), and LFE (0x8) is last. Later tests rely on
    // this order when a mask holds several named bits.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0x1, "L"},      {0x2, "R"},       {0x4, "C"},       {0x10, "BL"},
        {0x20, "BR"},    {0x200, "SL"},    {0x400, "SR"},    {0x100, "BC"},
        {0x800, "T"},    {0x1000, "HFL"},  {0x2000, "HFC"},  {0x4000, "HFR"},
        {0x8000, "HBL"}, {0x10000, "HBC"}, {0x20000, "HBR"}, {0x8, "LFE"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(k_DefaultChannelNameIds[i].bit, expected[i].first) << i;
        EXPECT_EQ(k_DefaultChannelNameIds[i].name, expected[i].second) << i;
    }
    // Film order as bits: L, C, R, SL, SR, LFE.
    const uint32_t film[6] = {0x1, 0x4, 0x2, 0x200, 0x400, 0x8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g_FilmOrder[i], film[i]) << i;
}

TEST(ChannelNameTables, AmbisonicNamesHaveOneLetterPerChannel)
{
    // Row n - 1 holds the letters for n channels, one letter per channel.
    for (unsigned n = 1; n <= 16; ++n)
        EXPECT_EQ(std::string(k_AmbisonicsNamesByNumChannels[n - 1]).size(), n) << n;
    EXPECT_STREQ(k_AmbisonicsNamesByNumChannels[3], "WYZX");
    EXPECT_STREQ(k_AmbisonicsNamesByNumChannels[8], "WYZXVTRSU");
    EXPECT_STREQ(k_AmbisonicsNamesByNumChannels[10], "WYZXVTRSUQP");
    EXPECT_STREQ(k_AmbisonicsNamesByNumChannels[15], "WYZXVTRSUQOMKLNP");
    // Counts 10 and 12 to 15 have no letter sequence, so every channel is named X.
    for (unsigned n : {10u, 12u, 13u, 14u, 15u})
        EXPECT_EQ(std::string(k_AmbisonicsNamesByNumChannels[n - 1]), std::string(n, 'X')) << n;
}

TEST(ChannelNameTables, PermutationMasksHaveTheirRowsChannelCount)
{
    for (unsigned n = 1; n <= 14; ++n)
    {
        // Row n - 1 lists the masks offered for n channels; its count says how many of its three
        // slots are used.
        const ChannelConfigPermutationRow& row = s_aChannelConfigPermutations[n - 1];
        ASSERT_GE(row.count, 1u);
        ASSERT_LE(row.count, 3u);
        for (unsigned i = 0; i < row.count; ++i)
        {
            unsigned bits = 0;
            // Counts set bits by clearing the lowest one each turn, as Standard does.
            for (uint32_t m = row.masks[i]; m; m &= m - 1)
                ++bits;
            EXPECT_EQ(bits, n) << "row " << n << " mask " << std::hex << row.masks[i];
        }
    }
}

TEST(ChannelToDisplayName, FirstTableEntryWins)
{
    const struct
    {
        uint32_t bits;
        const char* name;
    } cases[] = {
        {0x1, "L"},    {0x18, "BL"},     {0x40, ""},   {0x80, ""},     {0, ""},        {0x8, "LFE"},
        {0x300, "SL"}, {0x20000, "HBR"}, {0x808, "T"}, {0xFFFFF, "L"}, {0x100000, ""}, {0x2000 | 0x8, "HFC"},
    };
    // Each case names the speaker of the first table entry whose bit is set, whatever other bits
    // are present. 0x300 holds BC and SL and gives SL, because SL comes first in the table. 0x18
    // gives BL rather than LFE. 0x40, 0x80 and 0x100000 have no entry and give an empty name.
    for (const auto& c : cases)
        EXPECT_EQ(ChannelToDisplayName(c.bits), c.name) << std::hex << c.bits;
}

TEST(ChannelConfigDisplayName, EveryType)
{
    const struct
    {
        OmChannelConfig config;
        const char* name;
    } cases[] = {
        {Standard(0x3), "2.0"},           {Standard(0x8), "0.1"},
        {Standard(0x60F), "5.1"},         {Standard(0x3F), "5.1"},
        {Standard(0x63F), "7.1"},         {Standard(0x2FE3F), "13.1"},
        {Standard(0x4), "1.0"},           {Standard(0), "0.0"},
        {Ambisonic(4), "4 (Ambisonics)"}, {Ambisonic(16), "16 (Ambisonics)"},
        {Anonymous(2), "2 (Anonymous)"},  {Anonymous(0), "0 (Anonymous)"},
    };
    // The expected names count LFE (0x8) after the dot and every other set bit before it. 0x2FE3F
    // has 14 set bits, LFE among them, so it reads 13.1. Ambisonic and anonymous configurations
    // give the channel count with their kind in parentheses.
    for (const auto& c : cases)
        EXPECT_EQ(DisplayName(c.config), c.name) << std::hex << c.config.GetValue();
}

TEST(ChannelConfigDisplayName, UnknownTypeLeavesTheOutputAlone)
{
    CString out = "kept";
    // Type 3 is none of the kinds the helpers build, and the output keeps its earlier value
    // instead of being cleared.
    ChannelConfigDisplayName(OmChannelConfig(2, 3, 0x3), out);
    EXPECT_EQ(out, "kept");
}

TEST(ChannelConfigToDisplayNames, EveryType)
{
    using V = std::vector<std::string>;
    const struct
    {
        OmChannelConfig config;
        V names;
    } cases[] = {
        {Anonymous(3), {"1", "2", "3"}},
        {Anonymous(0), {}},
        {Ambisonic(0), {}},
        {Ambisonic(1), {"W"}},
        {Ambisonic(4), {"W", "Y", "Z", "X"}},
        {Ambisonic(9), {"W", "Y", "Z", "X", "V", "T", "R", "S", "U"}},
        {Ambisonic(10), V(10, "X")},
        {Ambisonic(16), {"W", "Y", "Z", "X", "V", "T", "R", "S", "U", "Q", "O", "M", "K", "L", "N", "P"}},
        // Beyond the letter table the channels are numbered.
        {Ambisonic(17),
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"}},
        {Standard(0x63F), {"L", "R", "C", "SL", "SR", "BL", "BR", "LFE"}},
        {Standard(0x3F), {"L", "R", "C", "BL", "BR", "LFE"}},
        {Standard(0x633), {"L", "R", "SL", "SR", "BL", "BR"}},
        {Standard(0x60F), {"L", "R", "C", "SL", "SR", "LFE"}},
        {Standard(0x5603), {"L", "R", "SL", "SR", "HFL", "HFR"}},
        // Back and side pairs trade places only when both BL and SL are present.
        {Standard(0x41F), {"L", "R", "C", "BL", "SR", "LFE"}},
        {Standard(0x2FE3F),
         {"L", "R", "C", "SL", "SR", "BL", "BR", "T", "HFL", "HFC", "HFR", "HBL", "HBR", "LFE"}},
        // Speakers the table has no name for are left out.
        {Standard(0xC3), {"L", "R"}},
        {OmChannelConfig(2, 5, 0x3), {}},
    };
    // Anonymous channels are numbered from 1. Ambisonic channels take the letters of their count's
    // row. Standard channels take their speaker names in table order, with the side and back
    // exchange the cases point out. The type 5 case gives an empty list, so the stale entry is
    // removed even then.
    for (const auto& c : cases)
        EXPECT_EQ(Names(c.config), c.names) << std::hex << c.config.GetValue();
}

TEST(ChannelConfigToDisplayNames, SideBeforeBackOrderingOf0x21F)
{
    // 0x21F holds BL (0x10) and SL (0x200) but not BR or SR: the trade of places is by table
    // position, so SL takes position 3 and BL position 5.
    EXPECT_EQ(Names(Standard(0x21F)), (std::vector<std::string>{"L", "R", "C", "SL", "BL", "LFE"}));
}

TEST(GetChannelConfigOverrideString, EveryTypeAndVariant)
{
    const struct
    {
        OmChannelConfig config;
        unsigned variant;
        const char* text;
    } cases[] = {
        {Standard(0x60F), 0, "5.1 (L,R,C,LFE,SL,SR)"},
        {Standard(0x60F), 1, "5.1 (L,C,R,SL,SR,LFE)"},
        {Standard(0x60F), 2, "5.1 (L,R,C,LFE,SL,SR)"},
        {Standard(0x63F), 0, "7.1 (L,R,C,LFE,BL,BR,SL,SR)"},
        // Film order names only its six speakers.
        {Standard(0x63F), 1, "7.1 (L,C,R,SL,SR,LFE)"},
        {Standard(0x3), 0, "2.0 (L,R)"},
        {Standard(0x3), 1, "2.0 (L,R)"},
        {Standard(0x2D603), 0, "8.0 (L,R,SL,SR,HFL,HFR,HBL,HBR)"},
        // A speaker without a name still takes its place in the list.
        {Standard(0x43), 0, "3.0 (L,R,)"},
        {Ambisonic(4), 0, "4 (Ambisonics) (AmbiX)"},
        {Ambisonic(4), 2, "4 (Ambisonics) (FuMa)"},
        {Ambisonic(4), 1, "4 (Ambisonics) (FuMa)"},
        {Anonymous(2), 0, "2 (Anonymous)"},
        {Anonymous(2), 1, "2 (Anonymous)"},
        {OmChannelConfig(2, 7, 0), 0, " (AmbiX)"},
    };
    // Variant 0 lists speakers in ascending bit order (L, R, C, LFE, then BL, BR, SL, SR), and
    // variant 2 gives the same text for a standard configuration. Variant 1 lists them in film
    // order. Ambisonic configurations get (AmbiX) for variant 0 and (FuMa) for 1 and 2, while
    // anonymous ones get no suffix. The type 7 case shows the variant-0 suffix added after an
    // empty display name.
    for (const auto& c : cases)
        EXPECT_EQ(GetChannelConfigOverrideString(c.config, c.variant), c.text)
            << std::hex << c.config.GetValue() << " variant " << c.variant;
}

TEST(GetChannelConfigOverridePermutations, TwoChannels)
{
    const std::vector<int64_t> expected = {
        Entry(Anonymous(2), 0), Entry(Standard(0xC, 2), 0), Entry(Standard(0x3, 2), 0),
        Entry(Ambisonic(2), 2), Entry(Ambisonic(2), 0),
    };
    // For two channels the list holds the anonymous entry, then the masks 0xC (C and LFE) and 0x3
    // (L and R), then the ambisonic entries with variant 2 before variant 0.
    EXPECT_EQ(Permutations(2), expected);
}

TEST(GetChannelConfigOverridePermutations, SixChannelsOfferFilmOrderFor51)
{
    const std::vector<int64_t> expected = {
        Entry(Anonymous(6), 0),       Entry(Standard(0x60F, 6), 0),  Entry(Standard(0x60F, 6), 1),
        Entry(Standard(0x633, 6), 0), Entry(Standard(0x5603, 6), 0), Entry(Ambisonic(6), 2),
        Entry(Ambisonic(6), 0),
    };
    // Among the six-channel masks only 0x60F, the 5.1 layout, gets a second entry with variant 1
    // (film order).
    EXPECT_EQ(Permutations(6), expected);
}

TEST(GetChannelConfigOverridePermutations, EveryCount)
{
    // Per count: the standard masks, with 'f' after a mask that is offered in film order too,
    // and whether the two ambisonic entries end the list.
    const struct
    {
        unsigned count;
        std::vector<std::pair<uint32_t, bool>> standard;
        bool ambisonic;
    } cases[] = {
        {0, {}, true},
        {1, {{0x4, false}, {0x8, false}}, true},
        {3, {{0xB, false}, {0x7, true}}, true},
        // 0xF holds L, R and C; 0x603 has sides but no LFE.
        {4, {{0xF, true}, {0x603, false}}, true},
        // 0x60B: no C, but LFE beside the sides.
        {5, {{0x60B, true}, {0x607, true}}, true},
        // Film order is for six channels at most.
        {7, {{0x63B, false}, {0x637, false}, {0x5607, false}}, true},
        {8, {{0x63F, false}, {0x2D603, false}, {0x560F, false}}, true},
        {9, {{0x2D607, false}, {0x5637, false}}, true},
        {10, {{0x2D60F, false}, {0x2DE07, false}, {0x563F, false}}, false},
        {11, {{0x2DE0F, false}, {0x2FE07, false}, {0x2D637, false}}, true},
        {12, {{0x2FE0F, false}, {0x2D63F, false}}, false},
        {13, {{0x2FE37, false}}, false},
        {14, {{0x2FE3F, false}}, false},
        {15, {}, false},
        {16, {}, true},
        {17, {}, false},
        {255, {}, false},
    };
    // Builds the expected list in the order the function produces it: anonymous first, each
    // standard mask followed by its film-order entry where marked, then the two ambisonic entries.
    // Among counts 1 to 16, the ones without ambisonic entries are 10 and 12 to 15, the same
    // counts whose row in the ambisonic letter table is all X.
    for (const auto& c : cases)
    {
        std::vector<int64_t> expected = {Entry(Anonymous(c.count), 0)};
        for (const auto& m : c.standard)
        {
            expected.push_back(Entry(Standard(m.first, c.count), 0));
            if (m.second)
                expected.push_back(Entry(Standard(m.first, c.count), 1));
        }
        if (c.ambisonic)
        {
            expected.push_back(Entry(Ambisonic(c.count), 2));
            expected.push_back(Entry(Ambisonic(c.count), 0));
        }
        EXPECT_EQ(Permutations(c.count), expected) << c.count;
    }
}

TEST(GetChannelConfigOverridePermutations, CountIsTakenModulo256AndEntriesAreAppended)
{
    // The vector starts with -7, to show that entries are appended after what it already holds.
    std::vector<int64_t> out = {-7};
    GetChannelConfigOverridePermutations(258, out);
    // n is 2, but the ambisonic entries depend on the count itself (258), so none follow.
    const std::vector<int64_t> expected = {-7, Entry(Anonymous(2), 0), Entry(Standard(0xC, 2), 0),
                                           Entry(Standard(0x3, 2), 0)};
    EXPECT_EQ(out, expected);
}

TEST(GetChannelConfigOverridePermutations, EveryEntryNamesItselfThroughItsHighPart)
{
    // Each entry's high part is the variant its override string is asked for: FuMa entries
    // say so, AmbiX entries too, and every standard entry names one speaker per channel.
    for (unsigned count = 1; count <= 16; ++count)
    {
        for (int64_t e : Permutations(count))
        {
            // Splits the entry back into its parts: the low 32 bits rebuild the configuration and
            // the high 32 bits are the variant.
            const OmChannelConfig config(uint32_t(uint64_t(e) & 0xFFFFFFFFu));
            const unsigned variant = unsigned(uint64_t(e) >> 32);
            ASSERT_LE(variant, 2u);
            EXPECT_EQ(config.GetChannelCount(), count);
            const std::string text = ToUTF8(GetChannelConfigOverrideString(config, variant));
            if (variant == 2)
            {
                EXPECT_NE(text.find("(FuMa)"), std::string::npos) << text;
            }
            if (config.IsAmbisonic() && variant == 0)
            {
                EXPECT_NE(text.find("(AmbiX)"), std::string::npos) << text;
            }
            if (config.IsStandard())
            {
                // Names drops speakers without a name, so a list of exactly count names means
                // every bit of a standard entry's mask is a named speaker.
                EXPECT_EQ(Names(config).size(), count) << text;
            }
        }
    }
}
