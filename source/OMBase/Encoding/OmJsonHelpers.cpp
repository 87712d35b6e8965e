#include "OmJsonHelpers.h"

namespace OmJsonHelpers
{

Map MergeMaps(const Map& first, const Map& second)
{
    Map result(first);
    for (const auto& entry : second)
    {
        OmJson copy(entry.second);
        // The copy is taken before the entry is touched, so nothing of second is read after the
        // result changed; the entry then takes the copy's payload.
        result[entry.first] = std::move(copy);
    }
    return result;
}

const OmJson& MapOrDefault(const Map& m, const ROString& key, const OmJson& def)
{
    auto it = m.find(key);
    return it == m.end() ? def : it->second;
}

namespace
{
OmJson MakeValue(const OmVariant& v)
{
    OmJson node;
    node.MakeValue() = v;
    return node;
}

OmJson MakeKind(OM::VorleAuthoringAPI::OmJsonKind kind)
{
    OmJson node;
    node.SetKind(kind);
    return node;
}
} // namespace

const OmJson k_vnFalse = MakeValue(OmVariant(false));
const OmJson k_vnGuid = MakeValue(OmVariant(OmGuidNull));
const OmJson k_vnEmptyStr = MakeValue(OmVariant(std::wstring()));
const OmJson k_vnMap = MakeKind(OM::VorleAuthoringAPI::kOmJsonMap);
const OmJson k_vnArray = MakeKind(OM::VorleAuthoringAPI::kOmJsonArray);

} // namespace OmJsonHelpers
