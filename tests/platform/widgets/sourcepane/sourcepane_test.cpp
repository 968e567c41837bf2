// SPDX-License-Identifier: MIT
// The source pane by itself: its bytes, its caret, its editing and its painting.
#include "core/page/panetext.h"
#include "core/text/encoding.h"
#include "platform/gui/handlerguard.h"
#include "platform/widgets/sourcepane/clipboarddata.h"
#include "platform/widgets/sourcepane/shownchars.h"
#include "platform/widgets/sourcepane/shownchars_internal.h"
#include "platform/widgets/sourcepane/sourcepane.h"
#include "support/codepage.h"
#include "support/shorttexts.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

// Holds a fresh pane for each test, fed with events sent straight to it, so most tests need no
// window on screen. Tests that set no encoding work on Shift_JIS bytes, and positions are byte
// offsets into the text as the pane holds it, with its line breaks already CR LF.
class SourcePaneTest : public testing::Test {
protected:
    SourcePaneTest()
    {
        QFont font;
        // A size in pixels does not depend on the screen's resolution, as one in points would.
        font.setPixelSize(12);
        pane.setFont(font);
        pane.resize(400, 120);
    }

    // Takes an int because the tests keep their keys in tables of ints.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&pane, static_cast<Qt::Key>(k), modifiers);
    }

    // Sends one key press per character, as typing them would.
    void type(const QString &typed)
    {
        for (const QChar c : typed) {
            // Only ASCII letters get a key code: 'x' gives Key_A + 23, which is Key_X. Other
            // characters go with key 0 and are known by the event's text alone. A character
            // outside the BMP would be split into two presses, so such text goes through commit().
            QKeyEvent press(QEvent::KeyPress,
                            c.isLetter() && c.unicode() < 0x80 ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0,
                            Qt::NoModifier, QString(c));
            QApplication::sendEvent(&pane, &press);
        }
    }

    /// Types `text` through the input method, as a composed string arrives.
    void commit(const QString &text)
    {
        // The whole string arrives in one event, which keeps surrogate pairs together.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(&pane, &event);
    }

    SourcePane pane;
};

TEST_F(SourcePaneTest, KeepsTheBytesItWasGiven)
{
    struct Case {
        std::string given;
        std::string held;
        QString shown;
    };
    // LF, CR and CR LF each become one CR LF, and the text ends at the first zero byte; that case
    // needs the s suffix, or the literal itself would stop there. An LF that follows a lead byte
    // belongs to the pair and is not made a line break. Bytes without a character are kept as they
    // are and shown as one U+FFFD each.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"<p>\x93\xfa\x96\x7b</p>", "<p>\x93\xfa\x96\x7b</p>", QStringLiteral("<p>日本</p>")},
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd", QStringLiteral("a\r\nb\r\nc\r\nd")},
        {"ab\x81", "ab\x81", QStringLiteral("ab\uFFFD")},            // a lone lead byte at the end
        {"\x85\x40z", "\x85\x40z", QStringLiteral("\uFFFD\uFFFDz")}, // a pair the code page lacks
        {"\x81\x0a", "\x81\x0a", QStringLiteral("\uFFFD\uFFFD")},    // LF as a second byte
        {"\xa0\xfd\xff", "\xa0\xfd\xff", QString::fromStdString(cp932ToUtf8("\xa0\xfd\xff"))},
        {"a\0b"s, "a", QStringLiteral("a")},
        // ASCII runs longer than the sixteen bytes decoded at a time, around other characters.
        {"<p>0123456789abcdefghij\x93\xfa"
         "0123456789ABCDEFGH\x85\x40<br>0123456789abcdef",
         "<p>0123456789abcdefghij\x93\xfa"
         "0123456789ABCDEFGH\x85\x40<br>0123456789abcdef",
         QStringLiteral("<p>0123456789abcdefghij日0123456789ABCDEFGH\uFFFD\uFFFD<br>0123456789abcdef")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        pane.setText(c.given);
        EXPECT_EQ(pane.text(), c.held);
        EXPECT_EQ(pane.isEmpty(), c.held.empty());
        EXPECT_EQ(pane.displayedText(), c.shown);
        EXPECT_EQ(pane.caretPosition(), 0u);
    }
    pane.clear();
    EXPECT_TRUE(pane.isEmpty());
    EXPECT_EQ(pane.text(), "");
}

// The limit counts the bytes held after line breaks are converted, and a text of exactly that
// length is still taken. A refused text must leave both the old text and the caret alone.
TEST_F(SourcePaneTest, RefusesATextTooLongAndStaysAsItWas)
{
    EXPECT_EQ(pane.maxTextBytes(), SourcePane::kMaxTextBytes);
    pane.setMaxTextBytes(8);
    struct Case {
        std::string given;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"12345678", true},    {"123456789", false},
        {"a\nb\nc\nd", false}, // 7 bytes, but 10 with its breaks made CR LF
        {"a\nb\nc", true},     // 5 bytes, 7 with CR LF
        {"a\r\nb\r\nc", true}, // CR LF already: 8 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        // Every case starts from the same text with the caret off 0, so that a refusal which reset
        // either one would show.
        pane.setText("kept");
        pane.setCaretPosition(2);
        if (c.taken) {
            EXPECT_NO_THROW(pane.setText(c.given));
            EXPECT_EQ(pane.text(), paneText(c.given));
        } else {
            EXPECT_THROW(pane.setText(c.given), UserFacingError);
            EXPECT_EQ(pane.text(), "kept");
            EXPECT_EQ(pane.caretPosition(), 2u);
        }
    }
    pane.setText("kept");
    EXPECT_THROW(pane.setPaneText(std::nullopt), UserFacingError) << "a text found too long while it was made";
    // A text prepared beforehand is held to the same limit: 9 bytes against 8.
    EXPECT_THROW(pane.setPaneText(PaneText{"123456789", LineTable("123456789")}), UserFacingError);
    EXPECT_EQ(pane.text(), "kept");
}

