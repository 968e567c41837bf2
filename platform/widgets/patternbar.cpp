// SPDX-License-Identifier: MIT
#include "patternbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace linkgrab {

namespace {

QString extensionsPattern(const QStringList &extensions)
{
    return QStringLiteral("\\.(%1)([?#]|$)").arg(extensions.join(QLatin1Char('|')));
}

} // namespace

QList<std::pair<QString, QString>> PatternBar::presets()
{
    return {
        {QStringLiteral("画像"), extensionsPattern({"jpg", "jpeg", "png", "gif", "webp", "svg", "avif"})},
        {QStringLiteral("圧縮ファイル"), extensionsPattern({"zip", "7z", "rar", "tar", "gz", "xz", "bz2"})},
        {QStringLiteral("文書"), extensionsPattern({"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt"})},
    };
}

PatternBar::PatternBar(QWidget *parent)
    : QWidget(parent)
    , m_pattern(new QLineEdit(this))
    , m_syntax(new QComboBox(this))
    , m_caseSensitive(new QCheckBox(QStringLiteral("大文字と小文字を区別"), this))
    , m_presets(new QComboBox(this))
    , m_select(new QPushButton(QStringLiteral("選択"), this))
    , m_add(new QPushButton(QStringLiteral("追加"), this))
    , m_invert(new QPushButton(QStringLiteral("反転"), this))
    , m_result(new QLabel(this))
    , m_close(new QToolButton(this))
{
    setAutoFillBackground(true);
    m_pattern->setObjectName(QStringLiteral("patternEdit"));
    m_pattern->setPlaceholderText(QStringLiteral("*.jpg"));
    m_pattern->setClearButtonEnabled(true);
    m_syntax->setObjectName(QStringLiteral("patternSyntax"));
    m_syntax->addItem(QStringLiteral("ワイルドカード"));
    m_syntax->addItem(QStringLiteral("正規表現"));
    m_syntax->setToolTip(QStringLiteral("ワイルドカードはリンク全体に一致（* は任意の文字列、? は任意の 1 文字）、"
                                        "正規表現はリンクのどこかに一致"));
    m_caseSensitive->setObjectName(QStringLiteral("patternCaseSensitive"));
    m_presets->setObjectName(QStringLiteral("patternPresets"));
    m_presets->addItem(QStringLiteral("プリセット"));
    for (const auto &[name, regex] : presets())
        m_presets->addItem(name, regex);
    m_select->setObjectName(QStringLiteral("patternSelect"));
    m_add->setObjectName(QStringLiteral("patternAdd"));
    m_invert->setObjectName(QStringLiteral("patternInvert"));
    m_result->setObjectName(QStringLiteral("patternResult"));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_close->setObjectName(QStringLiteral("patternClose"));
    m_close->setText(QStringLiteral("×"));
    m_close->setToolTip(QStringLiteral("閉じる (Esc)"));
    m_close->setAutoRaise(true);

    // Two rows, so that at the window's first width (698 pixels) the pattern
    // box has room and no label is cut: the pattern and how it is read above,
    // the presets, the commands and the result below. The result wraps, and the
    // bar grows a line, rather than cut a long error short.
    m_result->setWordWrap(true);
    m_result->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(m_pattern, 1);
    top->addWidget(m_syntax);
    top->addWidget(m_caseSensitive);
    top->addWidget(m_close);
    m_resultRow = new QHBoxLayout;
    m_resultRow->setSpacing(4);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_presets, m_select, m_add, m_invert})
        m_resultRow->addWidget(widget);
    m_resultRow->addWidget(m_result, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addLayout(m_resultRow);
    m_pattern->setMinimumWidth(kMinimumPatternWidth);

    m_typing.setSingleShot(true);
    m_typing.setInterval(kTypingPauseMs);
    connect(&m_typing, &QTimer::timeout, this, &PatternBar::patternEdited);
    connect(m_pattern, &QLineEdit::textEdited, this, &PatternBar::typed);
    connect(m_syntax, &QComboBox::currentIndexChanged, this, &PatternBar::edited);
    // A syntax the user picks is the user's own, also where a preset had set it.
    connect(m_syntax, &QComboBox::activated, this, [this] { m_preset.reset(); });
    connect(m_caseSensitive, &QCheckBox::toggled, this, &PatternBar::edited);
    connect(m_presets, &QComboBox::activated, this, &PatternBar::choosePreset);
    connect(m_pattern, &QLineEdit::returnPressed, this, &PatternBar::selectRequested);
    connect(m_select, &QPushButton::clicked, this, &PatternBar::selectRequested);
    connect(m_add, &QPushButton::clicked, this, &PatternBar::addRequested);
    connect(m_invert, &QPushButton::clicked, this, &PatternBar::invertRequested);
    connect(m_close, &QToolButton::clicked, this, &PatternBar::close);
    setFocusProxy(m_pattern);
}

