// Layout, cards and actions of the servers page.
#include "app/pages/page_servers.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/pages/profile_editor.h"
#include "app/pages/scroll_column.h"
#include "app/pages/user_files.h"
#include "app/widgets/card.h"
#include "app/widgets/clipboard.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/formatting.h"
#include "app/widgets/layouts.h"
#include "app/widgets/page_header.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"
#include "storage/fingerprint.h"
#include "storage/share_link.h"

namespace tavro::app {

namespace {

using client::State;
using Json = nlohmann::ordered_json;

// Shared by the import open dialog and the export save dialog.
const QString PROFILE_TYPE = QStringLiteral("Perfil TavroVPN (*.json)");

// Profiles without an "id" all map to the empty string, so in cards_ and latency_ they share one
// key and the last one built wins.
std::string id_of(const storage::Profile& profile) {
    return profile.value("id", std::string());
}

// Only these three states count as busy; any other state, including ERROR, leaves the Use button
// enabled on every card.
bool is_busy(State state) {
    return state == State::CONNECTED || state == State::RECONNECTING || state == State::CONNECTING;
}

// VPN-mode profiles get a fixed line. Otherwise the forwards are joined as "label → :port", with
// port 0 shown as auto: forwards db/5432 and web/0 give "db → :5432, web → :auto". A profile
// without forwards gives an empty list.
QString services_line(const storage::Profile& profile) {
    if (profile.value("mode", std::string()) == storage::MODE_VPN) {
        return tq("VPN completa: toda a internet deste computador");
    }
    std::string list;
    for (const Json& forward : profile.value("forwards", Json::array())) {
        if (!list.empty()) list += ", ";
        const auto port = forward.value("local_port", 0);
        list += forward.value("label", std::string()) + " → :" + (port == 0 ? "auto" : std::to_string(port));
    }
    return tq("Serviços: {lista}", {{"lista", list}});
}

QPushButton* card_button(QWidget* parent, const char* name, const char* text, ButtonStyle style) {
    auto* button = new QPushButton(tq(text), parent);
    button->setObjectName(QLatin1String(name));
    style_button(button, style);
    return button;
}

QLabel* muted_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    style_label(label, 0, false, MUTED);
    return label;
}

}  // namespace

// No value means no answer. Values under 1 ms show "<1 ms". Others are rounded with nearbyint,
// which under the default rounding mode turns 12.4 into "12 ms" and 12.6 into "13 ms".
QString latency_text(const std::optional<double>& rtt_ms) {
    if (!rtt_ms) return tq("✗ sem resposta / recusado");
    if (*rtt_ms < 1.0) return QStringLiteral("✓ <1 ms");
    return QStringLiteral("✓ %1 ms").arg(static_cast<long long>(std::nearbyint(*rtt_ms)));
}

// Returns the clipboard text only when it starts with the share-link prefix; anything else, or no
// clipboard, gives an empty string, so the paste dialog is prefilled only with a link.
QString share_link_on_clipboard() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QString text = clipboard != nullptr ? clipboard->text() : QString();
    return text.startsWith(qs(storage::SHARE_PREFIX)) ? text : QString();
}

ServersPage::ServersPage(QWidget* parent, TavroApp& app) : Page(parent, app) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    page->addWidget(
        new PageHeader(this, QStringLiteral("Servidores"),
                       QStringLiteral("Cada servidor é um gateway TavroVPN. Um perfil pode liberar "
                                      "vários serviços de uma vez (banco de dados, API, painel web), "
                                      "cada um numa porta do seu computador.")));
    build_toolbar(page);

    const ScrollColumn scroll = make_scroll_list(this, 10, 8);
    // The cards go into list_, the column inside the scroll area, and the area takes all remaining
    // height.
    list_ = scroll.column;
    page->addWidget(scroll.area, 1);
}

void ServersPage::build_toolbar(QVBoxLayout* page) {
    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    auto* add = card_button(this, "new_server", "+  Novo servidor", ButtonStyle::plain);
    auto* paste = card_button(this, "paste_link", "Colar link", ButtonStyle::outline);
    auto* import = card_button(this, "import_file", "Importar arquivo", ButtonStyle::outline);
    auto* all = card_button(this, "test_all", "Testar todos", ButtonStyle::outline);
    connect(add, &QPushButton::clicked, this, [this] { (new ProfileEditor(window(), app_))->show(); });
    connect(paste, &QPushButton::clicked, this, &ServersPage::on_paste_link);
    connect(import, &QPushButton::clicked, this, &ServersPage::on_import_file);
    connect(all, &QPushButton::clicked, this, &ServersPage::test_all);
    bar->addWidget(add);
    bar->addWidget(paste);
    bar->addWidget(import);
    bar->addStretch(1);
    bar->addWidget(all);
    page->addLayout(bar);
}

