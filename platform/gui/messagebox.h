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
    /// The standard error box for an error that left a handler.
    virtual void showError(const QString &text) = 0;
};

class QtMessageBoxService final : public MessageBoxService {
public:
    explicit QtMessageBoxService(QWidget *parent = nullptr);
    void inform(const QString &text) override;
    void showError(const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace linkgrab
