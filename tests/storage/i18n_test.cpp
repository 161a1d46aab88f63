// Translation: the English table's integrity, t with placeholders, the current
// language and the choice of language at start.
#include "storage/i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "storage/storage_fixture.h"

namespace tavro::i18n {
namespace {

using storage::testing::ScopedEnv;

// Starts and ends every test in Portuguese, the language of a fresh process.
class TranslationTest : public ::testing::Test {
protected:
    // The language is process-wide state, so it is reset on entry and exit to keep tests
    // independent of their order.
    TranslationTest() { set_language("pt"); }
    ~TranslationTest() override { set_language("pt"); }
};

// Splits `text` into its {name} placeholders (sorted) and reports any other
// brace: positional "{}", "{0}" or a format such as "{n:>3}".
struct Braces {
    std::vector<std::string> names;
    bool other = false;
};

// For "{a}{0}" this gives names {"a"} with other set. "{a}" is a name; "{0}" starts with a digit,
// so its '{' and later its '}' each count as other. An empty "{}" is flagged the same way.
Braces braces_of(std::string_view text) {
    Braces found;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] == '}') {
            found.other = true;
        } else if (text[pos] == '{') {
            std::size_t end = pos + 1;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            const bool named = end < text.size() && text[end] == '}' && end > pos + 1 &&
                               !std::isdigit(static_cast<unsigned char>(text[pos + 1]));
            if (!named) {
                found.other = true;
                continue;
            }
            found.names.emplace_back(text.substr(pos + 1, end - pos - 1));
            // Jumps to the closing brace so the loop's increment moves past it and it is not
            // counted as a stray '}'.
            pos = end;
        }
    }
    std::sort(found.names.begin(), found.names.end());
    return found;
}

// Each Portuguese key appears once and both texts are non-empty. Both sides carry the same sorted
// placeholder names, so English may reorder them, and neither has any other brace. EN_ROWS must
// equal the number of distinct keys, and exactly 3 keys span several lines.
TEST(EnglishTable, RowsAreUniqueCompleteAndKeepTheirPlaceholders) {
    std::set<std::string_view> keys;
    int multi_line = 0;
    for (const auto& row : EN) {
        EXPECT_TRUE(keys.insert(row.pt).second) << "repeated key: " << row.pt;
        EXPECT_FALSE(row.pt.empty());
        EXPECT_FALSE(row.en.empty()) << row.pt;
        const Braces pt = braces_of(row.pt);
        const Braces en = braces_of(row.en);
        EXPECT_EQ(en.names, pt.names) << row.pt;
        EXPECT_FALSE(pt.other) << row.pt;
        EXPECT_FALSE(en.other) << row.en;
        if (row.pt.find('\n') != std::string_view::npos) ++multi_line;
    }
    EXPECT_EQ(keys.size(), EN_ROWS);
    EXPECT_EQ(multi_line, 3);
}

TEST(EnglishTable, HasTheRowsOfEveryArea) {
    // The first and last key of each area plus keys whose exact spacing and signs matter.
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"Desconectado", "Disconnected"},
        {"Falha", "Failed"},
        {"Início", "Home"},
        {"(nenhum)", "(none)"},
        {"Enviando autorização (SPA)…", "Sending authorization (SPA)…"},
        {"túnel recusado: {erro}", "tunnel refused: {erro}"},
        {"+  Novo servidor", "+  New server"},
        {"link grande demais", "link too long"},
        {"   ● conectado", "   ● connected"},
        {"serviço {n}: ", "service {n}: "},
        {"{ativas} ativa(s) · {total} no total", "{ativas} active · {total} total"},
        {" · {falhas} falha(s)", " · {falhas} failed"},
        {"Chave pública", "Public key"},
        {"arquivo de identidade ilegível", "unreadable identity file"},
        {"As mudanças valem na hora.", "Changes apply immediately."},
        {"Não foi possível alterar o início automático: {erro}", "Could not change start-up setting: {erro}"},
        {"Eventos desta sessão do aplicativo.", "Events from this app session."},
        {"Registros exportados.", "Logs exported."},
        {"   há {dur}  ↓ {down}  ↑ {up}", "   for {dur}  ↓ {down}  ↑ {up}"},
        {"SPA      udp/{spa}      túnel  tcp/{tun}\nChave    {fp}\nAlvos    {alvos}",
         "SPA      udp/{spa}      tunnel tcp/{tun}\nKey      {fp}\nTargets  {alvos}"},
        {"Acesso remoto por identidade: o gateway só abre para quem prova quem é.",
         "Identity-based remote access: the gateway only opens for whoever proves who they are."},
        {"Ambiente", "Environment"},
        {"Abrir TavroVPN", "Open TavroVPN"},
        {"Serviço protegido", "Protected service"},
        {"autorizado ✓", "authorized ✓"},
        {"gateway voltou — reconectado", "gateway is back — reconnected"},
        {"VPN completa", "Full VPN"},
        {"tipo inválido", "invalid type"},
    };
    // english looks up an exact Portuguese key and returns its row's English text.
    for (const auto& [pt, en] : expected) {
        const auto found = english(pt);
        ASSERT_TRUE(found.has_value()) << "missing row: " << pt;
        EXPECT_EQ(*found, en);
    }
}

