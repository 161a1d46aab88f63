// Key documents: exact form, every scheme, tampering, scrypt parameter
// bounds and the error for each kind of bad document.
#include "storage/keystore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/base64.h"

namespace tavro::storage {
namespace {

using nlohmann::json;

// Bytes 0xa0 through 0xbf. A fixed key lets the plain document be compared as exact text.
const Bytes kKey = [] {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xa0 + i);
    return key;
}();
constexpr std::string_view kPass = "correct horse";

// Catches KeyStoreError only, unlike the ValueError helpers in the identity tests.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const KeyStoreError& error) {
        return error.what();
    }
    return "(no KeyStoreError)";
}

// Defaults to the shared passphrase. Pass nullopt or an empty view to test a missing passphrase.
std::string unseal_message(const std::string& text, std::optional<std::string_view> pass = kPass) {
    return message_of([&] { unseal(text, pass); });
}

// A sealed "scrypt" document, made once: scrypt is deliberately slow.
const json& scrypt_document() {
    // The static local is parsed once, so each test that needs a scrypt document does not pay for
    // a fresh seal.
    static const json document = json::parse(seal(kKey, kPass));
    return document;
}

TEST(Scrypt, MatchesTheRfc7914Vector) {
    // RFC 7914 section 12, third vector; a 32-byte output is the first half of the 64-byte one.
    const SecretBytes key = scrypt("pleaseletmein", as_bytes("SodiumChloride"), 16384, 8, 1);
    EXPECT_EQ(to_hex(key), "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

TEST(Seal, PlainDocumentHasTheExactForm) {
    // Exact text: two-space indentation, fixed member order, lower-case hex and a trailing
    // newline.
    EXPECT_EQ(seal(kKey, std::nullopt, "plain"),
              "{\n  \"format\": \"tavrovpn-identity-key\",\n  \"version\": 1,\n  \"scheme\": \"plain\",\n"
              "  \"key\": \"" +
                  to_hex(kKey) + "\"\n}\n");
}

TEST(Seal, DefaultSchemeFollowsPassphraseAndPlatform) {
    // A non-empty passphrase selects scrypt. Empty and absent passphrases both give plain.
    EXPECT_EQ(default_scheme("x"), "scrypt");
    EXPECT_EQ(default_scheme(""), "plain");
    EXPECT_EQ(default_scheme(std::nullopt), "plain");
    // seal with only the key uses that same default.
    EXPECT_EQ(json::parse(seal(kKey))["scheme"], "plain");
}

TEST(Seal, ScryptDocumentHasMembersInOrderAndOpensWithItsPassphrase) {
    const std::string text = seal(kKey, kPass);
    const auto ordered = nlohmann::ordered_json::parse(text);
    std::vector<std::string> members;
    for (const auto& item : ordered.items()) members.push_back(item.key());
    EXPECT_EQ(members,
              (std::vector<std::string>{"format", "version", "scheme", "kdf", "nonce", "ciphertext"}));
    // kdf members appear in the order n, r, p, salt. The default cost is n=32768, r=8, p=1.
    EXPECT_EQ(ordered["kdf"].dump(),
              R"({"n":32768,"r":8,"p":1,"salt":)" + ordered["kdf"]["salt"].dump() + "}");
    EXPECT_EQ(base64::decode(ordered["kdf"]["salt"].get<std::string>())->size(), 16u);
    EXPECT_EQ(base64::decode(ordered["nonce"].get<std::string>())->size(), 12u);
    // Forty-eight ciphertext bytes: the 32-byte key plus 16 more.
    EXPECT_EQ(base64::decode(ordered["ciphertext"].get<std::string>())->size(), 48u);
    EXPECT_EQ(text.back(), '\n');

    const UnsealedKey opened = unseal(text, kPass);
    EXPECT_EQ(opened.key.bytes(), kKey);
    EXPECT_EQ(opened.scheme, "scrypt");
    // Two seals of the same key and passphrase must differ as text.
    EXPECT_NE(text, seal(kKey, kPass)) << "salt and nonce must be fresh";
}

TEST(Seal, RefusesBadArguments) {
    EXPECT_EQ(message_of([] { seal(Bytes(31)); }), "chave privada deve ter 32 bytes");
    EXPECT_EQ(message_of([] { seal(kKey, std::nullopt, "scrypt"); }), "esquema scrypt exige senha");
    EXPECT_EQ(message_of([] { seal(kKey, "", "scrypt"); }), "esquema scrypt exige senha");
    EXPECT_EQ(message_of([] { seal(kKey, std::nullopt, "rot13"); }), "esquema desconhecido: rot13");
    // This expectation holds only on a build that is not for Windows.
    EXPECT_EQ(message_of([] { seal(kKey, std::nullopt, "dpapi"); }), "DPAPI só existe no Windows");
}

TEST(Unseal, ReadsPlainAndLegacyForms) {
    const UnsealedKey plain = unseal(seal(kKey, std::nullopt, "plain"));
    EXPECT_EQ(plain.key.bytes(), kKey);
    EXPECT_EQ(plain.scheme, "plain");

    std::string upper = to_hex(kKey);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Legacy hex is accepted in upper case and with surrounding spaces, tabs, CR and LF.
    const UnsealedKey legacy = unseal(" \n\t" + upper + "\r\n\n");
    EXPECT_EQ(legacy.key.bytes(), kKey);
    EXPECT_EQ(legacy.scheme, "legacy-hex");
}

TEST(Unseal, WrongPassphraseAndTamperingAreRefused) {
    EXPECT_EQ(unseal_message(scrypt_document().dump(), "wrong horse"),
              "senha incorreta ou arquivo de chave adulterado");

    // Flip one Base64 character of each sealed member to another valid one.
    const auto flipped = [](std::string text) {
        // Swapping A and B at index 2 always changes the text while keeping it valid Base64. The
        // failure then comes from decryption, not from parsing.
        text[2] = text[2] == 'A' ? 'B' : 'A';
        return text;
    };
    for (const char* member : {"ciphertext", "nonce", "salt"}) {
        SCOPED_TRACE(member);
        json document = scrypt_document();
        // The salt lives inside kdf; ciphertext and nonce are top-level members.
        json& holder = std::string_view(member) == "salt" ? document["kdf"] : document;
        holder[member] = flipped(holder[member].get<std::string>());
        EXPECT_EQ(unseal_message(document.dump()), "senha incorreta ou arquivo de chave adulterado");
        // "!!!!" is not Base64, so it is reported as a corrupt file rather than as a wrong
        // passphrase.
        holder[member] = "!!!!";
        EXPECT_EQ(unseal_message(document.dump()), "arquivo de chave corrompido");
    }
}

TEST(Unseal, ScryptParametersOutOfBoundsAreRefusedBeforeAnyWork) {
    struct Case {
        const char* field;
        json value;
    };
    // n = 2^40 would need terabytes: reaching scrypt would fail differently.
    const Case cases[] = {{"n", 2048},   {"n", "2048"}, {"n", 2097152}, {"n", std::int64_t{1} << 40},
                          {"n", -32768}, {"r", 0},      {"r", 64},      {"p", 0},
                          {"p", 17},     {"p", 1e30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value.dump());
        json document = scrypt_document();
        document["kdf"][c.field] = c.value;
        document["nonce"] = "not base64 at all";
        EXPECT_EQ(unseal_message(document.dump()), "parâmetros scrypt fora da faixa aceita");
    }
}

TEST(Unseal, BadDocumentsGiveTheirMessages) {
    // with replaces a top-level member and without removes one, both starting from the shared
    // scrypt document.
    const auto with = [](const char* key, json value) {
        json document = scrypt_document();
        document[key] = std::move(value);
        return document.dump();
    };
    const auto without = [](const char* key) {
        json document = scrypt_document();
        document.erase(key);
        return document.dump();
    };
    json not_power_of_two = scrypt_document();
    // 20000 is not a power of two. It is reported as a corrupt file, not as out of range.
    not_power_of_two["kdf"]["n"] = 20000;
    json plain_short = json::parse(seal(kKey, std::nullopt, "plain"));
    // Sixty-two hex digits is 31 bytes, one short.
    plain_short["key"] = std::string(62, 'a');
    json dpapi = json::parse(seal(kKey, std::nullopt, "plain"));
    dpapi["scheme"] = "dpapi";
    // A dpapi document is refused on this platform even when it carries a blob.
    dpapi["blob"] = "AAAA";

    const std::pair<std::string, std::string> cases[] = {
        {"{not json", "arquivo de chave ilegível"},
        {"", "arquivo de chave ilegível"},
        {"[1, 2]", "formato de chave não suportado"},
        {with("version", 2), "formato de chave não suportado"},
        {with("format", "other"), "formato de chave não suportado"},
        {without("version"), "formato de chave não suportado"},
        {with("scheme", "rot13"), "esquema desconhecido: rot13"},
        {without("kdf"), "arquivo de chave corrompido"},
        {with("kdf", "text"), "arquivo de chave corrompido"},
        {with("nonce", 5), "arquivo de chave corrompido"},
        {with("nonce", base64::encode(Bytes(8))), "arquivo de chave corrompido"},
        {not_power_of_two.dump(), "arquivo de chave corrompido"},
        {plain_short.dump(), "chave privada com tamanho inválido"},
        {dpapi.dump(), "DPAPI só existe no Windows"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(unseal_message(text), expected);
    }
}

TEST(Unseal, ScryptDocumentWithoutPassphraseNamesTheVariable) {
    const std::string expected = "chave protegida por senha: defina TAVROVPN_KEY_PASSPHRASE";
    EXPECT_EQ(unseal_message(scrypt_document().dump(), std::nullopt), expected);
    // An empty passphrase is treated the same as no passphrase.
    EXPECT_EQ(unseal_message(scrypt_document().dump(), ""), expected);
}

TEST(Unseal, NumericStringsAreAcceptedAsParameters) {
    json document = scrypt_document();
    // A padded numeric string and a floating-point value with no fraction are both accepted as
    // scrypt parameters.
    document["kdf"]["n"] = " 32768 ";
    document["kdf"]["r"] = 8.0;
    EXPECT_EQ(unseal(document.dump(), kPass).key.bytes(), kKey);
}

}  // namespace
}  // namespace tavro::storage
