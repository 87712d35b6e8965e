/*
 * Turns a channel configuration into text and lists the configurations a channel count may be
 * declared as. Speaker names and their display order come from k_DefaultChannelNameIds, which
 * ChannelToDisplayName, ChannelConfigToDisplayNames and the ascending override list all read.
 * GetChannelConfigOverridePermutations packs each configuration with a variant number, and
 * GetChannelConfigOverrideString takes that variant back to choose between ascending bits, film
 * order, AmbiX or FuMa.
 */
#include "StringHelpChannelNames.h"

#include "StringHelp.h"

namespace StringHelp
{
const ChannelNameId k_DefaultChannelNameIds[16] = {
    {0x1, "L"},      {0x2, "R"},       {0x4, "C"},       {0x10, "BL"},    {0x20, "BR"},    {0x200, "SL"},
    {0x400, "SR"},   {0x100, "BC"},    {0x800, "T"},     {0x1000, "HFL"}, {0x2000, "HFC"}, {0x4000, "HFR"},
    {0x8000, "HBL"}, {0x10000, "HBC"}, {0x20000, "HBR"}, {0x8, "LFE"},
};

const uint32_t g_FilmOrder[6] = {0x1, 0x4, 0x2, 0x200, 0x400, 0x8};

// The channel counts whose ordering has no agreed letter names are named "X" throughout.
const char* const k_AmbisonicsNamesByNumChannels[16] = {
    "W",
    "WY",
    "WYX",
    "WYZX",
    "WYXVU",
    "WYZXVU",
    "WYXVUQP",
    "WYZXVUQP",
    "WYZXVTRSU",
    "XXXXXXXXXX",
    "WYZXVTRSUQP",
    "XXXXXXXXXXXX",
    "XXXXXXXXXXXXX",
    "XXXXXXXXXXXXXX",
    "XXXXXXXXXXXXXXX",
    "WYZXVTRSUQOMKLNP",
};

const ChannelConfigPermutationRow s_aChannelConfigPermutations[14] = {
    {2, {0x4, 0x8}},
    {2, {0xC, 0x3}},
    {2, {0xB, 0x7}},
    {2, {0xF, 0x603}},
    {2, {0x60B, 0x607}},
    {3, {0x60F, 0x633, 0x5603}},
    {3, {0x63B, 0x637, 0x5607}},
    {3, {0x63F, 0x2D603, 0x560F}},
    {2, {0x2D607, 0x5637}},
    {3, {0x2D60F, 0x2DE07, 0x563F}},
    {3, {0x2DE0F, 0x2FE07, 0x2D637}},
    {2, {0x2FE0F, 0x2D63F}},
    {1, {0x2FE37}},
    {1, {0x2FE3F}},
};

namespace
{
constexpr uint32_t kLfe = 0x8;
constexpr uint32_t kBackLeft = 0x10;
constexpr uint32_t kSideLeft = 0x200;
constexpr uint32_t kSideRight = 0x400;
constexpr uint32_t kLeftRightCentre = 0x7;
constexpr uint32_t kHighestSpeaker = 0x20000;

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0xB becomes 0xA, then
// 0x8, then 0, giving 3.
unsigned CountBits(uint32_t v)
{
    unsigned n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// The widening to uint64_t before the shift keeps the variant out of the sign bit. For example,
// variant 1 with config value V gives 0x100000000 | V.
int64_t PermutationEntry(OmChannelConfig config, unsigned variant)
{
    return int64_t((uint64_t(variant) << 32) | config.GetValue());
}
} // namespace

// Table order decides, not bit value. For example, bits 0x9 give "L" because 0x1 comes before LFE
// in the table.
CString ChannelToDisplayName(uint32_t bits)
{
    for (const ChannelNameId& id : k_DefaultChannelNameIds)
        if (bits & id.bit)
            return id.name;
    return CString();
}

void ChannelConfigDisplayName(OmChannelConfig config, CString& out)
{
    const unsigned channels = config.GetChannelCount();
    switch (config.GetConfigType())
    {
    case OmChannelConfig::Standard:
    {
        const uint32_t mask = config.GetChannelMask();
        // LFE is counted apart from the rest. For example, mask 0x60F without its 0x8 bit leaves
        // 0x607, which has five bits, so the text is "5.1".
        out.Fmt("%u.%u", CountBits(mask & ~kLfe), (mask & kLfe) ? 1u : 0u);
        break;
    }
    case OmChannelConfig::Ambisonic:
        out.Fmt("%u (%s)", channels, ToUTF8(Localize("Ambisonics")).c_str());
        break;
    case OmChannelConfig::Anonymous:
        out.Fmt("%u (%s)", channels, ToUTF8(Localize("Anonymous")).c_str());
        break;
    // Any other type leaves out unchanged.
    default:
        break;
    }
}

void ChannelConfigToDisplayNames(OmChannelConfig config, std::vector<CString>& names)
{
    names.clear();
    const unsigned channels = config.GetChannelCount();
    switch (config.GetConfigType())
    {
    case OmChannelConfig::Anonymous:
        for (unsigned i = 1; i <= channels; ++i)
            names.push_back(UIntToString(i));
        break;
    case OmChannelConfig::Ambisonic:
        if (channels >= 1 && channels <= 16)
        {
            const char* letters = k_AmbisonicsNamesByNumChannels[channels - 1];
            for (unsigned i = 0; i < channels; ++i)
                names.push_back(CString(1, letters[i]));
        }
        else
        {
            // Orders above the table have no conventional letters: the channels are numbered.
            for (unsigned i = 1; i <= channels; ++i)
                names.push_back(UIntToString(i));
        }
        break;
    case OmChannelConfig::Standard:
    {
        const uint32_t mask = config.GetChannelMask();
        // When a layout has both back and side pairs, the side pair comes first: 7.1 is
        // L R C SL SR BL BR LFE.
        const bool sidesFirst = (mask & kBackLeft) && (mask & kSideLeft);
        for (unsigned pos = 0; pos < 16; ++pos)
        {
            unsigned p = pos;
            // Table slots 3 to 6 hold BL, BR, SL, SR. With both pairs present, positions 3 and 4
            // read slots 5 and 6 and positions 5 and 6 read slots 3 and 4, which puts the sides
            // first.
            if (sidesFirst && pos >= 3 && pos <= 6)
                p = pos < 5 ? pos + 2 : pos - 2;
            if (mask & k_DefaultChannelNameIds[p].bit)
                names.push_back(k_DefaultChannelNameIds[p].name);
        }
        break;
    }
    default:
        break;
    }
}

CString GetChannelConfigOverrideString(OmChannelConfig config, unsigned variant)
{
    CString result;
    ChannelConfigDisplayName(config, result);
    if (config.IsAnonymous())
        return result;

    CString detail;
    if (config.IsStandard())
    {
        const uint32_t mask = config.GetChannelMask();
        std::vector<CString> names;
        // Only the six film-order speakers are listed, so any other speaker in the mask is left
        // out of this list.
        if (variant == kOverrideFilmOrder)
        {
            for (uint32_t bit : g_FilmOrder)
                if (mask & bit)
                    names.push_back(ChannelToDisplayName(bit));
        }
        else
        {
            // Every present speaker takes a place, also those the table has no name for, so
            // that the list keeps one entry per channel.
            for (uint32_t bit = 0x1; bit <= kHighestSpeaker; bit <<= 1)
                if (mask & bit)
                    names.push_back(ChannelToDisplayName(bit));
        }
        VectorToString(names, detail, ',');
    }
    else
    {
        // Any variant other than kOverrideDefault, film order included, reads as FuMa here.
        detail = Localize(variant == kOverrideDefault ? "AmbiX" : "FuMa");
    }
    result += " (";
    result += detail;
    result += ")";
    return result;
}

void GetChannelConfigOverridePermutations(unsigned count, std::vector<int64_t>& out)
{
    // Only the low byte of count selects the rows, so a count of 258 gives n = 2. The ambisonic
    // test below reads count itself.
    const unsigned n = count % 256;
    // The anonymous entry is always appended first, even for a count of zero.
    out.push_back(PermutationEntry(OmChannelConfig(n, OmChannelConfig::Anonymous, 0), kOverrideDefault));
    if (n >= 1 && n <= 14)
    {
        const ChannelConfigPermutationRow& row = s_aChannelConfigPermutations[n - 1];
        for (unsigned i = 0; i < row.count; ++i)
        {
            const uint32_t m = row.masks[i];
            const OmChannelConfig config(n, OmChannelConfig::Standard, m);
            out.push_back(PermutationEntry(config, kOverrideDefault));
            // Film order is offered for the small layouts that have a front triple or an LFE
            // beside side speakers, the ones film mixes deliver in L C R order.
            const bool film =
                (m & kLeftRightCentre) == kLeftRightCentre || ((m & kLfe) && (m & (kSideLeft | kSideRight)));
            // Each film entry directly follows the default entry of the same mask. In row 3, mask
            // 0x7 has all three bits of kLeftRightCentre and gets one, while 0xB lacks 0x4 and has
            // no side bits, so it gets none.
            if (n <= 6 && film)
                out.push_back(PermutationEntry(config, kOverrideFilmOrder));
        }
    }
    if (count < 10 || count == 11 || count == 16)
    {
        // These two entries come last, FuMa before the default (AmbiX) entry. They are added for
        // counts 0 to 9, 11 and 16.
        const OmChannelConfig ambisonic(n, OmChannelConfig::Ambisonic, 0);
        out.push_back(PermutationEntry(ambisonic, kOverrideFuMa));
        out.push_back(PermutationEntry(ambisonic, kOverrideDefault));
    }
}
} // namespace StringHelp
