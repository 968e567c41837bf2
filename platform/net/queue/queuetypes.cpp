// SPDX-License-Identifier: MIT
// The words of the download queue's states, flag and summary.
#include "platform/net/queue/queuetypes.h"

namespace linkgrab {

// Turns queue states and counts into the Japanese text shown to the user, without keeping any
// state.
QString queueStateText(QueueItemState state)
{
    switch (state) {
    case QueueItemState::Waiting:
        return QStringLiteral("待機");
    case QueueItemState::Running:
        return QStringLiteral("ダウンロード中");
    case QueueItemState::Done:
        return QStringLiteral("完了");
    case QueueItemState::Failed:
        return QStringLiteral("失敗");
    case QueueItemState::Skipped:
        return QStringLiteral("スキップ");
    case QueueItemState::Paused:
        return QStringLiteral("一時停止");
    }
    // Reached only by a number outside the enumerators, such as 6 cast to the type; the result is
    // then a null string.
    return {};
}

QString queueHtmlFlagText()
{
    return QStringLiteral("要確認: HTML を受信");
}

QString queueSummaryText(const QueueSummary &summary)
{
    // Counts of 3, 1, 0 and 2 give "完了 3・失敗 1・スキップ 0・残り 2"; zeros stay visible here, unlike the
    // flagged count below.
    QString text = QStringLiteral("完了 %1・失敗 %2・スキップ %3・残り %4")
                       .arg(summary.done)
                       .arg(summary.failed)
                       .arg(summary.skipped)
                       .arg(summary.remaining);
    if (summary.htmlFlagged > 0)
        text += QStringLiteral("・要確認 %1").arg(summary.htmlFlagged);
    return text;
}

} // namespace linkgrab
