// SPDX-License-Identifier: MIT
#include "Unit3.h"

#include "Unit1.h"

namespace linkgrab {

TForm3::TForm3(TForm1 &form1, QWidget *parent)
    : QMainWindow(parent)
    , Form1(form1)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    move(204, 197);
    resize(688, 418);
}

} // namespace linkgrab
