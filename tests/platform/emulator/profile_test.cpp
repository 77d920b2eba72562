/*
 * Checks the profile text format in both directions: parseProfile turns key lines and "fail"
 * directives into a Profile, and store, text and formatKeyLine turn keys back into lines. Every
 * test but the one on error messages goes through the parse helper, then looks keys up by their
 * packed four-character code and compares type, size and bytes. The storing and formatting tests
 * feed the produced text to the parser again, so reader and writer have to agree on escapes, sizes
 * and the "+N more" count.
 */
#include "profile.h"

#include "four_char_code.h"

#include <gtest/gtest.h>

using namespace orvex::platform;
using orvex::smc::keyCode;

namespace {

// A failed parse is recorded with the parser's message but does not stop the test: p comes back as
// far as it was filled. Tests that dereference a found key therefore need the key to have parsed.
Profile parse(const std::string &text) {
    Profile p;
    std::string error;
    EXPECT_TRUE(parseProfile(text, "m.txt", p, error)) << error;
    return p;
}

TEST(Profile, ReadsListingLinesIgnoringTheDecodedValue) {
    Profile p = parse(
        "# captured\n"
        "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"
        "  ABCD  [ui8 ]  no data\n"
        "  FS!   [ui16]  (bytes 00 02)\n"
        "  K\\x01\\x00Z  [ui8\\x00]  12345 whatever (bytes ff)\n"
        "\n");
    // The 900 before the bytes is dropped. The bytes say the same: 0x0e10 is 3600, and fpe2 has
    // two fraction bits, so 3600 / 4 = 900.
    const ProfileKey *fan = p.find(keyCode("F0Ac"));
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->type, keyCode("fpe2"));
    EXPECT_EQ(fan->size, 2u);
    EXPECT_EQ(fan->bytes, (std::vector<uint8_t>{0x0e, 0x10}));
    EXPECT_EQ(p.find(keyCode("ABCD"))->size, 0u);
    // The blank after "FS!" belongs to the key, which is always four characters wide; only the
    // blanks after those four separate it from the type.
    EXPECT_EQ(p.find(keyCode("FS! "))->bytes, (std::vector<uint8_t>{0x00, 0x02}));
    // Each \xNN escape stands for one of the four characters: 'K' is 4b, then 01 and 00, then 'Z'
    // is 5a.
    const ProfileKey *odd = p.find(0x4b01005a);
    ASSERT_TRUE(odd);
    // The type was written with a zero as its fourth byte, and keyCode gives the same code for a
    // three-character name. "ui8" and "ui8 " are thus different types.
    EXPECT_EQ(odd->type, keyCode("ui8"));
}

TEST(Profile, KeepsKeysSortedAndCountsThemInHashKey) {
    Profile p = parse("  ZZZZ  [ui8 ]  (bytes 01)\n  AAAA  [ui8 ]  (bytes 02)\n");
    // Two lines give three keys because a "#KEY" entry is added when the text has none. It sorts
    // first, since '#' is 0x23 and 'A' is 0x41, and its value counts itself.
    ASSERT_EQ(p.keys.size(), 3u);
    EXPECT_EQ(p.keys[0].code, keyCode("#KEY"));
    EXPECT_EQ(p.keys[1].code, keyCode("AAAA"));
    EXPECT_EQ(p.keys[2].code, keyCode("ZZZZ"));
    EXPECT_EQ(p.keys[0].bytes, (std::vector<uint8_t>{0, 0, 0, 3}));

    // A "#KEY" line in the text wins over the real count: 9 stays, although the profile lists a
    // single key.
    Profile given = parse("  #KEY  [ui32]  (bytes 00 00 00 09)\n");
    EXPECT_EQ(given.find(keyCode("#KEY"))->bytes, (std::vector<uint8_t>{0, 0, 0, 9}));

    // A "#KEY" line after other keys (as a rewrite appends it) is still found.
    Profile late = parse(
        "  TC0D  [sp78]  (bytes 32 40)\n  FS!   [ui16]  (bytes 00 02)\n"
        "  F0Mn  [fpe2]  (bytes 0e 10)\n  #KEY  [ui32]  (bytes 00 00 00 07)\n");
    // Four keys, not five: the parser must see all lines before it decides whether "#KEY" has to
    // be added. The value stays 7 rather than becoming 4.
    ASSERT_EQ(late.keys.size(), 4u);
    EXPECT_EQ(late.keys[0].bytes, (std::vector<uint8_t>{0, 0, 0, 7}));
}

