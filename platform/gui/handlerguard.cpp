// SPDX-License-Identifier: MIT
#include "handlerguard.h"

#include <new>

namespace linkgrab {

void HandlerGuard::invoke(State &state, const std::function<void()> &handler) noexcept
{
    ++state.depth;
    try {
        handler();
    } catch (const std::bad_alloc &) {
        state.messageBox->showError(QStringLiteral("メモリが不足しています"));
    } catch (const std::exception &error) {
        state.messageBox->showError(QString::fromUtf8(error.what()));
    } catch (...) {
        state.messageBox->showError(QStringLiteral("不明なエラーが発生しました"));
    }
    --state.depth;
}

void HandlerGuard::run(const std::function<void()> &handler) const noexcept
{
    // Held here: the last copy of the guard may go while the handler runs.
    const std::shared_ptr<State> state = m_state;
    invoke(*state, handler);
    runWaiting(state);
}

void HandlerGuard::runWhenNoHandlerRuns(std::function<void()> handler) const noexcept
{
    const std::shared_ptr<State> state = m_state;
    try {
        state->waiting.push_back(std::move(handler));
    } catch (const std::bad_alloc &) {
        state->messageBox->showError(QStringLiteral("メモリが不足しています"));
        return;
    }
    runWaiting(state);
}

void HandlerGuard::runWaiting(const std::shared_ptr<State> &state) noexcept
{
    // One at a time, in order of arrival; what a waiting one queues goes after the rest.
    while (state->depth == 0 && !state->waiting.empty()) {
        const std::function<void()> next = std::move(state->waiting.front());
        state->waiting.pop_front();
        invoke(*state, next);
    }
}

} // namespace linkgrab
