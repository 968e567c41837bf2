// SPDX-License-Identifier: MIT
#include "addressbox.h"

#include "qtext.h"

#include <QLineEdit>

#include <limits>
#include <vector>

namespace linkgrab {

namespace {

constexpr int kBytesRole = Qt::UserRole;
constexpr int kEncodingRole = Qt::UserRole + 1;

void appendPercentEncoded(char32_t codePoint, Text &out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
    for (const char byte : utf8) {
        const auto value = static_cast<unsigned char>(byte);
        out.push_back('%');
        out.push_back(kHex[value >> 4]);
        out.push_back(kHex[value & 0xF]);
    }
}

/// The code points of `text`; a lone surrogate counts as U+FFFD.
std::vector<char32_t> codePoints(QStringView text)
{
    std::vector<char32_t> points;
    points.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            points.push_back(c.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : char32_t(c.unicode()));
        }
    }
    return points;
}

/// Appends a run of non-ASCII characters. The encoding turns each character
/// into one of its own, or into "?" where it lacks it (the run holds no "?"),
/// so the converted run is walked beside the typed one; should the two not line
/// up, each character is converted by itself.
void appendNonAscii(QStringView run, PageEncoding encoding, Text &out)
{
    const std::vector<char32_t> points = codePoints(run);
    const QByteArray utf8 = QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size())).toUtf8();
    const Text converted =
        fromUtf8(encoding, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (converted.find('?') == Text::npos) {
        out += converted;
        return;
    }
    if (charCount(encoding, converted) == points.size()) {
        std::size_t pos = 0;
        for (const char32_t point : points) {
            const std::size_t length = charLength(encoding, converted, pos);
            if (converted[pos] == '?')
                appendPercentEncoded(point, out);
            else
                out.append(converted, pos, length);
            pos += length;
        }
        return;
    }
    for (const char32_t point : points) {
        const QByteArray one = QString::fromUcs4(&point, 1).toUtf8();
        const Text single = fromUtf8(encoding, std::string_view(one.constData(), static_cast<std::size_t>(one.size())));
        if (single == "?")
            appendPercentEncoded(point, out);
        else
            out += single;
    }
}

} // namespace

Text addressFromTyped(QStringView typed, PageEncoding encoding)
{
    Text out;
    out.reserve(static_cast<std::size_t>(typed.size()));
    qsizetype pos = 0;
    while (pos < typed.size()) {
        qsizetype end = pos;
        while (end < typed.size() && typed[end].unicode() < 0x80)
            out.push_back(static_cast<char>(typed[end++].unicode()));
        pos = end;
        while (end < typed.size() && typed[end].unicode() >= 0x80)
            ++end;
        if (end > pos)
            appendNonAscii(typed.mid(pos, end - pos), encoding, out);
        pos = end;
    }
    return out;
}

AddressBox::AddressBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    // The line edit would cut a text at 32,767 characters; an address is held whole.
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    // Picking an item puts that item's own bytes into the box.
    connect(this, &QComboBox::activated, this, [this](int index) { setText(item(index), itemEncoding(index)); });
}

Text AddressBox::text() const
{
    const QString shown = lineEdit()->text();
    return shown == m_shown ? m_text : addressFromTyped(shown, m_encoding);
}

PageEncoding AddressBox::textEncoding() const
{
    return lineEdit()->text() == m_shown ? m_textEncoding : m_encoding;
}

void AddressBox::setText(const Text &text, PageEncoding encoding)
{
    m_text = text;
    m_textEncoding = encoding;
    m_shown = toQString(text, encoding);
    lineEdit()->setText(m_shown);
}

void AddressBox::setEncoding(PageEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    const QString shown = lineEdit()->text();
    if (shown != m_shown) {
        m_text = addressFromTyped(shown, m_encoding);
        m_textEncoding = m_encoding;
        m_shown = shown;
    }
    m_encoding = encoding;
}

Text AddressBox::item(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return itemData(index, kBytesRole).toByteArray().toStdString();
}

PageEncoding AddressBox::itemEncoding(int index) const
{
    if (index < 0 || index >= count())
        return m_encoding;
    return static_cast<PageEncoding>(itemData(index, kEncodingRole).toInt());
}

void AddressBox::appendItem(const Text &text, PageEncoding encoding)
{
    // Adding the first item would make it current and replace the edit text.
    const QString shown = lineEdit()->text();
    const QSignalBlocker blocker(this);
    addItem(toQString(text, encoding), QByteArray::fromStdString(text));
    setItemData(count() - 1, static_cast<int>(encoding), kEncodingRole);
    setCurrentIndex(-1);
    lineEdit()->setText(shown);
}

void AddressBox::deleteItem(int index)
{
    if (index < 0 || index >= count())
        return;
    const QString shown = lineEdit()->text();
    const QSignalBlocker blocker(this);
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
