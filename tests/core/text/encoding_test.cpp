// SPDX-License-Identifier: MIT
#include "core/editor/linetable.h"
#include "core/links/address.h"
#include "core/links/linkextractor.h"
#include "core/links/shownlink.h"
#include "core/page/pagetext.h"
#include "core/text/encoding.h"
#include "core/text/encodingdetect.h"
#include "tests/support/shorttexts.h"
#include "tests/support/textops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

// Checks how bytes group into characters in UTF-8, EUC-JP and Shift_JIS, and that the code built
// on this grouping follows it: steps forward and backward, reversal, the cutting of addresses,
// link extraction, conversion, pane lines and shown links. Most tests are tables, where a struct
// holds one input with its expected results and a loop runs the rows under a trace or message that
// names the failing one. The second half tests how an encoding is found, first from single sources
// such as labels, headers and meta tags, then in decideEncoding, which weighs them against each
// other. The tests share only constants, so they can run in any order.
constexpr PageEncoding kShiftJis = PageEncoding::ShiftJis;
constexpr PageEncoding kUtf8 = PageEncoding::Utf8;
constexpr PageEncoding kEucJp = PageEncoding::EucJp;

// 予定 and ポ in each encoding: the UTF-8 bytes of 予定 end in 0x9A, a lead byte
// of code page 932, right before where a "/" may follow.
const std::string kYoteiUtf8 = "\xE4\xBA\x88\xE5\xAE\x9A";
// Ends in 0x9D, which code page 932 also takes for a lead byte, so a byte right after it would be
// paired with it there.
const std::string kPoUtf8 = "\xE3\x83\x9D";
// Two characters of two bytes, CD BD and C4 EA. All four bytes are above 0xA0, so a "/" that
// follows stays a character by itself.
const std::string kYoteiEuc = "\xCD\xBD\xC4\xEA";
const std::string kHankakuKaEuc = "\x8E\xB6";    // ｶ after SS2
const std::string kJisX0212Euc = "\x8F\xB0\xA1"; // 丂 after SS3

/// Well-formed UTF-8 as UTF-16.
std::u16string utf16Of(const std::string &utf8)
{
    // Decodes by hand instead of calling the conversions under test, so the expected units do not
    // depend on the code they check.
    std::u16string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        // The lead byte alone gives the length, which holds for well-formed text only: a stray
        // 0x80 would count as the lead of two bytes.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte. For E4 BA 88 the length is 3 and the
        // mask 0x0F, so the code grows from 0x4 to 0x13A to 0x4E88.
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i)
            code = code << 6 | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
        // Codes from 0x10000 up need a surrogate pair. U+1F600 leaves 0xF600 after the
        // subtraction: the upper bits 0x3D give 0xD83D and the lower ten bits 0x200 give 0xDE00.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        pos += length;
    }
    return out;
}

// A row needs at least one character, because the test reads starts.back(). The starts must
// ascend, as the search for the expected start keeps the last one that fits.
struct CharCase {
    PageEncoding encoding;
    std::string text;
    std::vector<std::size_t> starts; // every character start, in order
};

// Texts whose characters each encoding groups differently.
const CharCase kCharCases[] = {
    {kUtf8, "a" + kYoteiUtf8 + "/", {0, 1, 4, 7}},
    {kUtf8, kPoUtf8 + "\x80z", {0, 3, 4}}, // a stray continuation byte is a character
    {kUtf8, "\xE3\x83/", {0, 1, 2}},       // a sequence cut short: each byte alone
    {kUtf8, "\xF0\x9F\x98\x80!", {0, 4}},  // four bytes
    {kUtf8, "\xC0\xAF/", {0, 1, 2}},       // an overlong "/" is no character
    {kUtf8, "\xED\xA0\x80", {0, 1, 2}},    // nor is a surrogate
    {kEucJp, "a" + kYoteiEuc + "/", {0, 1, 3, 5}},
    {kEucJp, kHankakuKaEuc + kJisX0212Euc + "b", {0, 2, 5}},
    {kEucJp, "\xA4/\xA4", {0, 1, 2}},        // a first byte without its second
    {kEucJp, "\x8F\xB0/", {0, 1, 2}},        // SS3 with one byte only
    {kEucJp, "\xA4\xA2\xA4", {0, 2}},        // the last byte alone
    {kShiftJis, "\x83\x5C/\x81", {0, 2, 3}}, // the double-byte rule as ever
};

