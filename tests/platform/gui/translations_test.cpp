// SPDX-License-Identifier: MIT
#include "platform/gui/translations.h"

#include "tests/support/files.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace linkgrab {
namespace {

// Reads the text of Qt's standard dialog buttons before, during and after the life of a
// QtJapaneseTranslation, and again with one pointed at an empty folder. Every reading builds a new
// box, so the text comes from the translation in force at that moment. The ampersand that marks a
// shortcut key is removed, so "&Save" compares as "Save".
QString buttonText(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box(which);
    return box.button(which)->text().remove(QLatin1Char('&'));
}

TEST(QtJapaneseTranslationTest, QtsStandardButtonsSpeakJapaneseWhileItIsInstalled)
{
    ASSERT_EQ(buttonText(QDialogButtonBox::Save), QStringLiteral("Save")) << "no translation before";
    {
        const QtJapaneseTranslation japanese;
        ASSERT_TRUE(japanese.isLoaded()) << "qtbase_ja not found in " << japanese.directory().toStdString()
                                         << " (Debian: qt6-translations-l10n)";
        // Only the start is compared, so a shortcut key in brackets after the word does no harm.
        EXPECT_TRUE(buttonText(QDialogButtonBox::Save).startsWith(QStringLiteral("保存")))
            << buttonText(QDialogButtonBox::Save).toStdString();
        EXPECT_TRUE(buttonText(QDialogButtonBox::Cancel).startsWith(QStringLiteral("キャンセル")))
            << buttonText(QDialogButtonBox::Cancel).toStdString();
    }
    EXPECT_EQ(buttonText(QDialogButtonBox::Save), QStringLiteral("Save")) << "removed with its object";
}

TEST(QtJapaneseTranslationTest, AFolderWithoutTheTranslationLeavesQtInEnglish)
{
    const std::filesystem::path empty = test::makeTemporaryDirectory();
    {
        const QtJapaneseTranslation japanese(QString::fromStdString(empty.string()));
        EXPECT_FALSE(japanese.isLoaded());
        EXPECT_EQ(buttonText(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));
    }
    std::filesystem::remove_all(empty);
}

} // namespace
} // namespace linkgrab
