// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gui/messagebox.h"

#include <QStringList>

namespace linkgrab::test {

/// Records every box instead of showing it, so a test needs no modal loop.
class RecordingMessageBox final : public MessageBoxService {
public:
    void inform(const QString &text) override { informed.append(text); }
    void showError(const QString &text) override { errors.append(text); }

    QStringList informed;
    QStringList errors;
};

} // namespace linkgrab::test