// Holds the forward walk, the lookup at each byte offset and the backward walk against the same
// list of starts, so functions that disagree with each other cannot all pass.
TEST(Encoding, CharactersFollowEachEncodingsRule)
{
    for (const CharCase &c : kCharCases) {
        SCOPED_TRACE(std::string(encodingName(c.encoding)) + " " + testing::PrintToString(c.text));
        // The walk ends only if charLength gives at least 1 at each offset inside the text. For
        // "a予定/" in UTF-8 the lengths 1, 3, 3, 1 give the starts 0, 1, 4, 7.
        std::vector<std::size_t> forward;
        for (std::size_t pos = 0; pos < c.text.size(); pos += charLength(c.encoding, c.text, pos))
            forward.push_back(pos);
        EXPECT_EQ(forward, c.starts);
        EXPECT_EQ(charCount(c.encoding, c.text), c.starts.size());
        EXPECT_EQ(lastCharStart(c.encoding, c.text), c.starts.back());
        // Every byte belongs to the character that starts at or before it; backward
        // steps land on the starts in reverse.
        for (std::size_t pos = 0; pos <= c.text.size(); ++pos) {
            // The end of the text counts as a start of its own, so there expected stays pos.
            // Inside the text the last start not after pos wins: with starts 0, 1, 4, 7 the offset
            // 5 gives 4.
            std::size_t expected = pos;
            if (pos < c.text.size()) {
                for (const std::size_t start : c.starts) {
                    if (start <= pos)
                        expected = start;
                }
            }
            EXPECT_EQ(charStartAtOrBefore(c.encoding, c.text, pos), expected) << pos;
            EXPECT_EQ(isCharStart(c.encoding, c.text, pos), expected == pos) << pos;
        }
        // previousCharStart has to return less than pos or this loop would not end. From the end
        // of "a予定/", offset 8, it goes to 7, 4, 1 and 0, and inserting at the front puts these in
        // ascending order.
        std::vector<std::size_t> backward;
        for (std::size_t pos = c.text.size(); pos > 0; pos = previousCharStart(c.encoding, c.text, pos))
            backward.insert(backward.begin(), previousCharStart(c.encoding, c.text, pos));
        EXPECT_EQ(backward, c.starts);
    }
}

// A backward step has to work out from the bytes before it where a character began, which is where
// mistakes hide. The forward walk serves as the reference here; code page 932 gets the like test
// in text_test.cpp.
TEST(Encoding, BackwardStepsAgreeWithReadingFromTheStart)
{
    // Every text of up to six bytes drawn from bytes that start, continue or end
    // characters in the two encodings.
    const std::vector<Text> texts = test::shortTexts("\xE3\x83\x9D\xA4\x8E\x8F/", 6);
    for (const PageEncoding encoding : {kUtf8, kEucJp}) {
        for (const Text &text : texts) {
            // One flag for each offset and one more for the end, which is a start even when the
            // text is empty.
            std::vector<char> starts(text.size() + 1, 0);
            for (std::size_t pos = 0; pos < text.size(); pos += charLength(encoding, text, pos))
                starts[pos] = 1;
            starts[text.size()] = 1;
            // ASSERT stops the test at the first disagreement. There are 7^6 = 117649 texts of six
            // bytes alone, so one mistake could otherwise print a flood of failures.
            for (std::size_t pos = 0; pos <= text.size(); ++pos)
                ASSERT_EQ(isCharStart(encoding, text, pos), starts[pos] == 1)
                    << testing::PrintToString(text) << " " << pos;
        }
    }
}

// The field reversed has the characters in opposite order, while the bytes inside each character
// keep theirs.
struct EdgeCase {
    PageEncoding encoding;
    std::string text;
    bool endsWithSlash;
    std::string withoutLast;
    std::string reversed;
};

// In the Shift_JIS row the bytes E4 BA 88 E5 AE 9A 2F group as E4 BA, 88 E5, AE and 9A 2F. The
// last character is thus two bytes long: the text does not end with "/", and five bytes remain
// without it.
TEST(Encoding, FirstAndLastCharactersAndReversal)
{
    const EdgeCase cases[] = {
        {kUtf8, kYoteiUtf8 + "/", true, kYoteiUtf8, "/\xE5\xAE\x9A\xE4\xBA\x88"},
        {kShiftJis, kYoteiUtf8 + "/", false, kYoteiUtf8.substr(0, 5),
         "\x9A/\xAE\x88\xE5\xE4\xBA"s}, // 0x9A takes the "/"
        {kEucJp, kYoteiEuc + "/", true, kYoteiEuc, "/\xC4\xEA\xCD\xBD"},
        {kEucJp, "x" + kJisX0212Euc, false, "x", kJisX0212Euc + "x"},
        {kUtf8, "", false, "", ""},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(std::string(encodingName(c.encoding)) + " " + testing::PrintToString(c.text));
        EXPECT_EQ(endsWithChar(c.encoding, c.text, '/'), c.endsWithSlash);
        EXPECT_EQ(withoutLastChar(c.encoding, c.text), c.withoutLast);
        EXPECT_EQ(reversedText(c.encoding, c.text), c.reversed);
        // True of these rows but not of any text: a lone lead byte that reversal moves to the
        // front can pair with the byte now behind it, as 0x81 would with "b" in code page 932.
        EXPECT_EQ(reversedText(c.encoding, reversedText(c.encoding, c.text)), c.text);
    }
}

