// SPDX-License-Identifier: MIT
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <string>

namespace linkgrab::test {

/// A fresh temporary working directory for the life of a test; the previous
/// working directory comes back afterwards.
class ScopedWorkDir {
public:
    ScopedWorkDir()
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
    }
    ~ScopedWorkDir() { QDir::setCurrent(m_previous); }
    ScopedWorkDir(const ScopedWorkDir &) = delete;
    ScopedWorkDir &operator=(const ScopedWorkDir &) = delete;

    QString path() const { return m_dir.path(); }
    /// The path of `name` inside the directory.
    std::string file(const std::string &name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

} // namespace linkgrab::test
