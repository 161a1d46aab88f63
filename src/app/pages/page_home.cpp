// Layout and drawing of the home page.
#include "app/pages/page_home.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/pages/scroll_column.h"
#include "app/pages/service_row.h"
#include "app/widgets/card.h"
#include "app/widgets/formatting.h"
#include "app/widgets/layouts.h"
#include "app/widgets/metric.h"
#include "app/widgets/palette.h"
#include "app/widgets/status_dot.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

using client::Snapshot;
using client::State;

namespace {

// Lower bound, in seconds, on the interval used for rates. If two ticks read the same monotonic
// time, elapsed becomes 0.001 instead of 0, so 500 bytes give 500000 B/s rather than a division by
// zero.
constexpr double MIN_RATE_INTERVAL = 0.001;

// Fills only the clocks the caller left empty. wall gives system_clock epoch seconds, comparable
// with snapshot.since. monotonic gives steady_clock seconds, of which only differences mean
// anything, used for the traffic rates.
HomeClocks with_defaults(HomeClocks clocks) {
    if (!clocks.wall) {
        clocks.wall = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    }
    if (!clocks.monotonic) {
        clocks.monotonic = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    return clocks;
}

// The states in which the main button stops or cancels and the server picker is locked; CONNECTING
// is active without being up.
bool is_active(State state) {
    return state == State::CONNECTED || state == State::RECONNECTING || state == State::CONNECTING;
}

// The states in which a tunnel exists, so the list shows the live snapshot.
bool is_up(State state) {
    return state == State::CONNECTED || state == State::RECONNECTING;
}

// Points into the snapshot's extra "vpn" object, or is nullptr when extra is not an object or
// "vpn" is missing or not an object. Its presence is what marks a full-VPN connection throughout
// this page. The pointer is only valid while the snapshot lives.
const nlohmann::json* vpn_entry(const Snapshot& snapshot) {
    if (!snapshot.extra.is_object()) return nullptr;
    const auto found = snapshot.extra.find("vpn");
    if (found == snapshot.extra.end() || !found->is_object()) return nullptr;
    return &*found;
}

// A field shown as text whatever JSON type it arrived in.
QString field_text(const nlohmann::json& object, const char* key) {
    // A missing or null field gives an empty string. A string is shown without quotes. Any other
    // type is shown as its JSON text: 10 gives "10".
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

// True only for an actual boolean true; the string "true" or the number 1 give false.
bool field_true(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A missing key or a value of the wrong type gives the fallback: "local_port": "80" read as int
// throws inside get and yields 0.
template <class T>
T member_or(const nlohmann::ordered_json& object, const char* key, T fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    try {
        return found->get<T>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

// No RTT shows a dash, and below 1 ms shows "<1 ms". Otherwise the value is rounded by nearbyint
// in the current rounding mode: 12.6 gives "13 ms".
QString latency_text(const std::optional<double>& rtt_ms) {
    if (!rtt_ms) return QStringLiteral("—");
    if (*rtt_ms < 1.0) return QStringLiteral("<1 ms");
    return QStringLiteral("%1 ms").arg(static_cast<long long>(std::nearbyint(*rtt_ms)));
}

QString since_text(double since) {
    // since is in seconds and is scaled to milliseconds: 3600.5 becomes 3600500. The time is then
    // shown as HH:mm in local time.
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(since * 1000.0));
    return tq("desde {hora}", {{"hora", when.toString(QStringLiteral("HH:mm")).toStdString()}});
}

QString arrow_detail(const QString& where, const std::string& target) {
    return where + QStringLiteral("  →  ") + QString::fromStdString(target);
}

}  // namespace

HomePage::HomePage(QWidget* parent, TavroApp& app, HomeClocks clocks)
    : Page(parent, app), clocks_(with_defaults(std::move(clocks))) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    build_top_card(page);
    page->addSpacing(14);
    build_metrics(page);
    page->addSpacing(14);
    build_list_card(page);
    // Before any snapshot arrives, the list shows the current profile's planned services, or its
    // full-VPN note.
    show_list(nullptr);
}

// Grid layout: the dot spans rows 0–3 of column 0; title, detail and server row sit in rows 0–2 of
// column 1, which stretches; the connect button spans rows 0–3 of column 2.
void HomePage::build_top_card(QVBoxLayout* page) {
    auto* card = new Card(this);
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(0, 0, 24, 0);
    grid->setHorizontalSpacing(0);
    grid->setColumnStretch(1, 1);

    dot_ = new StatusDot(card, 120);
    auto* dot_box = new QVBoxLayout();
    dot_box->setContentsMargins(24, 20, 24, 20);
    dot_box->addWidget(dot_);
    grid->addLayout(dot_box, 0, 0, 4, 1);

    title_ = new QLabel(tq("Desconectado"), card);
    title_->setObjectName(QStringLiteral("state_title"));
    style_label(title_, 26, true, TEXT);
    grid->addWidget(title_, 0, 1, Qt::AlignBottom | Qt::AlignLeft);

    detail_ = new QLabel(card);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setWordWrap(true);
    detail_->setMaximumWidth(420);
    style_label(detail_, 0, false, MUTED);
    grid->addWidget(detail_, 1, 1, Qt::AlignLeft);

    auto* server_row = new QHBoxLayout();
    server_row->setSpacing(8);
    auto* server_label = new QLabel(tq("Servidor"), card);
    style_label(server_label, 0, false, MUTED);
    picker_ = new QComboBox(card);
    picker_->setObjectName(QStringLiteral("picker"));
    picker_->setFixedWidth(260);
    // activated fires only on a user's choice, so the clear, addItem and setCurrentIndex calls in
    // refresh_profiles never trigger select_profile.
    connect(picker_, &QComboBox::activated, this, &HomePage::on_profile_chosen);
    auto* manage = new QPushButton(tq("Gerenciar"), card);
    manage->setFixedWidth(90);
    style_button(manage, ButtonStyle::outline);
    connect(manage, &QPushButton::clicked, this, [this] { app_.show(QStringLiteral("servers")); });
    server_row->addWidget(server_label);
    server_row->addWidget(picker_);
    server_row->addWidget(manage);
    server_row->addStretch(1);
    grid->addLayout(server_row, 2, 1);

    connect_ = new QPushButton(tq("Conectar"), card);
    connect_->setObjectName(QStringLiteral("connect"));
    connect_->setFixedSize(190, 52);
    QFont font = connect_->font();
    font.setPixelSize(18);
    font.setBold(true);
    connect_->setFont(font);
    connect(connect_, &QPushButton::clicked, this, &HomePage::on_connect_clicked);
    grid->addWidget(connect_, 0, 2, 4, 1, Qt::AlignVCenter);
    page->addWidget(card);
}

void HomePage::build_metrics(QVBoxLayout* page) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // Each title is paired with the address of its field, so one loop creates every Metric and
    // stores it where later code expects it.
    const std::pair<Metric**, const char*> tiles[] = {
        {&time_metric_, "Tempo conectado"},
        {&sent_metric_, "Enviado"},
        {&received_metric_, "Recebido"},
        {&latency_metric_, "Latência do gateway"},
    };
    for (const auto& [slot, title] : tiles) {
        *slot = new Metric(this, QString::fromUtf8(title));
        row->addWidget(*slot, 1);
    }
    time_metric_->setObjectName(QStringLiteral("metric_time"));
    sent_metric_->setObjectName(QStringLiteral("metric_sent"));
    received_metric_->setObjectName(QStringLiteral("metric_received"));
    latency_metric_->setObjectName(QStringLiteral("metric_latency"));
    page->addLayout(row);
}

void HomePage::build_list_card(QVBoxLayout* page) {
    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout();
    list_title_ = new QLabel(card);
    list_title_->setObjectName(QStringLiteral("list_title"));
    style_label(list_title_, 16, true);
    connection_line_ = new QLabel(card);
    connection_line_->setObjectName(QStringLiteral("connection_line"));
    style_label(connection_line_, 0, false, MUTED);
    header->addWidget(list_title_);
    header->addStretch(1);
    header->addWidget(connection_line_);
    layout->addLayout(header);

    const ScrollColumn scroll = make_scroll_list(card, 3);
    rows_layout_ = scroll.column;
    rows_ = rows_layout_->parentWidget();
    layout->addWidget(scroll.area, 1);
    page->addWidget(card, 1);
}

// The picker is rebuilt from the profile list, and the current profile is selected by id. With ids
// a, b, c and current b, index 1 is chosen. With no match or no current profile, index 0 is
// chosen. An empty list shows the single "(nenhum)" entry.
void HomePage::refresh_profiles() {
    const auto& profiles = app_.profiles();
    const auto current = app_.current_profile();
    picker_->clear();
    if (profiles.empty()) {
        picker_->addItem(tq("(nenhum)"));
        return;
    }
    // A profile with no "id" field counts as the empty id.
    const std::string current_id = current ? member_or<std::string>(*current, "id", {}) : std::string();
    int selected = -1;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        picker_->addItem(QString::fromStdString(member_or<std::string>(profiles[i], "name", {})));
        if (selected < 0 && current && member_or<std::string>(profiles[i], "id", {}) == current_id) {
            selected = static_cast<int>(i);
        }
    }
    if (selected < 0) selected = 0;
    picker_->setCurrentIndex(selected);
}

// The entry's position, not its name, picks the profile, so two servers with
// the same name stay distinguishable.
void HomePage::on_profile_chosen(int index) {
    const auto& profiles = app_.profiles();
    // The bounds check also covers the "(nenhum)" entry, which has no profile behind it.
    if (index < 0 || static_cast<std::size_t>(index) >= profiles.size()) return;
    app_.select_profile(member_or<std::string>(profiles[static_cast<std::size_t>(index)], "id", {}));
}

// The button does what its label says, which is the state last drawn.
void HomePage::on_connect_clicked() {
    // When the state last drawn was CONNECTING, the button read "Cancelar", so a click
    // disconnects.
    if (is_active(shown_state_)) {
        app_.disconnect_current();
    } else {
        app_.connect_current();
    }
}

void HomePage::tick() {
    // Every tick pulls a fresh snapshot and redraws the whole page from it.
    show_snapshot(app_.manager().snapshot());
}

void HomePage::show_snapshot(const Snapshot& snapshot) {
    // shown_state_ is set first, so a click matches the label drawn here. The picker stays locked
    // while a connection is active. The live list is used only when the tunnel is up.
    shown_state_ = snapshot.state;
    dot_->set_state(snapshot.state);
    show_title_and_detail(snapshot);
    show_button(snapshot.state);
    picker_->setEnabled(!is_active(snapshot.state));
    show_metrics(snapshot);
    show_list(is_up(snapshot.state) ? &snapshot : nullptr);
}

void HomePage::show_title_and_detail(const Snapshot& snapshot) {
    const State state = snapshot.state;
    title_->setText(tq(client::state_value(state)));
    // The title keeps the plain text colour when disconnected, and takes the state's colour
    // otherwise.
    style_label(title_, 26, true, state == State::DISCONNECTED ? TEXT : state_color(state));

    const QString message = translate_error(snapshot.message);
    QString detail;
    ColorPair color = MUTED;
    switch (state) {
        case State::CONNECTED:
        case State::RECONNECTING: {
            // A full-VPN snapshot gets the general sentence; otherwise the gateway address is
            // named.
            const QString what = vpn_entry(snapshot) != nullptr
                                     ? tq("toda a internet deste computador passa pela VPN")
                                     : tq("gateway {gw}", {{"gw", snapshot.gateway}});
            detail = QString::fromStdString(snapshot.profile_name) + QStringLiteral("  ·  ") + what;
            if (state == State::RECONNECTING && !snapshot.message.empty())
                detail += QLatin1Char('\n') + message;
            break;
        }
        case State::ERROR:
            detail = message;
            color = RED;
            break;
        case State::CONNECTING:
            detail = message;
            break;
        case State::DISCONNECTED:
            if (!snapshot.message.empty()) {
                detail = message;
            } else {
                // With no message, the hint depends on whether any profile exists to connect to.
                detail = app_.current_profile() ? tq("Escolha um servidor e conecte.")
                                                : tq("Cadastre um servidor para começar.");
            }
            break;
    }
    detail_->setText(detail);
    style_label(detail_, 0, false, color);
}

void HomePage::show_button(State state) {
    switch (state) {
        case State::CONNECTED:
        case State::RECONNECTING:
            connect_->setText(tq("Desconectar"));
            style_button(connect_, ButtonStyle::danger, 26);
            connect_->setEnabled(true);
            break;
        case State::CONNECTING:
            connect_->setText(tq("Cancelar"));
            style_button(connect_, ButtonStyle::accent, 26);
            connect_->setEnabled(true);
            break;
        case State::DISCONNECTED:
        case State::ERROR:
            connect_->setText(tq("Conectar"));
            style_button(connect_, ButtonStyle::positive, 26);
            // Conectar is only enabled when there is a profile to connect to.
            connect_->setEnabled(app_.current_profile().has_value());
            break;
    }
}

void HomePage::show_metrics(const Snapshot& snapshot) {
    const QString dash = QStringLiteral("—");
    connection_line_->clear();
    // Without start time or stats, every metric shows a dash and the baseline is dropped. The
    // first rate after that is therefore 0, not a rate computed against old counters.
    if (!snapshot.since || !snapshot.stats) {
        baseline_.reset();
        for (Metric* metric : {time_metric_, sent_metric_, received_metric_, latency_metric_})
            metric->set(dash);
        return;
    }
    const client::ClientStats& stats = *snapshot.stats;
    // Connected time is wall-clock now minus the start: 3660 s after since gives
    // fmt_duration(3660).
    time_metric_->set(fmt_duration(clocks_.wall() - *snapshot.since), since_text(*snapshot.since));
    if (vpn_entry(snapshot) != nullptr) {
        // Only the in-tunnel ping travels with a full-VPN snapshot.
        baseline_.reset();
        sent_metric_->set(dash);
        received_metric_->set(dash);
        latency_metric_->set(latency_text(stats.last_rtt_ms), tq("ida e volta pela VPN"));
        return;
    }
    // Rates are the byte change over monotonic time since the previous tick. Baseline at 10.0 s
    // with 1000 bytes out, and now 12.0 s with 5000, gives 2000 B/s. Converting to double first
    // makes a counter that went down give a negative difference instead of an unsigned wrap.
    const double now = clocks_.monotonic();
    double rate_out = 0;
    double rate_in = 0;
    if (baseline_) {
        const double elapsed = std::max(MIN_RATE_INTERVAL, now - baseline_->at);
        rate_out =
            (static_cast<double>(stats.bytes_out) - static_cast<double>(baseline_->bytes_out)) / elapsed;
        rate_in = (static_cast<double>(stats.bytes_in) - static_cast<double>(baseline_->bytes_in)) / elapsed;
    }
    // The baseline is replaced on every tick, so each rate covers only the last interval.
    baseline_ = RateSample{now, stats.bytes_out, stats.bytes_in};
    sent_metric_->set(fmt_bytes(stats.bytes_out), fmt_rate(rate_out));
    received_metric_->set(fmt_bytes(stats.bytes_in), fmt_rate(rate_in));
    latency_metric_->set(latency_text(stats.last_rtt_ms),
                         stats.last_rtt_ms ? tq("SPA autenticado ida e volta") : QStringLiteral(" "));
    // Active and total connection counts; failures are added only when at least one occurred.
    QString line = tq("{ativas} ativa(s) · {total} no total",
                      {{"ativas", stats.active_connections}, {"total", stats.total_connections}});
    if (stats.failed_connections > 0) {
        line += tq(" · {falhas} falha(s)", {{"falhas", stats.failed_connections}});
    }
    connection_line_->setText(line);
}

void HomePage::show_list(const Snapshot* snapshot) {
    // A live snapshot gives full_vpn when it carries a vpn entry, and services_live otherwise.
    // With no snapshot, the view is full_vpn when the current profile's mode is MODE_VPN, and
    // services_planned otherwise. The title is always updated, and the rows only when the key
    // changes.
    ListView view = ListView::services_planned;
    if (snapshot != nullptr) {
        view = vpn_entry(*snapshot) != nullptr ? ListView::full_vpn : ListView::services_live;
    } else if (const auto profile = app_.current_profile();
               profile && member_or<std::string>(*profile, "mode", {}) == storage::MODE_VPN) {
        view = ListView::full_vpn;
    }
    list_title_->setText(view == ListView::full_vpn ? tq("VPN completa") : tq("Serviços pelo túnel"));
    std::string key = list_key(view, snapshot);
    if (render_key_ == key) return;
    render_key_ = std::move(key);
    rebuild_rows(view, snapshot);
}

// Everything the rows would show, so an unchanged list is never rebuilt.
std::string HomePage::list_key(ListView view, const Snapshot* snapshot) const {
    // A JSON array made of the view number and that view's content. For full VPN, the vpn entry or
    // null. For a live list, each endpoint's label, port, target and web flag. For a planned list,
    // the profile id and each forward's label, port and target. With no profile, null.
    nlohmann::json key = nlohmann::json::array({static_cast<int>(view)});
    if (view == ListView::full_vpn) {
        const nlohmann::json* entry = snapshot != nullptr ? vpn_entry(*snapshot) : nullptr;
        key.push_back(entry != nullptr ? *entry : nlohmann::json());
    } else if (snapshot != nullptr) {
        for (const client::Endpoint& e : snapshot->endpoints) {
            key.push_back({e.label, e.local_port, e.target, e.web});
        }
    } else if (const auto profile = app_.current_profile()) {
        key.push_back(member_or<std::string>(*profile, "id", {}));
        for (const auto& forward : member_or<nlohmann::ordered_json>(*profile, "forwards", {})) {
            key.push_back({member_or<std::string>(forward, "label", {}),
                           member_or<int>(forward, "local_port", 0),
                           member_or<std::string>(forward, "target", {})});
        }
    } else {
        key.push_back(nullptr);
    }
    // The replace handler keeps invalid UTF-8 in profile strings from making dump throw.
    return key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void HomePage::rebuild_rows(ListView view, const Snapshot* snapshot) {
    clear_rows();
    const nlohmann::json* entry = snapshot != nullptr ? vpn_entry(*snapshot) : nullptr;
    // Full VPN that is not yet connected has no entry to show, so two notes, at most 640 px wide,
    // explain what connecting will do.
    if (view == ListView::full_vpn && entry == nullptr) {
        add_note(tq("VPN completa: ao conectar, toda a internet deste computador passa pelo servidor, "
                    "cifrada. Sites e aplicativos veem o endereço do servidor, não o seu."),
                 640);
        add_note(tq("Se o servidor parar de responder, a VPN desliga sozinha em até 45 s para a sua "
                    "internet voltar."),
                 640);
        return;
    }
    if (view == ListView::full_vpn) {
        // A full-VPN connection gets three fixed rows. The ad_block field decides both the text
        // and the flag of the last row.
        const bool ad_block = field_true(*entry, "ad_block");
        add_row(
            {tq("Toda a internet"), tq("protegida pela VPN, com bloqueio se a VPN cair"), 0, false, true});
        add_row({tq("Seu endereço na VPN"), field_text(*entry, "address"), 0, false, true});
        add_row({tq("Bloqueio de anúncios"), ad_block ? tq("ligado") : tq("desligado (Configurações)"), 0,
                 false, ad_block});
        return;
    }
    if (snapshot != nullptr) {
        // One row per live endpoint, with its local port and web flag passed on to the row.
        for (const client::Endpoint& e : snapshot->endpoints) {
            add_row({QString::fromStdString(e.label),
                     arrow_detail(QStringLiteral("127.0.0.1:%1").arg(e.local_port), e.target), e.local_port,
                     e.web, std::nullopt});
        }
        return;
    }
    const auto profile = app_.current_profile();
    if (!profile) {
        add_note(tq("Nenhum servidor cadastrado."));
        return;
    }
    add_note(tq("Ao conectar, estes serviços ficam disponíveis no seu computador:"));
    for (const auto& forward : member_or<nlohmann::ordered_json>(*profile, "forwards", {})) {
        const int port = member_or<int>(forward, "local_port", 0);
        // A forward with port 0 or no port reads "porta automática", and its row is given port 0.
        const QString where = port != 0 ? QStringLiteral("127.0.0.1:%1").arg(port) : tq("porta automática");
        add_row({QString::fromStdString(member_or<std::string>(forward, "label", {})),
                 arrow_detail(where, member_or<std::string>(forward, "target", {})), 0, false, std::nullopt});
    }
}

void HomePage::add_row(const ServiceRowSpec& spec) {
    // Copying an address from a row shows a toast naming it.
    auto* row = new ServiceRow(rows_, spec, [this](const QString& address) {
        app_.toast(tq("{addr} copiado", {{"addr", address.toStdString()}}));
    });
    // Inserting at count() - 1 keeps the column's last item last, below every row.
    rows_layout_->insertWidget(rows_layout_->count() - 1, row);
}

void HomePage::add_note(const QString& text, int wrap) {
    auto* note = new QLabel(text, rows_);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    // A positive wrap caps the note's width; otherwise only word wrap limits it.
    if (wrap > 0) note->setMaximumWidth(wrap);
    style_label(note, 0, false, MUTED);
    rows_layout_->insertWidget(rows_layout_->count() - 1, note);
}

void HomePage::clear_rows() {
    // Every row and note goes before a rebuild, so the list never mixes two views.
    remove_items(rows_layout_);
}

}  // namespace tavro::app
