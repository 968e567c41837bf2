// SPDX-License-Identifier: MIT
// Every event reaches its handler through here: an error that leaves a handler
// is shown in the standard error box and never crosses Qt's event loop.
#pragma once

#include "messagebox.h"
#include "userfacingerror.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace linkgrab {

/// Copies share one state: whether a handler is running and what waits for it.
class HandlerGuard {
public:
    explicit HandlerGuard(MessageBoxService &messageBox)
        : m_state(std::make_shared<State>(&messageBox))
    {
    }

    /// Runs `handler`; any exception it throws is shown in the error box. When
    /// the outermost handler ends, the notifications queued meanwhile run.
    void run(const std::function<void()> &handler) const noexcept;

    /// For a notification that must not act under a running handler (a local
    /// event loop inside a handler can deliver one): runs `handler` guarded now
    /// when no handler is running, otherwise once the outermost one has ended,
    /// after those queued before it.
    void runWhenNoHandlerRuns(std::function<void()> handler) const noexcept;

    /// Connects `signal` of `sender` to `handler` (signal arguments dropped), guarded.
    template<typename Sender, typename Signal>
    void bind(const Sender *sender, Signal signal, const QObject *context, std::function<void()> handler) const
    {
        QObject::connect(sender, signal, context,
                         [guard = *this, handler = std::move(handler)] { guard.run(handler); });
    }

private:
    struct State {
        explicit State(MessageBoxService *box)
            : messageBox(box)
        {
        }
        MessageBoxService *messageBox;
        int depth = 0;
        std::deque<std::function<void()>> waiting;
    };

    static void invoke(State &state, const std::function<void()> &handler) noexcept;
    static void runWaiting(const std::shared_ptr<State> &state) noexcept;

    std::shared_ptr<State> m_state;
};

} // namespace linkgrab
