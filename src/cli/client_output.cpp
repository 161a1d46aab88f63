// JSON lines for --json output.
#include "cli/client_output.h"

#include "protocol/json_text.h"

namespace tavro::cli {

void print_json_line(std::ostream& out, const nlohmann::ordered_json& value) {
    out << json_text::dumps(value, json_text::compact(/*ensure_ascii=*/false)) << std::endl;
}

}  // namespace tavro::cli
