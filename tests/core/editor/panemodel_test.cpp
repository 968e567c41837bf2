// SPDX-License-Identifier: MIT
#include "core/editor/panemodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

// Tests a text pane's model: its byte text, the index of line starts, the caret and anchor, and
// the snapshots that share the text. The helper here builds a model from plain text, and the two
// after it read its line starts out, either from an edited model or from one indexed afresh. Most
// tests edit a model and then compare it with a fresh one, so an index that drifts from the text
// shows up at once. Later tests hold snapshots across edits and check when the storage is shared,
// copied or reused. Offsets are bytes, and the encoding is Shift_JIS unless a test names another.
PaneModel modelOf(const Text &text, PageEncoding encoding = PageEncoding::ShiftJis)
{
    PaneModel model;
    model.setEncoding(encoding);
    model.setText(PaneText{text, LineTable(text, encoding)});
    return model;
}

// Reads the index through lineCount and lineStart alone, so two models can be compared as plain
// vectors however each came to its index.
std::vector<std::size_t> starts(const PaneModel &model)
{
    std::vector<std::size_t> all;
    for (std::size_t line = 0; line < model.lineCount(); ++line)
        all.push_back(model.lineStart(line));
    return all;
}

// The line starts of `text` indexed afresh.
std::vector<std::size_t> freshStarts(const Text &text)
{
    // Uses the default encoding of modelOf. A text in another encoding must be indexed through
    // modelOf with that encoding, as the replace test does, or bytes could be paired differently.
    return starts(modelOf(text));
}

// The literal is split before the b because a hex escape takes in every hex digit after it:
// "\x5cb" would be one escape, not a backslash byte and a letter.
TEST(PaneModel, StepsOverWholeCharactersAndLineBreaks)
{
    // a 日 CR LF ソ b: positions 0, 1, 3, (break) 5, 7, 8.
    const PaneModel model = modelOf("a\x93\xfa\r\n\x83\x5c"
                                    "b");
    // Steps of 2 from 1 to 3, 3 to 5 and 5 to 7 are the double-byte characters and the CR LF pair.
    // The character at 5 has 0x5C, a backslash in ASCII, as its second byte, so reading bytes
    // singly would stop at 6.
    const std::vector<std::size_t> positions = {0, 1, 3, 5, 7, 8};
    // Checks each neighbouring pair in both directions, so a step forward and the step back must
    // agree.
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        EXPECT_EQ(model.positionAfter(positions[i]), positions[i + 1]);
        EXPECT_EQ(model.positionBefore(positions[i + 1]), positions[i]);
    }
    // Every byte offset comes back to the position at or before it.
    const std::vector<std::size_t> valid = {0, 1, 1, 3, 3, 5, 5, 7, 8, 8, 8};
    // The text has 8 bytes but the list has 11 entries: offsets 9 and 10 lie past the end and must
    // come back as 8.
    for (std::size_t pos = 0; pos < valid.size(); ++pos)
        EXPECT_EQ(model.validPosition(pos), valid[pos]) << pos;
}

