// Layout and actions of the local gateway page.
#include "app/pages/page_gateway.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <utility>

#include "app/pages/scroll_column.h"
#include "app/widgets/card.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/formatting.h"
#include "app/widgets/layouts.h"
#include "app/widgets/page_header.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"
#include "gateway/gateway.h"
#include "storage/authorizations.h"
#include "storage/fingerprint.h"

namespace tavro::app {

namespace {

// tick shows only this prefix of each session's client fingerprint, which keeps a session's first
// line short.
constexpr qsizetype SHORT_FINGERPRINT = 14;  // the first three groups

// Shown in place of the session lines whenever the gateway reports no sessions; it is translated
// through tq.
constexpr const char* EMPTY_SESSIONS =
    "Nenhuma sessão aberta agora.\n\nCada conexão de um programa pelo túnel\naparece aqui enquanto durar.";

QString fingerprint_of(const Bytes& pub) {
    return QString::fromStdString(storage::fingerprint(pub));
}

QLabel* section_title(QWidget* parent, const char* key) {
    auto* title = new QLabel(tq(key), parent);
    style_label(title, 15, true);
    return title;
}

// Each target becomes "name → host:port", joined with ", ". The first arg() fills %1 and %2 with
// name and host, and the second fills %3 with the port: name "web", host "h" and port 80 give "web
// → h:80". An empty map gives an empty string.
QString targets_text(const gateway::TargetMap& targets) {
    QStringList parts;
    for (const auto& [name, endpoint] : targets) {
        parts << QStringLiteral("%1 → %2:%3")
                     .arg(QString::fromStdString(name), QString::fromStdString(endpoint.host))
                     .arg(endpoint.port);
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// The text is trimmed, then walked byte by byte over its UTF-8 form. Blanks are skipped, and each
// other byte is taken together with the byte after it as one hex pair. "ab cd" becomes "abcd",
// while "a bcd" or a lone trailing digit gives no value. The joined digits go to from_hex.
// Anything it rejects, or any result other than 32 bytes (64 digits), gives no value.
std::optional<Bytes> parse_public_key_text(const QString& text) {
    const QByteArray ascii = text.trimmed().toUtf8();
    std::string digits;
    for (qsizetype i = 0; i < ascii.size();) {
        // The cast to unsigned char makes bytes of multibyte UTF-8 characters reach isSpace as
        // 128–255 instead of as sign-extended values.
        if (QChar::isSpace(static_cast<unsigned char>(ascii[i]))) {
            ++i;
            continue;
        }
        // Blanks may separate byte pairs, never split one.
        if (i + 1 >= ascii.size() || QChar::isSpace(static_cast<unsigned char>(ascii[i + 1])))
            return std::nullopt;
        digits.push_back(ascii[i]);
        digits.push_back(ascii[i + 1]);
        i += 2;
    }
    auto bytes = from_hex(digits);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    return bytes;
}

// When wall is empty it is replaced by the system clock in epoch seconds. Then the info card and
// two equal-stretch columns are built. refresh runs last because it writes into info_,
// authorized_layout_ and sessions_, which must exist by then.
GatewayPage::GatewayPage(QWidget* parent, TavroApp& app, gateway::Gateway& gateway,
                         std::function<double()> wall)
    : Page(parent, app), gateway_(gateway), wall_(std::move(wall)) {
    // tick calls wall_ on every run, so it must never be left empty.
    if (!wall_) {
        wall_ = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    }
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(
        new PageHeader(this, QStringLiteral("Gateway local"),
                       QStringLiteral("O gateway desta demonstração roda junto com o aplicativo. Num "
                                      "servidor de verdade, isto é o tavrovpn-gateway (ou o container "
                                      "Docker).")));
    page->addSpacing(12);

    auto* info_card = new Card(this);
    auto* info_layout = new QVBoxLayout(info_card);
    info_layout->setContentsMargins(18, 14, 18, 14);
    info_ = new QLabel(info_card);
    info_->setObjectName(QStringLiteral("info"));
    info_->setFont(mono_font());
    info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info_layout->addWidget(info_);
    page->addWidget(info_card);

    page->addSpacing(12);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(12);
    columns->addWidget(build_authorized_card(), 1);
    columns->addWidget(build_sessions_card(), 1);
    // Stretch 1 lets the two columns take all the height left under the info card.
    page->addLayout(columns, 1);
    page->addSpacing(12);
    refresh();
}

QWidget* GatewayPage::build_authorized_card() {
    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    layout->addWidget(section_title(card, "Clientes autorizados"));

    auto* entry_row = new QHBoxLayout();
    entry_row->setSpacing(6);
    key_entry_ = new QLineEdit(card);
    key_entry_->setObjectName(QStringLiteral("key_entry"));
    key_entry_->setFont(mono_font());
    key_entry_->setPlaceholderText(tq("chave pública (64 hex)"));
    auto* authorize = new QPushButton(tq("Autorizar"), card);
    authorize->setObjectName(QStringLiteral("authorize"));
    authorize->setFixedWidth(90);
    connect(authorize, &QPushButton::clicked, this, &GatewayPage::authorize_entry);
    entry_row->addWidget(key_entry_, 1);
    entry_row->addWidget(authorize);
    layout->addLayout(entry_row);

    const ScrollColumn scroll = make_scroll_list(card, 4);  // 2 px above and below each row
    authorized_layout_ = scroll.column;
    // New rows are parented to the widget that holds the scroll column, so they live inside the
    // scroll area.
    authorized_rows_ = authorized_layout_->parentWidget();
    layout->addWidget(scroll.area, 1);
    return card;
}

QWidget* GatewayPage::build_sessions_card() {
    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    layout->addWidget(section_title(card, "Sessões ativas"));
    sessions_ = new QPlainTextEdit(card);
    sessions_->setObjectName(QStringLiteral("sessions"));
    sessions_->setReadOnly(true);
    sessions_->setFont(mono_font());
    sessions_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    sessions_->setWordWrapMode(QTextOption::WordWrap);
    layout->addWidget(sessions_, 1);
    return card;
}

// The info text fills its placeholders from the gateway's ports, its key fingerprint and its
// targets.
void GatewayPage::refresh() {
    info_->setText(tq("SPA      udp/{spa}      túnel  tcp/{tun}\nChave    {fp}\nAlvos    {alvos}",
                      {{"spa", gateway_.spa_port()},
                       {"tun", gateway_.tunnel_port()},
                       {"fp", storage::fingerprint(gateway_.server_pub())},
                       {"alvos", targets_text(gateway_.targets()).toStdString()}}));
    const auto authorized = gateway_.authorized();
    // When the gateway has no authorized set, it is drawn as an empty set.
    const gateway::IdentitySet identities = authorized ? *authorized : gateway::IdentitySet{};
    // shown_identities_ starts empty, so the first refresh always builds the list, even for an
    // empty set. After that the rows are only rebuilt when the set differs from what is on screen.
    if (shown_identities_ != identities) rebuild_authorized(identities);
    tick();
}

// Each session gives three lines: the short fingerprint with IP and target; the age with bytes to
// the client (↓) and from it (↑); and a blank separator. The age is wall time minus
// session.started: now 1000 and started 940 give fmt_duration(60).
void GatewayPage::tick() {
    QStringList lines;
    const double now = wall_();
    for (const gateway::SessionInfo& session : gateway_.sessions()) {
        lines << fingerprint_of(session.client_pub).left(SHORT_FINGERPRINT) + QStringLiteral("  ") +
                     QString::fromStdString(session.ip) + QStringLiteral("  → ") +
                     QString::fromStdString(session.target);
        lines << tq("   há {dur}  ↓ {down}  ↑ {up}",
                    {{"dur", fmt_duration(now - session.started).toStdString()},
                     {"down", fmt_bytes(session.bytes_to_client).toStdString()},
                     {"up", fmt_bytes(session.bytes_from_client).toStdString()}});
        lines << QString();
    }
    // With no sessions the placeholder text replaces the list. Otherwise the lines are joined with
    // newlines.
    sessions_->setPlainText(lines.isEmpty() ? tq(EMPTY_SESSIONS) : lines.join(QLatin1Char('\n')));
}

// std::set keeps the keys sorted by byte value, the order the rows follow.
void GatewayPage::rebuild_authorized(const gateway::IdentitySet& identities) {
    // The set is recorded first, so the next refresh compares against what these rows show.
    shown_identities_ = identities;
    // The old rows are removed before new ones are inserted, so no identity appears twice.
    remove_items(authorized_layout_);
    if (identities.empty()) {
        auto* nobody = new QLabel(tq("Ninguém autorizado."), authorized_rows_);
        nobody->setObjectName(QStringLiteral("nobody"));
        style_label(nobody, 0, false, MUTED);
        authorized_layout_->insertWidget(0, nobody);
        return;
    }
    // Compared by value with each identity, this key marks the row of this computer's own
    // identity.
    const Bytes& own = app_.identity().pub;
    int position = 0;
    for (const Bytes& identity : identities) {
        auto* row = new Card(authorized_rows_, ROW, 8);
        row->setObjectName(QStringLiteral("authorized_row"));
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(10, 6, 8, 6);
        auto* text = new QVBoxLayout();
        text->setSpacing(0);
        // A full fingerprint is wider than half the window: it may break after
        // any group instead of being cut off.
        auto* fp =
            new QLabel(fingerprint_of(identity).replace(QLatin1Char(':'), QStringLiteral(":\u200b")), row);
        fp->setObjectName(QStringLiteral("fingerprint"));
        fp->setFont(mono_font());
        fp->setWordWrap(true);
        text->addWidget(fp);
        if (identity == own) {
            auto* mine = new QLabel(tq("este computador"), row);
            mine->setObjectName(QStringLiteral("own"));
            style_label(mine, 11, false, GREEN);
            text->addWidget(mine);
        }
        row_layout->addLayout(text, 1);
        auto* revoke_button = new QPushButton(tq("Revogar"), row);
        revoke_button->setObjectName(QStringLiteral("revoke"));
        revoke_button->setFixedSize(76, 26);
        style_button(revoke_button, ButtonStyle::danger_outline);
        // The lambda holds its own copy of the key, so the slot still has it after later rebuilds
        // replace shown_identities_.
        connect(revoke_button, &QPushButton::clicked, this, [this, identity] { revoke(identity); });
        row_layout->addWidget(revoke_button);
        // Rows are inserted at 0, 1, 2…, so they keep the set's sorted order at the top of the
        // column.
        authorized_layout_->insertWidget(position++, row);
    }
}

// The file is the source of truth; the gateway gets what it now says.
void GatewayPage::push_authorization_file() {
    const std::set<Bytes> current = storage::load_authorized();
    // Copying through iterators turns the std::set read from the file into the gateway's
    // IdentitySet type.
    gateway_.set_authorized(gateway::IdentitySet(current.begin(), current.end()));
}

// An unparsable key opens a dialog and leaves the entry untouched so it can be corrected. The file
// is written before the gateway is updated. If either step throws, the entry is not cleared and
// the list is not refreshed. On success, refresh sees the changed set and rebuilds the rows.
void GatewayPage::authorize_entry() {
    const auto key = parse_public_key_text(key_entry_->text());
    if (!key) {
        info(this, QStringLiteral("Chave inválida"),
             QStringLiteral("Cole a chave pública completa: 64 caracteres hexadecimais."));
        return;
    }
    try {
        storage::authorize(*key);
        push_authorization_file();
    } catch (const std::exception&) {
        return;  // an unreadable or unwritable file leaves everything as it was
    }
    key_entry_->clear();
    refresh();
}

void GatewayPage::revoke(const Bytes& identity) {
    // The extra sentence is translated here with i18n::t because tq translates only its key, not
    // the values put into placeholders. For any identity other than this computer's own, the
    // placeholder gets an empty string.
    const std::string extra = identity == app_.identity().pub
                                  ? i18n::t(" Esta é a identidade deste computador — a VPN vai cair.")
                                  : "";
    const QString message =
        tq("Revogar derruba na hora as sessões abertas desta identidade e impede novas conexões.{extra}",
           {{"extra", extra}});
    // Cancelling the confirmation leaves the file, the gateway and the list unchanged.
    if (!confirm(this, QStringLiteral("Revogar cliente"), message, QStringLiteral("Revogar"), true)) return;
    try {
        storage::revoke(identity);
        push_authorization_file();
    } catch (const std::exception&) {
        return;
    }
    refresh();
}

}  // namespace tavro::app
