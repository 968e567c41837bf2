// SPDX-License-Identifier: MIT
// Start-up: the application object, the main window, the hidden browser window, the event loop.
#include "platform/gui/translations.h"
#include "platform/gui/windowfont.h"
#include "platform/net/downloadservice.h"
#include "platform/os/terminationsignals.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

#include <QApplication>
#include <QLoggingCategory>

#include <csignal>

int main(int argc, char *argv[])
{
    // Qt::AA_ShareOpenGLContexts, which the web engine needs, is not set here:
    // set before the application object, it has Qt load the GL drivers at every
    // start. The browser control sets it, and makes the shared context, when
    // the engine is first loaded (platform/browser/browsercontrol.cpp).
    // Before the font database is read: which fonts stand for the window's font.
    linkgrab::configureWindowFontFamily();
    // The web engine describes its OpenGL set-up on every start; QT_LOGGING_RULES
    // still brings it back for whoever wants it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // The program takes no command line; Qt's own platform options still apply.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linkgrab"));
    // Qt's standard buttons and dialogs speak Japanese, as the program does.
    const linkgrab::QtJapaneseTranslation qtJapanese;

    // A write past the file size limit (ulimit -f) fails as a write to a full
    // disk does, and the download with it, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Temporary files of a download that a killed program left behind.
    linkgrab::removeStaleTemporaryFiles();

    linkgrab::TForm1 form1;
    linkgrab::TForm3 form3(form1);
    form1.setBrowserWindow(&form3);
    // Closing the main window ends the program, the browser window with it.
    form3.setAttribute(Qt::WA_QuitOnClose, false);

    // SIGINT and SIGTERM close the program as closing the window does: a
    // running transfer is cancelled and its temporary file removed. The quit
    // also ends a message box that may be open.
    linkgrab::TerminationSignals termination;
    QObject::connect(&termination, &linkgrab::TerminationSignals::received, &form1, [&form1] {
        form1.close();
        QCoreApplication::quit();
    });

    form1.show();
    return QApplication::exec();
}