// The field parent is the address one level up, without a slash at its end.
struct AddressCase {
    PageEncoding encoding;
    std::string link;
    std::string fileName;
    std::string parent;
};

TEST(Encoding, FileNamesAndParentsCutAtTheEncodingsSlash)
{
    const std::string page = "http://h/";
    const AddressCase cases[] = {
        // The link of the issue: read as code page 932 the lead byte 0x9A swallows the "/".
        {kUtf8, page + kYoteiUtf8 + "/" + kPoUtf8 + ".gif", kPoUtf8 + ".gif", page + kYoteiUtf8},
        {kShiftJis, page + kYoteiUtf8 + "/" + kPoUtf8 + ".gif", kYoteiUtf8 + "/" + kPoUtf8 + ".gif", "http://h"},
        {kEucJp, page + kYoteiEuc + "/" + kHankakuKaEuc + ".zip", kHankakuKaEuc + ".zip", page + kYoteiEuc},
        {kUtf8, page + "a/", "", page + "a"},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(std::string(encodingName(c.encoding)) + " " + testing::PrintToString(c.link));
        EXPECT_EQ(linkFileName(c.link, c.encoding), c.fileName);
        EXPECT_EQ(parentAddress(c.link, 1, c.encoding), c.parent);
    }
}

// The last link of the source comes first in the result, so index 0 is the image and index 1 the
// anchor. The slash in front of "/x/" is dropped as well.
TEST(Encoding, TheExtractorDropsATrailingSlashThatIsACharacter)
{
    const std::string source = "<a href=\"" + kYoteiUtf8 + "/\"><img src=\"/x/" + kPoUtf8 + "\">";
    const LinkViews utf8 = findLinks(source, '\'', {}, kUtf8);
    ASSERT_EQ(utf8.size(), 2u);
    EXPECT_EQ(utf8[0], "x/" + kPoUtf8);
    EXPECT_EQ(utf8[1], kYoteiUtf8);
    const LinkViews shiftJis = findLinks(source, '\'');
    ASSERT_EQ(shiftJis.size(), 2u);
    EXPECT_EQ(shiftJis[1], kYoteiUtf8 + "/") << "in code page 932 the \"/\" is the second byte of 0x9A";
}

// Rows are converted both ways, so the bytes and the shown text must give each other without loss.
// Lossy input is checked after the loop.
struct ConversionCase {
    PageEncoding encoding;
    std::string bytes;
    std::string shown; // UTF-8
};

TEST(Encoding, DisplayAndTypingConvertWithTheTextsEncoding)
{
    const ConversionCase cases[] = {
        {kUtf8, "a" + kYoteiUtf8, "a予定"},
        {kEucJp, kYoteiEuc + kHankakuKaEuc + kJisX0212Euc, "予定ｶ丂"},
        {kShiftJis, "\x97\x5C\x92\xE8", "予定"},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(encodingName(c.encoding));
        EXPECT_EQ(toUtf8(c.encoding, c.bytes), c.shown);
        EXPECT_EQ(fromUtf8(c.encoding, c.shown), c.bytes);
        std::u16string units;
        appendShownUtf16(c.bytes, units, c.encoding);
        EXPECT_EQ(units, utf16Of(c.shown));
    }
    // Bytes that begin no character show as one U+FFFD each; typing what the
    // encoding lacks gives "?".
    EXPECT_EQ(toUtf8(kUtf8, "a\xE3\x83/"), "a\xEF\xBF\xBD\xEF\xBF\xBD/");
    EXPECT_EQ(toUtf8(kEucJp, "\xA9\xA1z"), "\xEF\xBF\xBD\xEF\xBF\xBDz") << "a pair the table leaves empty";
    EXPECT_EQ(fromUtf8(kEucJp, "a😀b"), "a?b");
    // The literal is split because a hex escape takes in all hex digits that follow it, and "b" is
    // one.
    EXPECT_EQ(fromUtf8(kUtf8,
                       "a\xFF"
                       "b"),
              "a?b");
    // Units are stored low byte first, so 88 4E is U+4E88. The s suffix keeps the zero byte, at
    // which a plain literal would end when made into a string.
    EXPECT_EQ(fromUtf16le(kUtf8, "a\0\x88\x4E"s), "a\xE4\xBA\x88");
    EXPECT_EQ(fromUtf16le(kEucJp, "\x88\x4E\x9A\x5B"s), kYoteiEuc);
}

