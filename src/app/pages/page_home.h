// The home page: the connection state at a glance, the server picker, the one
// button that connects, cancels or disconnects, four live metrics and what
// the connection makes available. It draws only what a snapshot says.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "client/connection_state.h"
#include "tavro_app.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavro::app {

class Metric;
class StatusDot;
struct ServiceRowSpec;

// Where the page reads the time; tests pin both.
struct HomeClocks {
    std::function<double()> wall;       // seconds since the epoch
    std::function<double()> monotonic;  // seconds, never going back
};

class HomePage : public Page {
    Q_OBJECT
public:
    HomePage(QWidget* parent, TavroApp& app, HomeClocks clocks = {});

    void refresh() override { tick(); }
    void refresh_profiles() override;
    // Draws the manager's current snapshot.
    void tick() override;
    // Draws the given snapshot as tick() would.
    void show_snapshot(const client::Snapshot& snapshot);

private:
    enum class ListView { services_live, services_planned, full_vpn };

    void build_top_card(QVBoxLayout* page);
    void build_metrics(QVBoxLayout* page);
    void build_list_card(QVBoxLayout* page);
    void on_connect_clicked();
    void on_profile_chosen(int index);

    void show_title_and_detail(const client::Snapshot& snapshot);
    void show_button(client::State state);
    void show_metrics(const client::Snapshot& snapshot);
    void show_list(const client::Snapshot* snapshot);

    std::string list_key(ListView view, const client::Snapshot* snapshot) const;
    void rebuild_rows(ListView view, const client::Snapshot* snapshot);
    void add_row(const ServiceRowSpec& spec);
    void add_note(const QString& text, int wrap = 0);
    void clear_rows();

    HomeClocks clocks_;
    client::State shown_state_ = client::State::DISCONNECTED;
    struct RateSample {
        double at;
        std::uint64_t bytes_out;
        std::uint64_t bytes_in;
    };
    std::optional<RateSample> baseline_;
    std::optional<std::string> render_key_;

    StatusDot* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* connect_ = nullptr;
    Metric* time_metric_ = nullptr;
    Metric* sent_metric_ = nullptr;
    Metric* received_metric_ = nullptr;
    Metric* latency_metric_ = nullptr;
    QLabel* list_title_ = nullptr;
    QLabel* connection_line_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
};

}  // namespace tavro::app
