// SPDX-License-Identifier: MIT
#include "core/http/contentdisposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace linkgrab;

namespace {

// Checks which file name is taken from a Content-Disposition header value. The rows pair a header
// with the name expected in UTF-8, and a parameterised test runs the function once for each of
// them. They cover quoting, extended and encoded forms, paths, and headers that give no name. A
// separate test at the end passes the page's encoding for names sent as raw bytes.
struct DispositionCase {
    // The header's value alone, without the field name. It may hold raw bytes that are not UTF-8.
    const char *header;
    // No value means that the header gives no usable name, which differs from an empty string: a
    // name of "" or "dir/" has to come back as none.
    std::optional<std::string> name;
};

// Needs no members of its own; it only ties the row type to the test so that GetParam can hand out
// the rows.
class ContentDispositionTest : public ::testing::TestWithParam<DispositionCase> {};

// Calls the function without an encoding, so the row with raw Shift_JIS bytes also checks the
// default.
TEST_P(ContentDispositionTest, GivesTheServersNameOrNone)
{
    const DispositionCase &c = GetParam();
    // Compares the optionals as a whole, so a name where none is due fails just as a wrong name
    // does. The header is printed because the rows have no names.
    EXPECT_EQ(contentDispositionFileName(c.header), c.name) << c.header;
}

// The three bytes that %E6%97%A5 decodes to. The row cut short after %E6%97 has an incomplete
// character and so falls back to the plain name.
const std::string kNichi = "\xE6\x97\xA5"; // 日, in UTF-8

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    RealWorldForms, ContentDispositionTest,
    ::testing::Values(
        DispositionCase{"attachment; filename=\"report.pdf\"", "report.pdf"},
        DispositionCase{"attachment; filename=report.pdf", "report.pdf"},
        DispositionCase{"attachment;filename=report.pdf;size=10", "report.pdf"},
        DispositionCase{"inline; filename=\"a b.txt\"", "a b.txt"},
        DispositionCase{"attachment; FileName = \"Mixed.TXT\" ", "Mixed.TXT"},
        DispositionCase{"attachment; filename=\"semi;colon.txt\"; x=1", "semi;colon.txt"},
        DispositionCase{"attachment; filename=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
        DispositionCase{"attachment; filename*=UTF-8''%E6%97%A5.txt", kNichi + ".txt"},
        DispositionCase{"attachment; filename*=utf-8'ja'%E6%97%A5.txt", kNichi + ".txt"},
        DispositionCase{"attachment; filename*=ISO-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
        // Both given: the extended one, whichever stands first.
        DispositionCase{"attachment; filename=\"plain.txt\"; filename*=UTF-8''%E6%97%A5.txt", kNichi + ".txt"},
        DispositionCase{"attachment; filename*=UTF-8''%E6%97%A5.txt; filename=\"plain.txt\"", kNichi + ".txt"},
        // An extended value that cannot be decoded leaves the plain one.
        DispositionCase{"attachment; filename*=UTF-8''%E6%97; filename=\"plain.txt\"", "plain.txt"},
        DispositionCase{"attachment; filename*=UTF-8''%ZZ.txt; filename=plain.txt", "plain.txt"},
        DispositionCase{"attachment; filename*=KOI8-R''%C1.txt; filename=plain.txt", "plain.txt"},
        DispositionCase{"attachment; filename*=nonsense; filename=plain.txt", "plain.txt"},
        // A path in the name: its last component, as browsers take it.
        DispositionCase{"attachment; filename=\"../../etc/passwd\"", "passwd"},
        DispositionCase{"attachment; filename=\"C:\\\\Windows\\\\evil.exe\"", "evil.exe"},
        DispositionCase{"attachment; filename*=UTF-8''..%2F..%2Fx.txt", "x.txt"},
        // No usable name.
        DispositionCase{"attachment; filename=\"\"", std::nullopt},
        DispositionCase{"attachment; filename=", std::nullopt},
        DispositionCase{"attachment; filename=\"dir/\"", std::nullopt},
        DispositionCase{"attachment; filename=\"..\"", std::nullopt},
        DispositionCase{"attachment", std::nullopt},
        DispositionCase{"", std::nullopt},
        DispositionCase{"attachment; name=\"field\"", std::nullopt},
        // A quoted string without its closing quote runs to the end.
        DispositionCase{"attachment; filename=\"open.txt", "open.txt"},
        // Shift_JIS bytes as they are (the page's encoding), and RFC 2047 words.
        DispositionCase{"attachment; filename=\"\x93\xfa\x96\x7b.txt\"", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        DispositionCase{"attachment; filename=\"=?UTF-8?B?5pel5pys?=\"", "\xE6\x97\xA5\xE6\x9C\xAC"},
        DispositionCase{"attachment; filename=\"=?Shift_JIS?Q?=93=FA=96=7B.txt?=\"", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        DispositionCase{"attachment; filename=\"" "\xE6\x97\xA5" ".txt\"", kNichi + ".txt"}));
// clang-format on

TEST(ContentDispositionLegacyTest, NonUtf8BytesReadInThePagesEncoding)
{
    // 日本 in EUC-JP.
    EXPECT_EQ(contentDispositionFileName("attachment; filename=\"\xC6\xFC\xCB\xDC.txt\"", PageEncoding::EucJp),
              "\xE6\x97\xA5\xE6\x9C\xAC.txt");
}

} // namespace
