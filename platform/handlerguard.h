// SPDX-License-Identifier: MIT
// Every event reaches its handler through here: an error that leaves a handler
// is shown in the standard error box and never crosses Qt's event loop.
#pragma once

#include "platform/messagebox.h"
#include "platform/userfacingerror.h"

#include <QObject>

#include <functional>

namespace linkgrab {

class HandlerGuard {
public:
    explicit HandlerGuard(MessageBoxService &messageBox)
        : m_messageBox(&messageBox)
    {
    }

    /// Runs `handler`; any exception it throws is shown in the error box.
    void run(const std::function<void()> &handler) const noexcept;

    /// Connects `signal` of `sender` to `handler` (signal arguments dropped), guarded.
    template<typename Sender, typename Signal>
    void bind(const Sender *sender, Signal signal, const QObject *context, std::function<void()> handler) const
    {
        QObject::connect(sender, signal, context, [guard = *this, handler = std::move(handler)] { guard.run(handler); });
    }

private:
    MessageBoxService *m_messageBox;
};

} // namespace linkgrab