TEST(Encoding, PaneTextAndLinesKeepEveryEncodingsCharactersWhole)
{
    // A lone UTF-8 lead byte before a line break: in code page 932 it would take the CR.
    const std::string file = "a\xE3\r\nb\nc";
    const std::optional<PaneText> pane = paneTextFromFile(file, 1 << 20, kUtf8);
    // An ASSERT, because the next lines dereference pane and reading an empty optional is
    // undefined behaviour.
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->text, "a\xE3\r\nb\r\nc");
    EXPECT_EQ(pane->lines.lineCount(), 3u);
    EXPECT_EQ(pane->lines.lineStart(pane->text, 1), 4u);
    EXPECT_EQ(paneText(file, kUtf8), pane->text);
    EXPECT_EQ(LineTable(pane->text, kUtf8).lineCount(), 3u);
    EXPECT_EQ(LineTable(pane->text).lineCount(), 2u) << "code page 932 pairs 0xE3 with the CR";

    // A UTF-16LE file is made into the encoding asked for.
    const std::optional<PaneText> marked = paneTextFromFile("\xFF\xFE\x88\x4E\r\0\n\0"s, 1 << 20, kUtf8);
    ASSERT_TRUE(marked);
    // The mark FF FE is not part of the text. The three units after it become 3 + 1 + 1 bytes.
    EXPECT_EQ(marked->text, "\xE4\xBA\x88\r\n");
}

TEST(Encoding, ShownLinksAreCutAtWholeCharacters)
{
    // The number counts characters, not bytes: 2 keeps "a" and the three bytes of 予, where a cut
    // after two bytes would split 予.
    EXPECT_EQ(leadingChars("a" + kYoteiUtf8, 2, kUtf8), "a\xE4\xBA\x88");
    EXPECT_EQ(leadingChars(kYoteiEuc + "x", 1, kEucJp), "\xCD\xBD");
}

// --- Deciding the encoding ---

struct LabelCase {
    std::string label;
    std::optional<PageEncoding> encoding;
};

// Letter case and blanks around a label make no difference. The label utf-16 gives nothing,
// whereas the meta prescan below takes a declared utf-16le as UTF-8.
TEST(EncodingDetect, LabelsNameTheWebsEncodings)
{
    const LabelCase cases[] = {
        {"utf-8", kUtf8},         {" UTF8 ", kUtf8},  {"Shift_JIS", kShiftJis}, {"windows-31j", kShiftJis},
        {"x-sjis", kShiftJis},    {"EUC-JP", kEucJp}, {"x-euc-jp", kEucJp},     {"iso-2022-jp", std::nullopt},
        {"latin1", std::nullopt}, {"", std::nullopt}, {"utf-16", std::nullopt},
    };
    for (const LabelCase &c : cases)
        EXPECT_EQ(encodingFromLabel(c.label), c.encoding) << c.label;
}

// The value comes back as written, without its quotes but with its letter case. The parameter may
// stand after others and in any case, and an empty value counts as none.
TEST(EncodingDetect, ContentTypeCharset)
{
    EXPECT_EQ(charsetOfContentType("text/html; charset=UTF-8"), "UTF-8");
    EXPECT_EQ(charsetOfContentType("text/html;CHARSET=\"euc-jp\"; q=1"), "euc-jp");
    EXPECT_EQ(charsetOfContentType("text/html; format=flowed ;charset=sjis"), "sjis");
    EXPECT_EQ(charsetOfContentType("text/html"), std::nullopt);
    EXPECT_EQ(charsetOfContentType("text/html; charset="), std::nullopt);
    EXPECT_EQ(charsetOfContentType(""), std::nullopt);
}

struct MetaCase {
    std::string head;
    std::optional<PageEncoding> encoding;
};