// Outside English, t returns its key unchanged. In English, an unknown key or one that is not an
// exact match, such as one with a trailing space, also comes back as is.
TEST_F(TranslationTest, TranslatesOnlyInEnglish) {
    EXPECT_EQ(t("Conectado"), "Conectado");
    set_language("en");
    EXPECT_EQ(get_language(), "en");
    EXPECT_EQ(t("Conectado"), "Connected");
    EXPECT_EQ(t("texto sem linha"), "texto sem linha");
    EXPECT_EQ(t("Conectado "), "Conectado ") << "keys match exactly";
}

// Arguments fill placeholders by name, in any order. Without arguments the braces stay. Inserted
// values are not scanned again, so braces inside an error text survive. A name used twice is
// filled twice, a name with no argument stays, and "{}" is left alone. Integers, strings and
// exceptions are accepted as values.
TEST_F(TranslationTest, FillsNamedPlaceholders) {
    const char* key = "sem resposta, tentativa {n}/{total}";
    EXPECT_EQ(t(key, {{"n", 2}, {"total", 3}}), "sem resposta, tentativa 2/3");
    set_language("en");
    EXPECT_EQ(t(key, {{"total", 3}, {"n", 2}}), "no answer, attempt 2/3");
    EXPECT_EQ(t(key), "no answer, attempt {n}/{total}") << "no arguments: braces untouched";

    const std::runtime_error error("recusado {n}");
    EXPECT_EQ(t("falha ao conectar: {erro}", {{"erro", error}}), "failed to connect: recusado {n}")
        << "values are not scanned again";
    EXPECT_EQ(t("{a}{a} {b} {c}", {{"a", "x"}, {"b", std::string("y")}}), "xx y {c}");
    EXPECT_EQ(t("{porta} {}", {{"porta", -1}}), "-1 {}");
}

// Only the exact lowercase "en" selects English; "fr", "EN" and anything else select "pt".
TEST_F(TranslationTest, UnsupportedLanguageSelectsPortuguese) {
    set_language("en");
    set_language("fr");
    EXPECT_EQ(get_language(), "pt");
    set_language("EN");
    EXPECT_EQ(get_language(), "pt");
}

// The reader translates while the language flips 5000 times and must only ever see one of the two
// whole texts. odd counts anything else, and done lets the reader stop once switching ends.
TEST_F(TranslationTest, LanguageMaySwitchWhileOtherThreadsTranslate) {
    std::atomic<bool> done{false};
    int odd = 0;
    std::thread reader([&] {
        for (int i = 0; i < 5000 && !done.load(); ++i) {
            const std::string text = t("Conectado");
            if (text != "Conectado" && text != "Connected") ++odd;
        }
    });
    for (int i = 0; i < 5000; ++i) set_language(i % 2 == 0 ? "en" : "pt");
    done = true;
    reader.join();
    EXPECT_EQ(odd, 0);
}

// A Portuguese hint anywhere in the list wins, including forms like "PT_br" or
// "Portuguese_Brazil". Otherwise any non-empty hint, even "C", gives "en", and all-empty hints
// give "pt".
TEST(LanguageHints, FirstPortugueseHintWinsElseAnyHintMeansEnglish) {
    struct Case {
        std::vector<std::string> hints;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {{"pt_BR.UTF-8", "en_US", ""}, "pt"},
        {{"en_US.UTF-8", "", "pt_PT"}, "pt"},
        {{"", "", "Portuguese_Brazil"}, "pt"},
        {{"PT_br", "", ""}, "pt"},
        {{"C", "", ""}, "en"},
        {{"", "", "", "en"}, "en"},
        {{"", "", ""}, "pt"},
        {{"es_ES", "fr_FR", "de_DE"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_from_hints(c.hints), c.expected) << ::testing::PrintToString(c.hints);
}

#ifndef _WIN32

// Without Windows there is no installer value; the process locale of a test
// run is the neutral "C" locale, which gives no hint.
TEST(ResolveLanguage, SettingThenEnvironment) {
    struct Case {
        std::string configured;
        std::optional<std::string> lang;
        std::optional<std::string> lc_all;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {"en", "pt_BR.UTF-8", std::nullopt, "en"},
        {"pt", "C", "en_US", "pt"},
        {"", "pt_BR.UTF-8", "en_US", "pt"},
        {"", "en_US.UTF-8", "pt_BR", "pt"},
        {"", "C", std::nullopt, "en"},
        {"", std::nullopt, std::nullopt, "pt"},
        {"fr", "de_DE", std::nullopt, "en"},
    };
    // A supported configured language wins outright. An unsupported one like "fr" falls back to
    // the environment, where a Portuguese hint in LANG or LC_ALL wins, any other hint gives "en",
    // and neither gives "pt".
    for (const auto& c : cases) {
        // Declared inside the loop, so each row's environment lasts only for that row.
        const ScopedEnv lang("LANG", c.lang);
        const ScopedEnv lc_all("LC_ALL", c.lc_all);
        EXPECT_EQ(resolve(c.configured), c.expected) << c.configured << " " << c.lang.value_or("-");
    }
    // Without Windows, installer_language has no value to report.
    EXPECT_FALSE(installer_language().has_value());
}

#endif

}  // namespace
}  // namespace tavro::i18n
