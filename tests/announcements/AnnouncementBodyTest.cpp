/*
 * Pins down how announcement text, button links, ids, the web address and list dates are derived
 * from the strings they come from. A table-driven check is a pair: Qt Test runs the slot ending in
 * _data first to fill the rows, then calls its partner once per row, which fetches the columns by
 * name and compares. The small builders in the unnamed namespace spell out expected runs and
 * lines, so one comparison covers text, bold flag and line kind together. The class holds no
 * members, so no slot depends on another having run.
 */
#include "announcements/AnnouncementBody.h"
#include "app/L10n.h"

#include "support/TestRegistry.h"

#include <QTest>

namespace {

using AnnouncementBody::Line;
using AnnouncementBody::Run;

Run plain(const char *text) { return {QString::fromUtf8(text), false}; }
Run bold(const char *text) { return {QString::fromUtf8(text), true}; }
Line paragraph(QList<Run> runs) { return {Line::Kind::paragraph, std::move(runs)}; }
Line bullet(QList<Run> runs) { return {Line::Kind::bullet, std::move(runs)}; }

// Passed to each button target below. A velor link becomes a deep link only if its host is in this
// set, and the match is case-sensitive: "home" passes, "HOME" does not.
const QSet<QString> kHosts{QStringLiteral("home"), QStringLiteral("announcement")};

} // namespace

// Lets the run list travel as a test column, which is stored by its metatype. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<AnnouncementBody::Run>)

class AnnouncementBodyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runs_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QList<Run>>("runs");
        QTest::newRow("bold in the middle") << "x**y**z" << QList<Run>{plain("x"), bold("y"), plain("z")};
        // Without a closing pair the asterisks are ordinary text and stay in the run.
        QTest::newRow("unclosed marker") << "**x" << QList<Run>{plain("**x")};
        // Two markers with nothing between them do not make an empty bold run; all four asterisks
        // stay as text.
        QTest::newRow("four asterisks") << "x****y" << QList<Run>{plain("x****y")};
        QTest::newRow("only four asterisks") << "****" << QList<Run>{plain("****")};
        // Here the middle four asterisks close one stretch and open the next. That gives bold "a"
        // and bold "b" side by side, which are joined into the single run "ab".
        QTest::newRow("bold runs merged") << "**a****b**" << QList<Run>{bold("ab")};
        QTest::newRow("two bold stretches") << "**a** and **b**" << QList<Run>{bold("a"), plain(" and "), bold("b")};
        QTest::newRow("markup stays text") << "<b>x</b>" << QList<Run>{plain("<b>x</b>")};
        // Empty content gives no runs at all, not one run with empty text.
        QTest::newRow("empty") << "" << QList<Run>{};
    }
    void runs()
    {
        QFETCH(QString, content);
        QTEST(AnnouncementBody::runs(content), "runs");
    }

    void lines()
    {
        const QList<Line> three{paragraph({plain("a")}), paragraph({plain("b")}), paragraph({plain("c")})};
        // A carriage return with a line feed is one break and a lone carriage return is one too,
        // so this text has three lines, not four.
        QCOMPARE(AnnouncementBody::lines(QStringLiteral("a\r\nb\rc")), three);
        QCOMPARE(AnnouncementBody::lines(QStringLiteral("a\nb\nc")), three);
        QCOMPARE(AnnouncementBody::lines(QStringLiteral("- word")), (QList<Line>{bullet({plain("word")})}));
        // A bullet needs a hyphen and a space at the very start of the line. If either condition
        // fails, the hyphen and any leading blank stay in the paragraph's text.
        QCOMPARE(AnnouncementBody::lines(QStringLiteral("-word")), (QList<Line>{paragraph({plain("-word")})}));
        QCOMPARE(AnnouncementBody::lines(QStringLiteral(" - word")), (QList<Line>{paragraph({plain(" - word")})}));
        // The number of lines is the number of breaks plus one: empty text has one paragraph
        // without runs, and a trailing break adds such a paragraph at the end.
        QCOMPARE(AnnouncementBody::lines(QString()), (QList<Line>{paragraph({})}));
        QCOMPARE(AnnouncementBody::lines(QStringLiteral("a\n")), (QList<Line>{paragraph({plain("a")}), paragraph({})}));
    }

    void plainAndStyledText()
    {
        const QString body = QStringLiteral("- **A**\nB");
        // Plain text drops the bold markers and puts an ordinary space after the bullet sign,
        // while the rich text below uses a thin space (U+2009) and turns the line break into a br
        // element.
        QCOMPARE(AnnouncementBody::plainText(body), QStringLiteral("\u2022 A\nB"));
        QCOMPARE(AnnouncementBody::plainText(QString()), QString());
        QCOMPARE(AnnouncementBody::richText(body),
                 QStringLiteral("<span style=\"white-space: pre-wrap\">\u2022\u2009<b>A</b><br>B</span>"));
        // Server text is escaped: it never becomes markup.
        QCOMPARE(AnnouncementBody::richText(QStringLiteral("**<img src=x>** & <a href=y>")),
                 QStringLiteral("<span style=\"white-space: pre-wrap\"><b>&lt;img src=x&gt;</b> &amp; &lt;a href=y&gt;</span>"));
    }

    void summaryText()
    {
        AnnouncementItem item;
        QCOMPARE(item.summaryText(), QString());
        // A body of blanks and line breaks counts as empty, so the summary falls back to the page
        // title, which is returned with its own blanks untouched.
        item.pages = {AnnouncementItem::Page{std::nullopt, QStringLiteral(" Title "), QStringLiteral(" \n ")}};
        QCOMPARE(item.summaryText(), QStringLiteral(" Title "));
        // Once the body has visible text it wins over the title, trimmed at both ends and without
        // its bold markers.
        item.pages[0].body = QStringLiteral("\n**Hi** there \n");
        QCOMPARE(item.summaryText(), QStringLiteral("Hi there"));
    }

    void buttonTargets_data()
    {
        QTest::addColumn<QString>("link"); // "<none>": absent
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        // The kinds travel as int, so the enum needs no metatype declaration to be a column.
        const int web = int(AnnouncementButtonTarget::Kind::web), deep = int(AnnouncementButtonTarget::Kind::deepLink),
                  none = int(AnnouncementButtonTarget::Kind::dismissOnly);
        QTest::newRow("https with blanks") << "  https://velor.example/a?b=1#c \n" << web << "https://velor.example/a?b=1#c";
        // QUrl lower-cases the scheme when it parses, so the expected address starts with "https".
        QTest::newRow("HTTPS") << "HTTPS://velor.example/x" << web << "https://velor.example/x";
        QTest::newRow("https without host") << "https:///x" << none << "";
        QTest::newRow("http") << "http://velor.example" << none << "";
        QTest::newRow("supported host") << "velor://home/x" << deep << "velor://home/x";
        QTest::newRow("host in capitals") << "velor://HOME/x" << none << "";
        QTest::newRow("unsupported host") << "velor://elsewhere" << none << "";
        QTest::newRow("mailto") << "mailto:a@b.c" << none << "";
        QTest::newRow("blank") << "  " << none << "";
        QTest::newRow("absent") << "<none>" << none << "";
        QTest::newRow("no scheme") << "velor.example/x" << none << "";
    }
    void buttonTargets()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(QString, url);
        // A QString column cannot hold an absent value, so the marker text is turned into nullopt
        // here. This keeps the absent link apart from the blank one, though both end as
        // dismissOnly.
        const AnnouncementButtonTarget target(link == QLatin1String("<none>") ? std::nullopt : std::optional(link), kHosts);
        QCOMPARE(int(target.kind()), kind);
        // The dismissOnly rows leave the address empty and check the kind alone.
        if (!url.isEmpty())
            QCOMPARE(target.url(), QUrl(url));
    }

    void announcementIds_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("id"); // "<none>": none
        QTest::newRow("plain") << "velor://announcement/abc" << "abc";
        // Slashes around the id are stripped, while the next row shows that a slash within it is
        // kept.
        QTest::newRow("slashes around") << "velor://announcement//abc/" << "abc";
        QTest::newRow("slash inside") << "velor://announcement/a/b" << "a/b";
        // The id is percent-decoded twice: "%2520x" becomes "%20x", then " x".
        QTest::newRow("encoded twice") << "velor://announcement/%2520x" << " x";
        // The first pass turns "%25zz" into "%zz". That is no valid escape, so the second pass
        // leaves it as it is instead of rejecting the link.
        QTest::newRow("broken escape kept") << "velor://announcement/%25zz" << "%zz";
        QTest::newRow("nothing after the host") << "velor://announcement/" << "<none>";
        QTest::newRow("scheme in capitals") << "VELOR://announcement/abc" << "<none>";
        // The host has to match as a whole; one that merely begins with "announcement" is refused.
        QTest::newRow("other host") << "velor://announcements/abc" << "<none>";
        QTest::newRow("host in capitals") << "velor://Announcement/abc" << "<none>";
    }
    void announcementIds()
    {
        QFETCH(QString, link);
        QFETCH(QString, id);
        const auto found = announcementId(link);
        QCOMPARE(found.value_or(QStringLiteral("<none>")), id);
    }

    void webPage()
    {
        // The id holds a blank and a '#', which would be ambiguous inside an address if left
        // unescaped. Decoding the fragment has to give the same id back.
        const QUrl url = announcementWebURL(QStringLiteral("a b#c"), AppLanguage::english);
        QCOMPARE(url.fragment(QUrl::FullyDecoded), QStringLiteral("a b#c"));
        QVERIFY(url.path().endsWith(QLatin1String("/announcements")));
        QCOMPARE(url.adjusted(QUrl::RemoveFragment), L10n::webURL(QStringLiteral("/announcements"), AppLanguage::english));
    }

    // The year is left out only when the date falls in the same year as "now", which is fixed at
    // August 2024 for each row.
    void rowDates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("thisYear");
        QTest::addColumn<QString>("lastYear");
        QTest::newRow("en") << "en" << "May 15" << "Dec 15, 2023";
        QTest::newRow("zh-Hans") << "zh-Hans" << QString::fromUtf8("5月15日") << QString::fromUtf8("2023年12月15日");
        QTest::newRow("ja") << "ja" << QString::fromUtf8("5月15日") << QString::fromUtf8("2023年12月15日");
    }
    void rowDates()
    {
        QFETCH(QString, locale);
        // Noon UTC is the same calendar day in every time zone a test machine uses.
        const QDateTime now(QDate(2024, 8, 1), QTime(12, 0), Qt::UTC);
        QTEST(announcementRowDate(QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC), now, locale, QStringLiteral("gregorian")),
              "thisYear");
        QTEST(announcementRowDate(QDateTime(QDate(2023, 12, 15), QTime(12, 0), Qt::UTC), now, locale, QStringLiteral("gregorian")),
              "lastYear");
        // A future year shows its year too.
        QVERIFY(announcementRowDate(QDateTime(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC), now, locale).contains(QLatin1String("2025")));
    }
};

// The .moc include below is needed because a Q_OBJECT class is defined in this source file, and it
// has to follow the class definition.
VELOR_TEST(AnnouncementBodyTest)
#include "AnnouncementBodyTest.moc"
