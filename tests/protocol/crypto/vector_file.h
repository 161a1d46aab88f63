// Loading the public test vectors kept under testdata/vectors.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "protocol/bytes.h"

namespace tavro::test {

inline nlohmann::json load_vectors(const std::string& file_name) {
    const std::string path = std::string(TAVRO_TESTDATA) + "/vectors/" + file_name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing vector file " + path);
    return nlohmann::json::parse(in);
}

// One list of cases from a vector file, returned by value so that a range-for
// over it keeps it alive. An empty list is a setup error, never a silent pass.
inline nlohmann::json vector_cases(const std::string& file_name, const char* member) {
    nlohmann::json cases = load_vectors(file_name).at(member);
    if (cases.empty()) throw std::runtime_error("no cases under " + std::string(member) + " in " + file_name);
    return cases;
}

// A hex member of a vector; the files are trusted, so bad hex is a test setup error.
inline Bytes hex(const nlohmann::json& value) {
    auto bytes = from_hex(value.get<std::string>());
    if (!bytes) throw std::runtime_error("bad hex in vector file: " + value.get<std::string>());
    return *bytes;
}

inline Bytes repeated(const Bytes& unit, std::size_t times) {
    Bytes out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) append(out, unit);
    return out;
}

}  // namespace tavro::test
