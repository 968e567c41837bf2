// SPDX-License-Identifier: MIT
// The real save dialog of "リストを保存...", driven offscreen: what it offers
// first, the question before an existing file is replaced, its Japanese buttons.
#include "platform/gui/translations.h"
#include "platform/widgets/savelist.h"
#include "support/files.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace linkgrab;

namespace {

/// Runs `step` on the save dialog once it shows, from inside its modal loop.
void whenTheDialogShows(QObject *context, std::function<void(QDialog &)> step)
{
    // ask() does not return while its dialog is open, so the step has to be set up beforehand and
    // is started by a timer that the dialog's own event loop keeps running.
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, step = std::move(step)] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Keeps polling until the active modal window is the save dialog, so the step never runs
        // on another one.
        if (!dialog || dialog->objectName() != QLatin1String("saveListDialog"))
            return;
        // Deletion is put off because the timer's connection holds the running lambda and its
        // step. The stop comes before the step, so events handled inside it cannot start it a
        // second time.
        poll->deleteLater();
        poll->stop();
        step(*dialog);
    });
    poll->start(10);
}

template<typename Widget>
Widget *child(QDialog &dialog, const char *name)
{
    auto *found = dialog.findChild<Widget *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *saveButton(QDialog &dialog)
{
    // Found by its standard role and not by its text, which depends on the translation loaded.
    return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
}

// Runs the asker with the overwrite question replaced by a callback that notes the file name and
// answers with `replace`. A step changes that answer while the dialog is open, and each test has
// its own temporary directory, removed at the end.
class SaveListDialogTest : public testing::Test {
protected:
    ~SaveListDialogTest() override { std::filesystem::remove_all(directory); }

    QString path(const char *name) const { return QString::fromStdString((directory / name).string()); }

    std::filesystem::path directory = test::makeTemporaryDirectory();
    // Parent of the polling timers and context of their connections, so a poll that never found
    // its dialog ends with the test.
    QObject context;
    QStringList asked; ///< the files the overwrite question was asked about
    bool replace = false;
    SaveListDialogAsker asker{[this](QWidget *, const QString &fileName) {
        asked.append(fileName);
        return replace;
    }};
};

TEST_F(SaveListDialogTest, TheChoicesOfferedFirstAreTheOnesSuggested)
{
    for (const bool selectedOnly : {false, true}) {
        SCOPED_TRACE(selectedOnly);
        bool allChecked = false;
        bool selectedChecked = false;
        bool listedChecked = false;
        // The locals can be captured by reference because the step runs inside ask(), before they
        // go out of scope. They are checked afterwards, once the dialog has been rejected and
        // ask() has given nullopt.
        whenTheDialogShows(&context, [&](QDialog &dialog) {
            allChecked = child<QRadioButton>(dialog, "saveListAll")->isChecked();
            selectedChecked = child<QRadioButton>(dialog, "saveListSelected")->isChecked();
            listedChecked = child<QRadioButton>(dialog, "saveListListed")->isChecked();
            dialog.reject();
        });
        SaveListChoice suggested;
        suggested.selectedOnly = selectedOnly;
        suggested.fileName = path("new.txt");
        EXPECT_EQ(asker.ask(nullptr, suggested), std::nullopt);
        EXPECT_EQ(allChecked, !selectedOnly);
        EXPECT_EQ(selectedChecked, selectedOnly);
        EXPECT_TRUE(listedChecked);
    }
}

TEST_F(SaveListDialogTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
    test::writeFile(directory / "links.txt", "kept");
    SaveListChoice suggested;
    suggested.fileName = path("links.txt");
    bool stayedOpen = false;
    whenTheDialogShows(&context, [&](QDialog &dialog) {
        // The first click is refused and must leave the dialog open; the second is agreed to and
        // closes it. Visibility is noted between the two, as it could not be told after ask()
        // returns. The same path is therefore asked about twice.
        replace = false;
        saveButton(dialog)->click();
        stayedOpen = dialog.isVisible();
        replace = true;
        saveButton(dialog)->click();
    });
    const std::optional<SaveListChoice> choice = asker.ask(nullptr, suggested);
    EXPECT_TRUE(stayedOpen) << "いいえ returns to the dialog";
    EXPECT_EQ(asked, (QStringList{path("links.txt"), path("links.txt")}));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->fileName, path("links.txt"));

    // A new name asks nothing.
    asked.clear();
    // The suggestion is still the existing links.txt. Only the name typed into the box is new, so
    // the question must depend on that name.
    whenTheDialogShows(&context, [&](QDialog &dialog) {
        child<QLineEdit>(dialog, "saveListFileName")->setText(path("fresh.txt"));
        saveButton(dialog)->click();
    });
    const std::optional<SaveListChoice> fresh = asker.ask(nullptr, suggested);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->fileName, path("fresh.txt"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(SaveListDialogTest, ItsButtonsSpeakJapaneseUnderQtsTranslation)
{
    // Has to exist before the dialog is built and to outlive ask(), since the buttons take their
    // texts while it is in force.
    const QtJapaneseTranslation japanese;
    ASSERT_TRUE(japanese.isLoaded());
    QString save;
    QString cancel;
    whenTheDialogShows(&context, [&](QDialog &dialog) {
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        save = buttons->button(QDialogButtonBox::Save)->text();
        cancel = buttons->button(QDialogButtonBox::Cancel)->text();
        dialog.reject();
    });
    asker.ask(nullptr, {});
    // Only the beginning is compared, because a shortcut mark may follow the word.
    EXPECT_TRUE(save.startsWith(QStringLiteral("保存"))) << save.toStdString();
    EXPECT_TRUE(cancel.startsWith(QStringLiteral("キャンセル"))) << cancel.toStdString();
}

} // namespace