TEST_F(SourcePaneTest, CaretStepsOverWholeCharactersAndLineBreaks)
{
    // a 日 CR LF ソ b: character starts 0, 1, 3, (break) 5, 7, 8.
    pane.setText("a\x93\xfa\n\x83\x5c"
                 "b");
    // The positions below count the CR that setText() adds, so the stored form is checked first.
    ASSERT_EQ(pane.text(),
              "a\x93\xfa\r\n\x83\x5c"
              "b");
    const std::vector<std::size_t> starts = {0, 1, 3, 5, 7, 8};
    for (std::size_t i = 1; i < starts.size(); ++i) {
        key(Qt::Key_Right);
        EXPECT_EQ(pane.caretPosition(), starts[i]);
    }
    key(Qt::Key_Right);
    EXPECT_EQ(pane.caretPosition(), 8u) << "stays at the end";
    // The index is unsigned, so it is tested before it is lowered: the body sees 4 down to 0 and
    // the loop ends without wrapping round.
    for (std::size_t i = starts.size() - 1; i-- > 0;) {
        key(Qt::Key_Left);
        EXPECT_EQ(pane.caretPosition(), starts[i]);
    }

    // A position inside a character or a line break comes back to a valid one.
    pane.setCaretPosition(2);
    // 2 is the second byte of 日, which starts at 1; 4, below, lies between the CR at 3 and its LF.
    EXPECT_EQ(pane.caretPosition(), 1u);
    pane.setCaretPosition(4);
    EXPECT_EQ(pane.caretPosition(), 3u);
}

TEST_F(SourcePaneTest, LineKeysMoveByLines)
{
    pane.setText("abcd\nx\nabcd\rab");
    ASSERT_EQ(pane.text(), "abcd\r\nx\r\nabcd\r\nab");
    pane.setCaretPosition(3);
    // The lines start at 0, 6, 9 and 15. Down from 3 stops at 7, the end of "x", but still aims
    // for column 3 and so reaches 9 + 3 = 12. Home and End set a new goal: after End at 17 it is
    // column 2, so Up gives 9 + 2 = 11 and Page Up gives 2.
    const std::vector<std::pair<int, std::size_t>> steps = {
        {Qt::Key_Down, 7},  // the short line's end
        {Qt::Key_Down, 12}, // back to column 3: the goal column is kept
        {Qt::Key_Down, 17}, // the last line is shorter
        {Qt::Key_Home, 15},     {Qt::Key_End, 17},
        {Qt::Key_Up, 11},       {Qt::Key_PageUp, 2}, // a page is more than the text: the first line, same column
        {Qt::Key_PageDown, 17},
    };
    for (const auto &[k, expected] : steps) {
        key(k);
        EXPECT_EQ(pane.caretPosition(), expected) << QTest::toString(QKeySequence(k).toString());
    }
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(pane.caretPosition(), 0u);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(pane.caretPosition(), pane.text().size());
    // Shift moves the caret alone. The anchor stays at 17, behind which the caret now stands, and
    // the selected text still reads forwards.
    key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(pane.caretPosition(), 15u);
    EXPECT_EQ(pane.anchorPosition(), 17u);
    EXPECT_EQ(pane.selectedText(), QStringLiteral("ab"));
}

