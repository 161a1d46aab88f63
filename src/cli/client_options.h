// Checks of a tavrovpn-cli command line shared by every command group.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "cli/args.h"

namespace tavro::cli {

// The words after a command group's name.
using Words = std::vector<std::string>;

// Options that take no value, for every command.
inline const std::set<std::string> CLIENT_FLAGS = {"json", "help", "force"};

// UsageError for any option outside `allowed` ("home" is always allowed).
void allow_only(const Args& args, std::initializer_list<const char*> allowed);

// UsageError unless `words` has between `min` and `max` entries; `form` shows the expected shape.
void expect_words(const Words& words, std::size_t min, std::size_t max, const std::string& form);

// A whole decimal number in [min, max] given to --`option`; UsageError otherwise.
long parse_number(const std::string& text, const std::string& option, long min, long max);

// A number of seconds (fractions allowed) greater than 0 and at most `max`; UsageError otherwise.
double parse_seconds(const std::string& text, const std::string& option, double max);

}  // namespace tavro::cli
