// SPDX-License-Identifier: MIT
// The download queue's settings: the dialog that edits them and their place in the program's settings.
#pragma once

#include "platform/net/queue/queuetypes.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSettings;
class QSpinBox;

namespace linkgrab {

/// The queue's settings as the program's settings keep them (group
/// "downloadQueue"); nullopt when they were never written. Values out of
/// range are brought into it.
std::optional<QueueSettings> readQueueSettings(QSettings &settings);
void writeQueueSettings(QSettings &settings, const QueueSettings &queueSettings);

/// Edits a QueueSettings; shown window-modal with open(), so no event loop of
/// its own holds up a command of the main window.
class QueueSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit QueueSettingsDialog(QWidget *parent = nullptr);

    void setSettings(const QueueSettings &settings);
    /// The settings as the controls show them; a folder typed relative is made
    /// absolute against the working folder, an empty one stays empty (the
    /// working folder when a row is added).
    QueueSettings settings() const;

private:
    void chooseFolder();

    QLineEdit *m_folder;
    QSpinBox *m_totalLimit;
    QSpinBox *m_perHostLimit;
    QSpinBox *m_retries;
    QSpinBox *m_perHostDelay;
    QComboBox *m_subfolders;
    QComboBox *m_existingFiles;
    QCheckBox *m_useSession;
    QCheckBox *m_sendReferer;
    QCheckBox *m_serverNames;
};

} // namespace linkgrab