TEST_F(SourcePaneTest, BackspaceAndDeleteRemoveWholeCharacters)
{
    struct Case {
        const char *name;
        std::string text;
        std::size_t caret;
        int key;
        std::string after;
        std::size_t caretAfter;
    };
    // 0x5C as the second byte of ソ must go with its lead byte, and only the real backslash after
    // it stays. A pair the code page lacks is removed as one character although it is shown as two
    // U+FFFD.
    const std::vector<Case> cases = {
        {"backspace a double-byte character",
         "a\x93\xfa"
         "b",
         3, Qt::Key_Backspace, "ab", 1},
        {"delete a double-byte character",
         "a\x93\xfa"
         "b",
         1, Qt::Key_Delete, "ab", 1},
        {"backspace a line break", "a\r\nb", 3, Qt::Key_Backspace, "ab", 1},
        {"delete a line break", "a\r\nb", 1, Qt::Key_Delete, "ab", 1},
        {"backspace a second byte 0x5C character", "\x83\x5c\\", 2, Qt::Key_Backspace, "\\", 0},
        {"delete a lone lead byte", "a\x81", 1, Qt::Key_Delete, "a", 1},
        {"backspace at the start", "ab", 0, Qt::Key_Backspace, "ab", 0},
        {"delete at the end", "ab", 2, Qt::Key_Delete, "ab", 2},
        {"backspace a pair the code page lacks", "\x85\x40z", 2, Qt::Key_Backspace, "z", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pane.setText(c.text);
        pane.setCaretPosition(c.caret);
        // setCaretPosition() moves a position inside a character back, so a mistaken offset in the
        // table is caught here and not blamed on the key.
        ASSERT_EQ(pane.caretPosition(), c.caret);
        key(c.key);
        EXPECT_EQ(pane.text(), c.after);
        EXPECT_EQ(pane.caretPosition(), c.caretAfter);
    }
}

TEST_F(SourcePaneTest, TypingStoresCodePageBytes)
{
    pane.setText("ab");
    pane.setCaretPosition(1);
    type(QStringLiteral("日本x"));
    // 日 and 本 take two bytes each, so the caret goes from 1 to 1 + 4 + 1 = 6.
    EXPECT_EQ(pane.text(), "a" + cp("日本") + "xb");
    EXPECT_EQ(pane.caretPosition(), 6u);

    key(Qt::Key_Return);
    EXPECT_EQ(pane.text(), "a" + cp("日本") + "x\r\nb");
    EXPECT_EQ(pane.caretPosition(), 8u);
    key(Qt::Key_Up);
    // From the start of the new second line, Up reaches the start of the first.
    EXPECT_EQ(pane.caretPosition(), 0u) << "the break made a line of its own";
    key(Qt::Key_End);
    EXPECT_EQ(pane.caretPosition(), 6u);

    // An input method's commit: a character the code page lacks becomes "?".
    QInputMethodEvent commit;
    // The emoji is two UTF-16 units but one character, so it becomes a single "?".
    commit.setCommitString(QStringLiteral("語\U0001F600"));
    QApplication::sendEvent(&pane, &commit);
    EXPECT_EQ(pane.text(), "a" + cp("日本") + "x" + cp("語") + "?\r\nb");

    // Typed text replaces the selection.
    pane.setSelection(0, 1);
    type(QStringLiteral("Z"));
    // 0x93 is the first byte of 日, which followed the replaced "a".
    EXPECT_EQ(pane.text().substr(0, 2), "Z\x93");
}

TEST_F(SourcePaneTest, TypingAfterALoneLeadByteKeepsBothCharacters)
{
    pane.setText("a\x81");
    pane.setCaretPosition(2);
    type(QStringLiteral("b"));
    // 0x81 and "b" (0x62) together would read as one double-byte character, so the lone lead byte
    // is turned into "?" when something is typed after it.
    EXPECT_EQ(pane.text(), "a?b") << "the lead byte must not pair with the typed letter";
}

TEST_F(SourcePaneTest, SelectsTheWholeText)
{
    pane.setText("one\ntwo");
    EXPECT_FALSE(pane.isWholeTextSelected());
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(pane.isWholeTextSelected());
    EXPECT_EQ(pane.selectedText(), QStringLiteral("one\r\ntwo"));
    pane.clearSelection();
    EXPECT_FALSE(pane.isWholeTextSelected());
    pane.selectWholeText();
    EXPECT_TRUE(pane.isWholeTextSelected());
    // Shift+Left takes a character off the selection only because selectWholeText() leaves the
    // caret at the end; from 0 the key would change nothing.
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FALSE(pane.isWholeTextSelected());

    pane.clear();
    EXPECT_TRUE(pane.isWholeTextSelected()) << "nothing to select in an empty pane";
}

TEST_F(SourcePaneTest, LeavesSelectAllToTheWindowButKeepsEditingKeys)
{
    // Qt sends ShortcutOverride before it looks for a shortcut. A widget that accepts it gets the
    // key as an ordinary key press; if it is left ignored, the window's shortcut may take the key.
    const auto accepted = [&](int k, Qt::KeyboardModifiers modifiers, const QString &text = {}) {
        QKeyEvent override(QEvent::ShortcutOverride, k, modifiers, text);
        // A new event counts as accepted, so this is cleared first to make the result the pane's
        // own answer.
        override.ignore();
        QApplication::sendEvent(&pane, &override);
        return override.isAccepted();
    };
    EXPECT_FALSE(accepted(Qt::Key_A, Qt::ControlModifier));
    EXPECT_FALSE(accepted(Qt::Key_F9, Qt::NoModifier));
    EXPECT_TRUE(accepted(Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(accepted(Qt::Key_V, Qt::ControlModifier));
    // Typed characters are claimed too, so that a shortcut on a bare letter does not swallow them.
    EXPECT_TRUE(accepted(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
}

TEST_F(SourcePaneTest, CopyCutAndPasteGoThroughTheClipboardDecoded)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    pane.setText("<" + cp("日本") + ">");
    // Positions 1 to 5 are the four bytes of the two characters; the clipboard gets them as
    // Unicode.
    pane.setSelection(1, 5);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("日本"));
    EXPECT_EQ(pane.text(), "<" + cp("日本") + ">") << "copy changes nothing";

    // A lone LF, a lone CR and a character the code page lacks: pasting makes each break CR LF and
    // the emoji "?". That is 1 + 2 + 2 + 2 + 1 = 8 bytes, which takes the caret from 1 to 9.
    clipboard->setText(QStringLiteral("x\n語\r\U0001F600"));
    pane.setCaretPosition(1);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pane.text(), "<x\r\n" + cp("語") + "\r\n?" + cp("日本") + ">");
    EXPECT_EQ(pane.caretPosition(), 9u) << "after the pasted text";

    pane.setSelection(0, 1);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("<"));
    EXPECT_EQ(pane.text().substr(0, 3), "x\r\n");
}

TEST_F(SourcePaneTest, MouseClickAndDragPlaceTheCaret)
{
    pane.setText("abcdef\nghijkl");
    const int rowHeight = QFontMetrics(pane.font()).lineSpacing();
    // lineX() measures from the start of the position's own line, so the row is given separately.
    // One pixel past the left edge of a character is nearer to that edge than to the next, so the
    // caret lands before it.
    const auto pointAt = [&](std::size_t pos, int row) {
        return QPoint(static_cast<int>(std::lround(pane.lineX(pos))) + SourcePane::kPadding + 1, row * rowHeight + 2);
    };
    // The second line starts at 8, after six letters and CR LF, so 10 is its "i".
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, pointAt(10, 1));
    EXPECT_EQ(pane.caretPosition(), 10u);
    EXPECT_EQ(pane.anchorPosition(), 10u);

    QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, pointAt(2, 0));
    QTest::mouseMove(pane.viewport(), pointAt(11, 1));
    QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, pointAt(11, 1));
    EXPECT_EQ(pane.anchorPosition(), 2u);
    EXPECT_EQ(pane.caretPosition(), 11u);
    EXPECT_EQ(pane.selectedText(), QStringLiteral("cdef\r\nghi"));

    // The anchor of the drag before is kept, and the selection shrinks from 2-11 to 2-4.
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(4, 0));
    EXPECT_EQ(pane.anchorPosition(), 2u) << "shift-click extends the selection";
    EXPECT_EQ(pane.caretPosition(), 4u);

    // The point is below both lines as well as to the right of them.
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(399, 110));
    EXPECT_EQ(pane.caretPosition(), pane.text().size()) << "past the last line's end";
}

// A long line of a repeated unit: 64 units measure a whole number of pixels,
// since every advance is a multiple of 1/64 pixel.
const Text kUnit = "<a href=x>" + cp("日本ｶﾅ") + "\x83\x5c";

