// SPDX-License-Identifier: MIT
// GoogleTest main for tests that need a QApplication: the real widgets on the
// offscreen platform unless a display platform is asked for.
#include "platform/gui/windowfont.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine refuses its sandbox as root, and has no GPU to use here.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The program's settings go to a folder of this run, never the user's.
    const QTemporaryDir settings;
    if (settings.isValid())
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    // So do its data (the download queue's store).
    const QTemporaryDir data;
    if (data.isValid())
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    testing::InitGoogleTest(&argc, argv);
    // As the program sets it: the web engine asks for it before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    linkgrab::configureWindowFontFamily();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
