// Many pseudo-random key exchanges folded into one hash: a cheap way to cover
// far more inputs than single vectors, with checkpoints for bisecting.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "protocol/mlkem/keccak.h"
#include "protocol/mlkem/mlkem768.h"

namespace tavro::mlkem {
namespace {

using nlohmann::json;

// A missing file is reported through EXPECT_TRUE, and parsing the unopened stream then throws,
// which fails the test.
json load_accumulated() {
    std::ifstream in(std::string(TAVRO_TESTDATA) + "/vectors/mlkem768_accumulated.json");
    EXPECT_TRUE(in);
    return json::parse(in);
}

// Runs `total` tests and returns the accumulator output after each count
// listed in `checkpoints`.
std::map<long, std::string> run(long total, const std::map<long, std::string>& checkpoints) {
    // The input stream is SHAKE-128 of the empty string, squeezed without end. Each test reads d,
    // z, m and then CT_SIZE bytes in that fixed order, so reordering the draws changes every
    // expected hash.
    Shake128 stream;
    stream.absorb({});
    Shake128 accumulator;
    std::map<long, std::string> seen;
    Bytes d(32), z(32), m(32), ct_random(CT_SIZE);
    for (long i = 1; i <= total; ++i) {
        stream.squeeze(d);
        stream.squeeze(z);
        stream.squeeze(m);
        stream.squeeze(ct_random);
        auto keys = keygen_internal(d, z);
        auto enc = encaps_internal(keys.ek, m);
        if (!enc) ADD_FAILURE() << "encapsulation refused at test " << i;
        auto key = decaps_internal(keys.dk, enc->ct);
        // Random bytes used as a ciphertext exercise implicit rejection, and the resulting key is
        // folded into the hash too.
        auto reject = decaps_internal(keys.dk, ct_random);
        if (!key || !reject || !equal_ct(*key, enc->key)) {
            ADD_FAILURE() << "decapsulation disagrees at test " << i;
            // Stops at the first disagreement; the partial map then compares unequal to the
            // expected one.
            return seen;
        }
        for (ByteView part : {ByteView(keys.ek), keys.dk.view(), ByteView(enc->ct), enc->key.view(), reject->view()}) {
            accumulator.absorb(part);
        }
        if (checkpoints.count(i) != 0) {
            // Only the copy is squeezed, so the running accumulator can keep absorbing later
            // tests.
            Shake128 copy = accumulator;
            Bytes out(32);
            copy.squeeze(out);
            seen[i] = to_hex(out);
        }
    }
    return seen;
}

// Takes each count's hash from expected.fips203_final. Counts missing there fall back to
// derived_checkpoints_fips203_final.values.
std::map<long, std::string> expected_for(std::initializer_list<long> counts) {
    const json data = load_accumulated();
    std::map<long, std::string> expected;
    for (long n : counts) {
        const std::string key = std::to_string(n);
        const auto& final_values = data["expected"]["fips203_final"];
        expected[n] = final_values.contains(key) ? final_values[key].get<std::string>()
                                                 : data["derived_checkpoints_fips203_final"]["values"][key].get<std::string>();
    }
    return expected;
}

TEST(MlkemAccumulated, TenThousandTests) {
    const auto expected = expected_for({1, 10, 100, 1000, 10000});
    // run fills only the checkpoint counts. Map equality therefore checks every value and also
    // that each checkpoint was reached.
    EXPECT_EQ(run(10000, expected), expected);
}

TEST(MlkemAccumulated, OneMillionTests) {
    const char* slow = std::getenv("TAVRO_SLOW_TESTS");
    // Skipped unless the variable is exactly "1".
    if (slow == nullptr || std::string(slow) != "1") GTEST_SKIP() << "set TAVRO_SLOW_TESTS=1 to run";
    const auto expected = expected_for({10000, 100000, 1000000});
    EXPECT_EQ(run(1000000, expected), expected);
}

}  // namespace
}  // namespace tavro::mlkem
