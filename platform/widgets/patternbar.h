// SPDX-License-Identifier: MIT
// The bar above the link list for selecting links by pattern.
#pragma once

#include "linkmatcher.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace linkgrab {

/// A pattern box, the choice of wildcard or regular expression, a case switch,
/// presets and the buttons "選択", "追加" and "反転", with the count of matching
/// links or the error of an invalid regular expression. The bar only asks; the
/// window selects. Escape (with the focus in the bar) and the close button hide it.
/// Laid out in two rows, the result wrapping onto more lines when it is long.
/// A preset reads its pattern as a regular expression; typing over it, or
/// emptying the box, brings back the syntax the user had chosen.
class PatternBar : public QWidget {
    Q_OBJECT

public:
    /// How long typing must pause before the pattern is applied.
    static constexpr int kTypingPauseMs = 200;
    /// The pattern box is never narrower than this.
    static constexpr int kMinimumPatternWidth = 200;

    explicit PatternBar(QWidget *parent = nullptr);

    LinkMatcher matcher() const;
    QString pattern() const;
    /// How the pattern is read now.
    PatternSyntax syntax() const;
    /// Sets the pattern box and the syntax as the user would, and applies it at once.
    void setPattern(const QString &pattern, PatternSyntax syntax);
    /// Shows "一致 M 件", or the matcher's error when it is invalid.
    void showResult(const LinkMatcher &matcher, int matches);
    /// Applies the pattern now if typing is waiting for its pause.
    void flushTyping();

    /// The presets: (name, regular expression). Each matches links whose path
    /// ends in one of the extensions, in any letter case, before any query or fragment.
    static QList<std::pair<QString, QString>> presets();

Q_SIGNALS:
    void selectRequested();
    void addRequested();
    void invertRequested();
    /// The pattern or its options changed and typing has paused.
    void patternEdited();
    void closed();
    /// The result changed; the bar may want another height for its width.
    void heightMayHaveChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void edited();
    void typed(const QString &text);
    void choosePreset(int index);
    void close();

    QLineEdit *m_pattern;
    QComboBox *m_syntax;
    QCheckBox *m_caseSensitive;
    QComboBox *m_presets;
    QPushButton *m_select;
    QPushButton *m_add;
    QPushButton *m_invert;
    QLabel *m_result;
    QHBoxLayout *m_resultRow;
    QToolButton *m_close;
    QTimer m_typing;

    /// A preset in the box, and the syntax the user had before it.
    struct ChosenPreset {
        QString regex;
        PatternSyntax userSyntax;
    };
    /// How much of a preset an edit must keep for it to stay the preset's.
    static constexpr int kPresetLead = 3;
    std::optional<ChosenPreset> m_preset;
};

} // namespace linkgrab
