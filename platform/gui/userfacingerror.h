// SPDX-License-Identifier: MIT
// An error meant for the user: what the handler guard shows in the error box as it is.
#pragma once

#include <stdexcept>

namespace linkgrab {

/// An error raised on purpose to be shown to the user as it is: the guard of
/// every event handler puts what() (UTF-8) in the standard error box.
class UserFacingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace linkgrab
