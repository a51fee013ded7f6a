// The decisions of a history sync pass (pure functions) and the records they work on: the server's
// listing records, the ledger and its pending deletions, the source label.

#include "history/HistoryMerge.h"
#include "history/HistorySourceLabel.h"
#include "history/HistorySyncLedger.h"
#include "history/ServerInteractionLog.h"

#include "network/WireList.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// 2025-06-10 at the given UTC time.
QDateTime at(int hour, int minute, int second = 0)
{
    // UTC is named outright, so the milliseconds derived from these times do not depend on the
    // time zone of the machine running the tests.
    return QDateTime(QDate(2025, 6, 10), QTime(hour, minute, second), Qt::UTC);
}
// Records and ledger marks hold times as milliseconds in a double. Values of this size are whole
// numbers well below 2^53, so they stay exact and can be compared for equality.
double ms(const QDateTime &when) { return double(when.toMSecsSinceEpoch()); }

// The defaults describe a record that may be imported: a dictation marked as a history entry, with
// text. A test row therefore states just what differs. An empty `id` leaves clientRequestId unset
// instead of storing an empty string.
ServerInteractionLog record(const QString &id, const QDateTime &when, const QString &kind = QStringLiteral("dictate"),
                            std::optional<bool> historyEntry = true, std::optional<QString> output = QStringLiteral("text"))
{
    ServerInteractionLog log;
    log.kind = kind;
    if (!id.isEmpty())
        log.clientRequestId = id;
    log.historyEntry = historyEntry;
    log.outputText = std::move(output);
    log.createdAt = ms(when);
    return log;
}

// Unlike record(), an empty id is passed on as it is, so a test can tell an entry with no id from
// one whose id is an empty string. The default kind and text equal those of record(), which
// matters wherever near copies are compared.
HistorySyncLocalEntry local(std::optional<QString> id, const QDateTime &when, const QString &kind = QStringLiteral("dictate"),
                            bool failed = false, const QString &text = QStringLiteral("text"))
{
    return HistorySyncLocalEntry(std::move(id), kind, text, when, failed);
}

