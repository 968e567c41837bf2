// SPDX-License-Identifier: MIT
#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace linkgrab::test {

/// A fresh temporary working directory for the life of a test; the previous
/// working directory comes back afterwards. It lies alone in a private
/// directory, so a test can check that nothing was written beside it.
class ScopedWorkDir {
public:
    ScopedWorkDir()
        : m_previous(QDir::currentPath())
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("work"));
        QDir::setCurrent(path());
    }
    ~ScopedWorkDir() { QDir::setCurrent(m_previous); }
    ScopedWorkDir(const ScopedWorkDir &) = delete;
    ScopedWorkDir &operator=(const ScopedWorkDir &) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("work")); }
    /// The private directory that holds the working directory and nothing else.
    QString outside() const { return m_dir.path(); }
    /// The path of `name` inside the working directory.
    std::string file(const std::string &name) const
    {
        return (path() + '/' + QString::fromStdString(name)).toStdString();
    }
    /// Every name in the working directory, hidden ones too, sorted: shows the
    /// files made and any temporary file left over.
    QStringList entries() const
    {
        return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

} // namespace linkgrab::test