// The scan has to follow tags and attributes; a plain search for "charset=" would be caught by the
// comment, the title attribute and the content without http-equiv.
TEST(EncodingDetect, MetaPrescanAsBrowsersDoIt)
{
    // With 1020 blanks in front only the first 4 of the tag's 20 bytes lie within the first 1024,
    // so the tag is there but not whole.
    const std::string pad(1020, ' ');
    const MetaCase cases[] = {
        {"<meta charset=utf-8>", kUtf8},
        {"<html><head><META CHARSET=\"EUC-JP\">", kEucJp},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">", kShiftJis},
        {"<meta content='text/html; charset=euc-jp' http-equiv='content-type'>", kEucJp},
        {"<meta content=\"text/html; charset=euc-jp\">", std::nullopt},   // no http-equiv: no pragma
        {"<!-- <meta charset=euc-jp> --><meta charset=utf-8>", kUtf8},    // a comment is stepped over
        {"<title a='<meta charset=euc-jp>'><meta charset=utf-8>", kUtf8}, // and so is an attribute value
        {"<meta charset=latin1><meta charset=euc-jp>", kEucJp},           // an encoding not read is passed over
        {"<meta charset=utf-16le>", kUtf8},                               // UTF-16 declared means UTF-8
        {"<metacharset=utf-8>", std::nullopt},
        {"<meta charset=utf-8 charset=euc-jp>", kUtf8}, // the first of a name counts
        {pad + "<meta charset=utf-8>", std::nullopt},   // past the first 1024 bytes
        {"<meta charset=\"utf-8", std::nullopt},        // cut short
        {"", std::nullopt},
    };
    for (const MetaCase &c : cases)
        EXPECT_EQ(prescanMetaEncoding(c.head), c.encoding) << c.head.substr(0, 80);
}

// The field guess is what the detector would answer in this row. Where it differs from the
// decision, the row shows that an earlier source won.
struct DecisionCase {
    const char *name;
    std::string head;
    std::string contentType;
    std::optional<PageEncoding> guess;
    EncodingDecision decision;
};

// The order is byte order mark, header, meta, detector, then Shift_JIS as the default. A header
// charset that is not one of the known encodings decides nothing and leaves the choice to the next
// source. The reason is compared too, so the right encoding from the wrong source fails.
TEST(EncodingDetect, AutoDecidesInItsOrder)
{
    const std::string utf8Page = "<p>" + kYoteiUtf8 + "</p>";
    const DecisionCase cases[] = {
        {"UTF-16LE mark", "\xFF\xFE<\0", "text/html; charset=euc-jp", kEucJp, {kUtf8, EncodingReason::Utf16Mark}},
        {"UTF-8 mark",
         "\xEF\xBB\xBF<meta charset=euc-jp>",
         "text/html; charset=euc-jp",
         kEucJp,
         {kUtf8, EncodingReason::Utf8Mark}},
        {"header before meta",
         "<meta charset=utf-8>",
         "text/html; charset=EUC-JP",
         kUtf8,
         {kEucJp, EncodingReason::HttpHeader}},
        {"unknown header charset",
         "<meta charset=utf-8>",
         "text/html; charset=latin1",
         std::nullopt,
         {kUtf8, EncodingReason::MetaDeclaration}},
        {"meta before detector",
         "<meta charset=shift_jis>" + utf8Page,
         "",
         kUtf8,
         {kShiftJis, EncodingReason::MetaDeclaration}},
        {"detector", utf8Page, "text/html", kUtf8, {kUtf8, EncodingReason::Detector}},
        {"nothing decides", "<p>plain</p>", "", std::nullopt, {kShiftJis, EncodingReason::Default}},
    };
    for (const DecisionCase &c : cases) {
        const auto detect = [&](TextView) { return c.guess; };
        // The third argument is the length of the head: its size here, 3 for the mark and 20 for
        // the meta tag below. Whoever edits those literals has to adjust the numbers.
        EXPECT_EQ(decideEncoding(EncodingChoice::Auto, c.head, c.head.size(), c.contentType, detect), c.decision)
            << c.name;
    }
    // The return type is spelled out because returning only nullopt would make the lambda return
    // nullopt_t, not an optional encoding.
    const auto never = [](TextView) -> std::optional<PageEncoding> {
        ADD_FAILURE() << "a chosen encoding asks no detector";
        return std::nullopt;
    };
    // A chosen encoding wins even over a byte order mark and a header that both say UTF-8.
    EXPECT_EQ(decideEncoding(EncodingChoice::EucJp, "\xEF\xBB\xBF", 3, "text/html; charset=utf-8", never),
              (EncodingDecision{kEucJp, EncodingReason::Chosen}));
    EXPECT_EQ(decideEncoding(EncodingChoice::ShiftJis, "<meta charset=utf-8>", 20, "", never),
              (EncodingDecision{kShiftJis, EncodingReason::Chosen}));
}

} // namespace
