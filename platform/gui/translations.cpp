// SPDX-License-Identifier: MIT
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace linkgrab {

QtJapaneseTranslation::QtJapaneseTranslation(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_translator(new QTranslator(this))
    , m_directory(directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory)
{
    // The translator is installed only after a successful load, so m_loaded is true only when both
    // steps worked.
    m_loaded = m_translator->load(QStringLiteral("qtbase_ja"), m_directory)
        && QCoreApplication::installTranslator(m_translator);
}

QtJapaneseTranslation::~QtJapaneseTranslation()
{
    // The translator is a child object, deleted after this body, so it is still valid here.
    if (m_loaded)
        QCoreApplication::removeTranslator(m_translator);
}

} // namespace linkgrab
