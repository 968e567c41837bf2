// SPDX-License-Identifier: MIT
// A text control the window keeps data in and never shows.
#pragma once

#include "core/support/scratch.h"
#include "core/text/text.h"

#include <QObject>

namespace linkgrab {

/// A text control that is never shown: the window keeps data in it.
class HiddenText : public QObject {
    Q_OBJECT

public:
    explicit HiddenText(const Text &text, QObject *parent = nullptr)
        : QObject(parent)
        , m_text(text)
    {
    }

    const Text &text() const { return m_text; }
    void setText(const Text &text) { m_text = text; }
    void clear() { m_text.clear(); }
    /// Makes room for `bytes` bytes of text, so that lines added up to them are not copied again.
    void reserve(std::size_t bytes)
    {
        m_text.reserve(bytes);
        adviseHugePages(m_text.data(), m_text.capacity());
    }
    /// Adds `line` as a new last line, ended by CR LF.
    void addLine(TextView line)
    {
        m_text.append(line);
        m_text.append("\r\n");
    }

private:
    Text m_text;
};

} // namespace linkgrab