// Runs each row on a model of its own: select the anchor and caret, run one command, then compare
// text, selection, reported outcome and line starts.
TEST(PaneModel, CarriesOutCommands)
{
    struct Case {
        const char *name;
        Text text;
        std::size_t anchor;
        std::size_t caret;
        PaneCommand command;
        bool extend;
        // The text expected afterwards. For a pure move it equals the text before, which also
        // tells the check below that no edit may be reported.
        Text after;
        std::size_t anchorAfter;
        std::size_t caretAfter;
        bool moved;
    };
    // Three lines starting at 0, 4 and 8, with 10 bytes in all; the breaks take up 2 to 3 and 6 to
    // 7.
    const Text lines = "ab\r\ncd\r\nef";
    // Rows with anchor 5 and caret 1 select backwards, to show that commands go by the ends of the
    // selection and not by its direction. Erasing that selection removes "b", CR LF and "c", which
    // leaves "ad" on the first line. A break put over bytes 1 to 5 leaves the caret at 1 + 2 = 3.
    const std::vector<Case> cases = {
        {"left over a line break", lines, 4, 4, PaneCommand::Left, false, lines, 2, 2, true},
        {"left with a selection goes to its start", lines, 1, 5, PaneCommand::Left, false, lines, 1, 1, true},
        {"shift+left extends the selection", lines, 1, 5, PaneCommand::Left, true, lines, 1, 4, true},
        {"left at the start", lines, 0, 0, PaneCommand::Left, false, lines, 0, 0, false},
        {"right over a double-byte character",
         "\x93\xfa"
         "b",
         0, 0, PaneCommand::Right, false,
         "\x93\xfa"
         "b",
         2, 2, true},
        {"right with a selection goes to its end", lines, 5, 1, PaneCommand::Right, false, lines, 5, 5, true},
        {"right at the end", lines, 10, 10, PaneCommand::Right, false, lines, 10, 10, false},
        {"line start", lines, 5, 5, PaneCommand::LineStart, false, lines, 4, 4, true},
        {"line end, extending", lines, 5, 5, PaneCommand::LineEnd, true, lines, 5, 6, true},
        {"text start", lines, 9, 9, PaneCommand::TextStart, false, lines, 0, 0, true},
        {"text end", lines, 1, 1, PaneCommand::TextEnd, false, lines, 10, 10, true},
        {"erase a line break backwards", lines, 4, 4, PaneCommand::EraseBack, false, "abcd\r\nef", 2, 2, true},
        {"erase a line break forwards", lines, 2, 2, PaneCommand::EraseForward, false, "abcd\r\nef", 2, 2, true},
        {"erase a second byte 0x5C character", "\x83\x5c\\", 2, 2, PaneCommand::EraseBack, false, "\\", 0, 0, true},
        {"erase a lone lead byte", "a\x81", 1, 1, PaneCommand::EraseForward, false, "a", 1, 1, true},
        {"erase the selection", lines, 5, 1, PaneCommand::EraseForward, false, "ad\r\nef", 1, 1, true},
        {"erase back at the start", lines, 0, 0, PaneCommand::EraseBack, false, lines, 0, 0, false},
        {"erase forward at the end", lines, 10, 10, PaneCommand::EraseForward, false, lines, 10, 10, false},
        {"a break in place of the selection", lines, 1, 5, PaneCommand::Break, false, "a\r\nd\r\nef", 3, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneModel model = modelOf(c.text);
        model.select(c.anchor, c.caret);
        // Both offsets must be taken exactly as the row gives them, or the expected results would
        // be measured from another start. ASSERT leaves the whole test here, so the rows after it
        // do not run.
        ASSERT_EQ(model.anchor(), c.anchor);
        ASSERT_EQ(model.caret(), c.caret);
        const PaneModel::Outcome outcome = model.run(c.command, c.extend);
        EXPECT_EQ(model.text(), c.after);
        EXPECT_EQ(model.anchor(), c.anchorAfter);
        EXPECT_EQ(model.caret(), c.caretAfter);
        // An edit counts as moved even when the caret keeps its offset: erasing the break forwards
        // at 2 leaves the caret at 2 and still expects true. It is false only in rows where the
        // command had nothing to do.
        EXPECT_EQ(outcome.moved, c.moved);
        // An edit is reported exactly when the bytes changed, so moves and erasures at either end
        // of the text must leave it empty.
        EXPECT_EQ(outcome.edit.has_value(), model.text() != c.text);
        EXPECT_EQ(starts(model), freshStarts(model.text()));
    }
}

// The goal is the horizontal place the caret aims for while it goes from line to line; it has to
// last through such moves and end with other ones.
TEST(PaneModel, ForgetsTheGoalColumnOnEveryMoveButByLines)
{
    // Offset 7 is just behind the x, at the end of the middle line, so EraseBack has one character
    // to remove.
    PaneModel model = modelOf("abcd\r\nx\r\nabcd");
    model.moveCaretKeepingGoal(7, false, 30.0);
    EXPECT_EQ(model.goalX(), 30.0);
    model.clearSelection();
    EXPECT_EQ(model.goalX(), 30.0) << "dropping the selection moves nothing";
    model.run(PaneCommand::EraseBack, false); // erases the x
    EXPECT_FALSE(model.goalX());

    // Sets a goal of 30 with the caret at offset 0, runs the step and tells whether the goal is
    // gone. Starting at 0 each time keeps the checks independent of what earlier steps did to the
    // caret or the text.
    const auto forgets = [&](const auto &step) {
        model.moveCaretKeepingGoal(0, false, 30.0);
        step();
        return !model.goalX();
    };
    // Left at offset 0 moves nothing but still drops the goal, unlike EraseBack at the same place
    // in the last check, which keeps it.
    EXPECT_TRUE(forgets([&] { model.run(PaneCommand::Left, false); })) << "even where the caret cannot go";
    EXPECT_TRUE(forgets([&] { model.run(PaneCommand::Right, false); }));
    EXPECT_TRUE(forgets([&] { model.run(PaneCommand::LineEnd, true); }));
    EXPECT_TRUE(forgets([&] { model.moveCaret(2, false); }));
    EXPECT_TRUE(forgets([&] { model.select(1, 2); }));
    EXPECT_TRUE(forgets([&] { model.selectAll(); }));
    EXPECT_TRUE(forgets([&] { model.replaceSelection("y"); }));
    EXPECT_FALSE(forgets([&] { model.run(PaneCommand::EraseBack, false); })) << "nothing before the caret to erase";
}

// Replaces a byte range and checks the report of the change along with the text, the line index
// and the caret.
TEST(PaneModel, ReplacesAndReportsWhatTheEditChanged)
{
    struct Case {
        const char *name;
        Text text;
        std::size_t from;
        std::size_t to;
        Text bytes;
        Text after;
        PaneEdit edit;
        PageEncoding encoding = PageEncoding::ShiftJis;
    };
    // A lone lead byte before the insertion would pair with the first byte put in: 0x81 and "b"
    // (0x62) would read as one Shift_JIS character. It becomes "?" instead, one byte for one, so
    // the report still starts at 2 with nothing removed although byte 1 has changed.
    const std::vector<Case> cases = {
        {"a key in a line", "ab\r\ncd", 5, 5, "x", "ab\r\ncxd", {5, 0, 1, 1, 4, true, true}},
        {"a word over a line break", "ab\r\ncd", 1, 5, "xy", "axyd", {1, 4, 2, 0, 0, false, false}},
        {"lines in place of lines", "a\r\nb\r\nc", 3, 4, "1\r\n2", "a\r\n1\r\n2\r\nc", {3, 1, 4, 1, 3, false, false}},
        {"a break within a line", "abc", 1, 1, "\r\n", "a\r\nbc", {1, 0, 2, 0, 0, false, false}},
        {"a lone lead byte at the end becomes ?", "a\x81", 2, 2, "b", "a?b", {2, 0, 1, 0, 0, true, true}},
        {"a pair at the end stays",
         "a\x93\xfa",
         3,
         3,
         "b",
         "a\x93\xfa"
         "b",
         {3, 0, 1, 0, 0, true, true}},
        {"a byte of no character before what is put in becomes ?",
         "x\xA4",
         2,
         2,
         "\xCD\xBD",
         "x?\xCD\xBD",
         {2, 0, 2, 0, 0, true, true},
         PageEncoding::EucJp},
        {"the whole text away", "ab\r\ncd", 0, 6, "", "", {0, 6, 0, 0, 0, false, false}},
    };
    // The same whether the text is held only by the model or also by a
    // snapshot, which keeps the text as it was.
    for (const Case &c : cases) {
        for (const bool snapshot : {false, true}) {
            SCOPED_TRACE(c.name + (snapshot ? " with a snapshot"s : ""s));
            PaneModel model = modelOf(c.text, c.encoding);
            // Held to the end of the round, so the edit happens while the text is shared. In the
            // other round it is null and the model is the only holder.
            const std::shared_ptr<const Text> kept = snapshot ? model.snapshot() : nullptr;
            const PaneModel::Outcome outcome = model.replace(c.from, c.to, c.bytes);
            EXPECT_EQ(model.text(), c.after);
            if (kept) {
                EXPECT_EQ(*kept, c.text);
            }
            // Indexes the expected text in the row's own encoding, which freshStarts could not do
            // for the EUC-JP row.
            EXPECT_EQ(starts(model), starts(modelOf(c.after, c.encoding)));
            // Holds for the "?" rows too, because the mark replaces one byte by one and shifts
            // nothing.
            EXPECT_EQ(model.caret(), c.from + c.bytes.size());
            EXPECT_FALSE(model.hasSelection());
            // Ends the test if no edit was reported, since the next line reads through the
            // optional.
            ASSERT_TRUE(outcome.edit);
            const PaneEdit &edit = *outcome.edit;
            EXPECT_EQ(edit.from, c.edit.from);
            EXPECT_EQ(edit.removed, c.edit.removed);
            EXPECT_EQ(edit.inserted, c.edit.inserted);
            EXPECT_EQ(edit.line, c.edit.line);
            EXPECT_EQ(edit.lineStart, c.edit.lineStart);
            EXPECT_EQ(edit.sameLineCount, c.edit.sameLineCount);
            EXPECT_EQ(edit.withinLine, c.edit.withinLine);
        }
    }
}

// Compares the address of the text's bytes before and after an edit to tell an edit in place from
// a copy.
TEST(PaneModel, EditsInPlaceUnlessASnapshotIsAlive)
{
    PaneModel model = modelOf("<html>\r\n<a href=\"x.html\">\r\n</html>");
    const char *storage = model.text().data();
    model.replace(0, 1, {});
    EXPECT_EQ(model.text().data(), storage) << "nothing else holds the text";

    auto kept = model.snapshot();
    model.replace(0, 1, {});
    EXPECT_EQ(*kept, "html>\r\n<a href=\"x.html\">\r\n</html>");
    EXPECT_EQ(model.text(), "tml>\r\n<a href=\"x.html\">\r\n</html>");
    EXPECT_NE(model.text().data(), kept->data());
    // The edit before went to new storage because the snapshot held the old one, so the address
    // has to be taken again before the next comparison.
    storage = model.text().data();
    model.replace(0, 1, {});
    EXPECT_EQ(model.text().data(), storage) << "the snapshot holds the old text, not this one";
    EXPECT_EQ(*kept, "html>\r\n<a href=\"x.html\">\r\n</html>");

    // With the snapshot gone the model goes on with the storage it has. The caret is still at 0
    // after the last replacement, so EraseForward takes the m and leaves "l>".
    kept.reset();
    model.run(PaneCommand::EraseForward, false);
    EXPECT_EQ(model.text().data(), storage);
    EXPECT_EQ(model.text(), "l>\r\n<a href=\"x.html\">\r\n</html>");
}

// A holder that can do without its snapshot is asked before each edit that
// would otherwise write the text anew; when it lets go, the edit is made in
// place. Without a snapshot alive it is not asked.
TEST(PaneModel, AsksBeforeAnEditWhetherASnapshotCanBeLetGo)
{
    PaneModel model = modelOf("ab\r\ncd");
    std::shared_ptr<const Text> lent = model.snapshot();
    int asked = 0;
    bool letGo = false;
    // Stands in for a holder of a snapshot: it counts the questions and, once letGo is set, drops
    // its own pointer while the edit waits.
    model.setBeforeSharedEdit([&] {
        ++asked;
        if (letGo)
            lent.reset();
    });
    const char *storage = model.text().data();
    model.replace(0, 1, "x");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(*lent, "ab\r\ncd") << "kept, so the edit went elsewhere";
    EXPECT_NE(model.text().data(), storage);
    // The first edit left the model with a text of its own, so the holder is not asked again
    // although it still keeps the old one.
    model.replace(0, 1, "y");
    EXPECT_EQ(asked, 1) << "nothing shares the edited text";

    // Shares the current text again and releases the earlier snapshot, so the next edit has to
    // ask.
    lent = model.snapshot();
    letGo = true;
    storage = model.text().data();
    // The caret stands at 1 after the y was put in, so this erases the b.
    model.run(PaneCommand::EraseForward, false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(lent, nullptr);
    EXPECT_EQ(model.text().data(), storage) << "let go, so edited in place";
    EXPECT_EQ(model.text(), "y\r\ncd");
    model.moveCaret(0, false);
    model.run(PaneCommand::Left, false);
    model.select(0, 0);
    EXPECT_EQ(asked, 2) << "moves are no edits";
}

// An exception from the holder ends the edit before it changed anything.
TEST(PaneModel, AnEditThatTheHolderRefusesChangesNothing)
{
    PaneModel model = modelOf("ab\r\ncd");
    const auto lent = model.snapshot();
    model.setBeforeSharedEdit([] { throw std::bad_alloc(); });
    // Puts the caret inside the text, so that an insertion carried out despite the exception would
    // show as a caret at 2 and not 1.
    model.moveCaret(1, false);
    EXPECT_THROW(model.replaceSelection("x"), std::bad_alloc);
    EXPECT_EQ(model.text(), "ab\r\ncd");
    EXPECT_EQ(model.lineCount(), 2u);
    EXPECT_EQ(model.caret(), 1u);
}

TEST(PaneModel, ASnapshotOutlivesANewTextAndAClear)
{
    PaneModel model = modelOf("ab\r\ncd");
    const auto first = model.snapshot();
    // Each snapshot must keep the text it was taken from, whether the model then takes a whole new
    // text or is cleared.
    model.setText(PaneText{"xyz", LineTable("xyz")});
    const auto second = model.snapshot();
    model.clear();
    EXPECT_EQ(*first, "ab\r\ncd");
    EXPECT_EQ(*second, "xyz");
    EXPECT_TRUE(model.isEmpty());
    // Typing after the clear must not write into the text the second snapshot still holds.
    model.replaceSelection("q");
    EXPECT_EQ(model.text(), "q");
    EXPECT_EQ(*second, "xyz");
}

// Edits with snapshots taken and dropped among them give what the same edits
// give a model that never shares its text, and each snapshot stays as taken.
TEST(PaneModel, SnapshotsChangeNoEditThroughRandomEdits)
{
    // The fixed seed makes a failure repeatable with the same standard library, and the round
    // number in the message tells where it happened.
    std::mt19937 random(5);
    const std::vector<Text> pieces = {"a", "\r\n", "\x93\xfa", "\x83", "bc\r\nd", ""};
    PaneModel shared = modelOf("start\r\nof\r\nit");
    PaneModel alone = modelOf("start\r\nof\r\nit");
    // Pairs each snapshot with a separate copy of the text as it was then, the yardstick for
    // whether a later edit wrote through the snapshot.
    std::vector<std::pair<std::shared_ptr<const Text>, Text>> kept;
    for (int round = 0; round < 1000; ++round) {
        // 0 takes a snapshot and 1 drops a random one if there is any; the other four values leave
        // them alone. An edit follows in every round.
        const int what = std::uniform_int_distribution<int>(0, 5)(random);
        if (what == 0)
            kept.emplace_back(shared.snapshot(), shared.text());
        else if (what == 1 && !kept.empty())
            kept.erase(kept.begin()
                       + std::uniform_int_distribution<long>(0, static_cast<long>(kept.size()) - 1)(random));
        // Taken before either model is edited. Both hold the same text at this point, so the size
        // serves for the two of them.
        const std::size_t size = shared.text().size();
        const std::size_t anchor = std::uniform_int_distribution<std::size_t>(0, size)(random);
        const std::size_t caret = std::uniform_int_distribution<std::size_t>(0, size)(random);
        const Text &piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        for (PaneModel *model : {&shared, &alone}) {
            model->select(anchor, caret);
            // A lone lead byte may only end the text; elsewhere it takes the byte after it.
            model->replaceSelection(piece == "\x83" && model->selectionEnd() != size ? "a" : piece);
        }
        ASSERT_EQ(shared.text(), alone.text()) << round;
        ASSERT_EQ(starts(shared), starts(alone)) << round;
        ASSERT_EQ(shared.caret(), alone.caret()) << round;
        // Checks all living snapshots again, not just the newest, since an edit could harm an
        // older one.
        for (const auto &[snapshot, text] : kept)
            ASSERT_EQ(*snapshot, text) << round;
    }
}

TEST(PaneModel, KeepsItsLinesInStepThroughRandomEdits)
{
    std::mt19937 random(7);
    const std::vector<Text> pieces = {"a", "\r\n", "\x93\xfa", "\x83\x5c", "\t", "bc\r\nd", ""};
    PaneModel model = modelOf("start\r\nof\r\nit");
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = model.text().size();
        const std::size_t anchor = std::uniform_int_distribution<std::size_t>(0, size)(random);
        const std::size_t caret = std::uniform_int_distribution<std::size_t>(0, size)(random);
        model.select(anchor, caret);
        // One round in four erases back, one erases forward, and the other two replace the
        // selection, possibly with nothing.
        const int what = std::uniform_int_distribution<int>(0, 3)(random);
        if (what == 0)
            model.run(PaneCommand::EraseBack, false);
        else if (what == 1)
            model.run(PaneCommand::EraseForward, false);
        else
            model.replaceSelection(pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)]);
        ASSERT_EQ(starts(model), freshStarts(model.text())) << round;
        // The last line has no break after it, so its end has to be the end of the text.
        ASSERT_EQ(model.lineEnd(model.lineCount() - 1), model.text().size());
        // No edit may leave the caret inside a character or between CR and LF.
        ASSERT_EQ(model.validPosition(model.caret()), model.caret());
    }
}

