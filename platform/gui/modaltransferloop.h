// SPDX-License-Identifier: MIT
// The modal transfer loop: a local event loop that paints and filters input while blocking work runs.
//
// Does:    runs the work on a worker thread while the caller waits in a local event loop that
//          delivers paint, timer and other non-input events, under a busy cursor. User input is
//          dropped, except what cancels: Escape (anywhere in the application) cancels the
//          control, mouse input reaches the cancel control and its children, and close events
//          reach the closable window (whose handler cancels). Without a control every input is
//          dropped. A window made keepUsable() (the download queue's) takes its input as usual.
// Needs:   the work ends by itself or through the control; the wait lasts until it has ended,
//          also when the event loop is told to quit (then the control is cancelled).
// Threads: on the application's thread; with no application object, or off its thread, the
//          work simply runs inline.
// Cost:    one thread per run; the filter sees every event of the application meanwhile.
#pragma once

#include "platform/net/transfercontrol.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace linkgrab {

/// Runs blocking work, typically one transfer, while the windows stay painted.
class ModalTransferLoop {
public:
    /// `control`: cancelled by Escape and by the ways out below; none: input is
    /// only dropped. `cancelControl`: mouse input to it (a cancel button) and its
    /// children gets through. `closableWindow`: its close events get through;
    /// close events of the application's other windows are dropped.
    explicit ModalTransferLoop(TransferControl *control = nullptr, QWidget *cancelControl = nullptr,
                               QWidget *closableWindow = nullptr);

    /// Runs `work` and returns when it has ended. An exception thrown by the
    /// work is rethrown here.
    void run(const std::function<void()> &work) const;

    /// Lets `window` carry on while any loop waits: its input, its close events
    /// and those of the dialogs and menus it parents get through as usual
    /// (Escape there does not cancel). For a window whose work is its own, such
    /// as the download queue's, that touches nothing the waiting command uses.
    static void keepUsable(QWidget *window);

private:
    TransferControl *m_control;
    QPointer<QWidget> m_cancelControl;
    QPointer<QWidget> m_closableWindow;
};

} // namespace linkgrab
