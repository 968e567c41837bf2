// SPDX-License-Identifier: MIT
// The browser window: shows the current page in the embedded browser.
#pragma once

#include <QMainWindow>

namespace linkgrab {

class TForm1;

class TForm3 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm3(TForm1 &form1, QWidget *parent = nullptr);

private:
    TForm1 &Form1;
};

} // namespace linkgrab