LinkMatcher PatternBar::matcher() const
{
    return LinkMatcher(m_pattern->text(), syntax(), m_caseSensitive->isChecked());
}

QString PatternBar::pattern() const
{
    return m_pattern->text();
}

void PatternBar::setPattern(const QString &pattern, PatternSyntax syntax)
{
    m_preset.reset();
    const QSignalBlocker blockSyntax(m_syntax);
    m_syntax->setCurrentIndex(syntax == PatternSyntax::RegularExpression ? 1 : 0);
    m_pattern->setText(pattern);
    m_typing.stop();
    Q_EMIT patternEdited();
}

void PatternBar::showResult(const LinkMatcher &matcher, int matches)
{
    if (matcher.isValid()) {
        m_result->setStyleSheet({});
        m_result->setText(QStringLiteral("一致 %1 件").arg(matches));
    } else {
        m_result->setStyleSheet(QStringLiteral("color: #c00000;"));
        m_result->setText(matcher.errorText());
    }
    m_result->setToolTip(m_result->text());
    // A result of another length may want another number of lines: the
    // layouts forget the heights they had worked out before they are asked
    // again (a label's change reaches only the outer one by itself).
    m_resultRow->invalidate();
    layout()->invalidate();
    Q_EMIT heightMayHaveChanged();
}

void PatternBar::flushTyping()
{
    if (m_typing.isActive()) {
        m_typing.stop();
        Q_EMIT patternEdited();
    }
}

void PatternBar::keyPressEvent(QKeyEvent *event)
{
    // Escape reaches the bar from whichever of its controls has the focus and
    // does not use it (an open drop-down list takes it first).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PatternBar::edited()
{
    m_typing.start();
}

void PatternBar::typed(const QString &text)
{
    // Typing over a preset (or emptying the box) gives the pattern back to
    // the user, in the syntax the user had; editing the preset keeps its own.
    if (m_preset && !text.startsWith(m_preset->regex.left(kPresetLead))) {
        const QSignalBlocker blockSyntax(m_syntax);
        m_syntax->setCurrentIndex(m_preset->userSyntax == PatternSyntax::RegularExpression ? 1 : 0);
        m_preset.reset();
    }
    edited();
}

void PatternBar::choosePreset(int index)
{
    const QString regex = m_presets->itemData(index).toString();
    m_presets->setCurrentIndex(0);
    if (regex.isEmpty())
        return;
    const PatternSyntax userSyntax = m_preset ? m_preset->userSyntax : syntax();
    const QSignalBlocker blockCase(m_caseSensitive);
    m_caseSensitive->setChecked(false);
    setPattern(regex, PatternSyntax::RegularExpression);
    m_preset = ChosenPreset{regex, userSyntax};
}

PatternSyntax PatternBar::syntax() const
{
    return m_syntax->currentIndex() == 1 ? PatternSyntax::RegularExpression : PatternSyntax::Wildcard;
}

void PatternBar::close()
{
    m_typing.stop();
    hide();
    Q_EMIT closed();
}

} // namespace linkgrab
