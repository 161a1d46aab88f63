// Layout, loading and saving of the settings page.
#include "app/pages/page_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "app/pages/scroll_column.h"
#include "app/pages/segmented.h"
#include "app/widgets/card.h"
#include "app/widgets/page_header.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"
#include "protocol/errors.h"
#include "storage/autostart.h"
#include "storage/data_dir.h"
#include "storage/text_util.h"

namespace tavro::app {

namespace {

// Pairs the value that save writes to the settings with the translation key of the label the user
// sees; only the label goes through tq.
struct Choice {
    const char* value;
    const char* label;  // translation key
};

// These values are written to settings.theme by save. refresh selects the segment whose value
// matches settings.theme.
constexpr Choice THEME_LABELS[] = {{"system", "Sistema"}, {"light", "Claro"}, {"dark", "Escuro"}};
// The empty value is the entry refresh selects when settings.language matches none of the buttons.
constexpr Choice LANG_LABELS[] = {{"", "Automático"}, {"pt", "Português"}, {"en", "English"}};

// Maximum width, in pixels, of a hint label, so a long hint wraps instead of widening its row.
constexpr int HINT_WRAP = 560;

// Uses the shortest digits that still read back the same number, so 2.0 gives "2 s" and 1.5 gives
// "1.5 s". This is the same text the timeout menu entries hold, so show_choice can find them.
QString seconds_text(double seconds) {
    return QString::number(seconds, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" s");
}

// Shows `text`, adding it as a choice when the menu lacks it, so a value
// from the settings file outside the menu survives the next save.
void show_choice(QComboBox* menu, const QString& text) {
    // findText matches the exact text, so a stored interval of 45 adds a "45 s" item. Save then
    // reads 45 back from that item.
    if (menu->findText(text) < 0) menu->addItem(text);
    menu->setCurrentText(text);
}

// Returns the text before the first space, so "30 s" gives "30". A text with no space comes back
// whole, which is why the unitless attempt entries parse the same way.
QString first_word(const QString& text) {
    return text.section(QLatin1Char(' '), 0, 0);
}

// hint is a translation key. The label is muted, small and capped at HINT_WRAP, so it wraps under
// its title.
QLabel* hint_label(QWidget* parent, const char* hint) {
    auto* label = new QLabel(tq(hint), parent);
    style_label(label, 11, false, MUTED);
    label->setWordWrap(true);
    label->setMaximumWidth(HINT_WRAP);
    return label;
}

// A row: the title with its hint below on the left, the control on the right.
void add_row(QVBoxLayout* section, QWidget* parent, const char* title, const char* hint, QWidget* control) {
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(new QLabel(tq(title), parent));
    // A null hint leaves only the title, as in the segment rows and the start-minimized switch.
    if (hint != nullptr) texts->addWidget(hint_label(parent, hint));
    // The text column gets stretch 1 and so takes the spare width. The control keeps its own size,
    // pinned to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    section->addLayout(row);
}

}  // namespace

// The constructor only builds controls and wires each one to save. No setting is loaded here;
// refresh fills the controls, so until it runs they show their defaults.
SettingsPage::SettingsPage(QWidget* parent, TavroApp& app) : Page(parent, app) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(
        new PageHeader(this, QStringLiteral("Configurações"), QStringLiteral("As mudanças valem na hora.")));

    const ScrollColumn scroll = make_scroll_column(this);
    QVBoxLayout* column = scroll.column;
    column->setContentsMargins(0, 4, 8, 4);
    column->setSpacing(12);

    QVBoxLayout* connection = add_section(column, "Conexão");
    // Each switch is stored with a pointer to its AppSettings member. refresh and save walk
    // switches_ and read or write every field through that pointer, without naming any field.
    switches_.push_back(
        {&storage::AppSettings::auto_reconnect,
         add_switch(connection, "Reconectar automaticamente",
                    "Se o gateway parar de responder, continua tentando sem derrubar as portas "
                    "locais — os programas não precisam ser reabertos.")});
    switches_.push_back(
        {&storage::AppSettings::connect_on_start,
         add_switch(connection, "Conectar ao abrir o aplicativo", "Usa o último servidor escolhido.")});
    // Menu entries carry a unit suffix. save strips it with first_word, so every entry must start
    // with the number followed by a space.
    interval_ = add_menu(connection, "Verificar o gateway a cada",
                         "Cada verificação também renova a autorização (SPA).",
                         {"10 s", "20 s", "30 s", "60 s", "120 s"});
    timeout_ = add_menu(connection, "Tempo de espera do SPA", "Aumente em redes lentas ou móveis.",
                        {"1 s", "2 s", "3 s", "5 s"});
    attempts_ = add_menu(connection, "Tentativas de SPA",
                         "UDP pode perder pacote; cada tentativa usa um SPA novo.", {"1", "2", "3", "5"});
    // Fixed object names give these widgets a way to be found by name that does not depend on the
    // translated titles.
    interval_->setObjectName(QStringLiteral("health_interval"));
    timeout_->setObjectName(QStringLiteral("knock_timeout"));
    attempts_->setObjectName(QStringLiteral("knock_attempts"));