TEST_F(SourcePaneTest, ClickOnALongLineHitsTheCharacterUnderTheMouse)
{
    Text line;
    for (int i = 0; i < 2000; ++i)
        line += kUnit;
    pane.setText(line);
    EXPECT_GT(pane.contentWidth(), 1000.0);
    // The range is the width rounded up, with a padding on both sides and one more pixel, less
    // what the viewport shows.
    EXPECT_EQ(pane.horizontalScrollBar()->maximum(),
              static_cast<int>(
                  std::ceil(std::ceil(pane.contentWidth()) + 2 * SourcePane::kPadding + 1 - pane.viewport()->width())));

    // Turns a character's number into its byte offset. A unit is 15 characters in 18 bytes, so the
    // indexes below fall on different characters: 2000 is 133 units and 5, an "e".
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < line.size(); pos += charLength(line, pos))
        starts.push_back(pos);
    for (const std::size_t index :
         {std::size_t{5}, std::size_t{2000}, std::size_t{6001}, std::size_t{6007}, starts.size() - 3}) {
        const std::size_t pos = starts[index];
        SCOPED_TRACE(pos);
        // x agrees with measuring the line up to it in one go.
        SourcePane prefix;
        prefix.setFont(pane.font());
        // A pane that holds only the text before pos has to be exactly as wide as lineX(pos), so
        // widths added up along a long line must not drift.
        prefix.setText(TextView(line).substr(0, pos));
        EXPECT_EQ(pane.lineX(pos), prefix.contentWidth());

        // Puts the character about 100 pixels from the left edge. The scroll bar clamps the value
        // near both ends of the line, which is why it is read back below.
        pane.horizontalScrollBar()->setValue(static_cast<int>(pane.lineX(pos)) - 100);
        const double left = pane.horizontalScrollBar()->value();
        const double edge = pane.lineX(pos) - left + SourcePane::kPadding;
        const double next = pane.lineX(starts[index + 1]) - left + SourcePane::kPadding;
        const auto inside = QPoint(static_cast<int>(std::floor(edge + 1)), 3);
        // The click has to fall in the left half of the character, where the caret goes before it.
        // The last check takes the character's right edge, where the position is the next one.
        ASSERT_LT(inside.x(), (edge + next) / 2) << "a character at least 2 pixels wide";
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, inside);
        EXPECT_EQ(pane.caretPosition(), pos);
        EXPECT_EQ(pane.positionAt(QPoint(static_cast<int>(std::ceil(next - 1)), 3)), starts[index + 1]);
    }
}

// A tab stop comes every 8 spaces. "ab" after the first tab ends short of 16, so the next tab
// reaches 16; the last tab starts on the stop at 24 and still moves a whole stop on, to 32.
TEST_F(SourcePaneTest, TabsReachTheNextTabStop)
{
    const double space = QFontMetricsF(pane.font()).horizontalAdvance(QLatin1Char(' '));
    pane.setText("\tab\tc\t\t");
    // Position and the tab stop (in spaces) it reaches.
    const std::vector<std::pair<std::size_t, int>> stops = {{1, 8}, {4, 16}, {6, 24}, {7, 32}};
    for (const auto &[pos, spaces] : stops)
        EXPECT_DOUBLE_EQ(pane.lineX(pos), spaces * space) << pos;
    EXPECT_DOUBLE_EQ(pane.contentWidth(), 32 * space);
}

TEST_F(SourcePaneTest, AFiveMebibyteLineShowsTheSliceScrolledTo)
{
    // Whole groups of 64 units, so that the tail starts on a whole pixel: 5242880 / 18 gives
    // 291271 units, rounded down to 291264. Those are 5242752 bytes, a little under 5 MiB, and the
    // tail's 1152 bytes carry the line past it.
    const std::size_t units = (5u << 20) / kUnit.size() / 64 * 64;
    Text line;
    line.reserve(units * kUnit.size() + 64 * kUnit.size());
    for (std::size_t i = 0; i < units; ++i)
        line += kUnit;
    Text tail;
    for (int i = 0; i < 64; ++i)
        tail += kUnit;
    line += tail;
    ASSERT_GE(line.size(), 5u << 20);
    pane.setText(line);
    ASSERT_EQ(pane.text().size(), line.size());

    const double x = pane.lineX(units * kUnit.size());
    // The scroll bar holds whole pixels only. A fraction here would shift the glyphs against the
    // reference and the images would differ.
    ASSERT_EQ(x, std::floor(x));
    ASSERT_LT(x, static_cast<double>(INT_MAX / 2)) << "one pixel per scroll step";
    pane.horizontalScrollBar()->setValue(static_cast<int>(x));
    ASSERT_EQ(pane.horizontalScrollBar()->value(), static_cast<int>(x));
    EXPECT_EQ(pane.positionAt(QPoint(SourcePane::kPadding + 1, 3)), units * kUnit.size());

    // The same characters from the start of a short line look the same.
    SourcePane reference;
    // Font and size have to match, or the two images could not be equal.
    reference.setFont(pane.font());
    reference.resize(pane.size());
    reference.setText(tail);
    const QImage shown = pane.viewport()->grab().toImage();
    const QImage expected = reference.viewport()->grab().toImage();
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown, expected);
    // And not like the start of the line, which has other characters at the same place.
    pane.horizontalScrollBar()->setValue(static_cast<int>(x) - 7);
    // A shift of 7 pixels has to change the picture, which shows that the equal images above were
    // not just blank.
    EXPECT_NE(pane.viewport()->grab().toImage(), expected);
}

// Past its first mebibyte, a text's lines are measured while the event loop
// idles: the scroll bar spans the widest line once they are, and a caret
// sent to the end of a wide line not measured yet is shown at once.
TEST_F(SourcePaneTest, ALongTextIsMeasuredInIdleTime)
{
    // The wide line comes after 3 MiB of short ones, far beyond the part measured at once.
    Text text;
    while (text.size() < (3u << 20))
        text += "<p>a short line\r\n";
    const std::size_t wideLine = text.size();
    text += Text(3000, 'W') + "\r\n" + "last line";
    const std::size_t wideEnd = wideLine + 3000;

    pane.setText(text);
    EXPECT_TRUE(pane.measuringLines());
    // lineX() measures the line it is asked about without widening contentWidth(), so the right
    // width is known here before the idle work gets to it.
    const double wide = pane.lineX(wideEnd);
    EXPECT_LT(pane.contentWidth(), wide) << "the wide line is not measured yet";
    // The number of turns is limited, so measuring that does not end fails the test and does not
    // hang it.
    for (int turns = 0; pane.measuringLines() && turns < 1000; ++turns)
        QApplication::processEvents();
    EXPECT_FALSE(pane.measuringLines());
    EXPECT_EQ(pane.contentWidth(), wide);
    EXPECT_EQ(pane.horizontalScrollBar()->maximum(),
              static_cast<int>(std::ceil(std::ceil(wide) + 2 * SourcePane::kPadding + 1 - pane.viewport()->width())));

    // Setting the text again starts the measuring afresh, even for the same bytes.
    pane.setText(text);
    ASSERT_TRUE(pane.measuringLines());
    pane.setCaretPosition(wideLine);
    // The caret goes beyond the scroll range known so far, and the range has to span the wide line
    // before the pane can scroll there.
    key(Qt::Key_End);
    EXPECT_EQ(pane.caretPosition(), wideEnd);
    EXPECT_FALSE(pane.measuringLines()) << "measured at once to show the caret";
    const int shownWidth = pane.viewport()->width() - 2 * SourcePane::kPadding - 1;
    // Scrolled just far enough to bring the caret in at the right edge; rounding up keeps a
    // fraction of a pixel from cutting it off.
    EXPECT_EQ(pane.horizontalScrollBar()->value(), static_cast<int>(std::ceil(wide - shownWidth)));
}

