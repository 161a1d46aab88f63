// Layout and actions of the identity page.
#include "app/pages/page_identity.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/pages/user_files.h"
#include "app/widgets/card.h"
#include "app/widgets/clipboard.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/formatting.h"
#include "app/widgets/page_header.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"
#include "protocol/bytes.h"
#include "storage/data_dir.h"
#include "storage/fingerprint.h"
#include "storage/identity_backup.h"
#include "storage/identity_keys.h"
#include "storage/keystore.h"
#include "storage/text_util.h"

namespace tavro::app {

namespace {

constexpr const char* BACKUP_TYPE = "Identidade TavroVPN (*.tavroid)";

// Hex text of the identity's public key; refresh puts it in the read-only field and on_copy copies
// the same text, so the shown key and the copied key always match.
QString public_hex(const client::Identity& identity) {
    return qs(to_hex(identity.pub));
}

}  // namespace

// Maps a scheme name from storage::key_scheme to a title, an explanation and a colour: green for
// "dpapi" and "scrypt", amber for "plain", red for "legacy-hex". Any other name falls through to
// its raw text with an empty explanation in the muted colour, so an unknown scheme is still shown
// rather than hidden.
SchemeText scheme_text(const std::string& scheme) {
    if (scheme == "dpapi") {
        return {tq("Protegida pelo Windows (DPAPI)"),
                tq("Só este usuário, nesta máquina, consegue abrir a chave."), GREEN};
    }
    if (scheme == "scrypt") {
        // The {var} placeholder is filled from storage::PASSPHRASE_ENV, so the label names the
        // variable the storage code actually reads.
        return {tq("Protegida por senha (scrypt + ChaCha20-Poly1305)"),
                tq("A senha vem da variável {var}.", {{"var", storage::PASSPHRASE_ENV}}), GREEN};
    }
    if (scheme == "plain") {
        return {tq("Arquivo com permissão restrita (0600)"),
                tq("Adequado para servidor Linux; em notebook prefira senha."), AMBER};
    }
    if (scheme == "legacy-hex") {
        return {tq("Formato antigo, sem proteção"), tq("Será convertida na próxima abertura."), RED};
    }
    return {qs(scheme), QString(), MUTED};
}

// Only DISCONNECTED and ERROR allow a change; every other state refuses. guard() checks this
// before restore and regenerate, while export is never gated because it leaves the identity
// unchanged.
bool identity_change_allowed(client::State state) {
    return state == client::State::DISCONNECTED || state == client::State::ERROR;
}

// The cards are added in the order key, protection, backup, with a final stretch that pushes them
// to the top. Their labels start empty, and only refresh() fills them in.
IdentityPage::IdentityPage(QWidget* parent, TavroApp& app) : Page(parent, app) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(14);
    page->addWidget(new PageHeader(this, QStringLiteral("Identidade"),
                                   QStringLiteral("Sua identidade é um par de chaves Ed25519 gerado neste "
                                                  "computador. A chave privada nunca sai daqui; o gateway só "
                                                  "conhece a pública.")));
    build_key_card(page);
    build_protection_card(page);
    build_backup_card(page);
    page->addStretch(1);
}

