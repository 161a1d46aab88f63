// The settings page: every control writes the settings at once (no save
// button), plus the Windows logon start and the data folder.
#pragma once

#include <QString>
#include <vector>

#include "storage/settings.h"
#include "tavro_app.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tavro::app {

class SegmentedChoice;

class SettingsPage : public Page {
    Q_OBJECT
public:
    SettingsPage(QWidget* parent, TavroApp& app);

    // Puts the settings and the logon registration into the controls; writes nothing.
    void refresh() override;
    // Copies every control into the settings, saves and applies them.
    void save();

private:
    struct BoolControl {
        bool storage::AppSettings::*field;
        QCheckBox* box;
    };

    QVBoxLayout* add_section(QVBoxLayout* column, const char* title);
    QCheckBox* add_switch(QVBoxLayout* section, const char* title, const char* hint);
    QComboBox* add_menu(QVBoxLayout* section, const char* title, const char* hint,
                        std::initializer_list<const char*> choices);
    SegmentedChoice* add_segments(QVBoxLayout* section, const char* title);
    void build_data_section(QVBoxLayout* column);
    void apply_autostart_switch();

    bool loading_ = false;
    std::vector<BoolControl> switches_;
    QCheckBox* autostart_ = nullptr;
    QComboBox* interval_ = nullptr;
    QComboBox* timeout_ = nullptr;
    QComboBox* attempts_ = nullptr;
    SegmentedChoice* theme_ = nullptr;
    SegmentedChoice* language_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace tavro::app
