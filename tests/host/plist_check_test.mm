// The nesting scanners measured against Foundation itself: for what it
// parses, the depth it builds is never more than the scanners report (or a
// file past the limit would reach it). The cases are those where Foundation's
// lexical rules are easy to get wrong.
#include "plist_check.h"

#import <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <string>

#include "as_user.h"
#include "binary_plist.h"
#include "plist_scan.h"

namespace orvex::monitor {
namespace {

constexpr int kNoLimit = 1 << 20;

// Levels of what Foundation built: a value is 1, its members one below.
int depthOf(id value) {
    int deepest = 0;
    if ([value isKindOfClass:[NSArray class]]) {
        for (NSUInteger i = 0; i < [value count]; ++i) deepest = std::max(deepest, depthOf([value objectAtIndex:i]));
        return deepest + 1;
    }
    if ([value isKindOfClass:[NSDictionary class]]) {
        NSArray *keys = [value allKeys];
        for (NSUInteger i = 0; i < [keys count]; ++i) {
            id key = [keys objectAtIndex:i];
            deepest = std::max({deepest, depthOf(key), depthOf([value objectForKey:key])});
        }
        return deepest + 1;
    }
    return 1;
}

// Foundation's depth for `bytes`, or -1 if it does not parse them.
int foundationDepth(const std::string &bytes) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    NSData *data = [NSData dataWithBytes:bytes.data() length:bytes.size()];
    id plist = [NSPropertyListSerialization propertyListWithData:data
                                                         options:NSPropertyListImmutable
                                                          format:NULL
                                                           error:NULL];
    int depth = plist ? depthOf(plist) : -1;
    [pool drain];
    return depth;
}

std::string xml(const std::string &body) { return "<?xml version=\"1.0\"?><plist>" + body + "</plist>"; }

struct Case {
    std::string text;
    int depth;  // as Foundation builds it, and as the scanner must report it
};

TEST(PlistNesting, OldStyleScannerReadsFoundationsLexicalRules) {
    const Case cases[] = {
        {"( a, ( b ) )", 3},
        {"{ = }", 2},                   // a missing key and value read as empty strings
        {"( , )", 2},                   // so is a missing member
        {"( a/*b, ( c ) )", 3},         // inside a bare string "/*" is no comment
        {"( a, // ) ) \n ( b ) )", 3},  // a comment between tokens hides its brackets
        {"( a, /* ) ) */ ( b ) )", 3},
        {"( \"\\\")\", ( b ) )", 3},          // and so does a quoted string, escapes included
        {"( <0102 /* ) > */ >, ( b ) )", 3},  // a comment inside data, with '>' in it
        {"( <*I5>, <[AAE=]>, ( b ) )", 3},
        {"{ (a) = ( b ); }", 3},  // a key may be a list
    };
    for (const Case &c : cases) {
        EXPECT_EQ(foundationDepth(c.text), c.depth) << c.text;
        EXPECT_EQ(scanOldStylePlist(c.text, kNoLimit).depth, c.depth) << c.text;
    }
}

TEST(PlistNesting, XmlScannerReadsFoundationsLexicalRules) {
    const Case cases[] = {
        {xml("<array><array/></array>"), 2},
        {xml("<array><!--><array/>--></array>"), 1},  // "<!-->" opens a comment only
        {xml("<array><![CDATA[ <array> ]]></array>"), 1},
        {xml("<array><?pi > <array/> ?></array>"), 2},              // an instruction ends at its first '>'
        {xml("<array><?pi \"> <array/>\" ?></array>"), 1},          // unless quoted
        {xml("<array><!X \"> <array/>\" ></array>"), 2},            // a declaration at its first '>', quoted or not
        {xml("<array><array a=\">\"></array></array>"), 2},         // a quoted '>' does not end a tag
        {xml("<array><array a\"><array/>\"></array></array>"), 3},  // a quote after a name opens nothing
        {xml("<array><array a=b\"><array/>\"></array></array>"), 3},
        {xml("<array><array a=\"x\"\"><array/>\"></array></array>"), 2},  // after a quoted value it does
    };
    for (const Case &c : cases) {
        EXPECT_EQ(foundationDepth(c.text), c.depth) << c.text;
        EXPECT_EQ(scanXmlPlist(c.text, kNoLimit).depth, c.depth) << c.text;
    }
    // Foundation builds containers even from elements inside a string; every
    // element counts, which may say more than Foundation builds, never less.
    std::string inString = xml("<array><string><array/></string></array>");
    EXPECT_EQ(foundationDepth(inString), 2);
    EXPECT_EQ(scanXmlPlist(inString, kNoLimit).depth, 3);
}

// What Foundation writes itself, in each format it reads, is measured as it
// builds it back, and the limit falls between 16 and 17 levels.
TEST(PlistNesting, FoundationsOwnFilesPassUpToTheLimit) {
    const NSPropertyListFormat formats[] = {NSPropertyListOpenStepFormat, NSPropertyListXMLFormat_v1_0,
                                            NSPropertyListBinaryFormat_v1_0};
    for (NSPropertyListFormat format : formats) {
        for (int depth : {1, 16, 17}) {
            NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
            id value = @"leaf";  // each level around it a dictionary or a list, in turn
            for (int level = 2; level <= depth; ++level)
                value =
                    level % 2 ? [NSDictionary dictionaryWithObject:value forKey:@"k"] : [NSArray arrayWithObject:value];
            ASSERT_EQ(depthOf(value), depth);
            NSData *data = [NSPropertyListSerialization dataWithPropertyList:value format:format options:0 error:NULL];
            ASSERT_NE(data, nil);
            std::string bytes(static_cast<const char *>([data bytes]), [data length]);
            [pool drain];
            EXPECT_EQ(checkPropertyList(bytes), depth > kPlistDepthLimit ? "is nested deeper than 16 levels" : "")
                << "format " << format << ", depth " << depth;
            EXPECT_EQ(checkPropertyList(bytes, kNoLimit), "") << "format " << format << ", depth " << depth;
        }
    }
}

// An object that many references share is walked once: fifteen lists, each
// naming the next a thousand times, are 1000^14 paths walked one by one.
TEST(PlistNesting, SharedObjectsAreWalkedOnce) {
    for (int depth : {16, 17}) {
        test::BinaryPlist plist;
        test::BinaryPlist::Ref level = plist.string("x");
        for (int i = 1; i < depth; ++i) level = plist.array(std::vector<test::BinaryPlist::Ref>(1000, level));
        const std::string bytes = plist.bytes(level);
        std::string verdict = test::fromChild([&] { return checkPropertyList(bytes); }, std::chrono::seconds(10));
        EXPECT_EQ(verdict, depth > kPlistDepthLimit ? "is nested deeper than 16 levels" : "") << depth;
    }
}

}  // namespace
}  // namespace orvex::monitor
