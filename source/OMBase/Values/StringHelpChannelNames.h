#pragma once

#include "OMBaseExport.h"

// StringHelp: channel-configuration names. These turn an OmChannelConfig into text for the
// user (a short display name, the per-channel names in channel order, an override string that
// spells out the channel order or the ambisonic convention) and list the configurations a
// file with a given number of channels may be declared as.

#include "CStdStr.h"
#include "OmChannelConfig.h"

#include <cstdint>
#include <vector>

namespace StringHelp
{
// One speaker of the speaker table: its bit in the speaker mask and its display name.
struct ChannelNameId
{
    uint32_t bit;     // the speaker's bit in a speaker mask
    const char* name; // its display name
};

// The speaker table, in display order: front, back, side, back centre, top, the six high
// positions, and LFE last so that it always ends a list of names.
OMBASE_EXPORT extern const ChannelNameId k_DefaultChannelNameIds[16];

// The speaker bits of the film channel order: L, C, R, SL, SR, LFE.
OMBASE_EXPORT extern const uint32_t g_FilmOrder[6];

// For 1 to 16 channels (index channels - 1), a text whose n-th character names the n-th
// ambisonic channel.
OMBASE_EXPORT extern const char* const k_AmbisonicsNamesByNumChannels[16];

// The speaker masks of the standard configurations a signal may be declared as, for 1 to 14
// channels (index channels - 1); count masks are used of each row.
struct ChannelConfigPermutationRow
{
    unsigned count;    // how many of masks are used
    uint32_t masks[3]; // the speaker masks
};
// The rows, for 1 to 14 channels.
OMBASE_EXPORT extern const ChannelConfigPermutationRow s_aChannelConfigPermutations[14];

// The high part of a permutation entry: the variant GetChannelConfigOverrideString expects.
enum ChannelConfigOverrideVariant : unsigned
{
    kOverrideDefault = 0, // ascending speaker bits, or AmbiX for ambisonics
    kOverrideFilmOrder = 1,
    kOverrideFuMa = 2,
};

// The name of the first speaker of the table whose bit is set in bits; empty when none is.
OMBASE_EXPORT CString ChannelToDisplayName(uint32_t bits);

// "5.1", "2.0", "4 (Ambisonics)", "2 (Anonymous)". A configuration type outside the three
// known ones leaves out unchanged.
OMBASE_EXPORT void ChannelConfigDisplayName(OmChannelConfig config, CString& out);

// The names of the channels in channel order; names is cleared first. Anonymous channels are
// numbered from "1"; ambisonic channels of more than 16 channels, which have no letter names,
// are numbered as well.
OMBASE_EXPORT void ChannelConfigToDisplayNames(OmChannelConfig config, std::vector<CString>& names);

// The display name followed by the channel order or the ambisonic convention in parentheses:
// "5.1 (L,R,C,LFE,SL,SR)", "5.1 (L,C,R,SL,SR,LFE)" (film order), "4 (Ambisonics) (FuMa)".
OMBASE_EXPORT CString GetChannelConfigOverrideString(OmChannelConfig config, unsigned variant);

// Appends the configurations a file of count channels may be declared as. Each entry holds
// the configuration in its low 32 bits and, in its high 32 bits, the variant to pass to
// GetChannelConfigOverrideString for it.
OMBASE_EXPORT void GetChannelConfigOverridePermutations(unsigned count, std::vector<int64_t>& out);
} // namespace StringHelp
