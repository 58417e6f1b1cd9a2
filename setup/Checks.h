#pragma once

#include <optional>
#include <string>

#include "setup/Arguments.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// Why a set-up from the template bundle at `source` into the user's files cannot
// go ahead, or nothing; checked before anything on the disk changes.
std::optional<std::string> setUpProblem(const Request& request, const std::optional<std::string>& source,
                                        const UserFiles& files);

}  // namespace verrin::setup
