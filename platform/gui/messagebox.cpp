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

void QtMessageBoxService::showError(const QString &text)
{
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

} // namespace linkgrab
