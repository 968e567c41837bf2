// SPDX-License-Identifier: MIT
#include "handlerguard.h"

#include <new>

namespace linkgrab {

void HandlerGuard::run(const std::function<void()> &handler) const noexcept
{
    // bad_alloc derives from std::exception, so its clause has to come first; placed after it,
    // running out of memory would show what() instead.
    try {
        handler();
    } catch (const std::bad_alloc &) {
        m_messageBox->showError(QStringLiteral("メモリが不足しています"));
    } catch (const std::exception &error) {
        m_messageBox->showError(QString::fromUtf8(error.what()));
    } catch (...) {
        m_messageBox->showError(QStringLiteral("不明なエラーが発生しました"));
    }
}

} // namespace linkgrab