TEST_F(SourcePaneTest, PaintsSelectionAndCaretOnlyWithTheFocus)
{
    pane.setText("abc");
    pane.selectWholeText();
    // Taken before the pane is shown. With everything selected it must still look like a pane
    // without a selection.
    const QImage unfocused = pane.viewport()->grab().toImage();
    SourcePane plain;
    plain.setFont(pane.font());
    plain.resize(pane.size());
    plain.setText("abc");
    EXPECT_EQ(unfocused, plain.viewport()->grab().toImage());

    pane.show();
    pane.activateWindow();
    pane.setFocus();
    // Activation comes from the window system some time later. Without it the pane has no focus
    // and the check of the colour would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    ASSERT_TRUE(pane.hasFocus());
    const QImage focused = pane.viewport()->grab().toImage();
    const QColor highlight = pane.palette().color(QPalette::Highlight);
    // One pixel into the first character and near the top of the row, above the low letter "a", so
    // the pixel is selection background and not glyph.
    EXPECT_EQ(focused.pixelColor(SourcePane::kPadding + 1, 1), highlight);
}

} // namespace

namespace {

// A long line edited in the pane measures as the same text set afresh: the
// edit moves the marks of the line rather than measuring it again.
TEST_F(SourcePaneTest, EditsInALongLineMeasureAsTheTextSetAfresh)
{
    // Mixes double-byte, narrow and wide characters so that a mark moved by a wrong amount shows
    // up as a wrong x.
    Text line;
    for (int i = 0; line.size() < 20000; ++i)
        line += i % 7 == 0 ? cp("日本語") : i % 5 == 0 ? Text("iW .") : Text("abc");
    struct Edit {
        const char *what;
        Text before; // the line's start: a tab here comes before every edit
        // Counted from the end of `before`, and moved back to a character start where it falls
        // inside a character.
        std::size_t at;
        int key;
        QString typed;
    };
    // A tab's width depends on where it begins. With a tab after the edit, the text behind it does
    // not move by the width of the edit, so moving the marks is not enough there.
    const std::vector<Edit> edits = {
        {"a key at the start", "", 0, 0, QStringLiteral("x")},
        {"Backspace in the middle", "", 9001, Qt::Key_Backspace, {}},
        {"Delete of a double-byte character", "", 0, Qt::Key_Delete, {}},
        {"a wide character near the end", "", 19990, 0, QStringLiteral("語")},
        {"a tab put in the middle, after a tab", "\t", 5000, 0, QStringLiteral("\t")},
        {"a key before a tab, measured anew", "", 100, 0, QStringLiteral("x")},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        // The trailing tab is chosen by the words "before a tab" in the case's name, so renaming
        // that case changes what it tests.
        Text text =
            edit.before + line + (std::string(edit.what).find("before a tab") != std::string::npos ? "\tz" : "");
        pane.setText(text);
        const std::size_t at = charStartAtOrBefore(pane.text(), edit.before.size() + edit.at);
        pane.setCaretPosition(at);
        ASSERT_GT(pane.lineX(pane.text().size()), 0.0); // the line's marks are made before the edit
        // An edit is either a key or typed text; a case with text leaves its key at 0.
        if (edit.typed.isEmpty()) {
            key(edit.key);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(edit.typed);
            QApplication::sendEvent(&pane, &commit);
        }
        SourcePane fresh;
        fresh.setFont(pane.font());
        fresh.setText(pane.text());
        // Makes sure the edit did something; otherwise the comparison would hold for an untouched
        // line.
        ASSERT_NE(pane.text(), text);
        EXPECT_GE(pane.contentWidth(), fresh.contentWidth()); // the scroll range only grows with edits
        // Every position would be slow to compare; steps of 997 give 21 places along the line, and
        // its end is checked separately.
        for (std::size_t pos = 0; pos <= pane.text().size(); pos += 997) {
            const std::size_t start = charStartAtOrBefore(pane.text(), pos);
            ASSERT_EQ(pane.lineX(start), fresh.lineX(start)) << start;
        }
        EXPECT_EQ(pane.lineX(pane.text().size()), fresh.lineX(pane.text().size()));
    }
}

// --- The pane in the other encodings ---

struct PaneStepCase {
    PageEncoding encoding;
    // Written with CR LF already, since the test expects the pane to hold it unchanged.
    std::string text;
    std::vector<std::size_t> rightStops; // caret after each Right from 0
    QString shown;
};

// The incomplete "\xE3\x83" at the end of the UTF-8 text is two steps, 12 and 13, and two U+FFFD.
// In EUC-JP a character after 0x8E is two bytes and one after 0x8F three, giving the stops 4 and
// 7, while 0xA4 before "/" pairs with nothing and stands alone.
TEST_F(SourcePaneTest, CaretStepsAndDisplayFollowTheEncoding)
{
    const PaneStepCase cases[] = {
        {PageEncoding::Utf8,
         "a\xE4\xBA\x88\r\n\xF0\x9F\x98\x80/\xE3\x83",
         {1, 4, 6, 10, 11, 12, 13},
         QStringLiteral("a予\r\n😀/\uFFFD\uFFFD")},
        {PageEncoding::EucJp, "\xCD\xBD\x8E\xB6\x8F\xB0\xA1\xA4/", {2, 4, 7, 8, 9}, QStringLiteral("予ｶ丂\uFFFD/")},
    };
    for (const PaneStepCase &c : cases) {
        SCOPED_TRACE(encodingName(c.encoding));
        pane.setEncoding(c.encoding);
        pane.setText(c.text);
        EXPECT_EQ(pane.text(), c.text);
        EXPECT_EQ(pane.displayedText(), c.shown);
        pane.setCaretPosition(0);
        std::vector<std::size_t> stops;
        for (std::size_t i = 0; i < c.rightStops.size(); ++i) {
            key(Qt::Key_Right);
            stops.push_back(pane.caretPosition());
        }
        EXPECT_EQ(stops, c.rightStops);
        std::vector<std::size_t> back;
        for (std::size_t i = 0; i < c.rightStops.size(); ++i) {
            // The position is noted before each Left and put in front, so the list comes out in
            // rising order and can be compared with the stops of the way right.
            back.insert(back.begin(), pane.caretPosition());
            key(Qt::Key_Left);
        }
        EXPECT_EQ(pane.caretPosition(), 0u);
        EXPECT_EQ(back, c.rightStops);
        // A position inside a character goes back to its start.
        pane.setCaretPosition(c.rightStops[0] + 1);
        // In UTF-8 that is 2, inside 予, which starts at 1; in EUC-JP it is 3, inside the kana that
        // starts at 2.
        EXPECT_EQ(pane.caretPosition(), c.rightStops[0]);
        // Each character is measured as one: the caret stands further right after each step.
        double x = -1;
        for (const std::size_t stop : c.rightStops) {
            // lineX() begins again from the left on the second line, so x can grow only up to the
            // first line break.
            if (c.text.substr(0, stop).find('\n') != std::string::npos)
                break;
            EXPECT_GT(pane.lineX(stop), x) << stop;
            x = pane.lineX(stop);
        }
    }
}

TEST_F(SourcePaneTest, EditingKeepsCharactersWholeAndTypesInTheEncoding)
{
    pane.setEncoding(PageEncoding::Utf8);
    pane.setText("a\xE4\xBA\x88"
                 "b");
    pane.setCaretPosition(4);
    key(Qt::Key_Backspace);
    // One Backspace takes all three bytes of 予.
    EXPECT_EQ(pane.text(), "ab");
    commit(QStringLiteral("定ｶ"));
    EXPECT_EQ(pane.text(),
              "a\xE5\xAE\x9A\xEF\xBD\xB6"
              "b");

    // A byte that begins no character does not pair with what is typed after it.
    pane.setEncoding(PageEncoding::EucJp);
    pane.setText("x\xA4");
    pane.setCaretPosition(2);
    commit(QStringLiteral("予"));
    // 0xA4 and the 0xCD of 予 would read as one pair and leave 0xBD on its own. The stray byte is
    // made "?" first, as with a lone lead byte in Shift_JIS.
    EXPECT_EQ(pane.text(), "x?\xCD\xBD");
    EXPECT_EQ(pane.displayedText(), QStringLiteral("x?予"));

    pane.setText("");
    commit(QStringLiteral("予😀"));
    EXPECT_EQ(pane.text(), "\xCD\xBD?");
    pane.selectWholeText();
    pane.copy();
    // The emoji was lost when it was typed, not when it was copied: the clipboard decodes the
    // bytes the pane holds.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("予?"));
}

// What the clipboard and whoever reads it (a paste here, another program)
// get from `lazy`, against what they got from QMimeData::setText() of the
// characters made at once, as Copy put them before.
testing::AssertionResult sameAsSetText(const QMimeData &lazy, const QString &characters)
{
    QMimeData eager;
    eager.setText(characters);
    const QString utf8Plain = QStringLiteral("text/plain;charset=utf-8");
    // Each read first once: the first one makes the text.
    const QByteArray plain = lazy.data(QStringLiteral("text/plain"));
    // A failure gives the bytes in hex, since the texts compared often hold control characters and
    // U+FFFD.
    if (plain != eager.data(QStringLiteral("text/plain")))
        return testing::AssertionFailure() << "data(text/plain) " << plain.toHex().toStdString();
    if (lazy.text() != eager.text())
        return testing::AssertionFailure() << "text() " << lazy.text().toStdString();
    // The list of formats must agree even after the text has been made.
    if (lazy.formats() != eager.formats())
        return testing::AssertionFailure() << "formats() " << lazy.formats().join(QLatin1Char(' ')).toStdString();
    if (lazy.hasText() != eager.hasText() || lazy.hasHtml() != eager.hasHtml() || lazy.hasUrls() != eager.hasUrls())
        return testing::AssertionFailure() << "has...()";
    if (lazy.data(utf8Plain) != eager.data(utf8Plain) || lazy.html() != eager.html())
        return testing::AssertionFailure() << "other formats";
    return testing::AssertionSuccess();
}

TEST(PaneClipboardData, GivesWhatTheCharactersMadeAtOnceGaveForEveryShortText)
{
    struct Alphabet {
        PageEncoding encoding;
        std::string bytes;
    };
    // Lead and trail bytes, ASCII, line breaks and bytes of no character.
    const std::vector<Alphabet> alphabets = {
        {PageEncoding::ShiftJis, "a\x82\xa0\x5c\r\n\xfd"},
        {PageEncoding::Utf8, "a\xe6\x97\xa5\xc3\r\n"},
        {PageEncoding::EucJp, "a\xa4\xa2\x8e\xb1\r\n"},
    };
    for (const Alphabet &alphabet : alphabets) {
        const PageEncoding encoding = alphabet.encoding;
        // Short texts over a few telling bytes bring lead bytes, trail bytes and breaks together
        // in many orders; the texts added below are longer ones of real characters.
        std::vector<Text> texts = test::shortTexts(alphabet.bytes, 3);
        for (const char *utf8 : {"日本語のテキスト\n<a href=\"x.html\">ｶﾀｶﾅ😀</a>\t\x01", "①\r\n\r\n", "é"})
            texts.push_back(fromUtf8(encoding, utf8));
        for (const Text &page : texts) {
            PaneModel model;
            model.setEncoding(encoding);
            // Line breaks are converted before positions are taken, so the ranges refer to the
            // bytes the model holds.
            const Text bytes = paneText(page, encoding);
            model.setText(PaneText{bytes, LineTable(bytes, encoding)});
            std::vector<std::size_t> positions;
            for (std::size_t pos = 0; pos <= bytes.size(); ++pos) {
                // validPosition() gives back a position unchanged only where a caret may stand, so
                // no range begins or ends inside a character or a CR LF.
                if (model.validPosition(pos) == pos)
                    positions.push_back(pos);
            }
            for (const std::size_t from : positions) {
                for (const std::size_t to : positions) {
                    if (from >= to)
                        continue;
                    SCOPED_TRACE(std::string(encodingName(encoding)) + " "
                                 + QByteArray::fromStdString(bytes).toHex().toStdString() + " " + std::to_string(from)
                                 + "-" + std::to_string(to));
                    const QString characters = shownText(bytes, from, to, encoding);
                    model.select(from, to);
                    // The data can be made from the model's selection or from a snapshot with the
                    // range spelled out; both must read the same.
                    ASSERT_TRUE(sameAsSetText(PaneClipboardData(model), characters));
                    ASSERT_TRUE(sameAsSetText(PaneClipboardData(model.snapshot(), from, to, encoding), characters));
                }
            }
        }
    }
}

Text repeated(const Text &part, std::size_t times)
{
    Text text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Every range of `text` that begins at 0 or ends at its end, made in two
// parts, against the same range made on one thread.
testing::AssertionResult twoPartsAsOne(const Text &text, PageEncoding encoding)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Gives a range from every character start to the end and one from 0 to every start but the
    // first: 5 ranges for 3 characters. Each has another middle, so the cut is tried in many
    // places.
    for (std::size_t pos = 0; pos < text.size(); pos += charLength(encoding, text, pos)) {
        ranges.emplace_back(pos, text.size());
        if (pos > 0)
            ranges.emplace_back(0, pos);
    }
    for (const auto &[from, to] : ranges) {
        // The last argument chooses between one part and two, whatever the length, so short texts
        // can be tried in two parts as well.
        const QString one = detail::shownTextWith(text, from, to, encoding, false);
        const QString two = detail::shownTextWith(text, from, to, encoding, true);
        if (two != one)
            return testing::AssertionFailure()
                << from << "-" << to << " cut at " << detail::shownTextCut(text, from, to, encoding) << ": "
                << QByteArray::fromStdString(two.toStdString()).toHex().toStdString();
    }
    return testing::AssertionSuccess();
}

struct CutCase {
    const char *what;
    PageEncoding encoding;
    Text text;
    std::size_t cut; // of the whole text
};

// Checks the place of the cut as well as the result: a cut inside a character would give each part
// a broken piece and show U+FFFD in its place.
TEST(ShownText, InTwoPartsIsTheTextMadeOnOneThread)
{
    const PageEncoding sjis = PageEncoding::ShiftJis;
    const PageEncoding utf8 = PageEncoding::Utf8;
    const PageEncoding euc = PageEncoding::EucJp;
    // In the Shift_JIS and EUC-JP cases the cut is the first place from the middle on where the
    // byte before cannot be a lead byte. In the long run of 亜 that byte is the "<" at 83, so the
    // cut is 84. In UTF-8 it goes back to the start of the character around the middle: of 121
    // bytes the middle is 60, in a character that starts at 57.
    const CutCase cases[] = {
        {"ASCII", sjis, repeated("<a href=\"x.html\">link</a>\r\n", 4), 54},
        // 101 bytes: the middle, 50, is the second byte of the 25th character.
        {"double-byte Shift_JIS", sjis, "x" + repeated(cp("あ"), 50), 51},
        {"exactly at a character boundary", sjis, repeated(cp("あ"), 20), 20},
        {"bytes that map to nothing", sjis, "ab" + repeated("\x85\x40\xfd\x81\x7f", 12), 32},
        {"a lone lead byte at the end", sjis, repeated("ab", 20) + "\x82", 20},
        // 亜 is two lead bytes: the first byte to end a character past the middle ends the run.
        {"inside a long run of double-byte characters", sjis, "<p>" + repeated(cp("亜"), 40) + "</p>\r\n", 84},
        // The middle is the second byte of 日, a lead byte too.
        {"inside a long line", sjis, "<div class=\"line\">ab" + repeated(cp("日本語") + "text ", 12), 79},
        {"no character start past the middle", sjis, "ab" + repeated(cp("亜"), 20), 42},
        {"UTF-8 4-byte characters", utf8, "a" + repeated("\xf0\x9f\x98\x80", 30), 57},
        {"UTF-8 at a boundary", utf8, repeated("\xf0\x9f\x98\x80", 30), 60},
        {"UTF-8 invalid sequences", utf8, repeated("\xf0\x9f\x98!\xed\xa0\x80\xc3", 6) + "\xe3\x83", 25},
        {"UTF-8 inside a run of continuation bytes", utf8,
         "\xe6\x97\xa5" + repeated("\x80", 12) + "\xe8\xaa\x9e\xe3\x83", 10},
        {"EUC-JP inside a run of pairs", euc, "x" + repeated("\xa4\xa2", 30) + "\x8e\xb1\x8f\xb0\xa1yz\r\n", 67},
        {"EUC-JP inside SS3 characters", euc, "abc" + repeated("\x8f\xb0\xa1.", 10), 23},
        {"EUC-JP with no character start past the middle", euc, "ab" + repeated("\xb0\xa1", 20), 42},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detail::shownTextCut(c.text, 0, c.text.size(), c.encoding), c.cut);
        // The end of the text counts as a start too: in the two cases cut at 42 the first part
        // takes everything and the second is empty.
        EXPECT_TRUE(isCharStart(c.encoding, c.text, c.cut));
        EXPECT_TRUE(twoPartsAsOne(c.text, c.encoding));
    }
}

