// SPDX-License-Identifier: MIT
// Qt's own texts (standard buttons, dialogs, context menus) in Japanese.
#pragma once

#include <QObject>
#include <QString>

class QTranslator;

namespace linkgrab {

/// Installs Qt's Japanese translation "qtbase_ja" from Qt's translations
/// folder into the running application, whatever the system's locale: the
/// program's own interface is Japanese everywhere, and Qt's standard dialogs
/// follow it. The translation stays installed while this object lives.
class QtJapaneseTranslation : public QObject {
    Q_OBJECT

public:
    /// Looks in `directory`, or in Qt's translations folder when it is empty.
    explicit QtJapaneseTranslation(const QString &directory = {}, QObject *parent = nullptr);
    ~QtJapaneseTranslation() override;

    /// False when the translation file is missing or unreadable (Debian:
    /// qt6-translations-l10n not installed); Qt's texts then stay in English.
    bool isLoaded() const { return m_loaded; }
    /// The folder looked in.
    const QString &directory() const { return m_directory; }

private:
    QTranslator *m_translator;
    QString m_directory;
    bool m_loaded = false;
};

} // namespace linkgrab