TEST(Profile, LongValuesKeepTheirSize) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += " 01";
    Profile p = parse("  LONG  [ch8*]  (bytes" + bytes + ")\n  MORE  [ch8*]  (bytes 01 02 +38 more)\n");
    // The size is the shown bytes plus the "+N more" count, so MORE has 2 + 38 = 40, while its
    // bytes vector holds just the two that are known.
    EXPECT_EQ(p.find(keyCode("LONG"))->size, 40u);
    EXPECT_EQ(p.find(keyCode("MORE"))->size, 40u);
    EXPECT_EQ(p.find(keyCode("MORE"))->bytes.size(), 2u);
}

TEST(Profile, ReadsFaultDirectives) {
    Profile p = parse(
        "fail lookup e00002c0\n"
        "fail open e00002c1\n"
        "fail info \"FS! \" e00002c2\n"
        "fail read TC0D 00000001\n"
        "fail write F0Mn e00002bc\n"
        "fail index 3 e00002ca\n");
    // The casts are needed because these literals are unsigned, while kern_return_t is a signed
    // int.
    EXPECT_EQ(p.fault(FaultPoint::lookup), static_cast<kern_return_t>(0xe00002c0));
    EXPECT_EQ(p.fault(FaultPoint::open), static_cast<kern_return_t>(0xe00002c1));
    // The directive quotes this key because its trailing blank would otherwise be lost among the
    // separators.
    EXPECT_EQ(p.fault(FaultPoint::info, keyCode("FS! ")), static_cast<kern_return_t>(0xe00002c2));
    // A fault applies to its own key alone; another key at the same point yields an empty result,
    // which differs from a status of zero.
    EXPECT_FALSE(p.fault(FaultPoint::info, keyCode("TC0D")));
    EXPECT_EQ(p.fault(FaultPoint::read, keyCode("TC0D")), 1);
    EXPECT_EQ(p.fault(FaultPoint::write, keyCode("F0Mn")), static_cast<kern_return_t>(0xe00002bc));
    // Index faults are selected by the table position in the third argument, so position 4 stays
    // unaffected.
    EXPECT_EQ(p.fault(FaultPoint::index, 0, 3), static_cast<kern_return_t>(0xe00002ca));
    EXPECT_FALSE(p.fault(FaultPoint::index, 0, 4));
}

