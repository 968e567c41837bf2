// SPDX-License-Identifier: MIT
// Saving the link list to a text file.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace linkgrab {

/// What the user chose in the save dialog.
struct SaveListChoice {
    QString fileName;
    bool selectedOnly = false; ///< only the selected links, else the whole list
    bool absolute = false;     ///< as absolute addresses, else as listed
};

/// Asks where and what to save; behind an interface so tests need no modal loop.
class SaveListAsker {
public:
    virtual ~SaveListAsker() = default;
    /// Asks, starting from `suggested` (the file name and the choices shown
    /// first). Nothing when the user cancels. A file the choice names that
    /// exists has been agreed to be replaced.
    virtual std::optional<SaveListChoice> ask(QWidget *parent, const SaveListChoice &suggested) = 0;
};

/// Asked before an existing file is replaced: true to replace it.
using OverwriteQuestion = std::function<bool(QWidget *parent, const QString &fileName)>;

/// A dialog with the file name, a "参照..." button, and the two choices. "保存"
/// on the name of an existing file asks whether to replace it, as file dialogs
/// do (a name the file dialog of "参照..." has asked about already is not
/// asked again); "いいえ" returns to the dialog.
class SaveListDialogAsker final : public SaveListAsker {
public:
    /// `confirmOverwrite` asks the question; none: a standard question box.
    explicit SaveListDialogAsker(OverwriteQuestion confirmOverwrite = {});
    std::optional<SaveListChoice> ask(QWidget *parent, const SaveListChoice &suggested) override;

private:
    OverwriteQuestion m_confirmOverwrite;
};

/// What the status line says after a list of `lines` lines went to
/// `fileName`: "リストを保存しました: /abs/path/links.txt（3 行）".
QString savedListText(const QString &fileName, qsizetype lines);

/// Writes `content` as the whole of the file `fileName`: into a temporary file
/// beside it, renamed onto it only when all is written, so a failure leaves an
/// existing file as it was. Returns the reason of a failure, or an empty text.
QString writeWholeFile(const QString &fileName, const QByteArray &content);

} // namespace linkgrab
