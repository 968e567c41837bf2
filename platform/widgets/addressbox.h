// SPDX-License-Identifier: MIT
// The address box: an editable combo box that holds addresses as texts, and typed addresses made into bytes.
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"

#include <QComboBox>
#include <QStringView>

namespace linkgrab {

/// The text of an address as the user typed it, in `encoding`: each character
/// the encoding holds becomes its bytes, as any typed text does; one it lacks
/// becomes its UTF-8 bytes percent-encoded ("é" gives "%C3%A9"), as browsers
/// send it, never "?", which would start a query. A lone surrogate counts as U+FFFD.
Text addressFromTyped(QStringView typed, PageEncoding encoding = PageEncoding::ShiftJis);

/// An editable combo box whose edit text and items are texts, each with the
/// encoding it was made in (by which it is shown). A text written by the
/// program keeps its exact bytes until the user edits it; typed text is taken
/// from what the user sees, by addressFromTyped() in the box's encoding. Texts
/// of any length are held whole. The item list is the history: not sorted,
/// duplicates allowed. Enter inserts nothing and completes nothing.
class AddressBox : public QComboBox {
    Q_OBJECT

public:
    explicit AddressBox(QWidget *parent = nullptr);

    Text text() const;
    /// The encoding text() is in: the one it was written with, or the box's
    /// once the user has edited it.
    PageEncoding textEncoding() const;
    /// Writes a text in the box's encoding.
    void setText(const Text &text) { setText(text, m_encoding); }
    void setText(const Text &text, PageEncoding encoding);

    /// The encoding typed text is taken in, and program texts written without
    /// one are in. A change keeps the text the user has typed so far as the
    /// bytes it was typed as, so it shows and reads the same afterwards.
    PageEncoding encoding() const { return m_encoding; }
    void setEncoding(PageEncoding encoding);

    int itemCount() const { return count(); }
    /// The item at `index`; an empty text outside 0 to itemCount() - 1.
    Text item(int index) const;
    /// The encoding of the item at `index`.
    PageEncoding itemEncoding(int index) const;
    void appendItem(const Text &text) { appendItem(text, m_encoding); }
    void appendItem(const Text &text, PageEncoding encoding);
    /// Removes the item at `index`; an index outside the list changes nothing.
    void deleteItem(int index);
    /// Removes every item; the edit text stays.
    void clearItems();

private:
    Text m_text;
    QString m_shown;
    PageEncoding m_textEncoding = PageEncoding::ShiftJis;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
};

} // namespace linkgrab
