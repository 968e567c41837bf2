// SPDX-License-Identifier: MIT
// Screen-reader access to the widgets the program paints itself.
#pragma once

namespace linkgrab {

/// Registers with Qt the accessibility interfaces of the source pane, the
/// status line and the whole-box check boxes. Once per process; later calls do nothing. The widgets call it
/// when they are made, so no start-up step is needed.
void installAccessibleFactories();

} // namespace linkgrab
