// Layout, preview and saving of the profile editor.
#include "app/pages/profile_editor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/pages/page_gateway.h"
#include "app/pages/scroll_column.h"
#include "app/pages/segmented.h"
#include "app/widgets/formatting.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"
#include "app/widgets/theme.h"
#include "gateway/gateway.h"
#include "protocol/bytes.h"
#include "storage/fingerprint.h"
#include "tavro_app.h"

namespace tavro::app {

namespace {

using Json = nlohmann::ordered_json;

// Maximum width of the wrapped explanation labels and of the error line.
constexpr int WRAP = 560;

// Reads a field as text for a line edit. A string stays as it is and an integer becomes decimal
// text, so port 443 shows "443". A missing key or any other JSON type gives an empty string.
QString text_of(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return qs(found->get_ref<const std::string&>());
    if (found->is_number_integer()) return QString::number(found->get<long long>());
    return {};
}

// The key may be stored as binary bytes or as text. Bytes are shown as hex through to_hex, and
// text goes through text_of.
QString key_text_of(const Json& profile) {
    const auto found = profile.find("server_pub");
    if (found == profile.end()) return {};
    if (found->is_binary()) return qs(to_hex(found->get_binary()));
    return text_of(profile, "server_pub");
}

// Starting values for a new profile: empty name, host and key, the gateway's default ports,
// services mode and no forwards. build_services then adds one blank row.
Json new_profile() {
    return Json{{"name", ""},
                {"host", ""},
                {"spa_port", gateway::SPA_PORT},
                {"tunnel_port", gateway::TUNNEL_PORT},
                {"server_pub", ""},
                {"mode", std::string(storage::MODE_SERVICES)},
                {"forwards", Json::array()}};
}

QLabel* muted(QWidget* parent, const QString& text, int size = 0) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMaximumWidth(WRAP);
    style_label(label, size, false, MUTED);
    return label;
}

}  // namespace

// Builds the line shown under the key entry. Blank text gives a muted hint, a key that
// parse_public_key_text accepts gives its fingerprint, and anything else gives a red warning.
KeyPreview key_preview(const QString& text) {
    const QString key = text.trimmed();
    if (key.isEmpty()) return {tq("64 caracteres hexadecimais, exibidos no log do gateway"), MUTED};
    if (const auto bytes = parse_public_key_text(key)) {
        return {tq("Impressão digital: {fp}", {{"fp", storage::fingerprint(*bytes)}}), MUTED};
    }
    return {tq("chave incompleta ou inválida"), RED};
}

ProfileEditor::ProfileEditor(QWidget* parent, TavroApp& app, std::optional<storage::Profile> profile)
    : QWidget(parent, Qt::Window), app_(app) {
    // With this attribute set, the close() from save or from Cancel also deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tq(profile ? "Editar servidor" : "Novo servidor"));
    resize(620, 640);
    setMinimumSize(560, 560);
    // Whether edited_id_ holds a value decides whether save calls update_profile or add_profile,
    // and collect writes it back as the id.
    if (profile) edited_id_ = profile->value("id", std::string());
    const Json start = profile ? *profile : new_profile();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    build_form(layout, start);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setMaximumWidth(WRAP);
    style_label(error_, 0, false, RED);
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tq("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFixedWidth(100);
    style_button(cancel, ButtonStyle::outline);
    auto* save_button = new QPushButton(tq("Salvar"), this);
    save_button->setObjectName(QStringLiteral("save"));
    save_button->setFixedWidth(120);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);

    // Fills the preview once for the starting key. Later edits reach it through textChanged.
    update_preview();
    // These timers run once the event loop has shown the window. Focus moves to the name entry 20
    // ms after the window is raised and activated.
    QTimer::singleShot(100, this, [this] {
        raise();
        activateWindow();
    });
    QTimer::singleShot(120, this, [this] { name_->setFocus(); });
}

// Each entry is parented to the editor and named after its profile field.
QLineEdit* ProfileEditor::add_entry(const char* name, const QString& text) {
    auto* entry = new QLineEdit(text, this);
    entry->setObjectName(QLatin1String(name));
    return entry;
}

