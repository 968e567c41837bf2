// SPDX-License-Identifier: MIT
#include "accessible.h"

#include "platform/widgets/sourcepane/sourcepane.h"
#include "platform/widgets/sourcepane/sourcepaneaccessible.h"
#include "statusline.h"
#include "statuslineaccessible.h"
#include "wholeboxcheck.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace linkgrab {

namespace {

/// A check box as Qt's own reads to screen readers, with the widget's whole box as its extent.
class WholeBoxCheckBoxAccessible final : public QAccessibleWidget {
public:
    explicit WholeBoxCheckBoxAccessible(WholeBoxCheckBox *box)
        : QAccessibleWidget(box, QAccessible::CheckBox)
    {
    }

    QString text(QAccessible::Text type) const override
    {
        // An accessible name set on the widget wins. Without one the label is read with its
        // mnemonic marks removed, so "&Match case" is spoken as "Match case".
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return box()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        // The base state carries what holds for any widget, such as focus and disabled; only the
        // check flags are added to it.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = box()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return QStringList{toggleAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &actionName) override
    {
        // Press is accepted as well as the toggle that actionNames() puts first, and both end in
        // the same click(). Other names, such as setting the focus, go to the base class.
        if (actionName == toggleAction() || actionName == pressAction())
            box()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    // The cast holds because the constructor accepts nothing but a WholeBoxCheckBox.
    WholeBoxCheckBox *box() const { return static_cast<WholeBoxCheckBox *>(widget()); }
};

// Qt calls this with a class name and the object. The name is ignored, since qobject_cast also
// matches subclasses. Qt takes ownership of the interface returned.
QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    if (auto *pane = qobject_cast<SourcePane *>(object))
        return new SourcePaneAccessible(pane);
    if (auto *status = qobject_cast<StatusLine *>(object))
        return new StatusLineAccessible(status);
    if (auto *box = qobject_cast<WholeBoxCheckBox *>(object))
        return new WholeBoxCheckBoxAccessible(box);
    // Null tells Qt that this factory does not handle the object, so it goes on looking elsewhere.
    return nullptr;
}

} // namespace

void installAccessibleFactories()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(makeInterface); });
}

} // namespace linkgrab
