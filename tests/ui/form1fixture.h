// SPDX-License-Identifier: MIT
// A main window with the real controls and the real download service, a
// loopback server to fetch from, and a working directory of its own.
#pragma once

#include "platform/widgets/addressbox.h"
#include "platform/widgets/linklist.h"
#include "platform/widgets/savelist.h"
#include "platform/widgets/sourcepane/sourcepane.h"
#include "platform/widgets/statusline.h"
#include "support/codepage.h"
#include "support/loopbackserver.h"
#include "support/recordingmessagebox.h"
#include "support/workdir.h"
#include "ui/Unit1.h"

#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace linkgrab::test {

/// Answers the save dialog with `choice` instead of showing it; counts the questions.
class ScriptedSaveList final : public SaveListAsker {
public:
    std::optional<SaveListChoice> ask(QWidget *, const SaveListChoice &offered) override
    {
        ++asked;
        suggested = offered;
        return choice;
    }

    std::optional<SaveListChoice> choice;
    int asked = 0;
    /// What the window offered the last time it asked.
    SaveListChoice suggested;
};

class Form1Test : public testing::Test {
protected:
    explicit Form1Test(std::shared_ptr<DownloadService> download = nullptr)
    {
        server.start();
        // Each test starts from the settings of a first start, whatever a test
        // before it in this process chose.
        programSettings().clear();
        form = std::make_unique<TForm1>(Form1Services{std::move(download), messageBox, saveListAsker});
        QObject::connect(form->StatusBar1, &StatusLine::written, form.get(),
                         [this](const std::string &text) { statusWrites.push_back(text); });
    }

    ~Form1Test() override
    {
        for (const QString &error : messageBox->errors)
            std::cerr << "error box: " << error.toStdString() << '\n';
    }

    /// Types `address` into the address box and clicks "取得".
    void get(const Text &address)
    {
        form->ComboBox1->setText(address);
        form->Button2->click();
    }

    Text url(const std::string &path) const { return server.url(path); }

    /// What the status line is given by a fetch that fails.
    static std::vector<Text> failedFetchWrites()
    {
        return {cp("ダウンロード中"), cp("ダウンロード中"), cp("ダウンロード終了"), cp("ダウンロード終了")};
    }

    std::vector<Text> history() const
    {
        std::vector<Text> entries;
        for (int i = 0; i < form->ComboBox1->itemCount(); ++i)
            entries.push_back(form->ComboBox1->item(i));
        return entries;
    }

    std::vector<Text> links() const
    {
        std::vector<Text> items;
        for (int i = 0; i < form->ListBox1->itemCount(); ++i)
            items.push_back(form->ListBox1->item(i));
        return items;
    }

    /// Selects exactly the list items whose texts are given.
    void select(const std::vector<Text> &items)
    {
        form->ListBox1->clearSelection();
        for (int row = 0; row < form->ListBox1->itemCount(); ++row) {
            if (std::find(items.begin(), items.end(), form->ListBox1->item(row)) != items.end())
                form->ListBox1->selectionModel()->select(form->ListBox1->model()->index(row, 0),
                                                         QItemSelectionModel::Select);
        }
    }

    /// Gives the focus to the item `text` and double-clicks it with the mouse.
    void doubleClick(const Text &text)
    {
        LinkList *list = form->ListBox1;
        for (int row = 0; row < list->itemCount(); ++row) {
            if (list->item(row) == text) {
                const QModelIndex index = list->model()->index(row, 0);
                list->scrollTo(index);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no item " << text;
    }

    ScopedWorkDir workDir;
    LoopbackServer server;
    std::shared_ptr<RecordingMessageBox> messageBox = std::make_shared<RecordingMessageBox>();
    std::shared_ptr<ScriptedSaveList> saveListAsker = std::make_shared<ScriptedSaveList>();
    std::unique_ptr<TForm1> form;
    std::vector<Text> statusWrites;
};

} // namespace linkgrab::test