// A QSet has no fixed iteration order, so the ids are sorted before they are compared with an
// expected list.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// The time is part of each string because two records may share an id, and the test must see which
// one was chosen. Format 'f' with no decimals writes every digit; the default six significant
// digits would make times minutes apart look alike.
QStringList ids(const QList<ServerInteractionLog> &logs)
{
    QStringList list;
    for (const ServerInteractionLog &log : logs)
        list.append(log.clientRequestId.value_or(QStringLiteral("-")) + QLatin1Char('@') + QString::number(log.createdAt, 'f', 0));
    return list;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row.
class HistoryMergeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Server records from 10:00 to 12:00, now 15:00: the window is 10:10 … 11:50, strict.
    void remoteDeletions_data()
    {
        QTest::addColumn<bool>("saysHistoryEntry");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<std::optional<double>>("protect");
        QTest::addColumn<bool>("middleFailed");
        QTest::addColumn<QStringList>("removed");
        const std::optional<double> none;
        QTest::newRow("only the middle one") << true << at(15, 0) << none << false << QStringList{"b"};
        // The mark shields entries older than itself: "b" is from 11:00, so a mark at 11:30 keeps
        // it, while the mark at 10:30 in the next row comes too early to help.
        QTest::newRow("protected") << true << at(15, 0) << std::optional(ms(at(11, 30))) << false << QStringList();
        QTest::newRow("protect mark before it") << true << at(15, 0) << std::optional(ms(at(10, 30))) << false << QStringList{"b"};
        QTest::newRow("failed") << true << at(15, 0) << none << true << QStringList();
        QTest::newRow("no record says historyEntry") << false << at(15, 0) << none << false << QStringList();
        // The last server record is from 12:00, but a now of 11:05 ends the window sooner, and
        // 11:00 is then too recent to judge. An entry that young may simply not be in the listing
        // yet.
        QTest::newRow("now cuts the window") << true << at(11, 5) << none << false << QStringList();
    }
    void remoteDeletions()
    {
        QFETCH(bool, saysHistoryEntry);
        QFETCH(QDateTime, now);
        QFETCH(std::optional<double>, protect);
        QFETCH(bool, middleFailed);
        QFETCH(QStringList, removed);
        // Even a value of false shows that the server fills in the field. What stops the deletions
        // is a listing in which the field is absent from every record.
        const std::optional<bool> entry = saysHistoryEntry ? std::optional(false) : std::nullopt;
        const QList<ServerInteractionLog> server = {record(QStringLiteral("s1"), at(10, 0), QStringLiteral("dictate"), std::nullopt),
                                                    record(QString(), at(11, 0), QStringLiteral("ask"), entry),
                                                    record(QStringLiteral("s2"), at(12, 0))};
        QList<ServerInteractionLog> listing = server;
        // The third record gets historyEntry true by default, so it has to be cleared as well.
        // Otherwise one record would still carry the field and the row would test nothing.
        if (!saysHistoryEntry)
            listing[2].historyEntry.reset();
        // "b" alone meets every condition. "a" at 10:05 lies before the lower bound of 10:10 and
        // "c" at 11:55 after the upper bound of 11:50. "s1" is inside the window but its id is in
        // the listing, although the times differ by an hour. "edge" sits exactly on 10:10, which
        // the strict comparison leaves out.
        const QList<HistorySyncLocalEntry> entries = {
            local(QStringLiteral("a"), at(10, 5)), local(QStringLiteral("b"), at(11, 0), QStringLiteral("dictate"), middleFailed),
            local(QStringLiteral("c"), at(11, 55)), local(QStringLiteral("s1"), at(11, 1)), // listed
            local(QString(), at(11, 2)), local(std::nullopt, at(11, 3)),                       // no id
            local(QStringLiteral("e"), at(11, 4), QStringLiteral("variants")),                 // kind not looked at
            local(QStringLiteral("edge"), at(10, 10)),                                         // on the bound
        };
        QCOMPARE(sorted(HistoryMerge::remotelyDeletedRequestIds(listing, entries, protect, HistoryMerge::remoteDeletionKinds(), now)),
                 removed);
    }

    void remoteDeletionsEdges()
    {
        // Without server records there is no window to judge by, so an empty listing must not
        // count as proof that everything was deleted. Otherwise one empty answer would wipe the
        // local history.
        QVERIFY(HistoryMerge::remotelyDeletedRequestIds({}, {local(QStringLiteral("a"), at(11, 0))}, std::nullopt,
                                                        HistoryMerge::remoteDeletionKinds(), at(15, 0))
                    .isEmpty());
        // An answer entry counts as well.
        const QList<ServerInteractionLog> server = {record(QStringLiteral("s1"), at(10, 0)), record(QStringLiteral("s2"), at(12, 0))};
        // "q" is an ask entry between two dictation records, so the window comes from the listing
        // as a whole and not from records of the same kind.
        QCOMPARE(sorted(HistoryMerge::remotelyDeletedRequestIds(server, {local(QStringLiteral("q"), at(11, 0), QStringLiteral("ask"))},
                                                                std::nullopt, HistoryMerge::remoteDeletionKinds(), at(15, 0))),
                 QStringList{"q"});
    }

    void importable_data()
    {
        QTest::addColumn<QList<ServerInteractionLog>>("server");
        QTest::addColumn<QList<HistorySyncLocalEntry>>("locals");
        QTest::addColumn<HistorySyncLedger>("ledger");
        QTest::addColumn<int>("retentionDays"); // 0 forever, -1 off
        QTest::addColumn<QStringList>("imported");
        using Logs = QList<ServerInteractionLog>;
        using Locals = QList<HistorySyncLocalEntry>;
        const QString d = QStringLiteral("dictate");
        // Writes a time just as ids() does, so the expected strings can be put together as id, "@"
        // and milliseconds.
        const auto t = [](const QDateTime &when) { return QString::number(ms(when), 'f', 0); };
        const QDateTime noon = at(12, 0);

        QTest::newRow("plain") << Logs{record("r1", noon)} << Locals{} << HistorySyncLedger() << 0 << QStringList{"r1@" + t(noon)};
        // Each record fails in one way: r1 says it is no history entry, r2 does not say, the third
        // has no id, r3 has no output, r4 has nothing but white space, and r5 is of a kind that is
        // not imported.
        QTest::newRow("skip rules 1-4") << Logs{record("r1", noon, d, false), record("r2", noon, d, std::nullopt),
                                               record("", noon), record("r3", noon, d, true, std::nullopt),
                                               record("r4", noon, d, true, QStringLiteral(" \n ")), record("r5", noon, QStringLiteral("chat"))}
                                        << Locals{} << HistorySyncLedger() << 0 << QStringList();
        QTest::newRow("variants and ask") << Logs{record("v", noon, QStringLiteral("variants")), record("a", noon, QStringLiteral("ask"))}
                                          << Locals{} << HistorySyncLedger() << 0 << QStringList{"v@" + t(noon), "a@" + t(noon)};
        HistorySyncLedger pending;
        // An entry deleted here can still be in the server's listing until the deletion has gone
        // through. Without this check the next pass would bring it back.
        pending.pendingDeletes = {QStringLiteral("gone")};
        // An id counts as held when its local entry succeeded. "failedHere" has the same id, kind,
        // text and time as its record and is still imported, so a failed entry does not block the
        // server's good result, and the near-copy rule does not catch an entry that has an id.
        QTest::newRow("held, failed held, pending delete")
            << Logs{record("held", noon), record("failedHere", noon), record("gone", noon)}
            << Locals{local(QStringLiteral("held"), noon), local(QStringLiteral("failedHere"), noon, d, true)} << pending << 0
            << QStringList{"failedHere@" + t(noon)};
        HistorySyncLedger cleared;
        cleared.clearedAtMs = ms(at(11, 0));
        // The clear mark includes its own instant, so the first "dup" at 11:00 is skipped. The
        // second, at 12:00, would pass the mark, but its id has been seen by then. Of "twice" the
        // first record at 12:00 is taken and the one at 12:05 dropped.
        QTest::newRow("duplicate ids: the first counts even when the clear mark skips it")
            << Logs{record("dup", at(11, 0)), record("dup", noon), record("twice", noon), record("twice", at(12, 5))} << Locals{}
            << cleared << 0 << QStringList{"twice@" + t(noon)};
        // The cutoff is noon less seven days: the record eight days old falls before it, the one
        // six days old after it.
        QTest::newRow("retention 7 days") << Logs{record("old", noon.addDays(-8)), record("recent", noon.addDays(-6))} << Locals{}
                                          << HistorySyncLedger() << 7 << QStringList{"recent@" + t(noon.addDays(-6))};
        // With retention off nothing is kept, so a record that passes every other rule is still
        // left on the server.
        QTest::newRow("retention off") << Logs{record("r1", noon)} << Locals{} << HistorySyncLedger() << -1 << QStringList();
        // The local entry has no id, so it is recognised by kind, text and time. The texts are
        // equal once trimmed, and exactly 120 seconds still counts as near.
        QTest::newRow("near copy at 120 s") << Logs{record("r1", noon, d, true, QStringLiteral(" same "))}
                                            << Locals{local(std::nullopt, noon.addSecs(-120), d, false, QStringLiteral("same\n"))}
                                            << HistorySyncLedger() << 0 << QStringList();
        // The distance counts in both directions, and a failed local entry without an id blocks
        // the import as well.
        QTest::newRow("near copy after 120 s the other way") << Logs{record("r1", noon, d, true, QStringLiteral("same"))}
                                                             << Locals{local(std::nullopt, noon.addSecs(120), d, true, QStringLiteral("same"))}
                                                             << HistorySyncLedger() << 0 << QStringList();
        QTest::newRow("121 s is no copy") << Logs{record("r1", noon, d, true, QStringLiteral("same"))}
                                          << Locals{local(std::nullopt, noon.addSecs(-121), d, false, QStringLiteral("same"))}
                                          << HistorySyncLedger() << 0 << QStringList{"r1@" + t(noon)};
        // Text and time are identical, so the kind alone keeps these apart: a variants record is a
        // copy of neither the dictation nor the answer.
        QTest::newRow("another kind is no copy") << Logs{record("r1", noon, QStringLiteral("variants"), true, QStringLiteral("same"))}
                                                 << Locals{local(std::nullopt, noon, d, false, QStringLiteral("same")),
                                                           local(QStringLiteral("x"), noon, QStringLiteral("ask"), false, QStringLiteral("same"))}
                                                 << HistorySyncLedger() << 0 << QStringList{"r1@" + t(noon)};
    }
    void importable()
    {
        QFETCH(QList<ServerInteractionLog>, server);
        QFETCH(QList<HistorySyncLocalEntry>, locals);
        QFETCH(HistorySyncLedger, ledger);
        QFETCH(int, retentionDays);
        QFETCH(QStringList, imported);
        // Turns the one number of the table into the two arguments of the call: 7 gives a cutoff
        // of noon less seven days, 0 gives no cutoff, and -1 gives no cutoff but sets the off
        // flag. The order of the result is compared too.
        const std::optional<QDateTime> cutoff = retentionDays > 0 ? std::optional(at(12, 0).addDays(-retentionDays)) : std::nullopt;
        QCOMPARE(ids(HistoryMerge::importableServerLogs(server, locals, ledger, cutoff, retentionDays < 0)), imported);
    }

    void sourceLabel_data()
    {
        QTest::addColumn<std::optional<QString>>("platform");
        QTest::addColumn<std::optional<QString>>("device");
        QTest::addColumn<std::optional<QString>>("label");
        const std::optional<QString> none;
        const auto s = [](const char *text) { return std::optional(QString::fromUtf8(text)); };
        // Platform names are matched without regard to case: "iOS" and "ANDROID" both find their
        // label.
        QTest::newRow("iOS") << s("iOS") << s("phone") << s("来自 iPhone");
        QTest::newRow("Android") << s("ANDROID") << s("phone") << s("来自安卓");
        // The device id equals the one passed as this device, so the entry was made here and needs
        // no label.
        QTest::newRow("own device") << s("mac") << s("this") << none;
        // Without a device id nothing shows that the entry came from elsewhere, so a known
        // platform alone gives no label.
        QTest::newRow("no device") << s("ios") << none << none;
        QTest::newRow("unknown platform") << s("linux") << s("pc") << s("来自其他设备");
        // A foreign device id is enough for a label. A missing platform gets the same general
        // wording as an unknown one.
        QTest::newRow("no platform") << none << s("pc") << s("来自其他设备");
    }
    void sourceLabel()
    {
        QFETCH(std::optional<QString>, platform);
        QFETCH(std::optional<QString>, device);
        QFETCH(std::optional<QString>, label);
        QCOMPARE(historySourceLabel(platform, device, QStringLiteral("this")), label);
    }

    // A listing record needs only its kind and time; a mistyped field fails the whole listing.
    void listingRecords()
    {
        const QList<ServerInteractionLog> logs = WireList::require<ServerInteractionLog>(
            Json::parseOrThrow(QByteArray(R"({"logs":[{"kind":"ask","createdAt":5}]})")), "logs");
        QCOMPARE(logs.size(), 1);
        // Absent fields stay unset and do not become false or empty. The merge relies on this,
        // since a missing historyEntry means something other than false.
        QVERIFY(!logs[0].clientRequestId && !logs[0].historyEntry && !logs[0].outputText && !logs[0].platform && !logs[0].taskLabel);
        // The first record is valid, but the string "true" in the second is not a boolean, and the
        // call throws without handing back the good record.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError,
                                 (void)WireList::require<ServerInteractionLog>(
                                     Json::parseOrThrow(QByteArray(R"({"logs":[{"kind":"ask","createdAt":5},
                                                                               {"kind":"ask","createdAt":6,"historyEntry":"true"}]})")),
                                     "logs"));
    }

    void ledgerForm()
    {
        // Decoding is lenient per field: the mistyped pendingDeletes falls back to an empty list,
        // while the valid pendingClearAll next to it is still read. A document that is not an
        // object gives no ledger at all, as the array and the string below show.
        const auto loaded = HistorySyncLedger::decode(R"({"pendingDeletes":"a","pendingClearAll":true})");
        QVERIFY(loaded);
        HistorySyncLedger expected;
        expected.pendingClearAll = true;
        QCOMPARE(*loaded, expected);
        QVERIFY(!HistorySyncLedger::decode("[1,2]"));
        QVERIFY(!HistorySyncLedger::decode("\"text\""));
        // The two marks only when present; the other two always.
        QCOMPARE(Json::parseOrThrow(*HistorySyncLedger().encode()), Json::parseOrThrow(R"({"pendingDeletes":[],"pendingClearAll":false})"));
        expected.protectBeforeMs = 1.5;
        // Both sides are parsed before they are compared, so key order and spacing in the encoded
        // text do not matter.
        QCOMPARE(Json::parseOrThrow(*expected.encode()),
                 Json::parseOrThrow(R"({"pendingDeletes":[],"pendingClearAll":true,"protectBeforeMs":1.5})"));

        HistorySyncLedger ledger;
        ledger.addPendingDelete(QStringLiteral("a"));
        ledger.addPendingDelete(QStringLiteral("b"));
        // Adding an id that is already pending changes nothing: it is not listed twice, and it
        // does not move to the end.
        ledger.addPendingDelete(QStringLiteral("a"));
        QCOMPARE(ledger.pendingDeletes, (QStringList{"a", "b"}));
        // Two ids plus 499 more make 501, one above the limit of 500. The oldest, "a", is dropped,
        // which leaves "b" first and "498" last.
        for (int i = 0; i < 499; ++i)
            ledger.addPendingDelete(QString::number(i));
        QCOMPARE(ledger.pendingDeletes.size(), 500);
        QCOMPARE(ledger.pendingDeletes.first(), QStringLiteral("b"));
        QCOMPARE(ledger.pendingDeletes.last(), QStringLiteral("498"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included here, after the class.
VELOR_TEST(HistoryMergeTest)
#include "HistoryMergeTest.moc"
