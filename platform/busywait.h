// SPDX-License-Identifier: MIT
// Blocking work that keeps the windows painted while the GUI thread waits for it.
#pragma once

#include <functional>

namespace linkgrab {

/// Runs `work` and returns when it has ended. Called on the application's thread,
/// the work runs on a worker thread while the caller waits in a local event loop
/// that delivers paint and other non-input events but no user input, under a busy
/// cursor when there is a GUI application. With no application object, or off the
/// application's thread, the work simply runs inline. An exception thrown by the
/// work is rethrown here.
void runWhileRepainting(const std::function<void()> &work);

} // namespace linkgrab
