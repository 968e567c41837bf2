// SPDX-License-Identifier: MIT
// What Copy in the source pane puts on the clipboard.
#pragma once

#include "core/editor/panemodel.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <QMimeData>
#include <QString>

#include <cstddef>
#include <memory>

namespace linkgrab {

/// The characters of a selection of the source pane as clipboard data: plain
/// text, exactly as shownText() makes it from the selected bytes, and nothing
/// else. It keeps the bytes and makes the text only when someone first asks
/// for it (a paste here, or another program's, which the clipboard serves
/// from this data when it asks); then it keeps the text and lets the bytes go.
///
/// Cost: copying most of a large text shares the pane's bytes (the model's
/// snapshot), so no copy of them is made; the pane's next edit, while they
/// are held, writes its text anew instead of changing it in place. A smaller
/// selection is copied out of the text, which leaves the pane's edits as they are.
class PaneClipboardData : public QMimeData {
    Q_OBJECT

public:
    /// Selections of more bytes than this, and of at least half of the text,
    /// share the text; smaller ones are copied.
    static constexpr std::size_t kShareAbove = std::size_t{1} << 20;

    /// The selection of `model` (not empty).
    explicit PaneClipboardData(const PaneModel &model);
    /// The characters in [from, to) of `bytes` (character starts), a text in `encoding`.
    PaneClipboardData(std::shared_ptr<const Text> bytes, std::size_t from, std::size_t to, PageEncoding encoding);

    /// True while the bytes are held, so while the text is still to be made.
    bool holdsBytes() const { return m_bytes != nullptr; }
    /// True while the bytes held are the whole text they were selected in, shared.
    bool sharesText() const { return m_bytes && m_shared; }

    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    const QString &shownCharacters() const;

    mutable std::shared_ptr<const Text> m_bytes;
    std::size_t m_from = 0;
    std::size_t m_to = 0;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
    bool m_shared = false;
    mutable QString m_text;
};

} // namespace linkgrab
