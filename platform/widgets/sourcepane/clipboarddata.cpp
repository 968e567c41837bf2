// SPDX-License-Identifier: MIT
#include "clipboarddata.h"

#include "shownchars.h"

#include <utility>

namespace linkgrab {

namespace {

const QString &plainText()
{
    static const QString format = QStringLiteral("text/plain");
    return format;
}

} // namespace

PaneClipboardData::PaneClipboardData(const PaneModel &model)
    : m_encoding(model.encoding())
{
    const std::size_t from = model.selectionStart();
    const std::size_t to = model.selectionEnd();
    const std::size_t size = model.text().size();
    if (to - from > kShareAbove && to - from >= size - (to - from)) {
        m_bytes = model.snapshot();
        m_from = from;
        m_to = to;
        m_shared = true;
    } else {
        m_bytes = std::make_shared<const Text>(model.text(), from, to - from);
        m_from = 0;
        m_to = to - from;
    }
}

PaneClipboardData::PaneClipboardData(std::shared_ptr<const Text> bytes, std::size_t from, std::size_t to,
                                     PageEncoding encoding)
    : m_bytes(std::move(bytes))
    , m_from(from)
    , m_to(to)
    , m_encoding(encoding)
{
}

QStringList PaneClipboardData::formats() const
{
    return {plainText()};
}

QVariant PaneClipboardData::retrieveData(const QString &mimeType, QMetaType) const
{
    // As QMimeData gives a text put in by setText(): the text for plain text,
    // nothing for any other format; QMimeData turns it into what was asked.
    if (mimeType != plainText())
        return {};
    return shownCharacters();
}

const QString &PaneClipboardData::shownCharacters() const
{
    if (m_bytes) {
        m_text = shownText(*m_bytes, m_from, m_to, m_encoding);
        m_bytes.reset();
    }
    return m_text;
}

} // namespace linkgrab
