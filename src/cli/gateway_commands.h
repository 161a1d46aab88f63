// The commands of tavrovpn-gateway; each returns the process exit status.
#pragma once

#include "cli/args.h"

namespace tavro::cli {

int gateway_run(const Args& args);
int gateway_authorize(const Args& args);
int gateway_revoke(const Args& args);
int gateway_list(const Args& args);
int gateway_show(const Args& args);
int gateway_share(const Args& args);

}  // namespace tavro::cli
