// SPDX-License-Identifier: MIT
// The keyboard keys that open a list's context menu (Shift+F10, Menu).
#pragma once

class QAbstractItemView;

namespace linkgrab {

/// Opens `view`'s context menu from the keyboard: Shift+F10 and the Menu key
/// send its view a keyboard context-menu event at the centre of the current
/// item (the view's top left when no item is current or it is out of view),
/// which reaches the view's context menu as a right click there does. The key
/// goes no further.
void addContextMenuKeys(QAbstractItemView *view);

} // namespace linkgrab
