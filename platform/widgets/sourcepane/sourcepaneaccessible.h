// SPDX-License-Identifier: MIT
// The source pane's accessibility interface: its text, caret and selection for screen readers.
#pragma once

#include <QAccessibleWidget>

namespace linkgrab {

class SourcePane;

/// The source pane to screen readers: an editable multi-line text whose text,
/// caret and selection they can read and set. Offsets count the UTF-16 code
/// units of SourcePane::displayedText() (a double-byte character the code page
/// has is one unit; every other byte is one). Text around an offset is taken
/// within its line, so a query costs no more than the walk to that offset;
/// none needs the whole text decoded except text() over all of it.
/// While an interface exists, the pane reports caret and selection moves
/// (TextCaretMoved, TextSelectionChanged) when it next paints.
class SourcePaneAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SourcePaneAccessible(SourcePane *pane);

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    SourcePane *pane() const;
};

} // namespace linkgrab
