// Machine-readable output of tavrovpn-cli: one JSON value per line.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

namespace tavro::cli {

// Compact JSON with UTF-8 text as it is, then a line feed, flushed at once
// so that a script reading the pipe sees each line when it happens.
void print_json_line(std::ostream& out, const nlohmann::ordered_json& value);

}  // namespace tavro::cli
