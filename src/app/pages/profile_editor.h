// The window that creates or edits one server profile: name, gateway address,
// ports, gateway key with a live fingerprint preview, mode and services. The
// profile validator decides what can be saved; its message stays in the window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/widgets/palette.h"
#include "storage/profiles.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavro::app {

class SegmentedChoice;
class TavroApp;

// What the preview line under the key entry says about `text`.
struct KeyPreview {
    QString text;
    ColorPair color;
};
KeyPreview key_preview(const QString& text);

class ProfileEditor : public QWidget {
    Q_OBJECT
public:
    // No profile: a new one. The window deletes itself when closed.
    ProfileEditor(QWidget* parent, TavroApp& app, std::optional<storage::Profile> profile = std::nullopt);

    // Validates what is typed and hands it to the application; closes the
    // window and returns true on success, else shows the error and returns false.
    bool save();

    void add_forward_row(const nlohmann::ordered_json& forward = nlohmann::ordered_json::object());
    std::size_t forward_row_count() const { return rows_.size(); }
    QString error_text() const;
    QString preview_text() const;

private:
    struct ForwardRow {
        QWidget* row;
        QLineEdit* label;
        QLineEdit* target;
        QLineEdit* port;
        QCheckBox* web;
    };

    void build_form(QVBoxLayout* layout, const storage::Profile& start);
    void build_services(QVBoxLayout* form, const storage::Profile& start);
    QLineEdit* add_entry(const char* name, const QString& text);
    void remove_forward_row(QWidget* row);
    void show_mode(const QString& mode);
    void update_preview();
    storage::Profile collect() const;

    TavroApp& app_;
    std::optional<std::string> edited_id_;
    QLineEdit* name_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* spa_port_ = nullptr;
    QLineEdit* tunnel_port_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLabel* preview_ = nullptr;
    SegmentedChoice* mode_ = nullptr;
    QLabel* vpn_note_ = nullptr;
    QWidget* services_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    std::vector<ForwardRow> rows_;
    QLabel* error_ = nullptr;
};

}  // namespace tavro::app