// Thousands of lines, some longer than an index block reaches and many
// shorter, through edits that join, split and replace many lines at once.
TEST(PaneModel, KeepsTheIndexOfALongTextInStepThroughRandomEdits)
{
    std::mt19937 random(11);
    // Zero stands twice, so about a third of the lines are empty.
    const std::vector<std::size_t> lengths = {0, 0, 1, 6, 80, 5000};
    Text text;
    for (int line = 0; line < 3000; ++line) {
        if (line > 0)
            text += "\r\n";
        text += Text(lengths[std::uniform_int_distribution<std::size_t>(0, lengths.size() - 1)(random)], 'x');
    }
    Text manyLines;
    for (int line = 0; line < 150; ++line)
        manyLines += "ab\r\n";
    const std::vector<Text> pieces = {"a", "\r\n", "\x93\xfa", Text(5000, 'y'), manyLines, "", "\r\n\r\n\r\n"};
    PaneModel model = modelOf(text);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = model.text().size();
        const std::size_t anchor = std::uniform_int_distribution<std::size_t>(0, size)(random);
        // Mostly short selections, sometimes thousands of lines.
        const std::size_t span = std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 50000 : 300)(random);
        // The span is cut off at the end of the text, so the caret never lies past it.
        model.select(anchor, std::min(size, anchor + span));
        model.replaceSelection(pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)]);
        // Indexing the whole text afresh is costly, so only every tenth round is compared. Those
        // are also the rounds with the long selections.
        if (round % 10 != 0)
            continue;
        const PaneModel fresh = modelOf(model.text());
        ASSERT_EQ(model.lineCount(), fresh.lineCount()) << round;
        ASSERT_EQ(starts(model), starts(fresh)) << round;
        // Looks up lines by offset, the reverse of lineStart. A step of 37 samples places within
        // lines as well as near their ends without trying every byte.
        for (std::size_t pos = 0; pos <= model.text().size(); pos += 37)
            ASSERT_EQ(model.lineOf(pos), fresh.lineOf(pos)) << round << " " << pos;
    }
}

// The text emptied by an edit keeps its storage; what is typed next must not
// look at a byte before it for a lead byte to mark (the sanitizer build sees it).
TEST(PaneModel, TypesIntoATextAnEditEmptied)
{
    // With nothing but 0x81 in the text, a stale byte read from the old storage would look like a
    // lead byte.
    PaneModel model = modelOf(Text(64, '\x81'));
    model.selectAll();
    model.replaceSelection({});
    model.replaceSelection("a");
    EXPECT_EQ(model.text(), "a");
    EXPECT_EQ(model.lineCount(), 1u);
}

TEST(PaneModel, ClearsToOneEmptyLine)
{
    PaneModel model = modelOf("ab\r\ncd");
    // Sets a selection first, so that a caret or anchor the clear left behind would show.
    model.select(1, 5);
    model.clear();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.lineCount(), 1u);
    EXPECT_EQ(model.caret(), 0u);
    EXPECT_EQ(model.anchor(), 0u);
    // In an empty text the caret and anchor at 0 already span all of it, so this holds with
    // nothing selected.
    EXPECT_TRUE(model.isWholeTextSelected());
}

} // namespace
