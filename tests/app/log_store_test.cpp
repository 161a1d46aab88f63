// The log store's bound and change counter.
#include "log_store.h"

#include <QtTest>

using tavro::app::LogStore;

class LogStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void full_store_drops_the_oldest_and_version_counts_changes() {
        double now = 100.0;
        // The clock lambda captures now by reference, so each add stamps whatever now holds at
        // that moment: the four adds get times 101, 102, 103 and 104.
        LogStore store(3, [&now] { return now; });
        for (int i = 1; i <= 4; ++i) {
            now += 1.0;
            store.add("spa", "linha " + std::to_string(i));
        }
        // Four adds into a bound of 3 drop the oldest, "linha 1" at 101, so the front is "linha 2"
        // at 102. The version counts all four adds, not the three entries kept.
        QCOMPARE(store.entries().size(), std::size_t{3});
        QCOMPARE(store.entries().front().message, std::string("linha 2"));
        QCOMPARE(store.entries().front().time, 102.0);
        QCOMPARE(store.entries().back().message, std::string("linha 4"));
        QCOMPARE(store.version(), std::uint64_t{4});
    }

    void default_bound_is_5000() {
        LogStore store;
        // 5001 adds exceed the default bound by one, so only message "0" is dropped and the front
        // becomes "1".
        for (int i = 0; i < 5001; ++i) store.add("vpn", std::to_string(i));
        QCOMPARE(store.entries().size(), std::size_t{5000});
        QCOMPARE(store.entries().front().message, std::string("1"));
        QCOMPARE(store.version(), std::uint64_t{5001});
    }

    void clear_always_counts_as_a_change() {
        LogStore store;
        // Clearing an empty store still raises the version from 0 to 1. The add then makes it 2
        // and the second clear makes it 3.
        store.clear();
        QCOMPARE(store.version(), std::uint64_t{1});
        store.add("gateway", "[spa] x");
        store.clear();
        QVERIFY(store.entries().empty());
        QCOMPARE(store.version(), std::uint64_t{3});
    }
};

QTEST_GUILESS_MAIN(LogStoreTest)
#include "log_store_test.moc"