void ServersPage::refresh() {
    show_cards(app_.manager().snapshot());
}

// Every call throws away all cards and builds them again from the snapshot and the profile list.
// Cards are inserted by position, so they keep the order of app_.profiles(). Latency texts survive
// because they live in latency_, not in the cards.
void ServersPage::show_cards(const client::Snapshot& snapshot) {
    remove_items(list_);
    cards_.clear();
    if (app_.profiles().empty()) {
        show_empty();
        return;
    }
    int position = 0;
    for (const storage::Profile& profile : app_.profiles()) {
        Card* built = build_card(profile, snapshot);
        cards_[id_of(profile)] = built;
        list_->insertWidget(position++, built);
    }
}

void ServersPage::show_empty() {
    auto* empty = new Card(list_->parentWidget());
    empty->setObjectName(QStringLiteral("empty"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel(tq("Nenhum servidor ainda."), empty);
    style_label(title, 15, true);
    auto* hint =
        muted_label(empty, tq("Peça ao administrador o link tavrovpn://perfil/… e use “Colar link”, ou "
                              "crie manualmente com a chave pública do gateway."));
    hint->setWordWrap(true);
    hint->setMaximumWidth(640);
    column->addWidget(title);
    column->addWidget(hint);
    list_->insertWidget(0, empty);
}

// busy is true for a connection in progress on any profile, active only for the profile the
// snapshot names, selected only for the app's current profile. A selected card gets a green border
// when active and an accent border otherwise. Use is disabled on every card while anything is
// busy, while Edit and Delete are disabled only on the active card.
Card* ServersPage::build_card(const storage::Profile& profile, const client::Snapshot& snapshot) {
    const std::string id = id_of(profile);
    const bool busy = is_busy(snapshot.state);
    const bool active = busy && snapshot.profile_id == id;
    const auto current = app_.current_profile();
    const bool selected = current && id_of(*current) == id;

    auto* card = new Card(list_->parentWidget());
    card->setObjectName(QStringLiteral("card:") + qs(id));
    if (selected) card->set_border(2, active ? GREEN : ACCENT);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 14, 18, 14);

    auto* left = new QVBoxLayout();
    left->setSpacing(3);
    QString name = qs(profile.value("name", std::string()));
    // The connected marker needs CONNECTED, but the green title below applies in every busy state
    // of the active profile.
    if (active && snapshot.state == State::CONNECTED) name += tq("   ● conectado");
    auto* title = new QLabel(name, card);
    title->setObjectName(QStringLiteral("name"));
    if (active) {
        style_label(title, 16, true, GREEN);
    } else {
        style_label(title, 16, true);
    }
    left->addWidget(title);
    const QString ports = tq("SPA udp/{spa}  ·  túnel tcp/{tun}", {{"spa", profile.value("spa_port", 0)},
                                                                   {"tun", profile.value("tunnel_port", 0)}});
    left->addWidget(
        muted_label(card, qs(profile.value("host", std::string())) + QStringLiteral("  ·  ") + ports));
    auto* services = new QLabel(services_line(profile), card);
    services->setWordWrap(true);
    services->setMaximumWidth(520);
    left->addWidget(services);
    QString fp;
    try {
        fp = qs(storage::fingerprint(storage::profile_server_pub(profile)));
    } catch (const std::exception&) {
        // Only validated profiles reach the list; show nothing rather than fail.
    }
    // If the fingerprint could not be computed, fp stays empty and the line reads "Gateway: " with
    // nothing after it.
    auto* gateway = muted_label(card, tq("Gateway: {fp}", {{"fp", fp.toStdString()}}));
    gateway->setFont(mono_font());
    left->addWidget(gateway);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    right->setSpacing(6);
    // The last test result for this id, kept across rebuilds; a profile never tested shows an
    // empty label.
    const auto tested = latency_.find(id);
    auto* latency = muted_label(card, tested == latency_.end() ? QString() : tested->second);
    latency->setObjectName(QStringLiteral("latency"));
    latency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(latency);

    auto* actions = new QHBoxLayout();
    auto* use = card_button(card, "use", "Usar", ButtonStyle::plain);
    auto* test_button = card_button(card, "test", "Testar", ButtonStyle::plain);
    auto* edit = card_button(card, "edit", "Editar", ButtonStyle::plain);
    for (QPushButton* button : {use, test_button, edit}) {
        button->setMinimumWidth(64);
        actions->addWidget(button);
    }
    use->setEnabled(!busy);
    edit->setEnabled(!active);
    right->addLayout(actions);

    auto* more = new QHBoxLayout();
    auto* copy = card_button(card, "copy_link", "Copiar link", ButtonStyle::outline);
    auto* save = card_button(card, "export", "Exportar", ButtonStyle::outline);
    auto* remove = card_button(card, "delete", "Excluir", ButtonStyle::danger_outline);
    // Minimum rather than fixed widths: longer translations must not be cut.
    const std::pair<QPushButton*, int> widths[] = {{copy, 90}, {save, 74}, {remove, 64}};
    for (const auto& [button, width] : widths) {
        button->setFixedHeight(26);
        button->setMinimumWidth(width);
    }
    remove->setEnabled(!active);
    more->addWidget(copy);
    more->addWidget(save);
    more->addWidget(remove);
    right->addLayout(more);
    row->addLayout(right);

    // The handlers capture only the id and look the profile up again when clicked, so they act on
    // current data; if the profile has been removed by then, nothing happens.
    connect(use, &QPushButton::clicked, this, [this, id] { on_use(id); });
    connect(test_button, &QPushButton::clicked, this, [this, id, latency] {
        if (const auto found = profile_by_id(id)) test(*found, latency);
    });
    connect(edit, &QPushButton::clicked, this, [this, id] { on_edit(id); });
    connect(copy, &QPushButton::clicked, this, [this, id] { on_copy_link(id); });
    connect(save, &QPushButton::clicked, this, [this, id] { on_export(id); });
    connect(remove, &QPushButton::clicked, this, [this, id] { on_delete(id); });
    return card;
}

// Returns nullptr for an id that has no card in the last rebuild.
Card* ServersPage::card(const std::string& id) const {
    const auto found = cards_.find(id);
    return found == cards_.end() ? nullptr : found->second;
}

QString ServersPage::latency(const std::string& id) const {
    const auto found = latency_.find(id);
    return found == latency_.end() ? QString() : found->second;
}

// Returns a copy of the first profile with this id, or no value when none matches.
std::optional<storage::Profile> ServersPage::profile_by_id(const std::string& id) const {
    for (const storage::Profile& profile : app_.profiles()) {
        if (id_of(profile) == id) return profile;
    }
    return std::nullopt;
}

// Shows "testando…" right away, on the label when one is given and in latency_ in any case, then
// runs the probe with the knock timeout from the settings.
void ServersPage::test(const storage::Profile& profile, QLabel* label) {
    const std::string id = id_of(profile);
    latency_[id] = tq("testando…");
    if (label != nullptr) label->setText(latency_[id]);
    const double timeout = app_.settings().knock_timeout;
    // The page, app and manager are captured as pointers and the profile and id by value, so the
    // task keeps its own data; the QPointer goes null if the page is destroyed first.
    QPointer<ServersPage> self(this);
    TavroApp* app = &app_;
    client::ConnectionManager* manager = &app_.manager();
    // Owned by the application, so rebuilding this page never waits for a test.
    app_.background().start([app, manager, self, profile, id, timeout] {
        std::optional<double> rtt;
        try {
            rtt = manager->test_profile(profile, timeout);
        } catch (...) {
            rtt.reset();  // a failed test reads like an unanswered one
        }
        // The result reaches the page only through app->post, and is dropped when the page no
        // longer exists.
        app->post([self, id, rtt] {
            if (self) self->show_result(id, latency_text(rtt));
        });
    });
}

// refresh() rebuilds the cards, so the label given to test() may already be gone; the cached text
// is shown on the rebuilt card instead.
void ServersPage::show_result(const std::string& id, const QString& text) {
    latency_[id] = text;
    refresh();
}

// Starts one test per profile without labels, then rebuilds once so every card shows "testando…"
// from latency_.
void ServersPage::test_all() {
    for (const storage::Profile& profile : app_.profiles()) test(profile);
    refresh();
}

std::optional<QString> ServersPage::import_link(const QString& link) {
    try {
        // Errors from both parsing the link and add_profile are returned as translated text rather
        // than thrown.
        app_.add_profile(storage::profile_from_share_link(link.toStdString()));
        return std::nullopt;
    } catch (const std::exception& error) {
        return translate_error(std::string_view(error.what()));
    }
}

// Accepts one profile object or an array of them. Elements are added one at a time, so those
// before a failing element stay added and the rest are not.
std::optional<QString> ServersPage::import_file(const QString& path) {
    const ReadResult file = read_user_file(path);
    if (!file.text) return file.error;
    try {
        Json parsed = Json::parse(*file.text);
        Json items = parsed.is_array() ? std::move(parsed) : Json::array({std::move(parsed)});
        for (Json& item : items) {
            if (item.is_object()) item.erase("id");  // imported profiles always get a new id
            app_.add_profile(storage::validate_profile(item, 0));
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        return translate_error(std::string_view(error.what()));
    }
}

std::optional<QString> ServersPage::export_profile(const storage::Profile& profile, const QString& path) {
    // The id is removed so the file carries no local identifier. The dump is indented by two
    // spaces, keeps non-ASCII text as is and replaces invalid UTF-8 instead of throwing.
    Json stored = storage::serializable(profile);
    stored.erase("id");
    std::string text;
    try {
        text = stored.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return translate_error(std::string_view(error.what()));
    }
    auto failure = write_user_file(path, text);
    if (!failure) app_.toast(QStringLiteral("Perfil exportado."));
    return failure;
}

void ServersPage::on_paste_link() {
    const auto link = ask_text(this, QStringLiteral("Importar servidor"),
                               QStringLiteral("Cole o link tavrovpn://perfil/… que o administrador enviou:"),
                               share_link_on_clipboard());
    // Cancelling or submitting an empty field imports nothing.
    if (!link || link->isEmpty()) return;
    if (const auto failure = import_link(*link)) info(this, QStringLiteral("Link inválido"), *failure);
}

void ServersPage::on_import_file() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      PROFILE_TYPE + QStringLiteral(";;Todos (*.*)"));
    if (path.isEmpty()) return;
    if (const auto failure = import_file(path)) info(this, QStringLiteral("Arquivo inválido"), *failure);
}

