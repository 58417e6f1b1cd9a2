#pragma once

#include <string>

namespace verrin::setup {

// Every file the setup command writes is named after the one application id.
inline const std::string applicationId = VERRIN_APP_ID;
inline const std::string unitName = applicationId + ".service";

}  // namespace verrin::setup
