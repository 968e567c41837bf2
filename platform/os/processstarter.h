// SPDX-License-Identifier: MIT
// Starting another program, never through a shell.
#pragma once

#include <QString>
#include <QStringList>

namespace linkgrab {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    /// Starts `program` with `arguments` in the working directory and returns at
    /// once; whether it started is not reported.
    virtual void start(const QString &program, const QStringList &arguments) = 0;
};

class DetachedProcessStarter final : public ProcessStarter {
public:
    void start(const QString &program, const QStringList &arguments) override;
};

/// The desktop's text editor, started with a file name as its one argument:
/// "xdg-open", which opens the file with the application the desktop has for
/// its type, the text editor for a text file.
QString desktopTextEditor();

} // namespace linkgrab
