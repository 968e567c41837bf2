// SPDX-License-Identifier: MIT
// The window's font: its family found through fontconfig, and pages in
// scripts that need shaping drawn without a warning on the terminal.
#include "form1fixture.h"

#include "platform/gui/windowfont.h"

#include <QFontInfo>
#include <QLabel>

#include <string>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

QStringList g_warnings;
// The handler that was in place before the recorder. recordWarning passes each message on to it,
// so recorded warnings still reach the terminal.
QtMessageHandler g_previous = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
    g_previous(type, context, message);
}

/// Records Qt's warnings while it lives.
class WarningRecorder {
public:
    WarningRecorder()
    {
        g_warnings.clear();
        // One recorder at a time: a second, made while the first lives, would store recordWarning
        // itself in g_previous, and the forwarding call would then recurse without end.
        g_previous = qInstallMessageHandler(recordWarning);
    }
    ~WarningRecorder() { qInstallMessageHandler(g_previous); }
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    QStringList matching(const QString &part) const { return g_warnings.filter(part); }
};

TEST(WindowFontTest, TheFamilyIsTheJapaneseFontFontconfigStandsInWith)
{
    const QFont font = windowFont();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.family(), QStringLiteral("ＭＳ Ｐゴシック"));
    // Debian's fonts-ipafont-gothic; the test main set up the rules.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
}

TEST_F(Form1Test, APageInScriptsThatNeedShapingIsShownWithoutFontWarnings)
{
    const std::string words = "हिन्दी বাংলা தமிழ் ગુજરાતી ਪੰਜਾਬੀ తెలుగు ಕನ್ನಡ മലയാളം ଓଡ଼ିଆ සිංහල ខ្មែរ ລາວ ไทย မြန်မာ العربية";
    // The link's name is the first word alone: six code points of three UTF-8 bytes each make the
    // 18 bytes.
    server.setPage("/scripts.html",
                   "<meta charset=\"utf-8\"><p>" + words + "</p><a href=\"" + words.substr(0, 18) + ".html\">x</a>");
    form->setEncodingChoice(EncodingChoice::Utf8);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Made once the window is exposed, so warnings from showing it are left out and those from the
    // fetch and the drawing below count.
    const WarningRecorder recorder;
    get(url("/scripts.html"));
    ASSERT_EQ(form->CurrentPage, url("/scripts.html"));
    ASSERT_EQ(form->ListBox1->itemCount(), 1);
    // grab() paints at once, so the text is really shaped here; the label then draws all the
    // words, whatever part of them the panes show.
    form->grab();
    QLabel label(QString::fromStdString(words));
    label.setFont(form->font());
    label.grab();
    EXPECT_EQ(recorder.matching(QStringLiteral("OpenType support missing")), QStringList())
        << "Debian: fonts-noto-ui-core shapes these scripts";
}

} // namespace