    QVBoxLayout* vpn = add_section(column, "VPN completa");
    switches_.push_back(
        {&storage::AppSettings::vpn_ad_block,
         add_switch(vpn, "Bloquear anúncios e sites perigosos",
                    "Usa o DNS do servidor que recusa anúncios, rastreadores e golpes. Vale na "
                    "próxima conexão; o Windows pede permissão uma vez para trocar.")});

    QVBoxLayout* application = add_section(column, "Aplicativo");
    // The autostart switch is kept out of switches_ because its state is the system registration,
    // not an AppSettings field. refresh and save handle it on their own.
    autostart_ =
        add_switch(application, "Iniciar com o Windows", "Abre minimizado na bandeja ao entrar no Windows.");
    autostart_->setObjectName(QStringLiteral("autostart"));
    // Where autostart is unsupported, the switch stays disabled and apply_autostart_switch returns
    // at once.
    autostart_->setEnabled(storage::autostart_supported());
    switches_.push_back(
        {&storage::AppSettings::start_minimized, add_switch(application, "Iniciar minimizado", nullptr)});
    switches_.push_back(
        {&storage::AppSettings::minimize_to_tray,
         add_switch(application, "Fechar para a bandeja",
                    "O X da janela esconde o aplicativo; a VPN continua. Para sair, use o menu da "
                    "bandeja.")});
    switches_.push_back(
        {&storage::AppSettings::notifications,
         add_switch(application, "Notificações", "Avisa ao conectar, cair, reconectar ou falhar.")});

    QVBoxLayout* appearance = add_section(column, "Aparência");
    theme_ = add_segments(appearance, "Tema");
    theme_->setObjectName(QStringLiteral("theme"));
    for (const Choice& choice : THEME_LABELS)
        theme_->add(QString::fromLatin1(choice.value), tq(choice.label));
    language_ = add_segments(appearance, "Idioma");
    language_->setObjectName(QStringLiteral("language"));
    for (const Choice& choice : LANG_LABELS)
        language_->add(QString::fromLatin1(choice.value), tq(choice.label));

    // The data section is the last card. The stretch after it keeps the cards packed at the top
    // when the page is taller than its content.
    build_data_section(column);
    column->addStretch(1);
    page->addWidget(scroll.area, 1);

    // error_ sits below the scroll area, outside it, so an autostart error stays in view at any
    // scroll position. Each save clears it.
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    style_label(error_, 0, false, RED);
    page->addWidget(error_);
}

// Each section is a Card parented to the column's widget. Rows go into the returned layout, and
// its parentWidget, the card, becomes the parent of their widgets.
QVBoxLayout* SettingsPage::add_section(QVBoxLayout* column, const char* title) {
    auto* card = new Card(column->parentWidget());
    auto* section = new QVBoxLayout(card);
    section->setContentsMargins(18, 14, 18, 14);
    section->setSpacing(10);
    auto* heading = new QLabel(tq(title), card);
    style_label(heading, 15, true);
    section->addWidget(heading);
    column->addWidget(card);
    return section;
}

QCheckBox* SettingsPage::add_switch(QVBoxLayout* section, const char* title, const char* hint) {
    QWidget* parent = section->parentWidget();
    auto* box = new QCheckBox(parent);
    // The untranslated title key becomes the object name, so the name stays the same in every
    // language.
    box->setObjectName(QString::fromUtf8(title));
    box->setMinimumWidth(46);
    // Every toggle reaches save, including those caused by setChecked in refresh. The loading_
    // flag keeps those from writing.
    connect(box, &QCheckBox::toggled, this, [this] { save(); });
    add_row(section, parent, title, hint, box);
    return box;
}

QComboBox* SettingsPage::add_menu(QVBoxLayout* section, const char* title, const char* hint,
                                  std::initializer_list<const char*> choices) {
    QWidget* parent = section->parentWidget();
    auto* menu = new QComboBox(parent);
    // A fixed width lines up every menu in the right-hand column.
    menu->setFixedWidth(100);
    for (const char* choice : choices) menu->addItem(QString::fromLatin1(choice));
    // This also fires when show_choice adds or selects an item during refresh. save ignores it
    // while loading_ is set.
    connect(menu, &QComboBox::currentIndexChanged, this, [this] { save(); });
    add_row(section, parent, title, hint, menu);
    return menu;
}

