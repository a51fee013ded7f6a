#include "context/KeyboardSuggestionRecords.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The keyboard client's suggestion records: the entry order and the raw texts.
class KeyboardSuggestionRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entryOrder()
    {
        const NextWordUserEntry a{"to", "be", 1, 1};
        const NextWordUserEntry b{"to", "go", 1, 1};
        QVERIFY(a < b && b > a && a <= b && !(a >= b));
        // A proper prefix of the key comes first whatever the next word.
        QVERIFY((NextWordUserEntry{"t", "zzz", 0, 0} < NextWordUserEntry{"to", "a", 0, 0}));
        // An astral character sorts after U+FFxx, as its scalar does (UTF-16 units would not).
        const NextWordUserEntry astral{QStringLiteral("\U0001F600"), "x", 0, 0};
        const NextWordUserEntry halfWidth{QStringLiteral("\uFF61"), "x", 0, 0};
        QVERIFY(halfWidth < astral);
        QVERIFY(!(astral < halfWidth));
        // Count and day take no part in the order, but in equality.
        const NextWordUserEntry counted{"to", "be", 9, 3};
        QVERIFY(!(a < counted) && !(counted < a));
        QVERIFY(!(a == counted));
    }

    void rawValues()
    {
        using T = KeyboardSuggestTelemetry;
        QCOMPARE(T::rawValue(T::RerankVerdict::nochange), QStringLiteral("nochange"));
        QCOMPARE(T::rawValue(T::RerankVerdict::resort), QStringLiteral("resort"));
        QCOMPARE(T::rawValue(T::RerankVerdict::disturb), QStringLiteral("disturb"));
        QCOMPARE(T::rawValue(T::RerankTrigger::automatic), QStringLiteral("auto"));
        QCOMPARE(T::rawValue(T::RerankTrigger::scroll), QStringLiteral("scroll"));
        QCOMPARE(T::rawValue(T::RerankTrigger::shadow), QStringLiteral("shadow"));
        QCOMPARE(T::triggerFromRawValue("auto"), std::optional(T::RerankTrigger::automatic));
        QCOMPARE(T::verdictFromRawValue("Resort"), std::nullopt);
        T telemetry;
        telemetry.rerank[{T::RerankVerdict::resort, T::RerankTrigger::scroll}].picked += 1;
        QCOMPARE(telemetry.rerank.value({T::RerankVerdict::resort, T::RerankTrigger::scroll}).picked, 1);
        QVERIFY(!telemetry.rerank.contains({T::RerankVerdict::resort, T::RerankTrigger::shadow}));
    }
};

VELOR_TEST(KeyboardSuggestionRecordsTest)
#include "KeyboardSuggestionRecordsTest.moc"