void ProfileEditor::build_form(QVBoxLayout* layout, const storage::Profile& start) {
    const ScrollColumn scroll = make_scroll_column(this);
    QVBoxLayout* form = scroll.column;
    QWidget* body = form->parentWidget();
    form->setContentsMargins(0, 0, 8, 0);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    // Column 1 takes the spare width, so the entries widen with the window while the labels keep
    // their size.
    grid->setColumnStretch(1, 1);

    name_ = add_entry("name", text_of(start, "name"));
    name_->setMinimumWidth(380);
    grid->addWidget(new QLabel(tq("Nome"), body), 0, 0);
    grid->addWidget(name_, 0, 1);

    host_ = add_entry("host", text_of(start, "host"));
    grid->addWidget(new QLabel(tq("Endereço do gateway"), body), 2, 0);
    grid->addWidget(host_, 2, 1);
    grid->addWidget(muted(body, tq("IP ou nome, ex.: vpn.empresa.com.br"), 11), 3, 1);

    spa_port_ = add_entry("spa_port", text_of(start, "spa_port"));
    tunnel_port_ = add_entry("tunnel_port", text_of(start, "tunnel_port"));
    spa_port_->setFixedWidth(80);
    tunnel_port_->setFixedWidth(80);
    auto* ports = new QHBoxLayout();
    ports->addWidget(new QLabel(tq("SPA (UDP)"), body));
    ports->addWidget(spa_port_);
    ports->addSpacing(12);
    ports->addWidget(new QLabel(tq("Túnel (TCP)"), body));
    ports->addWidget(tunnel_port_);
    ports->addStretch(1);
    grid->addWidget(new QLabel(tq("Portas"), body), 4, 0);
    grid->addLayout(ports, 4, 1);

    key_ = add_entry("server_pub", key_text_of(start));
    key_->setFont(mono_font());
    // Every keystroke in the key entry redraws the preview.
    connect(key_, &QLineEdit::textChanged, this, &ProfileEditor::update_preview);
    grid->addWidget(new QLabel(tq("Chave pública do gateway"), body), 5, 0);
    grid->addWidget(key_, 5, 1);
    preview_ = new QLabel(body);
    preview_->setObjectName(QStringLiteral("key_preview"));
    preview_->setFont(mono_font());
    grid->addWidget(preview_, 6, 1);

    mode_ = new SegmentedChoice(body);
    mode_->setObjectName(QStringLiteral("mode"));
    mode_->add(qs(storage::MODE_VPN), tq("VPN completa"));
    mode_->add(qs(storage::MODE_SERVICES), tq("Serviços específicos"));
    connect(mode_, &SegmentedChoice::changed, this, &ProfileEditor::show_mode);
    grid->addWidget(new QLabel(tq("Tipo"), body), 7, 0);
    grid->addWidget(mode_, 7, 1, Qt::AlignLeft);
    form->addLayout(grid);

    vpn_note_ =
        muted(body, tq("Toda a internet deste computador passa pelo servidor (o gateway precisa ter a VPN "
                       "completa ligada)."));
    form->addWidget(vpn_note_);
    build_services(form, start);
    form->addStretch(1);
    layout->addWidget(scroll.area, 1);

    // A mode other than the VPN value, including a missing or unknown one, opens in services mode.
    const QString mode =
        text_of(start, "mode") == qs(storage::MODE_VPN) ? qs(storage::MODE_VPN) : qs(storage::MODE_SERVICES);
    mode_->set_value(mode);
    // show_mode is called directly, so the VPN note and the services block match the starting
    // mode.
    show_mode(mode);
}

void ProfileEditor::build_services(QVBoxLayout* form, const storage::Profile& start) {
    services_ = new QWidget(form->parentWidget());
    services_->setObjectName(QStringLiteral("services"));
    auto* column = new QVBoxLayout(services_);
    column->setContentsMargins(0, 8, 0, 0);
    auto* title = new QLabel(tq("Serviços liberados"), services_);
    style_label(title, 15, true);
    column->addWidget(title);
    column->addWidget(
        muted(services_, tq("Nome no gateway (--target), a porta neste computador (0 = automática) e "
                            "se é um site (mostra “Abrir no navegador”).")));
    auto* heads = new QHBoxLayout();
    // These widths match the fixed widths add_forward_row gives the label, target, port and web
    // fields, so the headers line up with the rows.
    const std::pair<const char*, int> columns[] = {
        {"Rótulo", 170}, {"Alvo no gateway", 170}, {"Porta local", 90}, {"Web", 50}};
    for (const auto& [head, width] : columns) {
        auto* label = new QLabel(tq(head), services_);
        label->setFixedWidth(width);
        style_label(label, 0, true);
        heads->addWidget(label);
    }
    heads->addStretch(1);
    column->addLayout(heads);
    rows_layout_ = new QVBoxLayout();
    rows_layout_->setSpacing(4);
    column->addLayout(rows_layout_);
    auto* add = new QPushButton(tq("+ Adicionar serviço"), services_);
    add->setObjectName(QStringLiteral("add_service"));
    add->setFixedWidth(150);
    style_button(add, ButtonStyle::outline);
    connect(add, &QPushButton::clicked, this, [this] { add_forward_row(); });
    column->addWidget(add);
    form->addWidget(services_);

    const auto forwards = start.find("forwards");
    if (forwards != start.end() && forwards->is_array()) {
        for (const Json& forward : *forwards) add_forward_row(forward);
    }
    if (rows_.empty()) add_forward_row();
}

