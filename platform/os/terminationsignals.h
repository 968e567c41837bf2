// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM, delivered as a Qt signal on the thread that made the watcher.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace linkgrab {

/// While it lives, SIGINT and SIGTERM no longer end the process: each is
/// reported by received() from the event loop (also a local one that waits
/// for a transfer). The signal handler only writes the signal's number into a
/// pipe. One watcher at a time; the previous handlers come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    /// False when the pipe or the handlers could not be set up.
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};

} // namespace linkgrab
