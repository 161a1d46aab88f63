// Layout and actions of ServiceRow.
#include "app/pages/service_row.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <utility>

#include "app/widgets/clipboard.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

ServiceRow::ServiceRow(QWidget* parent, const ServiceRowSpec& spec,
                       std::function<void(const QString&)> copied)
    : Card(parent, ROW, 8), lit_(spec.lit.value_or(spec.port != 0)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 10, 8);
    layout->setSpacing(12);
    // The lit state picks both the filled or hollow marker here and the GREEN or MUTED label
    // colour below.
    const QString marker = lit_ ? QStringLiteral("●") : QStringLiteral("○");
    label_ = new QLabel(marker + QStringLiteral("  ") + spec.label, this);
    style_label(label_, 14, true, lit_ ? GREEN : MUTED);
    detail_ = new QLabel(spec.detail, this);
    detail_->setFont(mono_font());
    style_label(detail_, 0, false, MUTED);
    layout->addWidget(label_);
    // Stretch factor 1 gives the detail all spare width, which pushes any buttons to the right
    // edge.
    layout->addWidget(detail_, 1);
    // Without a port no buttons are created, so copy_ and open_ stay null.
    if (spec.port == 0) return;

    const QString address = QStringLiteral("127.0.0.1:%1").arg(spec.port);
    copy_ = new QPushButton(tq("Copiar endereço"), this);
    style_button(copy_, ButtonStyle::outline);
    // At least the designed width, wider where a translation needs it.
    copy_->setMinimumWidth(120);
    copy_->setFixedHeight(28);
    // The callback is moved into the lambda and called only when it is non-empty, after the
    // address is on the clipboard.
    connect(copy_, &QPushButton::clicked, this, [this, address, copied = std::move(copied)] {
        copy_to_clipboard(this, address);
        if (copied) copied(address);
    });
    layout->addWidget(copy_);
    // The open button needs both a port and the web flag.
    if (!spec.web) return;
    open_ = new QPushButton(tq("Abrir no navegador"), this);
    style_button(open_, ButtonStyle::plain);
    open_->setMinimumWidth(140);
    open_->setFixedHeight(28);
    // Best effort: a missing browser shows nothing.
    connect(open_, &QPushButton::clicked, this,
            [address] { QDesktopServices::openUrl(QUrl(QStringLiteral("http://%1/").arg(address))); });
    layout->addWidget(open_);
}

QString ServiceRow::label_text() const {
    return label_->text();
}

QString ServiceRow::detail_text() const {
    return detail_->text();
}

}  // namespace tavro::app
