/*
 * Checks the ML-KEM-768 internal functions against JSON vectors under TAVRO_TESTDATA. The ACVP
 * file and the edge-case file are each parsed once into a static. Tests merge edge groups into the
 * ACVP cases, renaming "K" to "k" where needed, and assert the merged count so that a change in
 * the data is noticed. Failures are labelled by tcId or by name.
 */
#include "protocol/mlkem/mlkem768.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace tavro::mlkem {
namespace {

using nlohmann::json;

json load(const std::string& name) {
    std::ifstream in(std::string(TAVRO_TESTDATA) + "/vectors/" + name);
    EXPECT_TRUE(in) << name;
    return json::parse(in);
}

// The value() call throws on text that is not hex, which fails the test with an exception.
Bytes hex(const json& value) { return from_hex(value.get<std::string>()).value(); }

std::string label(const json& c) {
    if (c.contains("tcId")) return "tcId " + std::to_string(c["tcId"].get<int>());
    return c.value("name", "?");
}

const json& acvp() {
    static const json data = load("mlkem768.json");
    return data;
}

const json& edge() {
    static const json data = load("mlkem768_edge.json");
    return data;
}

TEST(MlkemVectors, KeyGeneration) {
    json cases = acvp()["keygen"];
    cases.push_back(edge()["unlucky_final"][0]);  // one matrix entry needs a 4th SHAKE-128 block
    // Ten ACVP cases plus the one edge case.
    ASSERT_EQ(cases.size(), 11u);
    for (const auto& c : cases) {
        auto keys = keygen_internal(hex(c["d"]), hex(c["z"]));
        EXPECT_EQ(to_hex(keys.ek), c["ek"].get<std::string>()) << label(c);
        EXPECT_EQ(to_hex(keys.dk), c["dk"].get<std::string>()) << label(c);
    }
}

// Encapsulation to fixed m, and decapsulation of the result where dk is known.
TEST(MlkemVectors, EncapsulationAndMatchingDecapsulation) {
    json cases = acvp()["encaps"];
    for (const auto& c : edge()["wycheproof_special_encaps"]) cases.push_back(c);
    for (const char* group : {"unlucky_final", "unlucky_ipd"}) {
        json c = edge()[group][0];
        // The edge groups store the key as "K"; copying it to "k" lets one loop read every case.
        c["k"] = c["K"];
        cases.push_back(c);
    }
    ASSERT_EQ(cases.size(), 45u);
    for (const auto& c : cases) {
        auto result = encaps_internal(hex(c["ek"]), hex(c["m"]));
        ASSERT_TRUE(result) << label(c);
        EXPECT_EQ(to_hex(result->ct), c["c"].get<std::string>()) << label(c);
        EXPECT_EQ(to_hex(result->key), c["k"].get<std::string>()) << label(c);
        // Only cases that carry dk also run decapsulation.
        if (c.contains("dk")) {
            auto key = decaps_internal(hex(c["dk"]), result->ct);
            ASSERT_TRUE(key) << label(c);
            EXPECT_EQ(to_hex(*key), c["k"].get<std::string>()) << label(c);
        }
    }
}

// Valid ciphertexts and tampered ones (implicit rejection: the key is
// J(z || c)), including ciphertexts a partial or strcmp-style compare misses.
TEST(MlkemVectors, DecapsulationWithImplicitRejection) {
    json cases = acvp()["decaps"];
    json strcmp_case = edge()["strcmp"][0];
    strcmp_case["k"] = strcmp_case["K"];
    cases.push_back(strcmp_case);
    for (const auto& c : edge()["wycheproof_decaps_checks"]) {
        // Only the valid Wycheproof cases join here; the invalid ones must give no value and are
        // checked in DecapsulationInputChecks.
        if (c["result"] == "valid") cases.push_back(c);
    }
    ASSERT_EQ(cases.size(), 14u);
    int rejected = 0;
    for (const auto& c : cases) {
        auto key = decaps_internal(hex(c["dk"]), hex(c["c"]));
        ASSERT_TRUE(key) << label(c);
        EXPECT_EQ(to_hex(*key), c["k"].get<std::string>()) << label(c);
        // A modified ciphertext still yields a key, namely the rejection value the vector gives;
        // five of the 14 cases are of this kind.
        if (c.value("reason", "") == "modified ciphertext") ++rejected;
    }
    EXPECT_EQ(rejected, 5);
}

TEST(MlkemVectors, DecapsulationInputChecks) {
    for (const auto& c : acvp()["decapsulation_key_check"]) {
        EXPECT_EQ(check_decapsulation_key(hex(c["dk"])), c["testPassed"].get<bool>()) << label(c);
    }
    for (const auto& c : edge()["wycheproof_decaps_checks"]) {
        if (c["result"] == "invalid") {
            EXPECT_FALSE(decaps_internal(hex(c["dk"]), hex(c["c"]))) << label(c);
        }
    }
}

TEST(MlkemVectors, EncapsulationKeyChecks) {
    for (const auto& c : acvp()["encapsulation_key_check"]) {
        EXPECT_EQ(check_encapsulation_key(hex(c["ek"])), c["testPassed"].get<bool>()) << label(c);
    }
    const json invalid = load("mlkem768_invalid_ek.json");
    const Bytes m(32, 0x42);
    // All 780 keys have the full size, so their refusal rests on the coefficient check alone, both
    // in check_encapsulation_key and in encaps_internal.
    ASSERT_EQ(invalid["modulus"].size(), 780u);
    for (const auto& ek_hex : invalid["modulus"]) {
        const Bytes ek = hex(ek_hex);
        ASSERT_EQ(ek.size(), EK_SIZE);
        // Only the first 16 hex digits label a failure.
        EXPECT_FALSE(check_encapsulation_key(ek)) << ek_hex.get<std::string>().substr(0, 16);
        EXPECT_FALSE(encaps_internal(ek, m));
    }
    ASSERT_EQ(invalid["wrong_length"].size(), 20u);
    // Each case has a wrongly sized input, and encaps_internal must return no value for it.
    for (const auto& c : invalid["wrong_length"]) {
        EXPECT_FALSE(encaps_internal(hex(c["ek"]), hex(c["m"]))) << label(c);
    }
}

}  // namespace
}  // namespace tavro::mlkem
