// SPDX-License-Identifier: MIT
// The address resolution rule in one function, for tests to check the window
// against: the window builds the same address piece by piece in its address
// box (TForm1::resolveInAddressBox).
#pragma once

#include "core/links/address.h"

#include <climits>

namespace linkgrab::test {

/// The address of `link` seen from `page`: an absolute link as it is; a dot
/// link as the page's parent with as many steps as it has dots, followed
/// directly by its remainder; any other link (one beginning with "/" too) as
/// the page's parent with 1 step, "/" and the link. An empty page gives "/"
/// and the link, or a dot link's remainder alone.
inline Text resolveLink(TextView link, TextView page)
{
    if (isAbsoluteLink(link))
        return Text(link);
    if (const std::optional<DotLink> dot = dotLink(link)) {
        const int steps = dot->dots > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(dot->dots);
        return parentAddress(page, steps) + Text(dot->remainder);
    }
    return parentAddress(page, 1) + "/" + Text(link);
}

} // namespace linkgrab::test
