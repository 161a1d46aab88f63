// The help texts of tavrovpn-cli: one for the program, one per command group.
#pragma once

#include <string_view>

namespace tavro::cli {

// The help of `group` ("identity", "profiles", "test", "connect"), or the
// program's help for any other word.
std::string_view client_usage(std::string_view group);

}  // namespace tavro::cli
