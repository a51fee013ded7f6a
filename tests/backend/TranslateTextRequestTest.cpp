/*
 * Pins down two pure functions: translationLanguageCode, which turns a list of preferred languages
 * into a code from a supported set, and TranslateTextRequest::body, which builds the JSON bytes of
 * a translation. The tests are table driven: QtTest runs the slot ending in _data first, then
 * calls the slot of the same name once for each row, where QFETCH reads the columns by name.
 * Expected bodies are compared as whole strings, so key order, escaping and left-out keys all
 * count. Nothing here touches the network.
 */
#include "backend/TranslateTextRequest.h"
#include "delivery/TranslateRequestContext.h"

#include "support/TestRegistry.h"

#include <QtTest>

// QtTest stores table cells as metatype values, so the column types used below have to be known to
// Qt's type system.
Q_DECLARE_METATYPE(TranslationTargetLanguage)
Q_DECLARE_METATYPE(std::optional<QString>)

// The selection translation's JSON body and the user's own language it offers for "auto".
class TranslateTextRequestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void languageCode_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<std::optional<QString>>("code");
        const auto none = std::optional<QString>();
        // The first three rows reach "zh-Hant" by different routes: a region (TW, MO) or a written
        // script, with hyphens or underscores as separators.
        QTest::newRow("traditional Chinese for Taiwan") << QStringList{"zh-TW", "en"} << std::optional<QString>("zh-Hant");
        QTest::newRow("script form") << QStringList{"zh_Hant_HK"} << std::optional<QString>("zh-Hant");
        QTest::newRow("Macau") << QStringList{"zh-MO"} << std::optional<QString>("zh-Hant");
        QTest::newRow("simplified Chinese") << QStringList{"zh-CN"} << std::optional<QString>("zh");
        // Neither "no" nor "in" is in the supported set of languageCode(), so these two rows pass
        // through a mapping to "nb" and "id".
        QTest::newRow("Norwegian") << QStringList{"no-NO"} << std::optional<QString>("nb");
        QTest::newRow("old Indonesian code") << QStringList{"in"} << std::optional<QString>("id");
        QTest::newRow("upper case") << QStringList{"DE_at"} << std::optional<QString>("de");
        // "en" is supported, yet it is not used as a fallback: an unsupported first entry ends the
        // search with no code.
        QTest::newRow("only the first counts") << QStringList{"eo", "en"} << none;
        QTest::newRow("auto") << QStringList{"auto"} << none;
        QTest::newRow("nothing") << QStringList{} << none;
    }

    void languageCode()
    {
        QFETCH(QStringList, preferred);
        QFETCH(std::optional<QString>, code);
        const QSet<QString> supported{"zh", "zh-Hant", "en", "de", "nb", "id"};
        QCOMPARE(translationLanguageCode(preferred, supported), code);
    }

    void body_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TranslationTargetLanguage>("target");
        QTest::addColumn<std::optional<QString>>("hostApp");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        using L = TranslationTargetLanguage;
        const auto none = std::optional<QString>();
        // Outer whitespace goes, inner spaces stay, and "/" is written as "\/". An explicit target
        // adds both translationTarget keys and leaves out nativeLanguage, even though zh-TW could
        // supply one.
        QTest::newRow("explicit target, whatever the system language")
            << " \n Hello / world \t" << L::english << none << QStringList{"zh-TW"}
            << R"({"action":"translate","referenceKind":"clipboardText","text":"Hello \/ world","translationTargetExplicit":true,"translationTargetLanguage":"英语"})";
        QTest::newRow("automatic offers the user's language")
            << "你好" << L::automatic << none << QStringList{"zh-Hant-TW"}
            << R"({"action":"translate","nativeLanguage":"繁体中文","referenceKind":"clipboardText","text":"你好"})";
        QTest::newRow("automatic with a language that is no target")
            << "x" << L::automatic << none << QStringList{"eo"} << R"({"action":"translate","referenceKind":"clipboardText","text":"x"})";
        // Text that trims down to nothing still gives a full body, with "text" present and empty.
        QTest::newRow("only spaces") << "   " << L::german << none << QStringList{}
                                     << R"({"action":"translate","referenceKind":"clipboardText","text":"","translationTargetExplicit":true,"translationTargetLanguage":"德语"})";
        // Letters, digits, dots, hyphens and underscores all pass; the next table holds values
        // that do not.
        QTest::newRow("bundle identifier sent")
            << "x" << L::automatic << std::optional<QString>("org.kde.kate-2_b") << QStringList{}
            << R"({"action":"translate","hostApp":"org.kde.kate-2_b","referenceKind":"clipboardText","text":"x"})";
    }

    void body()
    {
        QFETCH(QString, text);
        QFETCH(TranslationTargetLanguage, target);
        QFETCH(std::optional<QString>, hostApp);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromUtf8(TranslateTextRequest::body(text, target, hostApp, preferred)), expected);
    }

    void hostAppThatIsNoBundleIdentifier_data()
    {
        QTest::addColumn<std::optional<QString>>("hostApp");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>("");
        // One character past the longest accepted value; the control at the end of the test uses
        // 128.
        QTest::newRow("129 characters") << std::optional<QString>(QString(129, u'a'));
        QTest::newRow("a space") << std::optional<QString>("org.kde kate");
        QTest::newRow("a slash") << std::optional<QString>("org/kde");
        QTest::newRow("non-ASCII letter") << std::optional<QString>("org.kdé");
    }

    void hostAppThatIsNoBundleIdentifier()
    {
        QFETCH(std::optional<QString>, hostApp);
        // Looks for the key itself, so sending it with an empty value would fail too.
        QVERIFY(!TranslateTextRequest::body("x", TranslationTargetLanguage::english, hostApp, {}).contains("hostApp"));
        // The counterpart: 128 characters are accepted, which puts the limit exactly there and
        // shows that the search above can find the key.
        QVERIFY(TranslateTextRequest::body("x", TranslationTargetLanguage::english, QString(128, u'a'), {}).contains("hostApp"));
    }
};

VELOR_TEST(TranslateTextRequestTest)
#include "TranslateTextRequestTest.moc"
