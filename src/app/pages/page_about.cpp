// Content and layout of the About page. Versions are read from the libraries
// themselves, so the page always describes the running build.
#include "app/pages/page_about.h"

#include <openssl/crypto.h>

#include <QGridLayout>
#include <QLabel>
#include <QSysInfo>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "app/widgets/card.h"
#include "app/widgets/page_header.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

namespace {

// The list is built once, on the first call, as a function-local static, and returned by
// reference, so every About page reads the same rows without copying them; add_card passes each
// label and value through tq.
const std::vector<AboutRow>& crypto_rows() {
    static const std::vector<AboutRow> rows = {
        {QStringLiteral("Identidade"), QStringLiteral("Ed25519")},
        {QStringLiteral("Privacidade"), QStringLiteral("identidade cifrada no fio (protocolo v3)")},
        {QStringLiteral("Troca de chaves"), QStringLiteral("X25519 + ML-KEM-768 (híbrido pós-quântico)")},
        {QStringLiteral("Canal"), QStringLiteral("ChaCha20-Poly1305, HKDF-SHA256")},
        {QStringLiteral("Chave em disco"), QStringLiteral("DPAPI do Windows ou scrypt + ChaCha20-Poly1305")},
        {QStringLiteral("Autorização"), QStringLiteral("SPA de pacote único, anti-replay, amarrado ao IP")},
    };
    return rows;
}

// Joins a version and a licence with a middle dot: a version V and the licence "MIT" give "V ·
// MIT".
QString versioned(const QString& version, const char* licence) {
    return version + QStringLiteral(" · ") + QLatin1String(licence);
}

// On Windows, "Windows " plus the product version. Elsewhere, the kernel type with its first
// letter in upper case, then the kernel version: a kernel type "linux" reads as "Linux" followed
// by the kernel version.
QString system_text() {
#ifdef _WIN32
    return QStringLiteral("Windows ") + QSysInfo::productVersion();
#else
    QString kernel = QSysInfo::kernelType();
    // front() must not be called on an empty QString, so the upper-casing is skipped when the
    // kernel type is empty.
    if (!kernel.isEmpty()) kernel.front() = kernel.front().toUpper();
    return kernel + QLatin1Char(' ') + QSysInfo::kernelVersion();
#endif
}

}  // namespace

// The OpenSSL and Qt versions are asked of the loaded libraries at run time, through
// OpenSSL_version and qVersion. nlohmann/json is header-only, so its version comes from its
// compile-time macros. The ML-KEM-768 row carries the program's own APP_VERSION.
std::vector<AboutRow> open_source_rows() {
    // Each chained arg() fills the lowest-numbered marker still open, so the three calls put
    // major, minor and patch in that order.
    const QString json_version = QStringLiteral("%1.%2.%3")
                                     .arg(NLOHMANN_JSON_VERSION_MAJOR)
                                     .arg(NLOHMANN_JSON_VERSION_MINOR)
                                     .arg(NLOHMANN_JSON_VERSION_PATCH);
    return {
        {QStringLiteral("OpenSSL"),
         versioned(QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)), "Apache-2.0")},
        {QStringLiteral("Qt"), versioned(QString::fromLatin1(qVersion()), "LGPL-3.0-only")},
        {QStringLiteral("nlohmann/json"), versioned(json_version, "MIT")},
        // Our own ML-KEM-768: the repository names no licence, so the row names its standard.
        {QStringLiteral("ML-KEM-768"), versioned(QLatin1String(APP_VERSION), "FIPS 203")},
    };
}

std::vector<AboutRow> environment_rows() {
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("Sistema"), system_text()},
    };
}

// Order on the page: header, then the Criptografia, open source and Ambiente cards, then a
// trailing stretch that keeps the cards at the top when the window is taller than the content.
AboutPage::AboutPage(QWidget* parent, TavroApp& app) : Page(parent, app) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageHeader(
        this, QStringLiteral("TavroVPN ") + QLatin1String(APP_VERSION),
        QStringLiteral("Acesso remoto por identidade: o gateway só abre para quem prova quem é.")));
    page->addSpacing(12);
    add_card(page, QStringLiteral("Criptografia"), crypto_rows());
    add_card(page, QStringLiteral("Componentes open source"), open_source_rows());
    add_card(page, QStringLiteral("Ambiente"), environment_rows());
    page->addStretch(1);
}

// Each card holds a heading over a two-column grid. The label column is fixed at 150 px, and
// column 1 stretches so values take the rest of the width. The 6 px added before and after each
// card gives 12 px between two neighbouring cards.
void AboutPage::add_card(QVBoxLayout* page, const QString& title, const std::vector<AboutRow>& rows) {
    page->addSpacing(6);
    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(6);
    auto* heading = new QLabel(tq(title.toStdString()), card);
    style_label(heading, 15, true);
    layout->addWidget(heading);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const AboutRow& row : rows) {
        auto* label = new QLabel(tq(row.label.toStdString()), card);
        label->setFixedWidth(150);
        style_label(label, 0, false, MUTED);
        auto* value = new QLabel(tq(row.value.toStdString()), card);
        // Values can be selected with the mouse, so a version string can be copied out of the
        // page.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, line, 0, Qt::AlignLeft);
        grid->addWidget(value, line, 1, Qt::AlignLeft);
        ++line;
    }
    layout->addLayout(grid);
    page->addWidget(card);
    page->addSpacing(6);
}

}  // namespace tavro::app
