// The command groups of tavrovpn-cli. Each takes the words after its group
// name and the parsed options, and returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/client_options.h"

namespace tavro::cli {

int client_identity(const Words& words, const Args& args);
int client_profiles(const Words& words, const Args& args);
int client_test(const Words& words, const Args& args);
int client_connect(const Words& words, const Args& args);

}  // namespace tavro::cli
