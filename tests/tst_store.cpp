// The line's record in a real PostgreSQL 15: stations write locally first and send after, the
// figures of the store equal those of every station's file, and nothing is lost or doubled when
// the database goes away.
#include "support/ctl_run.h"
#include "support/json.h"
#include "support/main_window.h"
#include "support/postgres.h"
#include "support/sim_ports.h"
#include "support/station_run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "panel/program_files.h"
#include "protocol/report_figures.h"
#include "protocol/station_report.h"

using namespace kv306;
using namespace kv306::test;

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        db_ = std::make_unique<Postgres>();
        const CtlRun init = RunCtl({"store", "init", db_->Url()});
        QVERIFY2(init.code == 0, qPrintable(init.err));
        QVERIFY2(init.out.contains(QStringLiteral("127.0.0.1:%1/postgres").arg(db_->port)),
                 qPrintable(init.out));
        QCOMPARE(RunCtl({"store", "init", db_->Url()}).code, 0);  // there already: nothing to do
    }

    // Two stations, each with two units, into one database: every row once, and the figures of
    // the store are those of both reports read together; uploading both reports afterwards sends
    // nothing, and says so.
    void twoStationsOneRecord()
    {
        db_->Sql("TRUNCATE kv306.rows");
        SimPorts a;
        a.Add(3);
        a.Add(4, [] {
            sim::SimOptions o = SimPorts::Instant();
            o.fault = sim::Fault::MisStore;
            return o;
        }());
        SimPorts b;
        b.Add(3);
        b.Add(4);
        StationRun first(a.Path(), {"--port", a.Path() + "/COM3", "--port", a.Path() + "/COM4", "--once",
                                    "--report", a.Path() + "/a.csv", "--store", db_->Url()});
        StationRun second(b.Path(), {"--port", b.Path() + "/COM3", "--port", b.Path() + "/COM4", "--once",
                                     "--report", b.Path() + "/b.csv", "--store", db_->Url(), "--lot", "L2"});
        QCOMPARE(first.Finish(), 1);  // a unit mis-stored
        QVERIFY2(second.Finish() == 0, qPrintable(second.Err()));
        QCOMPARE(db_->Sql("SELECT count(*), count(DISTINCT id) FROM kv306.rows"), QStringLiteral("4|4"));

        const QJsonObject files =
            JsonOf(RunCtl({"report", a.Path() + "/a.csv", b.Path() + "/b.csv", "--json"}).out);
        const CtlRun fromStore = RunCtl({"report", "--store", db_->Url(), "--json"});
        QVERIFY2(fromStore.code == 0, qPrintable(fromStore.err));
        const QJsonObject store = JsonOf(fromStore.out);
        for (const char *key : {"all", "slots", "operators", "lots", "stations"})
            QCOMPARE(store[key].toObject(), files[key].toObject());
        QCOMPARE(store["all"].toObject()["units"].toInt(), 4);
        QCOMPARE(store["all"].toObject()["failures"].toObject()["verify mismatch"].toInt(), 1);
        QCOMPARE(JsonOf(RunCtl({"report", "--store", db_->Url(), "--lot", "L2", "--json"}).out)["all"]
                     .toObject()["units"]
                     .toInt(),
                 2);

        const CtlRun again =
            RunCtl({"upload", a.Path() + "/a.csv", b.Path() + "/b.csv", "--store", db_->Url()});
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(again.out.count("nothing to send, the database holds its 2 rows already"), 2);
        QCOMPARE(db_->Sql("SELECT count(*) FROM kv306.rows"), QStringLiteral("4"));
    }

    // The database stopped hard in the middle of a shift and started again some seconds later:
    // the next unit is set up all the same, its row waits (and the station says so), and is sent
    // once the database answers; no row lost, none twice.
    void databaseStoppedHard()
    {
        db_->Sql("TRUNCATE kv306.rows");
        SimPorts ports;
        ports.Add(3);
        const QString report = ports.Path() + "/r.csv";
        StationRun run(ports.Path(),
                       {"--port", ports.Path() + "/COM3", "--report", report, "--store", db_->Url()});
        QTRY_COMPARE_WITH_TIMEOUT(db_->Sql("SELECT count(*) FROM kv306.rows"), QStringLiteral("1"), 10000);
        db_->Stop("immediate");
        ports.Remove(3);
        QTRY_VERIFY_WITH_TIMEOUT(run.Said("COM3: unit gone") >= 0 && run.Err().contains("unit gone"), 5000);
        ports.Add(3);  // the next unit
        QTRY_VERIFY_WITH_TIMEOUT(run.Err().contains(QRegularExpression("store: .*; 1 row waiting")), 15000);
        db_->Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            run.Err().contains("store: the database takes the rows again; 0 rows waiting"), 40000);
        run.Signal(SIGTERM);
        QCOMPARE(run.Finish(), 143);
        QCOMPARE(db_->Sql("SELECT count(*), count(DISTINCT id) FROM kv306.rows"), QStringLiteral("2|2"));
        const CtlRun upload = RunCtl({"upload", report, "--store", db_->Url()});
        QVERIFY2(upload.code == 0 && upload.out.contains("nothing to send"),
                 qPrintable(upload.out + upload.err));
    }

    // The store counts units set up once from its tally and the others row by row: whichever way
    // the rows are cut (by time through an hour, by station, by lot), its figures equal those of
    // the two reports read together, with serial numbers set up again in one report, across both,
    // and rows without one.
    void tallyEqualsTheFiles_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::newRow("everything") << QStringList{};
        QTest::newRow("since, in an hour") << QStringList{"--since", "2026-12-08T07:20:00+01:00"};
        QTest::newRow("until, in an hour") << QStringList{"--until", "2026-12-08T08:40:00+01:00"};
        QTest::newRow("since on the hour") << QStringList{"--since", "2026-12-08T08:00:00+01:00"};
        QTest::newRow("within one hour")
            << QStringList{"--since", "2026-12-08T07:10:00+01:00", "--until", "2026-12-08T07:50:00+01:00"};
        QTest::newRow("one station, one lot") << QStringList{"--station", "b", "--lot", "L1"};
    }
    void tallyEqualsTheFiles()
    {
        QFETCH(QStringList, filter);
        static QTemporaryDir dir;
        const QStringList files{dir.filePath("a.csv"), dir.filePath("b.csv")};
        if (!QFile::exists(files[0])) {
            db_->Sql("TRUNCATE kv306.rows; TRUNCATE kv306.tally");
            const QDateTime start(QDate(2026, 12, 8), QTime(6, 0), Qt::OffsetFromUTC, 3600);
            for (int f = 0; f < 2; ++f) {
                QFile out(files[f]);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(ReportHeader(2) + '\n');
                for (int i = 1; i <= 300; ++i) {
                    // Serial numbers: one in nine again in the same report (saying so), one in
                    // seven shared with the other report, one in eleven none.
                    const int n = i * 2 + f;
                    const bool again = i % 9 == 0;
                    const QByteArray serial = i % 11 == 0  ? QByteArray()
                                              : again      ? "S" + QByteArray::number(n - 6)
                                              : i % 7 == 0 ? "X" + QByteArray::number(i)
                                                           : "S" + QByteArray::number(n);
                    const char *outcome = i % 13 == 0
                                              ? "\"fail: verify mismatch: size wrote 30, unit holds 29\""
                                          : i % 17 == 0 ? "error: error 8002: This port does not exist!"
                                                        : "pass";
                    out.write(StampText(start.addSecs(i * 37 + f * 11)).toUtf8() + ',' +
                              QByteArray::number(i) + ',' + QByteArray::number(i % 2 + 1) + ",COM" +
                              QByteArray::number(i % 2 + 3) + ",/dev/ttyUSB0,A1," + outcome +
                              ",24,18,30,PAL,2,remove,0.300," + serial + ',' +
                              (again ? QByteArray::number(i - 3) : QByteArray()) + ",op" +
                              QByteArray::number(i % 3) + ",L" + QByteArray::number(i % 2) + ",line.json,x," +
                              (f ? "b" : "a") + ",1.1\n");
                }
            }
            const CtlRun upload = RunCtl(QStringList{"upload"} + files + QStringList{"--store", db_->Url()});
            QVERIFY2(upload.code == 0, qPrintable(upload.out + upload.err));
            QCOMPARE(
                db_->Sql("SELECT (SELECT count(*) FROM kv306.rows WHERE repeated), "
                         "(SELECT sum(rows) FROM kv306.tally)"),
                db_->Sql(
                    "SELECT count(*) FILTER (WHERE serial IN (SELECT serial FROM kv306.rows GROUP BY "
                    "serial HAVING count(*) > 1)), count(*) FILTER (WHERE NOT repeated) FROM kv306.rows"));
        }
        const CtlRun fromFiles = RunCtl(QStringList{"report"} + files + filter + QStringList{"--json"});
        const CtlRun fromStore = RunCtl(QStringList{"report", "--store", db_->Url(), "--json"} + filter);
        QVERIFY2(fromStore.code == 0, qPrintable(fromStore.err));
        // The store gives its times in this computer's offset from UTC, the files in theirs.
        const std::function<QJsonValue(const QJsonValue &)> instants = [&instants](const QJsonValue &v) {
            if (!v.isObject())
                return v;
            QJsonObject o = v.toObject();
            for (const QString &key : o.keys())
                o[key] = key == "from" || key == "to"
                             ? QDateTime::fromString(o[key].toString(), Qt::ISODateWithMs)
                                   .toUTC()
                                   .toString(Qt::ISODateWithMs)
                             : instants(o[key]);
            return QJsonValue(o);
        };
        const QJsonObject store = instants(JsonOf(fromStore.out)).toObject();
        const QJsonObject read = instants(JsonOf(fromFiles.out)).toObject();
        QVERIFY(read["all"].toObject()["units"].toInt() > 0);
        for (const char *key : {"all", "slots", "operators", "lots", "stations"})
            QVERIFY2(
                store[key].toObject() == read[key].toObject(),
                qPrintable(QStringLiteral("%1:\nstore %2\nfiles %3")
                               .arg(key, QJsonDocument(store[key].toObject()).toJson(QJsonDocument::Compact),
                                    QJsonDocument(read[key].toObject()).toJson(QJsonDocument::Compact))));
    }

    // A table made by an earlier version: a station is told to bring it forward, store init does,
    // and the figures are as before.
    void olderTableBroughtForward()
    {
        const CtlRun before = RunCtl({"report", "--store", db_->Url(), "--json"});
        db_->Sql("UPDATE kv306.schema_version SET version = 1; TRUNCATE kv306.tally");
        const CtlRun refused = RunCtl({"report", "--store", db_->Url()});
        QVERIFY2(refused.code == 5 && refused.err.contains("older form (version 1)") &&
                     refused.err.contains("kv306ctl store init URL"),
                 qPrintable(refused.err));
        const CtlRun init = RunCtl({"store", "init", db_->Url()});
        QVERIFY2(init.out.contains("brought forward to version 2"), qPrintable(init.out + init.err));
        QCOMPARE(RunCtl({"report", "--store", db_->Url(), "--json"}).out, before.out);
    }

    // What keeps a row out of the database is said, naming the database and what to do; a
    // station sets its units up all the same, and its exit says rows wait.
    void refusalsSaid_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        const Postgres &db = *db_;
        const QString base = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?sslmode=%4");
        QTest::newRow("a password in the URL")
            << QStringLiteral("postgresql://admin:secret@127.0.0.1:%1/postgres").arg(db.port) << 2
            << "pgpass";
        QTest::newRow("refused") << base.arg("admin").arg(FreePort()).arg("postgres", "disable") << 5
                                 << "cannot be reached";
        QTest::newRow("wrong password") << base.arg("nobody").arg(db.port).arg("postgres", "require") << 5
                                        << "check the user and the password";
        QTest::newRow("certificate not trusted")
            << base.arg("admin").arg(db.port).arg("postgres", "verify-full") + "&sslrootcert=" + db.pgpass
            << 5 << QStringLiteral("127.0.0.1:%1/postgres").arg(db.port);
        QTest::newRow("no table") << base.arg("admin").arg(db.port).arg("bare", "require") << 5
                                  << "kv306ctl store init URL";
        QTest::newRow("may not insert")
            << base.arg("reader").arg(db.port).arg("postgres", "require") << 5 << "permission denied";
    }
    void refusalsSaid()
    {
        QFETCH(QString, url);
        QFETCH(int, code);
        QFETCH(QString, said);
        if (db_->Sql("SELECT 1 FROM pg_database WHERE datname = 'bare'").isEmpty()) {
            db_->Sql("CREATE DATABASE bare");
            db_->Sql("CREATE ROLE reader LOGIN PASSWORD 'secret'; GRANT USAGE ON SCHEMA kv306 TO reader; "
                     "GRANT SELECT ON kv306.rows TO reader");
            QFile pass(db_->pgpass);
            QVERIFY(pass.open(QIODevice::Append));
            pass.write(QStringLiteral("127.0.0.1:%1:*:reader:secret\n").arg(db_->port).toUtf8());
        }
        SimPorts ports;
        ports.Add(3);
        StationRun run(ports.Path(), {"--port", ports.Path() + "/COM3", "--once", "--report",
                                      ports.Path() + "/r.csv", "--store", url});
        QCOMPARE(run.Finish(), code);
        QVERIFY2(run.Err().contains(said), qPrintable(run.Err()));
        if (code == 5) {
            QVERIFY2(run.out_.contains("COM3 #1 pass"), qPrintable(run.out_));  // set up all the same
            QVERIFY2(run.Err().contains("send them with: kv306ctl upload"), qPrintable(run.Err()));
        }
    }

    // 生产模式 with the line's database typed in: the row reaches it, the status line says so, and
    // the line's figures count another station's row too. With the database away the unit is set
    // up all the same, its row waits and is named at the end with how to send it. The database is
    // remembered; one with a password in it is refused before anything starts.
    void windowWritesTheLine()
    {
        db_->Sql("TRUNCATE kv306.rows");
        SimPorts ports;
        ports.Add(3);
        Main m;
        const QString report = m.appDir.filePath(QStringLiteral("line.csv"));
        ProductionDialog *d = m.window.ShowProduction();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QTest::mouseClick(d->ReportField(), Qt::LeftButton);
        QTest::keyClicks(d->ReportField(), report);
        QTest::mouseClick(d->StoreField(), Qt::LeftButton);
        QTest::keyClicks(d->StoreField(), db_->Url());
        QTest::mouseClick(d->StartButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d->Verdict()->text(), QStringLiteral("合格"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d->StoreState()->text(), QStringLiteral("数据库：已写入 1 行"), 10000);
        {
            SimPorts other;
            other.Add(4);  // a lock file is named by the device's name alone
            StationRun second(other.Path(), {"--port", other.Path() + "/COM4", "--once", "--report",
                                             other.Path() + "/b.csv", "--store", db_->Url()});
            QVERIFY2(second.Finish() == 0, qPrintable(second.Err()));
        }
        d->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!d->Running(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            d->LineFigures()->text().startsWith(QStringLiteral("全线各工位同期共 2 台：合格 2")),
            qPrintable(d->LineFigures()->text()), 10000);
        QCOMPARE(UserSettings().value(QStringLiteral("storeUrl")).toString(), db_->Url());

        db_->Stop("immediate");
        ports.Remove(3);
        ports.Add(3);  // the next unit
        d->Start();
        QTRY_VERIFY2_WITH_TIMEOUT(d->Verdict()->text() == QStringLiteral("合格"),
                                  qPrintable(d->State()->text() + d->Reason()->text()), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            d->StoreState()->text().startsWith(QStringLiteral("数据库不能写入，1 行在报告中等待")),
            qPrintable(d->StoreState()->text()), 10000);
        d->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!d->Running(), 15000);
        QVERIFY2(d->StoreState()->text().startsWith(QStringLiteral("数据库还有 1 行没有写入")) &&
                     d->StoreState()->text().contains(QStringLiteral("kv306ctl upload \"%1\"").arg(report)),
                 qPrintable(d->StoreState()->text()));
        QVERIFY(d->LineFigures()->text().startsWith(QStringLiteral("全线：读不到数据库")));
        db_->Start();
        const CtlRun upload = RunCtl({"upload", report, "--store", db_->Url()});
        QVERIFY2(upload.code == 0 && upload.out.contains("1 row sent"), qPrintable(upload.out + upload.err));

        m.toolkit.Clear();
        d->StoreField()->setText(QStringLiteral("postgresql://admin:secret@127.0.0.1/line"));
        d->Start();
        QVERIFY(!d->Running());
        QCOMPARE(m.toolkit.boxes.size(), std::size_t{1});
        QVERIFY2(d->Reason()->text().contains("pgpass"), qPrintable(d->Reason()->text()));
    }

    void cleanupTestCase() { db_.reset(); }

private:
    QTemporaryDir config_;
    std::unique_ptr<Postgres> db_;
};

QTEST_MAIN(TestStore)
#include "tst_store.moc"
