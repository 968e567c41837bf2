// SPDX-License-Identifier: MIT
#include "addressbox.h"

#include "platform/qtext.h"

#include <QLineEdit>

namespace linkgrab {

namespace {
// The item's exact bytes lie under this role, beside the converted text that the list shows.
constexpr int kBytesRole = Qt::UserRole;
}

AddressBox::AddressBox(QWidget *parent)
    : QComboBox(parent)
{
    // This comes before setCompleter(), which needs the line edit that an editable box creates,
    // along with a default completer to remove.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    // Picking an item puts that item's own bytes into the box.
    connect(this, &QComboBox::activated, this, [this](int index) { setText(item(index)); });
}

Text AddressBox::text() const
{
    const QString shown = lineEdit()->text();
    return shown == m_shown ? m_text : fromQString(shown);
}

void AddressBox::setText(const Text &text)
{
    m_text = text;
    m_shown = toQString(text);
    lineEdit()->setText(m_shown);
}

Text AddressBox::item(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return itemData(index, kBytesRole).toByteArray().toStdString();
}

void AddressBox::appendItem(const Text &text)
{
    // Adding the first item would make it current and replace the edit text.
    const QString shown = lineEdit()->text();
    // Holds back the box's own signals until the function returns, so listeners do not see the
    // index changes in between.
    const QSignalBlocker blocker(this);
    addItem(toQString(text), QByteArray::fromStdString(text));
    // Leaves no item current, which also empties the edit text. The next line puts it back without
    // touching m_text or m_shown, so text() answers as before.
    setCurrentIndex(-1);
    lineEdit()->setText(shown);
}

void AddressBox::deleteItem(int index)
{
    if (index < 0 || index >= count())
        return;
    const QString shown = lineEdit()->text();
    const QSignalBlocker blocker(this);
    // Removing the current item would make a neighbour current and show its text, hence the same
    // save and restore as in appendItem().
    removeItem(index);
    setCurrentIndex(-1);
    lineEdit()->setText(shown);
}

void AddressBox::clearItems()
{
    const QString shown = lineEdit()->text();
    const QSignalBlocker blocker(this);
    clear();
    lineEdit()->setText(shown);
}

} // namespace linkgrab
