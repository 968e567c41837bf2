// SPDX-License-Identifier: MIT
#pragma once

#include "core/text.h"

#include <string>

namespace linkgrab {

/// The whole content of a file of the working directory, its name in code page
/// 932. Throws UserFacingError naming the file and the system's reason when it
/// cannot be opened or read whole. Other processes may read but not write it meanwhile.
std::string readWholeFile(const Text &fileName);

} // namespace linkgrab
