// SPDX-License-Identifier: MIT
// The pane-text rules: the text the source pane holds for a given text, and the pane text with its lines.
#pragma once

#include "core/editor/linetable.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

namespace linkgrab {

/// The source pane's text with the index of its lines.
struct PaneText {
    Text text;
    LineTable lines;
};

/// The text the source pane holds after being given `text`: it ends before the
/// first zero byte, and every line break is CR LF (a lone CR and a lone LF each
/// become CR LF; LF CR is two line breaks). A character of `encoding` is carried
/// whole, so a second byte never counts as a line break.
Text paneText(TextView text, PageEncoding encoding = PageEncoding::ShiftJis);

/// True when the pane text of an unmarked page file of `bytes` is `bytes`
/// itself (no zero byte, every line break already CR LF), so that a reader
/// may take the file's bytes as they lie.
bool isPaneText(TextView bytes);

} // namespace linkgrab
