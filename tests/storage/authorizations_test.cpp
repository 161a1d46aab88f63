// The authorization list: ISO date forms, line-numbered errors, expiry on the
// last admitted day, the writer's exact form and changes through authorize/revoke.
#include "storage/authorizations.h"

#include <gtest/gtest.h>

#include "protocol/errors.h"
#include "storage/iso_date.h"
#include "storage/storage_fixture.h"

namespace tavro::storage {
namespace {

namespace chr = std::chrono;
using testing::read_text;
using testing::write_text;

// All 32 bytes equal fill, so keys sort by fill: 0x01, then 0x7f, then 0xf0.
Bytes key_of(std::uint8_t fill) {
    return Bytes(32, fill);
}
std::string hex_of(std::uint8_t fill) {
    return to_hex(key_of(fill));
}
// chrono does not validate this, so impossible dates can be built; only parse_iso_date checks
// them.
constexpr chr::year_month_day ymd(int y, unsigned m, unsigned d) {
    return chr::year{y} / chr::month{m} / chr::day{d};
}

// Returns the ValueError text, or "(accepted)" when parsing succeeds.
std::string parse_error(const std::string& text) {
    try {
        parse_authorizations(text);
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(accepted)";
}

// Calendar, week and ordinal forms are each accepted in extended and basic spelling. A week
// without a day means its Monday, so 2030-W05 is the 28th and W05-4 is Thursday the 31st. Week 1
// may start in the prior year (2025-W01-1 is 2024-12-30), and day 366 is accepted in a leap year.
TEST(IsoDate, ReadsEveryDateForm) {
    const std::pair<const char*, chr::year_month_day> cases[] = {
        {"2030-01-31", ymd(2030, 1, 31)}, {"20300131", ymd(2030, 1, 31)},    {"2030-W05-4", ymd(2030, 1, 31)},
        {"2030W054", ymd(2030, 1, 31)},   {"2030-W05", ymd(2030, 1, 28)},    {"2030W05", ymd(2030, 1, 28)},
        {"2030-031", ymd(2030, 1, 31)},   {"2030031", ymd(2030, 1, 31)},     {"2024-366", ymd(2024, 12, 31)},
        {"2026-W53-7", ymd(2027, 1, 3)},  {"2025-W01-1", ymd(2024, 12, 30)}, {"0001-01-01", ymd(1, 1, 1)},
        {"2024-02-29", ymd(2024, 2, 29)}, {"9999-12-31", ymd(9999, 12, 31)},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_iso_date(text), expected);
    }
}

// Refuses wrong digit counts, basic and extended parts mixed in one date, impossible days, year 0,
// week 0, weeks a year lacks (2029 has no W53), weekdays outside 1 to 7, ordinal 0 or 366 in a
// common year, and any extra, leading, sign or non-ASCII character.
TEST(IsoDate, RefusesWhatIsNoDate) {
    for (const char* text : {"",
                             "2030",
                             "2030-01",
                             "2030-1-31",
                             "2030-01-1",
                             "2030/01/31",
                             "2030-0131",
                             "203001-31",
                             "2030-02-30",
                             "2023-02-29",
                             "2030-13-01",
                             "2030-00-10",
                             "0000-01-01",
                             "2030-W00-1",
                             "2030-W54-1",
                             "2029-W53-1",
                             "2030-W05-8",
                             "2030-W05-0",
                             "2030W05-4",
                             "2030-W054",
                             "2030-000",
                             "2030-366",
                             "9999-W52-7",
                             "2030-01-31x",
                             " 2030-01-31",
                             "+2030-01-31",
                             "２０３０-01-31"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_iso_date(text), std::nullopt);
    }
}

// Hex may be in either case. Blank and comment lines are skipped, and trailing comments, CRLF
// endings and leading tabs are accepted. A repeated key takes its later line, so key 2 ends up
// with no expiry.
TEST(ParseAuthorizations, ReadsKeysExpiriesAndComments) {
    std::string upper = hex_of(0xab);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string text = "# header\n\n" + hex_of(1) + " 2030-01-31  # until end of January\r\n" + upper +
                             "\n\t" + hex_of(2) + "\t20300131\n" + hex_of(2) + "   # later line wins\n";
    const AuthorizationMap expected = {
        {key_of(1), ymd(2030, 1, 31)}, {key_of(0xab), std::nullopt}, {key_of(2), std::nullopt}};
    EXPECT_EQ(parse_authorizations(text), expected);
}

TEST(ParseAuthorizations, BadLinesNameTheirLineNumber) {
    const std::string ok = hex_of(1) + "\n";
    const std::pair<std::string, std::string> cases[] = {
        {"# c\n\n" + hex_of(1) + " 2030-02-30\n", "authorized.txt linha 3 inválida"},
        {ok + "zz" + hex_of(1).substr(2) + "\n", "authorized.txt linha 2 inválida"},
        {ok + hex_of(1).substr(1) + "\n", "authorized.txt linha 2 inválida"},
        {ok + "abcd\n", "authorized.txt linha 2 com tamanho inválido"},
        {ok + hex_of(1) + "00\n", "authorized.txt linha 2 com tamanho inválido"},
        {ok + hex_of(1) + " 2030-01-01 extra\n", "authorized.txt linha 2 com tamanho inválido"},
        {ok + "abcd 2030-13-01\n", "authorized.txt linha 2 inválida"},
        {ok + "\r\n\r" + hex_of(1) + " x\n", "authorized.txt linha 4 inválida"},
        {ok + "# \xff comment\n", "authorized.txt linha 2 inválida"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_error(text), expected);
    }
}

class Authorizations : public testing::DataDirTest {
protected:
    std::filesystem::path file() const { return keys_ / "authorized.txt"; }
};

// A missing file reads as an empty list with an mtime of 0.0.
TEST_F(Authorizations, MissingFileIsAnEmptyList) {
    EXPECT_TRUE(load_authorizations().empty());
    EXPECT_TRUE(load_authorized().empty());
    EXPECT_EQ(authorized_mtime(), 0.0);
}

// The expiry day is inclusive: key 1 is admitted on 2030-01-31 but not on 2030-02-01, and
// load_authorizations still lists it.
TEST_F(Authorizations, ExpiryDateIsTheLastAdmittedDay) {
    write_text(file(), hex_of(1) + " 2030-01-31 # trial\n" + hex_of(2) + "\n");
    EXPECT_EQ(load_authorized(ymd(2030, 1, 31)), (std::set<Bytes>{key_of(1), key_of(2)}));
    EXPECT_EQ(load_authorized(ymd(2030, 2, 1)), (std::set<Bytes>{key_of(2)}));
    EXPECT_EQ(load_authorizations().size(), 2u) << "expired entries stay listed";
}

// The writer puts AUTHORIZED_HEADER first, then keys in byte order, with dates in four-digit
// extended form (year 987 becomes 0987). Parsing and then formatting therefore reproduces the file
// byte for byte.
TEST_F(Authorizations, WriterFormIsSortedAndRoundTripsByteForByte) {
    authorize(key_of(0xf0));
    authorize(key_of(0x01), ymd(2030, 1, 31));
    authorize(key_of(0x7f), ymd(987, 3, 4));
    const std::string written = read_text(file());
    EXPECT_EQ(written, std::string(AUTHORIZED_HEADER) + "\n" + hex_of(0x01) + " 2030-01-31\n" + hex_of(0x7f) +
                           " 0987-03-04\n" + hex_of(0xf0) + "\n");
    EXPECT_EQ(format_authorizations(parse_authorizations(written)), written);
    EXPECT_GT(authorized_mtime(), 0.0);
}

// Repeating an existing expiry, or revoking an unknown key, leaves the file untouched. Only a real
// change rewrites it in the writer's form, which drops hand-written comments.
TEST_F(Authorizations, UnchangedAuthorizationWritesNothing) {
    // A hand-edited file would be normalised by any rewrite, so its text shows whether one happened.
    const std::string hand_edited = "# mine\n" + hex_of(1) + "   # no expiry\n" + hex_of(2) + " 20300131\n";
    write_text(file(), hand_edited);
    authorize(key_of(1));
    authorize(key_of(2), ymd(2030, 1, 31));
    EXPECT_FALSE(revoke(key_of(3)));
    EXPECT_EQ(read_text(file()), hand_edited);

    authorize(key_of(2));  // expiry removed
    EXPECT_EQ(load_authorizations().at(key_of(2)), std::nullopt);
    EXPECT_TRUE(revoke(key_of(1)));
    EXPECT_EQ(read_text(file()), std::string(AUTHORIZED_HEADER) + "\n" + hex_of(2) + "\n");
}

// A short key throws before any file is created, and revoking one just returns false. A file with
// a bad line makes both loading and authorize throw, and the file is left as it was.
TEST_F(Authorizations, RefusesKeysOfTheWrongSizeAndBrokenFiles) {
    try {
        authorize(Bytes(31));
        FAIL() << "accepted a short key";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "chave pública deve ter 32 bytes");
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(revoke(Bytes(31)));

    write_text(file(), hex_of(1) + "\nbroken\n");
    EXPECT_THROW(load_authorized(), ValueError);
    EXPECT_THROW(authorize(key_of(2)), ValueError);
    EXPECT_EQ(read_text(file()), hex_of(1) + "\nbroken\n");
}

}  // namespace
}  // namespace tavro::storage