SegmentedChoice* SettingsPage::add_segments(QVBoxLayout* section, const char* title) {
    QWidget* parent = section->parentWidget();
    auto* choice = new SegmentedChoice(parent);
    connect(choice, &SegmentedChoice::changed, this, [this] { save(); });
    add_row(section, parent, title, nullptr, choice);
    return choice;
}

void SettingsPage::build_data_section(QVBoxLayout* column) {
    QVBoxLayout* section = add_section(column, "Dados");
    QWidget* parent = section->parentWidget();
    const auto folder = storage::data_dir();
    auto* path = new QLabel(qs(storage::path_text(folder)), parent);
    path->setObjectName(QStringLiteral("data_dir"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    style_label(path, 0, false, MUTED);
    auto* open = new QPushButton(tq("Abrir pasta"), parent);
    open->setFixedWidth(120);
    // The path is read again on each click rather than captured from folder.
    connect(open, &QPushButton::clicked, this, [] {
        const QString where = qs(storage::path_text(storage::data_dir()));
#ifdef _WIN32
        QDesktopServices::openUrl(QUrl::fromLocalFile(where));
#else
        QProcess::startDetached(QStringLiteral("xdg-open"), {where});
#endif
    });
    auto* row = new QHBoxLayout();
    row->addWidget(path, 1);
    row->addWidget(open, 0, Qt::AlignRight);
    section->addLayout(row);
}

void SettingsPage::refresh() {
    // loading_ stays set while the controls are filled. Each setChecked, show_choice and set_value
    // can emit the signal that calls save, which would otherwise write half-loaded controls back
    // to the settings.
    loading_ = true;
    const storage::AppSettings& settings = app_.settings();
    for (const BoolControl& control : switches_) control.box->setChecked(settings.*control.field);
    bool registered = false;
    // Any std::exception while reading the registration ends in an unchecked box instead of
    // leaving refresh unfinished.
    try {
        registered = storage::autostart_supported() && storage::autostart_enabled();
    } catch (const std::exception&) {
        registered = false;  // an unreadable registration shows as off
    }
    autostart_->setChecked(registered);
    // The stored number is turned into menu text, so 30 gives "30 s". A value missing from the
    // list is added by show_choice rather than lost.
    show_choice(interval_, QString::number(settings.health_interval) + QStringLiteral(" s"));
    show_choice(timeout_, seconds_text(settings.knock_timeout));
    show_choice(attempts_, QString::number(settings.knock_attempts));
    theme_->set_value(qs(settings.theme));
    const QString language = qs(settings.language);
    // A stored language code with no button selects the empty value instead.
    language_->set_value(language_->button(language) != nullptr ? language : QString());
    loading_ = false;
}

void SettingsPage::save() {
    // Skips the calls triggered by refresh while it sets the controls.
    if (loading_) return;
    // The current language is read before update_settings replaces it, so a change can still be
    // detected after the write.
    const std::string old_language = app_.settings().language;
    const std::string new_language = language_->value().toStdString();
    error_->clear();
    // The autostart registration changes before the settings are written. If it fails, only error_
    // is set and the rest of the save still happens.
    apply_autostart_switch();
    app_.update_settings([&](storage::AppSettings& s) {
        for (const BoolControl& control : switches_) s.*control.field = control.box->isChecked();
        // "120 s" gives 120. The item show_choice added, such as "45 s", reads back as 45.
        s.health_interval = first_word(interval_->currentText()).toInt();
        s.knock_timeout = first_word(timeout_->currentText()).toDouble();
        s.knock_attempts = attempts_->currentText().toInt();
        s.theme = theme_->value().toStdString();
        s.language = new_language;
    });
    // The theme is applied after every save, whether or not it changed.
    app_.apply_theme();
    // Only a real change to the language schedules the rebuild. QueuedConnection runs
    // apply_language from the event loop, after this save has returned.
    if (new_language != old_language) {
        // The switch rebuilds every page, this one included: not from inside its own handler.
        QMetaObject::invokeMethod(
            &app_, [app = &app_] { app->apply_language(); }, Qt::QueuedConnection);
    }
}

void SettingsPage::apply_autostart_switch() {
    if (!storage::autostart_supported()) return;
    try {
        const bool wanted = autostart_->isChecked();
        // set_autostart is called only when the box and the current registration differ. A save
        // started by another control therefore leaves the registration alone.
        if (wanted != storage::autostart_enabled()) storage::set_autostart(wanted);
    } catch (const std::exception& error) {
        // The box is not reset here, so after a failure it can differ from the registration until
        // the next refresh.
        error_->setText(tq("Não foi possível alterar o início automático: {erro}", {{"erro", error}}));
    }
}

}  // namespace tavro::app