void ProfileEditor::add_forward_row(const Json& forward) {
    auto* row = new QWidget(services_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const QString target = text_of(forward, "target");
    const QString label = text_of(forward, "label");
    // A label equal to its target is shown blank: target "db" with label "db" leaves the label
    // field empty. A forward without local_port shows "0".
    ForwardRow fields{
        row, new QLineEdit(label != target ? label : QString(), row), new QLineEdit(target, row),
        new QLineEdit(forward.contains("local_port") ? text_of(forward, "local_port") : QStringLiteral("0"),
                      row),
        new QCheckBox(row)};
    fields.label->setObjectName(QStringLiteral("forward_label"));
    fields.label->setPlaceholderText(tq("ex.: Banco de dados"));
    fields.label->setFixedWidth(170);
    fields.target->setObjectName(QStringLiteral("forward_target"));
    fields.target->setPlaceholderText(tq("ex.: db"));
    fields.target->setFixedWidth(170);
    fields.port->setObjectName(QStringLiteral("forward_port"));
    fields.port->setFixedWidth(90);
    fields.web->setObjectName(QStringLiteral("forward_web"));
    fields.web->setFixedWidth(50);
    const auto web = forward.find("web");
    // Only a JSON true ticks the box. A missing key or a non-boolean value leaves it off.
    fields.web->setChecked(web != forward.end() && web->is_boolean() && web->get<bool>());

    auto* remove = new QPushButton(QStringLiteral("✕"), row);
    remove->setObjectName(QStringLiteral("forward_remove"));
    remove->setFixedWidth(32);
    // The hover tint depends on dark_mode(): a dark red in dark mode and a pale one otherwise. The
    // text colour comes from current_name(RED).
    follow_theme(remove, [remove] {
        remove->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; color: %1; }"
                           "QPushButton:hover { background-color: %2; border-radius: 6px; }")
                .arg(current_name(RED), dark_mode() ? QStringLiteral("#3a2222") : QStringLiteral("#f3d6d5")));
    });
    // The lambda captures the row widget, not an index, so removing other rows first cannot make
    // it remove the wrong one.
    connect(remove, &QPushButton::clicked, this, [this, row] { remove_forward_row(row); });

    line->addWidget(fields.label);
    line->addWidget(fields.target);
    line->addWidget(fields.port);
    line->addWidget(fields.web);
    line->addWidget(remove);
    line->addStretch(1);
    rows_layout_->addWidget(row);
    rows_.push_back(fields);
}

void ProfileEditor::remove_forward_row(QWidget* row) {
    if (rows_.size() <= 1) return;  // one row always remains
    // Rows are matched by widget pointer, so rows_ stays in step with the layout whatever the
    // order of removal.
    std::erase_if(rows_, [row](const ForwardRow& fields) { return fields.row == row; });
    row->hide();
    rows_layout_->removeWidget(row);
    row->deleteLater();  // its own button is still running
}

void ProfileEditor::show_mode(const QString& mode) {
    const bool vpn = mode == qs(storage::MODE_VPN);
    vpn_note_->setVisible(vpn);
    services_->setVisible(!vpn);
}

void ProfileEditor::update_preview() {
    const KeyPreview preview = key_preview(key_->text());
    // Both the text and the colour change, so a key that was red turns muted once it parses.
    preview_->setText(preview.text);
    style_label(preview_, 0, false, preview.color);
}

QString ProfileEditor::error_text() const {
    return error_->text();
}

QString ProfileEditor::preview_text() const {
    return preview_->text();
}

// Builds the profile from the entries as typed: ports stay strings and name and host are not
// trimmed. All checking is left to validate_profile in save.
storage::Profile ProfileEditor::collect() const {
    Json profile = Json::object();
    profile["name"] = name_->text().toStdString();
    profile["host"] = host_->text().toStdString();
    profile["spa_port"] = spa_port_->text().toStdString();
    profile["tunnel_port"] = tunnel_port_->text().toStdString();
    // A key the preview accepted (blanks between byte pairs included) is saved
    // in the form the validator reads; anything else goes as typed.
    const auto key = parse_public_key_text(key_->text());
    profile["server_pub"] = key ? to_hex(*key) : key_->text().toStdString();
    const QString mode = mode_->value();
    profile["mode"] = mode.toStdString();
    Json forwards = Json::array();
    // In VPN mode, forwards is saved as an empty array, whatever the hidden rows hold.
    if (mode != qs(storage::MODE_VPN)) {
        for (const ForwardRow& fields : rows_) {
            // A blank port is saved as "0" and surrounding spaces are dropped, so " 8080 " gives
            // "8080". The target is trimmed but the label is kept as typed.
            const QString port = fields.port->text().trimmed();
            forwards.push_back({{"target", fields.target->text().trimmed().toStdString()},
                                {"local_port", port.isEmpty() ? std::string("0") : port.toStdString()},
                                {"label", fields.label->text().toStdString()},
                                {"web", fields.web->isChecked()}});
        }
    }
    profile["forwards"] = std::move(forwards);
    // A new profile gets no id here.
    if (edited_id_) profile["id"] = *edited_id_;
    return profile;
}

// If validation throws, the translated message is shown, the window stays open and save returns
// false. On success the error is cleared, the validated profile goes to the app and the window
// closes.
bool ProfileEditor::save() {
    storage::Profile valid;
    try {
        valid = storage::validate_profile(collect());
    } catch (const std::exception& error) {
        error_->setText(translate_error(std::string_view(error.what())));
        return false;
    }
    error_->clear();
    if (edited_id_) {
        app_.update_profile(valid);
    } else {
        app_.add_profile(std::move(valid));
    }
    close();
    return true;
}

}  // namespace tavro::app