// Creates a titled card, adds it to the page and returns its column. Callers get the card back
// through column->parentWidget(), which works because the layout was constructed on the card.
QVBoxLayout* IdentityPage::add_card(QVBoxLayout* page, const char* title) {
    auto* card = new Card(this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(8);
    auto* heading = new QLabel(tq(title), card);
    style_label(heading, 15, true);
    column->addWidget(heading);
    page->addWidget(card);
    return column;
}

void IdentityPage::build_key_card(QVBoxLayout* page) {
    QVBoxLayout* column = add_card(page, "Chave pública");
    QWidget* card = column->parentWidget();
    auto* row = new QHBoxLayout();
    key_ = new QLineEdit(card);
    key_->setObjectName(QStringLiteral("public_key"));
    key_->setReadOnly(true);
    key_->setFont(mono_font());
    key_->setFixedHeight(34);
    auto* copy = new QPushButton(tq("Copiar"), card);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setFixedWidth(90);
    connect(copy, &QPushButton::clicked, this, &IdentityPage::on_copy);
    row->addWidget(key_, 1);
    row->addWidget(copy);
    column->addLayout(row);

    fingerprint_ = new QLabel(card);
    fingerprint_->setObjectName(QStringLiteral("fingerprint"));
    fingerprint_->setFont(mono_font());
    // Selectable so the fingerprint can be copied out when it is checked with the administrator,
    // as the instructions below ask.
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    style_label(fingerprint_, 0, false, MUTED);
    column->addWidget(fingerprint_);

    auto* instructions = new QLabel(
        tq("Envie a chave ao administrador do gateway. Ele libera com:\n    tavrovpn-gateway authorize "
           "<sua-chave>\nConfira a impressão digital por telefone/mensagem antes de ele autorizar."),
        card);
    instructions->setObjectName(QStringLiteral("instructions"));
    instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
    style_label(instructions, 0, false, MUTED);
    column->addWidget(instructions);
}

void IdentityPage::build_protection_card(QVBoxLayout* page) {
    QVBoxLayout* column = add_card(page, "Proteção da chave privada");
    QWidget* card = column->parentWidget();
    // scheme_title_ gets no style here because refresh() restyles it with the scheme's colour on
    // every call.
    scheme_title_ = new QLabel(card);
    scheme_title_->setObjectName(QStringLiteral("scheme_title"));
    scheme_explanation_ = new QLabel(card);
    scheme_explanation_->setObjectName(QStringLiteral("scheme_explanation"));
    scheme_explanation_->setWordWrap(true);
    style_label(scheme_explanation_, 0, false, MUTED);
    file_ = new QLabel(card);
    file_->setObjectName(QStringLiteral("key_file"));
    file_->setWordWrap(true);
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    style_label(file_, 11, false, MUTED);
    column->addWidget(scheme_title_);
    column->addWidget(scheme_explanation_);
    column->addWidget(file_);
}

void IdentityPage::build_backup_card(QVBoxLayout* page) {
    QVBoxLayout* column = add_card(page, "Backup e troca");
    QWidget* card = column->parentWidget();
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    // The export button keeps the default style, while restore is outlined and regenerate uses the
    // danger outline, so the destructive action stands apart.
    auto* save = new QPushButton(tq("Exportar backup cifrado"), card);
    save->setObjectName(QStringLiteral("export_backup"));
    auto* restore = new QPushButton(tq("Restaurar backup"), card);
    restore->setObjectName(QStringLiteral("restore_backup"));
    style_button(restore, ButtonStyle::outline);
    auto* renew = new QPushButton(tq("Gerar nova identidade"), card);
    renew->setObjectName(QStringLiteral("regenerate"));
    style_button(renew, ButtonStyle::danger_outline);
    connect(save, &QPushButton::clicked, this, &IdentityPage::on_export);
    connect(restore, &QPushButton::clicked, this, &IdentityPage::on_restore);
    connect(renew, &QPushButton::clicked, this, &IdentityPage::on_regenerate);
    row->addWidget(save);
    row->addWidget(restore);
    row->addWidget(renew);
    row->addStretch(1);
    column->addLayout(row);

    auto* note =
        new QLabel(tq("O backup é sempre cifrado com uma senha sua — serve para levar a identidade a outro "
                      "computador. Gerar uma nova exige autorizar de novo em cada gateway."),
                   card);
    note->setWordWrap(true);
    note->setMaximumWidth(680);
    style_label(note, 0, false, MUTED);
    column->addWidget(note);
}

// Rereads everything from the app on each call: the key hex, the fingerprint, the protection
// scheme and the file path. Both storage lookups swallow their exceptions, so the page always
// draws something.
void IdentityPage::refresh() {
    const client::Identity& identity = app_.identity();
    key_->setText(public_hex(identity));
    fingerprint_->setText(tq("Impressão digital: {fp}", {{"fp", storage::fingerprint(identity.pub)}}));
    // Starts as "plain" and stays so when key_scheme returns no value or throws. An unknown or
    // unreadable key file therefore gets the amber restricted-file text.
    std::string scheme = "plain";
    try {
        scheme = storage::key_scheme(app_.identity_name()).value_or("plain");
    } catch (const std::exception&) {
        // An unreadable key file is described like one we cannot classify.
    }
    const SchemeText text = scheme_text(scheme);
    scheme_title_->setText(text.title);
    style_label(scheme_title_, 14, true, text.color);
    scheme_explanation_->setText(text.explanation);
    QString path;
    try {
        path = qs(storage::path_text(storage::identity_key_path(app_.identity_name())));
    } catch (const std::exception&) {
        // Fallback when the key path cannot be resolved: the identity name plus ".key", so a name
        // of "client" shows "client.key".
        path = qs(app_.identity_name()) + QStringLiteral(".key");
    }
    file_->setText(tq("Arquivo: {path}", {{"path", path.toStdString()}}));
}

bool IdentityPage::guard() {
    // On a refused state it shows the "Desconecte primeiro" box before returning false, so callers
    // only need to return.
    if (identity_change_allowed(app_.manager().state())) return true;
    info(this, QStringLiteral("Desconecte primeiro"),
         QStringLiteral("Desconecte a VPN antes de trocar a identidade."));
    return false;
}

// A failure comes either from write_user_file's returned error or from a translated exception.
// Because export_identity runs while the argument is evaluated, a throwing export never reaches
// the write. The toast appears only when neither kind of failure occurred.
std::optional<QString> IdentityPage::write_backup(const QString& path, const QString& password) {
    std::optional<QString> failure;
    try {
        const std::string password_text = password.toStdString();
        failure = write_user_file(path, storage::export_identity(app_.identity_name(), password_text));
    } catch (const std::exception& error) {
        failure = translate_error(std::string_view(error.what()));
    }
    if (failure) return failure;
    app_.toast(QStringLiteral("Backup exportado (cifrado)."));
    return std::nullopt;
}

// An empty failure text means success. A read error skips the import entirely, and a throwing
// import skips reload_identity, so the app never reloads a key that failed to import.
std::optional<QString> IdentityPage::restore_backup(const QString& path, const QString& password) {
    QString failure;
    const ReadResult file = read_user_file(path);
    if (!file.text) {
        failure = file.error;
    } else {
        try {
            storage::import_identity(app_.identity_name(), *file.text, password.toStdString());
            // Reloaded right after the import, so app_.identity() returns the restored key before
            // the page or the clipboard reads it again.
            app_.reload_identity();
        } catch (const std::exception& error) {
            failure = translate_error(std::string_view(error.what()));
        }
    }
    if (!failure.isEmpty()) return failure;
    app_.toast(QStringLiteral("Identidade restaurada. A anterior ficou guardada como .bak."));
    return std::nullopt;
}

// Reload happens only after a successful regeneration; any exception from either step is returned
// as translated text instead of a toast.
std::optional<QString> IdentityPage::regenerate() {
    try {
        storage::regenerate_identity(app_.identity_name());
        app_.reload_identity();
    } catch (const std::exception& error) {
        return translate_error(std::string_view(error.what()));
    }
    app_.toast(QStringLiteral("Nova identidade gerada — peça a autorização ao administrador."));
    return std::nullopt;
}

void IdentityPage::on_copy() {
    // Reads the identity again rather than the text of key_, so the copy is correct even if the
    // field has not been refreshed.
    copy_to_clipboard(this, public_hex(app_.identity()));
    app_.toast(QStringLiteral("Chave pública copiada."));
}

// Asks for the password before the file location, and cancelling either dialog returns without
// writing. The save dialog proposes minha-identidade.tavroid and adds the tavroid suffix when none
// is typed.
void IdentityPage::on_export() {
    const auto password =
        ask_password(this, QStringLiteral("Exportar identidade"),
                     QStringLiteral("Escolha uma senha para cifrar o backup. Sem ela o arquivo "
                                    "não serve para nada."),
                     true);
    if (!password) return;
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("tavroid"));
    dialog.setNameFilter(QString::fromLatin1(BACKUP_TYPE));
    dialog.selectFile(QStringLiteral("minha-identidade.tavroid"));
    // Both a non-accepted dialog and an empty selection return, so constFirst below is never
    // called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (const auto failure = write_backup(dialog.selectedFiles().constFirst(), *password)) {
        info(this, QStringLiteral("Exportar identidade"), *failure);
    }
}

void IdentityPage::on_restore() {
    if (!guard()) return;
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(), QString::fromLatin1(BACKUP_TYPE) + QStringLiteral(";;Todos (*.*)"));
    if (path.isEmpty()) return;
    const auto password =
        ask_password(this, QStringLiteral("Restaurar identidade"), QStringLiteral("Senha do backup:"));
    if (!password) return;
    if (const auto failure = restore_backup(path, *password)) {
        info(this, QStringLiteral("Não foi possível restaurar"), *failure);
    }
}

void IdentityPage::on_regenerate() {
    if (!guard()) return;
    // Regeneration goes ahead only after both guard() and this confirmation pass; declining
    // returns without touching the key.
    if (!confirm(
            this, QStringLiteral("Gerar nova identidade"),
            QStringLiteral("A identidade atual deixa de funcionar em todos os gateways até ser autorizada de "
                           "novo. Uma cópia fica guardada como client.key.bak-<data>. Continuar?"),
            QStringLiteral("Gerar nova"), true)) {
        return;
    }
    if (const auto failure = regenerate()) info(this, QStringLiteral("Gerar nova identidade"), *failure);
}

}  // namespace tavro::app
