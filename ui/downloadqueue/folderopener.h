// SPDX-License-Identifier: MIT
// Opening a folder in the desktop's file manager.
#pragma once

#include <QString>

namespace linkgrab {

class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    /// Asks the desktop to show `folder` (an absolute path) and returns at once;
    /// false when the desktop refused at once (no file manager, say).
    virtual bool open(const QString &folder) = 0;
};

/// QDesktopServices::openUrl on the folder's file: address.
class DesktopFolderOpener final : public FolderOpener {
public:
    bool open(const QString &folder) override;
};

} // namespace linkgrab
