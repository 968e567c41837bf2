// SPDX-License-Identifier: MIT
#include "processstarter.h"

#include <QProcess>

namespace linkgrab {

// Starts other programs through QProcess as detached processes, which outlive this one, and names
// the desktop's opener.
void DetachedProcessStarter::start(const QString &program, const QStringList &arguments)
{
    QProcess::startDetached(program, arguments);
}

QString desktopTextEditor()
{
    return QStringLiteral("xdg-open");
}

} // namespace linkgrab