TEST(ShownText, InTwoPartsOfManyPiecesIsTheTextMadeOnOneThread)
{
    const std::size_t piece = detail::kShownTextPieceBytes;
    struct Page {
        const char *what;
        PageEncoding encoding;
        Text text;
    };
    // The last page repeats 10 bytes, so 7 units more than a tenth of the minimum put it just past
    // that length, whatever the remainder of the division.
    const Page pages[] = {
        {"Shift_JIS", PageEncoding::ShiftJis,
         repeated("<a href=\"x\">" + cp("日本語のテキスト亜") + "</a>\r\n" + cp("ｶﾀｶﾅ") + "\x85\x40", 6000)},
        // Ahead of the middle a run of lead bytes longer than a piece.
        {"Shift_JIS, a long run of lead bytes", PageEncoding::ShiftJis,
         "ab" + repeated(cp("亜"), piece) + repeated("text\r\n", piece / 2)},
        {"UTF-8", PageEncoding::Utf8, repeated(fromUtf8(PageEncoding::Utf8, "<p>日本語😀</p>\xe3\x83\r\n"), 9000)},
        {"EUC-JP", PageEncoding::EucJp, repeated(fromUtf8(PageEncoding::EucJp, "<p>日本語ｶ丂</p>\r\n"), 9000)},
        // Long enough for shownText() itself to make it in two parts.
        {"Shift_JIS, the length of two threads", PageEncoding::ShiftJis,
         repeated(cp("日本語") + "<br>", kShownTextTwoPartsMinimum / 10 + 7)},
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(page.what);
        const Text &text = page.text;
        // Both halves have to run over the boundaries between pieces, which a shorter text might
        // not do.
        ASSERT_GT(text.size(), 4 * piece);
        for (const auto &[from, to] :
             {std::pair<std::size_t, std::size_t>{0, text.size()}, {1, text.size() - 3}, {piece + 5, text.size()}}) {
            // The ranges are chosen by number and may fall inside a character, so both ends are
            // moved back to a character start before use.
            const std::size_t start = charStartAtOrBefore(page.encoding, text, from);
            const std::size_t end = charStartAtOrBefore(page.encoding, text, to);
            const QString one = detail::shownTextWith(text, start, end, page.encoding, false);
            // A cut before the end leaves something for the second part; otherwise the next check
            // would compare one part with itself.
            EXPECT_LT(detail::shownTextCut(text, start, end, page.encoding), end);
            EXPECT_EQ(detail::shownTextWith(text, start, end, page.encoding, true), one) << start << "-" << end;
            // shownText() decides by itself how to make the text, and its choice must not show in
            // the result.
            EXPECT_EQ(shownText(text, start, end, page.encoding), one) << start << "-" << end;
        }
    }
}

