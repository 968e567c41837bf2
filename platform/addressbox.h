// SPDX-License-Identifier: MIT
#pragma once

#include "core/text.h"

#include <QComboBox>
#include <QStringView>

namespace linkgrab {

/// The code-page text of an address as the user typed it: each character the
/// code page holds becomes its code-page bytes, as any typed text does; one it
/// lacks becomes its UTF-8 bytes percent-encoded ("é" gives "%C3%A9"), as
/// browsers send it, never "?", which would start a query. A lone surrogate
/// counts as U+FFFD.
Text addressFromTyped(QStringView typed);

/// An editable combo box whose edit text and items are code-page texts. A text
/// written by the program keeps its exact bytes until the user edits it; typed
/// text is taken from what the user sees, by addressFromTyped(). Texts of any
/// length are held whole. The item list is the history: not sorted, duplicates
/// allowed. Enter inserts nothing and completes nothing.
class AddressBox : public QComboBox {
    Q_OBJECT

public:
    explicit AddressBox(QWidget *parent = nullptr);

    Text text() const;
    void setText(const Text &text);

    int itemCount() const { return count(); }
    /// The item at `index`; an empty text outside 0 to itemCount() - 1.
    Text item(int index) const;
    void appendItem(const Text &text);
    /// Removes the item at `index`; an index outside the list changes nothing.
    void deleteItem(int index);
    /// Removes every item; the edit text stays.
    void clearItems();

private:
    Text m_text;
    QString m_shown;
};

} // namespace linkgrab
