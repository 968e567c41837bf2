// SPDX-License-Identifier: MIT
#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>

namespace linkgrab {

QtMessageBoxService::QtMessageBoxService(QWidget *parent)
    : m_parent(parent)
{
}

void QtMessageBoxService::inform(const QString &text)
{
    QMessageBox::information(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

void QtMessageBoxService::informWithDetails(const QString &text, const QString &details)
{
    // Built by hand, as QMessageBox's static functions take no detailed text. exec() blocks until
    // the box is closed, so the box can live on the stack.
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok, m_parent);
    box.setDetailedText(details);
    box.exec();
}

void QtMessageBoxService::showError(const QString &text)
{
    // Spins a local event loop, so other events can be delivered before this returns.
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

} // namespace linkgrab
