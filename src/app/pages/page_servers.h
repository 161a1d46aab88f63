// The servers page: one card per server profile with use, test, edit, copy
// link, export and delete; new profiles, pasted share links, imported files
// and a reachability test of every profile.
#pragma once

#include <QString>
#include <map>
#include <optional>
#include <string>

#include "client/connection_state.h"
#include "storage/profiles.h"
#include "tavro_app.h"

class QLabel;
class QVBoxLayout;

namespace tavro::app {

class Card;

// "✓ <1 ms", "✓ 12 ms", or "✗ sem resposta / recusado" (translated).
QString latency_text(const std::optional<double>& rtt_ms);

// The clipboard text when it is a share link, else empty.
QString share_link_on_clipboard();

class ServersPage : public Page {
    Q_OBJECT
public:
    ServersPage(QWidget* parent, TavroApp& app);
    // Waits for running tests: they call the manager and post to the application.

    // Draws the cards for the manager's current snapshot.
    void refresh() override;
    void show_cards(const client::Snapshot& snapshot);

    // Starts a knock test on its own thread; the result is posted back.
    void test(const storage::Profile& profile, QLabel* label = nullptr);
    void test_all();
    // The last test text of a profile (empty when never tested).
    QString latency(const std::string& id) const;

    // The steps behind the toolbar and card buttons once their dialogs are
    // answered: no value on success, else the error text the button shows.
    std::optional<QString> import_link(const QString& link);
    std::optional<QString> import_file(const QString& path);
    std::optional<QString> export_profile(const storage::Profile& profile, const QString& path);

    Card* card(const std::string& id) const;

private:
    void build_toolbar(QVBoxLayout* page);
    Card* build_card(const storage::Profile& profile, const client::Snapshot& snapshot);
    void show_empty();
    void show_result(const std::string& id, const QString& text);
    std::optional<storage::Profile> profile_by_id(const std::string& id) const;

    void on_paste_link();
    void on_import_file();
    void on_use(const std::string& id);
    void on_edit(const std::string& id);
    void on_copy_link(const std::string& id);
    void on_export(const std::string& id);
    void on_delete(const std::string& id);

    std::map<std::string, QString> latency_;
    std::map<std::string, Card*> cards_;
    QVBoxLayout* list_ = nullptr;
};

}  // namespace tavro::app
