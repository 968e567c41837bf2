// SPDX-License-Identifier: MIT
// Opening a folder in the desktop's file manager.
#include "ui/downloadqueue/folderopener.h"

#include <QDesktopServices>
#include <QUrl>

namespace linkgrab {

bool DesktopFolderOpener::open(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace linkgrab
