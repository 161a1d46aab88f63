/*
 * Formats each event as local time, bracketed scope and text; the mutex keeps lines from
 * concurrent threads whole, and the untimed form stamps the current time.
 */
#include "cli/event_printer.h"

#include <ctime>

namespace tavro::cli {

void EventPrinter::operator()(const std::string& scope, const std::string& text) {
    (*this)(std::time(nullptr), scope, text);
}

void EventPrinter::operator()(std::time_t when, const std::string& scope, const std::string& text) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::lock_guard lock(mutex_);
    out_ << stamp << " [" << scope << "] " << text << std::endl;
}

}  // namespace tavro::cli
