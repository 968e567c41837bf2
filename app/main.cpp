// SPDX-License-Identifier: MIT
// Start-up: the application object, the main window, the hidden browser window, the event loop.
#include "ui/Unit1.h"
#include "ui/Unit3.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The program takes no command line; Qt's own platform options still apply.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linkgrab"));

    linkgrab::TForm1 form1;
    linkgrab::TForm3 form3(form1);
    form1.setBrowserWindow(&form3);
    // Closing the main window ends the program, the browser window with it.
    form3.setAttribute(Qt::WA_QuitOnClose, false);
    form1.show();
    return QApplication::exec();
}
