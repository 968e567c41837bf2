// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gui/messagebox.h"

#include <QStringList>

namespace linkgrab::test {

/// Records every box instead of showing it, so a test needs no modal loop.
class RecordingMessageBox final : public MessageBoxService {
public:
    void inform(const QString &text) override
    {
        informed.append(text);
        details.append(QString());
    }
    void informWithDetails(const QString &text, const QString &detailText) override
    {
        informed.append(text);
        details.append(detailText);
    }
    void showError(const QString &text) override { errors.append(text); }

    QStringList informed;
    /// The detailed text of each box of `informed`, empty where it had none.
    QStringList details;
    QStringList errors;
};

} // namespace linkgrab::test
