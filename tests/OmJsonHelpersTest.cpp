/*
 * Tests OmVariant, the OmJson tree node and the OmJsonHelpers functions with GoogleTest. The Value
 * and Int helpers wrap a variant in a value-kind node, and most tests build small trees from them.
 * The tests copy or change those trees, then check them with operator== and the kind and payload
 * getters. The variant tests also read the raw OmVariantBase fields directly. From those fields
 * they check how many payload bytes a copy takes, and that string and GUID payloads end up behind
 * distinct pointers.
 */
#include "OmJsonHelpers.h"
#include "StringHelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace OM::VorleAuthoringAPI;

namespace
{

// A non-null GUID, so the constant-node test's IsNull check on k_vnGuid actually tells the two
// apart.
const OmGuid kGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// MakeValue switches the node to the value kind and returns its variant by reference, which this
// assignment fills.
OmJson Value(const OmVariant& v)
{
    OmJson n;
    n.MakeValue() = v;
    return n;
}

OmJson Int(int32_t i)
{
    return Value(OmVariant(i));
}

// ---------------------------------------------------------------------------------------------
// OmVariant

TEST(OmVariant, CopyFromCopiesEveryTypeCode)
{
    // Each row pairs a type code with the exact text StringHelp gives for it (empty for
    // kOmVariantNone) and a sample of that type. Several samples use the extreme or sign-bit
    // values of their width, so a copy that truncated or sign-extended would not compare equal.
    struct Case
    {
        int32_t code;
        const char* name; // the code's text name
        OmVariant value;
    };
    const Case cases[] = {
        {kOmVariantNone, "", OmVariant()},
        {kOmVariantUint8, "Uint8", OmVariant(uint8_t(0xFE))},
        {kOmVariantUint16, "Uint16", OmVariant(uint16_t(0xFEDC))},
        {kOmVariantUint32, "Uint32", OmVariant(uint32_t(0xFEDCBA98u))},
        {kOmVariantUint64, "Uint64", OmVariant(uint64_t(0xFEDCBA9876543210ull))},
        {kOmVariantInt8, "int8", OmVariant(int8_t(-128))},
        {kOmVariantInt16, "int16", OmVariant(int16_t(-32768))},
        {kOmVariantInt32, "int32", OmVariant(int32_t(-2147483647 - 1))},
        {kOmVariantInt64, "int64", OmVariant(int64_t(std::numeric_limits<int64_t>::min()))},
        {kOmVariantReal32, "Real32", OmVariant(1.5f)},
        {kOmVariantReal64, "Real64", OmVariant(-2.25)},
        {kOmVariantBool, "bool", OmVariant(true)},
        {kOmVariantString, "string", OmVariant(std::string("narrow \xC3\xA9"))},
        {kOmVariantWString, "wstring", OmVariant(std::wstring(L"wide \u00E9"))},
        {kOmVariantGuid, "guid", OmVariant(kGuid)},
    };
    for (const Case& c : cases)
    {
        // The trace reports the numeric code of the row that fails, since all rows share one set
        // of checks.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.value.GetType(), c.code);
        EXPECT_EQ(StringHelp::OmVariantTypeToString(c.code), c.name);
        OmVariant copy;
        copy.CopyFrom(c.value);
        EXPECT_EQ(copy.GetType(), c.code);
        EXPECT_TRUE(copy == c.value);
        OmVariant constructed(c.value);
        EXPECT_TRUE(constructed == c.value);
        // The target starts as an int32 so that assignment has to replace an existing payload, not
        // just fill an empty variant.
        OmVariant assigned(int32_t(7));
        assigned = c.value;
        EXPECT_TRUE(assigned == c.value);
    }
}

// Works on OmVariantBase so the type code and the payload union can be set independently, with a
// source payload that does not match its code.
TEST(OmVariant, CopyFromTakesOnlyTheWidthOfItsType)
{
    // A byte-wide type copies one byte: the rest of the payload of the source is not taken.
    OmVariantBase source;
    source.m_type = kOmVariantUint8;
    // Every byte of the source differs, so the number of bytes the copy takes shows in the result.
    source.m_value.u64 = 0x1122334455667788ull;
    OmVariantBase target;
    target.m_value.u64 = 0;
    target.CopyFrom(source);
    EXPECT_EQ(target.m_type, kOmVariantUint8);
    EXPECT_EQ(target.m_value.u8, 0x88);
    // The bytes above the first stay zero, so exactly one byte was taken.
    EXPECT_EQ(target.m_value.u64 & ~0xFFull, 0u);

    source.m_type = kOmVariantInt16;
    target.m_value.u64 = 0;
    target.CopyFrom(source);
    // An Int16 code takes two bytes: 0x7788 of 0x1122334455667788.
    EXPECT_EQ(target.m_value.u64, 0x7788u);

    source.m_type = kOmVariantReal32;
    target.m_value.u64 = 0;
    target.CopyFrom(source);
    // A Real32 code takes four bytes, as raw bits: 0x55667788.
    EXPECT_EQ(target.m_value.u64, 0x55667788u);

    // A code outside 1 to 14: only the code is taken.
    source.m_type = 99;
    // The target is pre-filled with 0xABCD so it shows whether the payload is touched for an
    // unknown code.
    target.m_value.u64 = 0xABCD;
    target.CopyFrom(source);
    EXPECT_EQ(target.m_type, 99);
    EXPECT_EQ(target.m_value.u64, 0xABCDu);
}

TEST(OmVariant, OwnedPayloadsAreIndependentCopies)
{
    OmVariant guid(kGuid);
    OmVariant copy;
    copy.CopyFrom(guid);
    // The GUID payload is reached through a pointer, and the copy must point at its own storage,
    // not share the source's.
    ASSERT_NE(copy.m_value.guid, guid.m_value.guid);
    guid.Clear(); // releases the source's GUID; the code stays
    EXPECT_EQ(guid.GetType(), kOmVariantGuid);
    EXPECT_EQ(copy.GetGuid(), kGuid);

    OmVariant text(std::wstring(L"text"));
    OmVariant textCopy(text);
    ASSERT_NE(textCopy.m_value.wstr, text.m_value.wstr);
    // Switching the source to another type frees its wide string; the copy's text must survive
    // that.
    text.SetInt32(1);
    EXPECT_EQ(textCopy.GetWString(), L"text");

    OmVariant narrow(std::string("n"));
    const OmVariant& self = narrow;
    narrow = self; // self-assignment keeps the payload
    EXPECT_EQ(narrow.GetString(), "n");
}

// ---------------------------------------------------------------------------------------------
// OmJsonBase

TEST(OmJsonBase, KindChanges)
{
    // Each row sets kind `from`, then kind `to`, and gives the kind expected afterwards.
    struct Case
    {
        int32_t from;
        int32_t to;
        int32_t result;
    };
    // Codes 4 and -1 lie outside the defined kinds, and the node falls back to nothing for them.
    const Case cases[] = {
        {kOmJsonNothing, kOmJsonMap, kOmJsonMap},     {kOmJsonNothing, kOmJsonArray, kOmJsonArray},
        {kOmJsonNothing, kOmJsonValue, kOmJsonValue}, {kOmJsonMap, kOmJsonArray, kOmJsonArray},
        {kOmJsonArray, kOmJsonValue, kOmJsonValue},   {kOmJsonValue, kOmJsonMap, kOmJsonMap},
        {kOmJsonMap, kOmJsonNothing, kOmJsonNothing}, {kOmJsonMap, 4, kOmJsonNothing},
        {kOmJsonValue, -1, kOmJsonNothing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        OmJson n;
        n.SetKind(c.from);
        n.SetKind(c.to);
        EXPECT_EQ(n.GetKind(), c.result);
        // Exactly one of the three getters is non-null, the one matching the current kind; for
        // nothing all three are null.
        EXPECT_EQ(n.GetMap() != nullptr, c.result == kOmJsonMap);
        EXPECT_EQ(n.GetArray() != nullptr, c.result == kOmJsonArray);
        EXPECT_EQ(n.GetValue() != nullptr, c.result == kOmJsonValue);
        if (c.result == kOmJsonMap)
        {
            EXPECT_TRUE(n.GetMap()->empty());
        }
        if (c.result == kOmJsonArray)
        {
            EXPECT_TRUE(n.GetArray()->empty());
        }
        if (c.result == kOmJsonValue)
        {
            EXPECT_EQ(n.GetValue()->GetType(), kOmVariantNone);
        }
    }
}

TEST(OmJsonBase, SameKindKeepsContentAndClearEmpties)
{
    OmJson n;
    n.MakeArray().push_back(Int(1));
    // Setting the kind the node already has keeps its content: the array still holds its one
    // element.
    n.SetKind(kOmJsonArray);
    ASSERT_EQ(n.GetArray()->size(), 1u);
    n.MakeValue(); // another kind: the array goes
    EXPECT_EQ(n.GetArray(), nullptr);
    n.Clear();
    EXPECT_EQ(n.GetKind(), kOmJsonNothing);
    EXPECT_TRUE(OmJson().IsNothing());
}

TEST(OmJsonBase, CopyIsDeepForEveryKind)
{
    OmJson tree;
    OmJson::Map& root = tree.MakeMap();
    // The tree mixes every kind, including a nothing-kind array element, so the copy has to
    // recurse through maps, arrays, owned string and GUID payloads.
    root[ROString("list")].MakeArray() = {Int(1), Value(OmVariant(std::wstring(L"two"))), OmJson()};
    root[ROString("inner")].MakeMap()[ROString("g")] = Value(OmVariant(kGuid));
    OmJson copy(tree);
    EXPECT_TRUE(copy == tree);
    // Changing the copy leaves the original as it was.
    copy.GetMap()->at(ROString("inner")).GetMap()->at(ROString("g")).MakeValue().SetBool(false);
    copy.GetMap()->at(ROString("list")).GetArray()->at(1).MakeValue().SetWString(L"changed");
    EXPECT_FALSE(copy == tree);
    EXPECT_EQ(tree.GetMap()->at(ROString("inner")).GetMap()->at(ROString("g")).GetValue()->GetGuid(), kGuid);
    EXPECT_EQ(tree.GetMap()->at(ROString("list")).GetArray()->at(1).GetValue()->GetWString(), L"two");
}

TEST(OmJsonBase, CopyIntoEveryTargetKind)
{
    OmJson map;
    map.MakeMap()[ROString("k")] = Int(1);
    OmJson array;
    array.MakeArray() = {Int(1), Int(2)};
    const OmJson value = Int(5);
    const OmJson nothing;
    // Each source kind is copied into each target kind, 4 x 4 cases.
    const OmJson* sources[] = {&map, &array, &value, &nothing};
    for (const OmJson* from : sources)
    {
        // The loop relies on the kind codes running in order from kOmJsonMap to kOmJsonNothing.
        for (int targetKind = kOmJsonMap; targetKind <= kOmJsonNothing; ++targetKind)
        {
            SCOPED_TRACE(std::to_string(from->GetKind()) + " into " + std::to_string(targetKind));
            OmJson to;
            to.SetKind(targetKind);
            // The target is pre-filled with stale content of its own kind, so the copy has to
            // discard it rather than merge into it.
            if (to.IsMap())
                to.GetMap()->emplace(ROString("old"), Int(9));
            if (to.IsArray())
                to.GetArray()->assign(3, Int(9));
            if (to.IsValue())
                to.GetValue()->SetWString(L"old");
            OmJson::Copy(*from, to);
            EXPECT_EQ(to.GetKind(), from->GetKind());
            EXPECT_TRUE(to == *from);
        }
    }
}

TEST(OmJsonBase, ArrayCopyOverwritesGrowsAndShrinks)
{
    OmJson longer;
    longer.MakeArray() = {Int(1), Int(2), Int(3)};
    OmJson shorter;
    shorter.MakeArray() = {Value(OmVariant(std::string("x")))};
    OmJson target(shorter);
    // Copy resizes the target's array to the source's length in both directions: 1 to 3 elements
    // here, then back to 1.
    OmJson::Copy(longer, target);
    EXPECT_TRUE(target == longer);
    OmJson::Copy(shorter, target);
    EXPECT_TRUE(target == shorter);
    OmJson::Copy(target, target); // copying onto itself changes nothing
    EXPECT_TRUE(target == shorter);
}

// ---------------------------------------------------------------------------------------------
// OmJsonHelpers

TEST(OmJsonHelpers, MergeMapsIsShallowAndSecondWins)
{
    // The keys are declared once and reused, because the map lookups need equal ROString keys.
    const ROString a("merge a"), b("merge b"), c("merge c"), x("merge x"), y("merge y");
    OmJsonHelpers::Map first;
    first[a].MakeMap()[x] = Int(1);
    first[b] = Int(2);
    OmJsonHelpers::Map second;
    second[a].MakeMap()[y] = Int(3);
    second[c] = OmJson(); // a kind-3 value replaces nothing but is still inserted

    // The result holds the union of keys, a, b and c here. Where both maps have a key, the second
    // map's whole entry replaces the first's.
    const OmJsonHelpers::Map merged = OmJsonHelpers::MergeMaps(first, second);
    ASSERT_EQ(merged.size(), 3u);
    const OmJson& mergedA = merged.at(a);
    ASSERT_TRUE(mergedA.IsMap());
    EXPECT_EQ(mergedA.GetMap()->size(), 1u); // {a: {y: 3}}: nested maps are not merged
    EXPECT_TRUE(mergedA.GetMap()->at(y) == Int(3));
    EXPECT_TRUE(merged.at(b) == Int(2)); // keys only in first stay
    EXPECT_TRUE(merged.at(c).IsNothing());

    // The inputs are untouched and the result owns its own copies.
    EXPECT_EQ(first.at(a).GetMap()->count(x), 1u);
    // Different addresses show the result holds its own copy of the entry, not a reference into
    // the inputs.
    EXPECT_NE(&merged.at(a), &second.at(a));
    // An empty map on either side yields the other map unchanged.
    EXPECT_TRUE(OmJsonHelpers::MergeMaps(first, OmJsonHelpers::Map()) == first);
    EXPECT_TRUE(OmJsonHelpers::MergeMaps(OmJsonHelpers::Map(), second) == second);
}

// MapOrDefault returns by reference. The checks compare addresses, so they prove no copy is made
// on either path.
TEST(OmJsonHelpers, MapOrDefaultReturnsTheEntryOrTheDefaultItself)
{
    OmJsonHelpers::Map m;
    m[ROString("present")] = Int(4);
    const OmJson& found = OmJsonHelpers::MapOrDefault(m, ROString("present"), OmJsonHelpers::k_vnFalse);
    EXPECT_EQ(&found, &m.at(ROString("present")));
    const OmJson& missing = OmJsonHelpers::MapOrDefault(m, ROString("absent"), OmJsonHelpers::k_vnFalse);
    EXPECT_EQ(&missing, &OmJsonHelpers::k_vnFalse);
    // An empty key is looked up like any other key; it is absent here, so the default itself comes
    // back.
    EXPECT_EQ(&OmJsonHelpers::MapOrDefault(m, ROString(), OmJsonHelpers::k_vnMap), &OmJsonHelpers::k_vnMap);
}

TEST(OmJsonHelpers, ConstantNodes)
{
    using namespace OmJsonHelpers;
    ASSERT_TRUE(k_vnFalse.IsValue());
    EXPECT_EQ(k_vnFalse.GetValue()->GetType(), kOmVariantBool);
    EXPECT_FALSE(k_vnFalse.GetValue()->GetBool());
    ASSERT_TRUE(k_vnGuid.IsValue());
    EXPECT_EQ(k_vnGuid.GetValue()->GetType(), kOmVariantGuid);
    EXPECT_TRUE(k_vnGuid.GetValue()->GetGuid().IsNull());
    ASSERT_TRUE(k_vnEmptyStr.IsValue());
    EXPECT_EQ(k_vnEmptyStr.GetValue()->GetType(), kOmVariantWString);
    EXPECT_TRUE(k_vnEmptyStr.GetValue()->GetWString().empty());
    ASSERT_TRUE(k_vnMap.IsMap());
    EXPECT_TRUE(k_vnMap.GetMap()->empty());
    ASSERT_TRUE(k_vnArray.IsArray());
    EXPECT_TRUE(k_vnArray.GetArray()->empty());
}

} // namespace
