// Number formatters and error-text translation, as tables of inputs and texts.
#include "app/widgets/formatting.h"

#include <QTest>
#include <cstdint>
#include <limits>

#include "storage/i18n.h"

using namespace tavro::app;

class FormattingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test function, so the language that error_text leaves set does not leak into
    // the next one.
    void cleanup() { tavro::i18n::set_language("pt"); }

    // 1024-based units with one decimal; below 1024 only whole bytes, and GB is the largest unit.
    void bytes_data() {
        QTest::addColumn<quint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64{0} << "0 B";
        QTest::newRow("below KB") << quint64{1023} << "1023 B";
        QTest::newRow("one KB") << quint64{1024} << "1.0 KB";
        QTest::newRow("half") << quint64{1536} << "1.5 KB";
        // 1048575 / 1024 = 1023.999, shown as "1024.0 KB": the unit is chosen before rounding.
        QTest::newRow("just below MB") << quint64{1024 * 1024 - 1} << "1024.0 KB";
        QTest::newRow("one MB") << quint64{1024 * 1024} << "1.0 MB";
        // 1e9 / 1048576 = 953.67, shown as "953.7 MB".
        QTest::newRow("decimal GB") << quint64{1000000000} << "953.7 MB";
        QTest::newRow("GB is last") << quint64{2} * 1024 * 1024 * 1024 * 1024 << "2048.0 GB";
        // (2^64 − 1) / 2^30 ≈ 17179869184.0, still in GB.
        QTest::newRow("max") << std::numeric_limits<quint64>::max() << "17179869184.0 GB";
    }
    void bytes() {
        QFETCH(quint64, n);
        QFETCH(QString, text);
        QCOMPARE(fmt_bytes(n), text);
    }

    void rate_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // Rates below one, negative or NaN all show "0 B/s".
        QTest::newRow("truncated") << 1536.7 << "1.5 KB/s";
        QTest::newRow("below one") << 0.9 << "0 B/s";
        QTest::newRow("negative") << -500.0 << "0 B/s";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0 B/s";
    }
    void rate() {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(fmt_rate(rate), text);
    }

    void duration_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // H:MM:SS with unbounded hours; fractions are dropped (59.9 gives 59), and negative or
        // infinite input gives zero.
        QTest::newRow("zero") << 0.0 << "0:00:00";
        QTest::newRow("fraction") << 59.9 << "0:00:59";
        // 3725 s is 1 h, 2 min and 5 s.
        QTest::newRow("mixed") << 3725.0 << "1:02:05";
        QTest::newRow("past a day") << 360000.0 << "100:00:00";
        QTest::newRow("negative") << -5.5 << "0:00:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00:00";
    }
    void duration() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(fmt_duration(seconds), text);
    }

    // The "perfil N: " prefix is removed and what remains is capitalised; "serviço N" stays and is
    // translated; unknown text stays untranslated; without digits the prefix is not recognised.
    void error_text_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("portuguese");
        QTest::addColumn<QString>("english");
        QTest::newRow("profile only") << "perfil 0: nome obrigatório"
                                      << "Nome obrigatório"
                                      << "Name is required";
        QTest::newRow("service kept") << "perfil 0, serviço 2: target inválido"
                                      << "Serviço 2: target inválido"
                                      << "Service 2: invalid target";
        QTest::newRow("missing fields") << "perfil 0: campos ausentes: host, name"
                                        << "campos ausentes: host, name"
                                        << "missing fields: host, name";
        QTest::newRow("at most") << "perfil 0: no máximo 16 serviços"
                                 << "no máximo 16 serviços"
                                 << "at most 16 services";
        QTest::newRow("plain key") << "link grande demais"
                                   << "link grande demais"
                                   << "link too long";
        QTest::newRow("unknown") << "algo estranho"
                                 << "algo estranho"
                                 << "algo estranho";
        QTest::newRow("unknown after prefix") << "perfil 12: coisa nova"
                                              << "Coisa nova"
                                              << "Coisa nova";
        QTest::newRow("no digits") << "perfil x: nome obrigatório"
                                   << "perfil x: nome obrigatório"
                                   << "perfil x: nome obrigatório";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void error_text() {
        QFETCH(QString, input);
        QFETCH(QString, portuguese);
        QFETCH(QString, english);
        // Each row checks both languages in the same run.
        tavro::i18n::set_language("pt");
        QCOMPARE(translate_error(input), portuguese);
        tavro::i18n::set_language("en");
        QCOMPARE(translate_error(input), english);
    }
};

QTEST_MAIN(FormattingTest)
#include "formatting_test.moc"