// A page of `bytes` bytes or a little more, of many lines.
Text pageOf(std::size_t bytes)
{
    // A line is 39 bytes, and only whole lines are added, so a page ends in "</a>" and CR LF. The
    // test below counts on that ending.
    const Text line = "<a href=\"x.html\">" + cp("日本語のテキスト") + "</a>\r\n";
    Text page;
    while (page.size() < bytes)
        page += line;
    return page;
}

TEST_F(SourcePaneTest, TheClipboardKeepsWhatWasCopiedThroughEditsAndNewTexts)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A small text is copied out of the pane; most of a large one shares it.
    for (const Text &page : {pageOf(300), pageOf(PaneClipboardData::kShareAbove + 1000)}) {
        const bool large = page.size() > PaneClipboardData::kShareAbove;
        SCOPED_TRACE(large ? "large" : "small");
        pane.setText(page);
        pane.selectWholeText();
        const QString copied = pane.selectedText();
        key(Qt::Key_C, Qt::ControlModifier);
        // The clipboard owns this object and drops it when something else is copied, so `data` is
        // used only up to the next copy.
        const auto *data = qobject_cast<const PaneClipboardData *>(clipboard->mimeData());
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->holdsBytes()) << "nothing made before it is read";
        EXPECT_EQ(data->sharesText(), large);

        pane.setCaretPosition(0);
        type(QStringLiteral("x"));
        // Selects backwards from the end, one further on because of the typed "x". The ten bytes
        // are two double-byte characters, "</a>" and CR LF, so the selection begins at a character
        // start.
        pane.setSelection(page.size() + 1, page.size() - 9);
        key(Qt::Key_Backspace);
        const Text edited = "x" + page.substr(0, page.size() - 10);
        ASSERT_EQ(pane.text(), edited);
        // The first read, made only after the pane has been edited at both ends, still has to give
        // the text as it was copied.
        EXPECT_EQ(clipboard->text(), copied);
        EXPECT_FALSE(data->holdsBytes()) << "the bytes let go once the text is made";
        EXPECT_TRUE(sameAsSetText(*data, copied));

        // Pasted back, it is the text copied.
        key(Qt::Key_V, Qt::ControlModifier);
        // Backspace left the caret at the end of the text, so the paste is added there.
        EXPECT_EQ(pane.text(), edited + page);

        // Copied again, then the pane given another text, cleared, and cut.
        pane.setText(page);
        pane.selectWholeText();
        key(Qt::Key_C, Qt::ControlModifier);
        pane.setText("<p>another page</p>");
        // The copy has not been read since the pane dropped that text, so its bytes have to
        // outlive it. The same is asked below after clear() and after a cut.
        EXPECT_EQ(clipboard->text(), copied);
        pane.setText(page);
        pane.selectWholeText();
        key(Qt::Key_C, Qt::ControlModifier);
        pane.clear();
        EXPECT_EQ(clipboard->text(), copied);
        pane.setText(page + "tail");
        pane.setSelection(0, page.size());
        key(Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(pane.text(), "tail");
        EXPECT_EQ(clipboard->text(), copied);
        pane.setCaretPosition(4);
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(pane.text(), "tail" + page);

        // Another program's text in its place.
        pane.selectWholeText();
        key(Qt::Key_C, Qt::ControlModifier);
        // Replaces the pane's copy. An edit made afterwards must not bring the earlier copy back.
        clipboard->setText(QStringLiteral("elsewhere"));
        pane.setCaretPosition(0);
        type(QStringLiteral("y"));
        EXPECT_EQ(clipboard->text(), QStringLiteral("elsewhere"));
        EXPECT_EQ(pane.text(), "ytail" + page);
    }
}

} // namespace
