// SPDX-License-Identifier: MIT
#include "savelist.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace linkgrab {

namespace {

// Asks how and where to save the link list, and writes the finished bytes so that a failed save
// leaves an existing file as it was. ask() runs a modal dialog filled from a suggestion and
// returns the choice or nothing; it writes no file itself. writeWholeFile() returns an empty
// string on success and otherwise the reason, and savedListText() words the success message. The
// overwrite question can be supplied from outside; the one here defaults to No.
bool askToReplace(QWidget *parent, const QString &fileName)
{
    return QMessageBox::question(parent, QStringLiteral("リストを保存"),
                                 QStringLiteral("%1 は既にあります。置き換えますか?").arg(fileName),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

// An empty function is replaced by askToReplace(), so ask() can call m_confirmOverwrite without
// testing it.
SaveListDialogAsker::SaveListDialogAsker(OverwriteQuestion confirmOverwrite)
    : m_confirmOverwrite(confirmOverwrite ? std::move(confirmOverwrite) : OverwriteQuestion(askToReplace))
{
}

std::optional<SaveListChoice> SaveListDialogAsker::ask(QWidget *parent, const SaveListChoice &suggested)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("saveListDialog"));
    dialog.setWindowTitle(QStringLiteral("リストを保存"));
    // The box never starts empty: without a suggested name it offers links.txt in the current
    // directory.
    auto *fileName = new QLineEdit(suggested.fileName.isEmpty() ? QDir::current().filePath(QStringLiteral("links.txt"))
                                                                : suggested.fileName,
                                   &dialog);
    fileName->setObjectName(QStringLiteral("saveListFileName"));
    auto *browse = new QPushButton(QStringLiteral("参照..."), &dialog);
    auto *all = new QRadioButton(QStringLiteral("すべてのリンク"), &dialog);
    auto *selected = new QRadioButton(QStringLiteral("選択したリンク"), &dialog);
    auto *listed = new QRadioButton(QStringLiteral("一覧のまま"), &dialog);
    auto *absolute = new QRadioButton(QStringLiteral("絶対アドレス"), &dialog);
    all->setObjectName(QStringLiteral("saveListAll"));
    selected->setObjectName(QStringLiteral("saveListSelected"));
    listed->setObjectName(QStringLiteral("saveListListed"));
    absolute->setObjectName(QStringLiteral("saveListAbsolute"));
    // Each pair is a group of its own before any is checked: the four share
    // a parent, and would otherwise exclude each other.
    auto *scope = new QButtonGroup(&dialog);
    scope->addButton(all);
    scope->addButton(selected);
    auto *form = new QButtonGroup(&dialog);
    form->addButton(listed);
    form->addButton(absolute);
    (suggested.selectedOnly ? selected : all)->setChecked(true);
    (suggested.absolute ? absolute : listed)->setChecked(true);

    // The rows start without a parent; adding them to the form, and the form to the dialog's
    // layout, hands over their ownership.
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileName, 1);
    fileRow->addWidget(browse);
    auto *scopeRow = new QHBoxLayout;
    scopeRow->addWidget(all);
    scopeRow->addWidget(selected);
    auto *formRow = new QHBoxLayout;
    formRow->addWidget(listed);
    formRow->addWidget(absolute);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("ファイル"), fileRow);
    fields->addRow(QStringLiteral("対象"), scopeRow);
    fields->addRow(QStringLiteral("形式"), formRow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    // The file dialog asks about an existing file itself; the name it gave
    // is not asked about again.
    QString agreedName;
    // Capturing locals by reference works because exec() below returns before they go out of
    // scope.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QString name = fileName->text();
        // Refusing the replacement returns without accept(), so the dialog stays open with its
        // entries kept. If browsing gave a.txt and the user then types the name of an existing
        // b.txt, the names differ and the question is asked.
        if (name != agreedName && QFileInfo::exists(name) && !m_confirmOverwrite(&dialog, name))
            return;
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, fileName, &agreedName] {
        const QString chosen = QFileDialog::getSaveFileName(&dialog, QStringLiteral("リストを保存"), fileName->text(),
                                                            QStringLiteral("テキスト (*.txt);;すべてのファイル (*)"));
        // A cancelled file dialog gives an empty name, which leaves both the box and the earlier
        // agreement as they were.
        if (!chosen.isEmpty()) {
            fileName->setText(chosen);
            agreedName = chosen;
        }
    });
    QObject::connect(fileName, &QLineEdit::textChanged, &dialog, [buttons](const QString &text) {
        // Connected after the box got its first text, which is not empty, so Save can start
        // enabled.
        buttons->button(QDialogButtonBox::Save)->setEnabled(!text.isEmpty());
    });

    // The name is tested again here, so that a returned choice always has one.
    if (dialog.exec() != QDialog::Accepted || fileName->text().isEmpty())
        return std::nullopt;
    return SaveListChoice{fileName->text(), selected->isChecked(), absolute->isChecked()};
}

QString savedListText(const QString &fileName, qsizetype lines)
{
    // The absolute path tells the user where a relative name ended up.
    return QStringLiteral("リストを保存しました: %1（%2 行）").arg(QFileInfo(fileName).absoluteFilePath()).arg(lines);
}

QString writeWholeFile(const QString &fileName, const QByteArray &content)
{
    // Judged by the permission bits, so that this holds for root too.
    const QFileInfo existing(fileName);
    // A file that does not exist yet passes; one with mode 0444 lacks the owner's write bit and is
    // refused before anything is opened.
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner))
        return QStringLiteral("書き込みが許可されていないファイルです");
    // The bytes go to a temporary file that replaces the target only in commit(), so the old
    // content survives a failure before that.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write counts as a failure, as does the -1 of an error.
    if (file.write(content) != content.size()) {
        // Copied before cancelWriting(), which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // Buffered bytes and the final rename can still fail here, so success is known only after this
    // call.
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace linkgrab
