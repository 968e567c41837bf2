// SPDX-License-Identifier: MIT
// Saving the link list to a text file.
#pragma once

#include <QByteArray>
#include <QString>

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
    /// Nothing when the user cancels.
    virtual std::optional<SaveListChoice> ask(QWidget *parent) = 0;
};

/// A dialog with the file name, a "参照..." button, and the two choices.
class SaveListDialogAsker final : public SaveListAsker {
public:
    std::optional<SaveListChoice> ask(QWidget *parent) override;
};

/// Writes `content` as the whole of the file `fileName`: into a temporary file
/// beside it, renamed onto it only when all is written, so a failure leaves an
/// existing file as it was. Returns the reason of a failure, or an empty text.
QString writeWholeFile(const QString &fileName, const QByteArray &content);

} // namespace linkgrab
