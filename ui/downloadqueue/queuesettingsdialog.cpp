// SPDX-License-Identifier: MIT
// The download queue's settings: the dialog that edits them and their place in the program's settings.
#include "ui/downloadqueue/queuesettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>

namespace linkgrab {

namespace {

constexpr int kMaxTotal = 64;
constexpr int kMaxPerHost = 16;
constexpr int kMaxRetries = 20;
constexpr int kMaxDelayMs = 600000;

template<typename T>
T named(T object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QSpinBox *spinBox(int minimum, int maximum, const char *name)
{
    auto *box = named(new QSpinBox, name);
    box->setRange(minimum, maximum);
    return box;
}

} // namespace

std::optional<QueueSettings> readQueueSettings(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("downloadQueue"));
    std::optional<QueueSettings> read;
    if (settings.contains(QStringLiteral("totalLimit"))) {
        QueueSettings values;
        const auto number = [&](const char *key, int fallback, int minimum, int maximum) {
            bool ok = false;
            const int value = settings.value(QLatin1String(key)).toInt(&ok);
            return ok ? std::clamp(value, minimum, maximum) : fallback;
        };
        values.folder = settings.value(QStringLiteral("folder")).toString();
        values.totalLimit = number("totalLimit", values.totalLimit, 1, kMaxTotal);
        values.perHostLimit = number("perHostLimit", values.perHostLimit, 1, kMaxPerHost);
        values.retries = number("retries", values.retries, 0, kMaxRetries);
        values.perHostDelayMs = number("perHostDelayMs", values.perHostDelayMs, 0, kMaxDelayMs);
        values.subfolders = static_cast<QueueSubfolders>(number("subfolders", 0, 0, 2));
        values.existingFiles = static_cast<QueueExistingFiles>(number("existingFiles", 0, 0, 2));
        values.useSession = settings.value(QStringLiteral("useSession"), values.useSession).toBool();
        values.sendReferer = settings.value(QStringLiteral("sendReferer"), values.sendReferer).toBool();
        values.serverNames = settings.value(QStringLiteral("serverNames"), values.serverNames).toBool();
        read = values;
    }
    settings.endGroup();
    return read;
}

void writeQueueSettings(QSettings &settings, const QueueSettings &queueSettings)
{
    settings.beginGroup(QStringLiteral("downloadQueue"));
    settings.setValue(QStringLiteral("folder"), queueSettings.folder);
    settings.setValue(QStringLiteral("totalLimit"), queueSettings.totalLimit);
    settings.setValue(QStringLiteral("perHostLimit"), queueSettings.perHostLimit);
    settings.setValue(QStringLiteral("retries"), queueSettings.retries);
    settings.setValue(QStringLiteral("perHostDelayMs"), queueSettings.perHostDelayMs);
    settings.setValue(QStringLiteral("subfolders"), static_cast<int>(queueSettings.subfolders));
    settings.setValue(QStringLiteral("existingFiles"), static_cast<int>(queueSettings.existingFiles));
    settings.setValue(QStringLiteral("useSession"), queueSettings.useSession);
    settings.setValue(QStringLiteral("sendReferer"), queueSettings.sendReferer);
    settings.setValue(QStringLiteral("serverNames"), queueSettings.serverNames);
    settings.endGroup();
    settings.sync();
}

QueueSettingsDialog::QueueSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , m_folder(named(new QLineEdit, "folder"))
    , m_totalLimit(spinBox(1, kMaxTotal, "totalLimit"))
    , m_perHostLimit(spinBox(1, kMaxPerHost, "perHostLimit"))
    , m_retries(spinBox(0, kMaxRetries, "retries"))
    , m_perHostDelay(spinBox(0, kMaxDelayMs, "perHostDelay"))
    , m_subfolders(named(new QComboBox, "subfolders"))
    , m_existingFiles(named(new QComboBox, "existingFiles"))
    , m_useSession(named(new QCheckBox(QStringLiteral("ブラウザのクッキーとユーザーエージェントを使う")), "useSession"))
    , m_sendReferer(named(new QCheckBox(QStringLiteral("リンクのあったページをリファラーとして送る")), "sendReferer"))
    , m_serverNames(named(new QCheckBox(QStringLiteral("サーバーが示すファイル名を使う")), "serverNames"))
{
    setObjectName(QStringLiteral("QueueSettingsDialog"));
    setWindowTitle(QStringLiteral("ダウンロードの設定"));
    setWindowModality(Qt::WindowModal);

    m_folder->setPlaceholderText(QStringLiteral("作業フォルダ"));
    auto *browse = named(new QPushButton(QStringLiteral("参照...")), "browseFolder");
    connect(browse, &QPushButton::clicked, this, [this] { chooseFolder(); });
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);

    m_perHostDelay->setSuffix(QStringLiteral(" ms"));
    m_perHostDelay->setSingleStep(100);
    m_subfolders->addItems({QStringLiteral("なし"), QStringLiteral("ホスト"), QStringLiteral("ホストとパス")});
    m_existingFiles->addItems(
        {QStringLiteral("番号を付ける"), QStringLiteral("スキップ"), QStringLiteral("置き換える")});

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("保存先フォルダ"), folderRow);
    form->addRow(QStringLiteral("同時ダウンロード数"), m_totalLimit);
    form->addRow(QStringLiteral("ホストごとの同時数"), m_perHostLimit);
    form->addRow(QStringLiteral("再試行回数"), m_retries);
    form->addRow(QStringLiteral("ホストごとの間隔"), m_perHostDelay);
    form->addRow(QStringLiteral("サブフォルダ"), m_subfolders);
    form->addRow(QStringLiteral("同名のファイルがあるとき"), m_existingFiles);
    form->addRow(m_useSession);
    form->addRow(m_sendReferer);
    form->addRow(m_serverNames);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setSettings(QueueSettings{});
}

void QueueSettingsDialog::setSettings(const QueueSettings &settings)
{
    m_folder->setText(settings.folder);
    m_totalLimit->setValue(settings.totalLimit);
    m_perHostLimit->setValue(settings.perHostLimit);
    m_retries->setValue(settings.retries);
    m_perHostDelay->setValue(settings.perHostDelayMs);
    m_subfolders->setCurrentIndex(static_cast<int>(settings.subfolders));
    m_existingFiles->setCurrentIndex(static_cast<int>(settings.existingFiles));
    m_useSession->setChecked(settings.useSession);
    m_sendReferer->setChecked(settings.sendReferer);
    m_serverNames->setChecked(settings.serverNames);
}

QueueSettings QueueSettingsDialog::settings() const
{
    QueueSettings settings;
    // A folder typed relative is taken from the working folder of the moment.
    const QString folder = m_folder->text().trimmed();
    settings.folder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    settings.totalLimit = m_totalLimit->value();
    settings.perHostLimit = m_perHostLimit->value();
    settings.retries = m_retries->value();
    settings.perHostDelayMs = m_perHostDelay->value();
    settings.subfolders = static_cast<QueueSubfolders>(std::max(0, m_subfolders->currentIndex()));
    settings.existingFiles = static_cast<QueueExistingFiles>(std::max(0, m_existingFiles->currentIndex()));
    settings.useSession = m_useSession->isChecked();
    settings.sendReferer = m_sendReferer->isChecked();
    settings.serverNames = m_serverNames->isChecked();
    return settings;
}

void QueueSettingsDialog::chooseFolder()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("保存先フォルダ"), m_folder->text());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) { m_folder->setText(folder); });
    dialog->open();
}

} // namespace linkgrab