void ServersPage::on_use(const std::string& id) {
    // Selecting a profile also switches to the home page, where the connect button uses it.
    app_.select_profile(id);
    app_.show(QStringLiteral("home"));
}

void ServersPage::on_edit(const std::string& id) {
    if (const auto found = profile_by_id(id)) (new ProfileEditor(window(), app_, *found))->show();
}

void ServersPage::on_copy_link(const std::string& id) {
    const auto found = profile_by_id(id);
    if (!found) return;
    try {
        copy_to_clipboard(this, qs(storage::profile_share_link(*found)));
    } catch (const std::exception& error) {
        app_.toast(translate_error(std::string_view(error.what())));
        return;
    }
    app_.toast(QStringLiteral("Link do perfil copiado — envie para quem vai usar este servidor."));
}

void ServersPage::on_export(const std::string& id) {
    const auto found = profile_by_id(id);
    if (!found) return;
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The default suffix and the proposed name "<name>.tavrovpn.json" both use the double
    // extension, while the filter only asks for *.json.
    dialog.setDefaultSuffix(QStringLiteral("tavrovpn.json"));
    dialog.setNameFilter(PROFILE_TYPE);
    dialog.selectFile(qs(found->value("name", std::string())) + QStringLiteral(".tavrovpn.json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (const auto failure = export_profile(*found, dialog.selectedFiles().constFirst()))
        app_.toast(*failure);
}

void ServersPage::on_delete(const std::string& id) {
    const auto found = profile_by_id(id);
    if (!found) return;
    // The profile is removed only after this confirmation; the message promises removal from this
    // computer alone.
    if (!confirm(this, QStringLiteral("Excluir servidor"),
                 tq("Excluir “{nome}”? Isso só remove o perfil deste computador.",
                    {{"nome", found->value("name", std::string())}}),
                 QStringLiteral("Excluir"), true)) {
        return;
    }
    app_.remove_profile(id);
}

}  // namespace tavro::app