TEST(Profile, NamesTheLineAndTheProblem) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"\n  F0Ac  fpe2]  (bytes 0e 10)\n", "m.txt:2: expected '[' before the type"},
        {"  F0Ac  [fpe2]  (bytes 0e 1)\n", "m.txt:1: expected two hexadecimal digits per byte"},
        {"  F0Ac  [fpe2]  900\n", "m.txt:1: expected 'no data' or '(bytes ...)'"},
        {"  F0A\n", "m.txt:1: expected a four-character key after the two leading blanks"},
        {"F0Ac [fpe2] (bytes 00)\n",
         "m.txt:1: expected a key line (two leading blanks), a 'fail' directive or a '#' comment"},
        {"fail info TC0D\n", "m.txt:1: expected a status of eight hexadecimal digits"},
        {"fail read TC0D e00002b\n", "m.txt:1: expected a status of eight hexadecimal digits"},
        {"fail crash e00002bc\n", "m.txt:1: expected lookup, open, info, read, write or index after 'fail'"},
        {"  AAAA  [ui8 ]  no data\n  AAAA  [ui8 ]  no data\n", "m.txt:2: key 'AAAA' appears twice"},
        {"  LONG  [ch8*]  (bytes 01 +4294967295 more)\n", "m.txt:1: value size past 4294967295 bytes"},
    };
    for (const auto &c : cases) {
        Profile p;
        std::string error;
        EXPECT_FALSE(parseProfile(c.text, "m.txt", p, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Profile, StoreRewritesOnlyThatLine) {
    Profile p = parse(
        "# keep me\nfail open 00000001\n  F0Mn  [fpe2]  1000 (bytes 0f a0)\n  F0Mx  [fpe2]  6200 (bytes 60 e0)\n");
    const uint8_t bytes[] = {0x12, 0x34};
    // The rewritten line loses its decoded 1000, which would no longer match the bytes 12 34; the
    // neighbouring line keeps its 6200 because its text is left as it was.
    p.store(*p.find(keyCode("F0Mn")), bytes, 2);
    EXPECT_EQ(p.text(),
              "# keep me\nfail open 00000001\n  F0Mn  [fpe2]  (bytes 12 34)\n  F0Mx  [fpe2]  6200 (bytes 60 e0)\n");
    // A written line reads back to the same key.
    Profile again = parse(p.text());
    EXPECT_EQ(again.find(keyCode("F0Mn"))->bytes, (std::vector<uint8_t>{0x12, 0x34}));
}

// Every byte stored becomes a known one, however few the line showed; the
// "+N more" count shrinks to match and the line reads back to the same key.
TEST(Profile, StoreKeepsEveryByteUpToTheSize) {
    const uint8_t bytes[40] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9};
    // The line with four shown and four more has size 8. Storing 2 replaces the first two and
    // keeps 03 04; storing 6 makes six known, leaving +2; storing 10 stops at 8 and the count
    // disappears.
    struct Case {
        std::string line;  // the key's bytes as the profile shows them
        size_t count;      // bytes stored
        std::string stored;
    } cases[] = {
        {"(bytes 01 02 03 04 +4 more)", 2, "(bytes a0 a1 03 04 +4 more)"},
        {"(bytes 01 02 03 04 +4 more)", 4, "(bytes a0 a1 a2 a3 +4 more)"},
        {"(bytes 01 02 03 04 +4 more)", 6, "(bytes a0 a1 a2 a3 a4 a5 +2 more)"},
        {"(bytes 01 02 03 04 +4 more)", 8, "(bytes a0 a1 a2 a3 a4 a5 a6 a7)"},
        {"(bytes 01 02 03 04 +4 more)", 10, "(bytes a0 a1 a2 a3 a4 a5 a6 a7)"},  // no further than the size
        {"(bytes 01 +7 more)", 8, "(bytes a0 a1 a2 a3 a4 a5 a6 a7)"},
        {"(bytes 01 02)", 1, "(bytes a0 02)"},
    };
    for (const Case &c : cases) {
        Profile p = parse("# kept\n  LONG  [ch8*]  " + c.line + "\n");
        ProfileKey &key = *p.find(keyCode("LONG"));
        // Copied before the store, because key refers into p and would show a changed size on both
        // sides of the comparison.
        const uint32_t size = key.size;
        p.store(key, bytes, c.count);
        EXPECT_EQ(p.text(), "# kept\n  LONG  [ch8*]  " + c.stored + "\n") << c.line << " count " << c.count;
        EXPECT_EQ(key.size, size) << c.line;
        Profile again = parse(p.text());
        EXPECT_EQ(again.find(keyCode("LONG"))->bytes, key.bytes) << c.line;
        EXPECT_EQ(again.find(keyCode("LONG"))->size, size) << c.line;
    }
}

TEST(Profile, FormattedLinesRoundTrip) {
    ProfileKey k;
    // Three characters, K, backslash and double quote, so the fourth byte is zero. All but the K
    // have to be escaped, or the line would not read back to the same code.
    k.code = keyCode("K\\\"");
    k.type = keyCode("ui8 ");
    k.size = 3;
    k.bytes = {1, 2, 3};
    std::string line = formatKeyLine(k);
    EXPECT_EQ(line, "  K\\x5c\\x22\\x00  [ui8 ]  (bytes 01 02 03)");
    Profile p = parse(line + "\n");
    ASSERT_TRUE(p.find(k.code));
    EXPECT_EQ(p.find(k.code)->bytes, k.bytes);
}

}  // namespace
