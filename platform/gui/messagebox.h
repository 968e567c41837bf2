// SPDX-License-Identifier: MIT
// Modal message boxes, behind an interface so tests can see them without a modal loop.
#pragma once

#include <QString>

class QWidget;

namespace linkgrab {

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    /// A message with a single OK button; returns when the user has closed it.
    virtual void inform(const QString &text) = 0;
    /// As inform(), with `details` behind the box's "詳細" button (the link
    /// and the reason of a failure, say). A service without a place for
    /// details shows `text` alone.
    virtual void informWithDetails(const QString &text, const QString &details)
    {
        (void)details;
        inform(text);
    }
    /// The standard error box for an error that left a handler.
    virtual void showError(const QString &text) = 0;
};

class QtMessageBoxService final : public MessageBoxService {
public:
    explicit QtMessageBoxService(QWidget *parent = nullptr);
    void inform(const QString &text) override;
    void informWithDetails(const QString &text, const QString &details) override;
    void showError(const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace linkgrab
