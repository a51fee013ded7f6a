/*
 * Exercises value-in, value-out rules, mostly with Qt's table-driven scheme. A slot ending in
 * _data fills a table, and the slot of the same name without the suffix then runs once for each
 * row, fetching cells by column name. A column's name and type must therefore match the QFETCH
 * that reads it. The slots share no state, so rows and tests can be added or reordered freely. The
 * same enumerators run through several tables, which shows how one caret or selection value is
 * judged differently by different rules.
 */
#include "delivery/DeliverableText.h"
#include "delivery/DeliveredAnchor.h"
#include "delivery/ResultDestination.h"
#include "delivery/SayItEditSource.h"
#include "delivery/TranslateRequestContext.h"
#include "delivery/VoiceEditBounce.h"
#include "remoteconfig/RemoteConfig.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

using Caret = ResultDestinations::Caret;
using Selection = ResultDestinations::Selection;
using Field = SayItEditSource::Field;
using Reason = SayItEditSource::Reason;

// QTest keeps table cells by metatype, so the project's own types need to be known to Qt before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Caret)
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(ResultDestination)
Q_DECLARE_METATYPE(SelectionEvidence)
Q_DECLARE_METATYPE(TextDeliveryResult)
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(SayItEditSource::Resolution)
Q_DECLARE_METATYPE(TranslationSource)
Q_DECLARE_METATYPE(std::optional<QString>)

// The pure rules of text delivery: destinations, delivery plans, spoken-edit sources, resend
// contexts and the translation helpers.
class DeliveryRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What may reach another program: every C0 and C1 control character (NUL and DEL among them)
    // goes, tab and newline stay, and nothing else changes.
    void deliverableText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delivered");
        // Builds the string from UTF-16 units with an explicit length. The length matters for the
        // NUL row: a conversion that stops at the terminator would lose everything after "ab"
        // before the rule ever saw it.
        const auto u = [](std::initializer_list<char16_t> units) { return QString(reinterpret_cast<const QChar *>(units.begin()), qsizetype(units.size())); };
        QTest::newRow("NUL") << u({u'a', u'b', 0x0000, u'c', u'd'}) << QStringLiteral("abcd");
        // Only the ESC and BEL characters go; the printable rest of each sequence stays. Cleaning
        // works character by character and does not parse escape sequences, hence the leftover
        // "[31m" and "]0;title".
        QTest::newRow("ESC sequence") << QStringLiteral("\x1b[31mred\x1b[0m \x1b]0;title\x07") << QStringLiteral("[31mred[0m ]0;title");
        // ESC[201~ is what tells a terminal that a bracketed paste is over. Without the ESC it is
        // plain text, so the characters after it remain part of the paste.
        QTest::newRow("bracketed paste's end") << QStringLiteral("ls\x1b[201~; rm x") << QStringLiteral("ls[201~; rm x");
        QTest::newRow("BEL") << QStringLiteral("ding\x07") << QStringLiteral("ding");
        // U+009B does the work of ESC and "[" in one character, so removing C0 alone would let a
        // sequence through. As above, its parameters "31m" stay.
        QTest::newRow("C1: CSI and NEL") << u({u'a', 0x009B, u'3', u'1', u'm', 0x0085, u'b'}) << QStringLiteral("a31mb");
        // Both ends of the range are removed, U+0080 as well as U+009F. The untouched-text row
        // below holds U+00A0, the first character past it.
        QTest::newRow("C1 range ends") << u({0x0080, u'x', 0x009F}) << QStringLiteral("x");
        QTest::newRow("DEL") << u({u'a', 0x007F, u'b'}) << QStringLiteral("ab");
        // A carriage return is dropped, not turned into a newline. "\r\n" therefore becomes one
        // "\n", and the lone "\r" at the end leaves nothing.
        QTest::newRow("carriage return") << QStringLiteral("one\r\ntwo\r") << QStringLiteral("one\ntwo");
        QTest::newRow("backspace, form feed, vertical tab") << QStringLiteral("a\bb\fc\vd") << QStringLiteral("abcd");
        QTest::newRow("tab kept") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
        QTest::newRow("newline kept") << QStringLiteral("a\nb\n") << QStringLiteral("a\nb\n");
        // A null and an empty QString compare equal, so this row accepts either as the result.
        QTest::newRow("only control characters") << QStringLiteral("\x1b\x07\r") << QString();
        // The emoji is a surrogate pair, and U+2028 is a line separator outside both control
        // ranges. Each must come through unchanged.
        QTest::newRow("text of every script untouched")
            << QStringLiteral("Velor 把话变成了 text. ½ → 😀 \u00a0\u2028") << QStringLiteral("Velor 把话变成了 text. ½ → 😀 \u00a0\u2028");
        QTest::newRow("empty") << QString() << QString();
    }
    void deliverableText()
    {
        QFETCH(QString, text);
        QFETCH(QString, delivered);
        QCOMPARE(DeliverableText::cleaned(text), delivered);
        // Cleaning text that is already clean must change nothing, so a caller may apply it twice.
        QCOMPARE(DeliverableText::cleaned(delivered), delivered);
    }

    // The rows fix the precedence: a forced card beats everything, then the selection decides, and
    // the caret counts only when nothing is selected.
    void destination_data()
    {
        QTest::addColumn<bool>("forcesCard");
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<ResultDestination>("expected");
        // An unknown caret is treated like a writable one, while a caret known to be absent gives
        // the card. Not being able to read the caret is no reason to withhold the paste.
        QTest::newRow("unreadable caret still gets a paste") << false << Selection::none << Caret::unknown << ResultDestination::insertAtCaret;
        QTest::newRow("writable caret") << false << Selection::none << Caret::writable << ResultDestination::insertAtCaret;
        QTest::newRow("no caret") << false << Selection::none << Caret::none << ResultDestination::card;
        // A writable selection is enough by itself; the missing caret, which would otherwise lead
        // to the card, is not consulted.
        QTest::newRow("selection before caret") << false << Selection::writable << Caret::none << ResultDestination::replaceSelection;
        // Here the caret is writable, yet the text does not go there: a selection that cannot be
        // replaced sends the result to the card. The copied selection in the next row behaves the
        // same.
        QTest::newRow("read-only selection") << false << Selection::readonly << Caret::writable << ResultDestination::card;
        QTest::newRow("copied selection") << false << Selection::copied << Caret::writable << ResultDestination::card;
        QTest::newRow("forced, writable selection") << true << Selection::writable << Caret::writable << ResultDestination::card;
        QTest::newRow("forced, nothing selected") << true << Selection::none << Caret::unknown << ResultDestination::card;
    }
    void destination()
    {
        QFETCH(bool, forcesCard);
        QFETCH(Selection, selection);
        QFETCH(Caret, caret);
        QFETCH(ResultDestination, expected);
        QCOMPARE(ResultDestinations::resolve(forcesCard, selection, caret), expected);
    }

    // Maps how a selection was detected to the Selection that ResultDestinations::resolve() takes.
    // Unverified evidence counts as no selection, so the caret decides, whereas a probed copy
    // counts as writable and can be replaced. None of these five kinds maps to Selection::copied.
    void evidenceToSelection()
    {
        QCOMPARE(selectionForEvidence(SelectionEvidence::none), Selection::none);
        QCOMPARE(selectionForEvidence(SelectionEvidence::rangeBacked), Selection::writable);
        QCOMPARE(selectionForEvidence(SelectionEvidence::readOnly), Selection::readonly);
        QCOMPARE(selectionForEvidence(SelectionEvidence::unverified), Selection::none);
        QCOMPARE(selectionForEvidence(SelectionEvidence::probedCopy), Selection::writable);
    }

    void rawValues()
    {
        // Raw names must match exactly, including case. The spelling is "readonly" for Selection,
        // although the SelectionEvidence enumerator is readOnly, so the camel-case form is
        // rejected on the next line.
        QCOMPARE(ResultDestinations::selectionFromRaw(QStringLiteral("readonly")), Selection::readonly);
        QCOMPARE(ResultDestinations::selectionFromRaw(QStringLiteral("readOnly")), std::nullopt);
        QCOMPARE(ResultDestinations::caretFromRaw(QStringLiteral("unknown")), Caret::unknown);
        QCOMPARE(ResultDestinations::caretFromRaw(QStringLiteral("Writable")), std::nullopt);
        QCOMPARE(ResultDestinations::destinationFromRaw(QStringLiteral("insertAtCaret")), ResultDestination::insertAtCaret);
        // An empty name gives no value instead of falling back to a default destination.
        QCOMPARE(ResultDestinations::destinationFromRaw(QString()), std::nullopt);
        QCOMPARE(ResultDestinations::rawValue(ResultDestination::replaceSelection), QStringLiteral("replaceSelection"));
        QCOMPARE(ResultDestinations::rawValue(Caret::none), QStringLiteral("none"));
        QCOMPARE(ResultDestinations::rawValue(Selection::copied), QStringLiteral("copied"));
    }

    // Writable focus is checked first: without it nothing is pasted and the result is copied,
    // whatever the caret. With focus, the caret matters only if respectsCaret is set, and then
    // only Caret::none changes the plan.
    void plan_data()
    {
        QTest::addColumn<bool>("hasWritableFocus");
        QTest::addColumn<bool>("respectsCaret");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<bool>("sendsPaste");
        QTest::addColumn<bool>("restores");
        QTest::addColumn<TextDeliveryResult>("result");
        QTest::newRow("no writable focus") << false << true << Caret::writable << false << false << TextDeliveryResult::copied;
        QTest::newRow("no focus, caret ignored") << false << false << Caret::none << false << false << TextDeliveryResult::copied;
        // With respectsCaret off, the absent caret is ignored and the plan equals that for a
        // writable caret. The row below differs only in that flag.
        QTest::newRow("dialog pastes regardless") << true << false << Caret::none << true << true << TextDeliveryResult::inserted;
        // The paste is still sent, but the plan neither restores nor claims an insertion. Sending
        // a paste and reporting inserted are thus separate decisions, and code that uses the plan
        // must not derive one from the other.
        QTest::newRow("no caret: paste, leave copied") << true << true << Caret::none << true << false << TextDeliveryResult::copied;
        QTest::newRow("writable caret") << true << true << Caret::writable << true << true << TextDeliveryResult::inserted;
        QTest::newRow("unknown caret") << true << true << Caret::unknown << true << true << TextDeliveryResult::inserted;
    }
    void plan()
    {
        QFETCH(bool, hasWritableFocus);
        QFETCH(bool, respectsCaret);
        QFETCH(Caret, caret);
        QFETCH(bool, sendsPaste);
        QFETCH(bool, restores);
        QFETCH(TextDeliveryResult, result);
        const TextDeliveryPlan expected{sendsPaste, restores, result};
        // The arguments are not in column order: the caret comes between the two flags. As both
        // flags are bool, swapping them would still compile.
        QCOMPARE(TextDeliveryPlan::make(hasWritableFocus, caret, respectsCaret), expected);
    }

    // Each refusal has its own Reason, and a usable field resolves to its text instead. When
    // several reasons could apply, the order of the checks decides which one is reported.
    void sayItSource_data()
    {
        QTest::addColumn<bool>("isSayIt");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<SelectionEvidence>("evidence");
        QTest::addColumn<Field>("field");
        QTest::addColumn<SayItEditSource::Resolution>("expected");
        const Field text = Field::ofText(QStringLiteral("hello"));
        QTest::newRow("not say-it") << false << Caret::writable << SelectionEvidence::none << text << SayItEditSource::Resolution(Reason::notSayIt);
        // Stricter than the destination rule: an unknown caret still gets a paste there, but here
        // only a writable one will do.
        QTest::newRow("unknown caret") << true << Caret::unknown << SelectionEvidence::none << text << SayItEditSource::Resolution(Reason::notWritable);
        // Both the selection and the unread field would refuse this row. The selection must be the
        // reason reported, so it has to be checked before the field's content.
        QTest::newRow("selection before unread") << true << Caret::writable << SelectionEvidence::rangeBacked << Field::unread() << SayItEditSource::Resolution(Reason::hasSelection);
        QTest::newRow("unread") << true << Caret::writable << SelectionEvidence::none << Field::unread() << SayItEditSource::Resolution(Reason::unread);
        // The field is built from a number instead of its text, so this refusal has to be reached
        // without any content to look at.
        QTest::newRow("too long") << true << Caret::writable << SelectionEvidence::none << Field::ofTooLong(3001) << SayItEditSource::Resolution(Reason::tooLong);
        QTest::newRow("empty field") << true << Caret::writable << SelectionEvidence::none << Field::ofText(QString()) << SayItEditSource::Resolution(Reason::emptyField);
        // Spaces, tabs and newlines alone count as empty, so the check has to look past whitespace
        // and not just at the length.
        QTest::newRow("blank field") << true << Caret::writable << SelectionEvidence::none << Field::ofText(QStringLiteral(" \n \t")) << SayItEditSource::Resolution(Reason::emptyField);
        QTest::newRow("trailing newline trimmed") << true << Caret::writable << SelectionEvidence::none << Field::ofText(QStringLiteral("draft text\n")) << SayItEditSource::Resolution(QStringLiteral("draft text"));
    }
    void sayItSource()
    {
        QFETCH(bool, isSayIt);
        QFETCH(Caret, caret);
        QFETCH(SelectionEvidence, evidence);
        QFETCH(Field, field);
        QFETCH(SayItEditSource::Resolution, expected);
        // With QVERIFY a failure names the row but does not print the two resolutions.
        QVERIFY(SayItEditSource::resolve(isSayIt, caret, evidence, field) == expected);
    }

    // Equality is exact, even for the floating-point armedAt: 10.0 and 10.000001 make two
    // different anchors although all other fields agree. A tolerant comparison would fail this
    // test.
    void anchorEquality()
    {
        const DeliveredAnchor a{7, QStringLiteral("before"), QStringLiteral("text"), 10.0, 3};
        DeliveredAnchor b = a;
        QCOMPARE(a, b);
        b.armedAt = 10.000001;
        QVERIFY(!(a == b));
    }

    // The rows cover three derivations: the text becomes the selected text or, failing any
    // context, the context before; the contexts pass through; and the clipboard is dropped when it
    // adds nothing.
    void resend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isSelection");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<std::optional<QString>>("clipboard");
        QTest::addColumn<QString>("expectedBefore");
        QTest::addColumn<QString>("expectedAfter");
        QTest::addColumn<std::optional<QString>>("expectedSelected");
        QTest::addColumn<std::optional<QString>>("expectedClipboard");
        // The type is spelled out because a cell must have exactly its column's type; a bare
        // std::nullopt would be stored as std::nullopt_t and rejected.
        const std::optional<QString> none;
        // The selection "  word " is trimmed to "word". The clipboard holds the same word, so
        // sending it again would add nothing and it is left out.
        QTest::newRow("clipboard repeats the selection") << QStringLiteral("  word ") << true << QStringLiteral("a") << QStringLiteral("b")
                                                         << std::optional<QString>(QStringLiteral("word")) << QStringLiteral("a") << QStringLiteral("b")
                                                         << std::optional<QString>(QStringLiteral("word")) << none;
        // Containing the selection is not the same as repeating it, so this clipboard stays. It
        // also keeps its outer spaces, unlike the selected text.
        QTest::newRow("longer clipboard kept untrimmed") << QStringLiteral("word") << true << QString() << QString()
                                                         << std::optional<QString>(QStringLiteral(" word and more ")) << QString() << QString()
                                                         << std::optional<QString>(QStringLiteral("word")) << std::optional<QString>(QStringLiteral(" word and more "));
        // The context before is a single space, which counts as no context. The text is not a
        // selection, so its trimmed form "spoken" stands in as the context before.
        QTest::newRow("no context: the text becomes before") << QStringLiteral(" spoken ") << false << QStringLiteral(" ") << QString() << none
                                                             << QStringLiteral("spoken") << QString() << none << none;
        // Once there is real context the text is not used at all: it neither replaces "ab" nor
        // shows up as the selected text.
        QTest::newRow("context kept") << QStringLiteral("spoken") << false << QStringLiteral("ab") << QStringLiteral("cd") << none
                                      << QStringLiteral("ab") << QStringLiteral("cd") << none << none;
        // A blank selection yields no selected text, and it does not turn into context before
        // either. The clipboard is unaffected.
        QTest::newRow("blank selection keeps a clipboard") << QStringLiteral("  ") << true << QString() << QString()
                                                           << std::optional<QString>(QStringLiteral("clip")) << QString() << QString() << none
                                                           << std::optional<QString>(QStringLiteral("clip"));
        QTest::newRow("blank clipboard") << QStringLiteral("x") << true << QString() << QString() << std::optional<QString>(QStringLiteral(" \n"))
                                         << QString() << QString() << std::optional<QString>(QStringLiteral("x")) << none;
    }
    void resend()
    {
        QFETCH(QString, text);
        QFETCH(bool, isSelection);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(std::optional<QString>, clipboard);
        QFETCH(QString, expectedBefore);
        QFETCH(QString, expectedAfter);
        QFETCH(std::optional<QString>, expectedSelected);
        QFETCH(std::optional<QString>, expectedClipboard);
        const VoiceEditBounce::ResendContext context(text, isSelection, before, after, clipboard);
        QCOMPARE(context.contextBefore, expectedBefore);
        QCOMPARE(context.contextAfter, expectedAfter);
        QCOMPARE(context.selectedText, expectedSelected);
        QCOMPARE(context.clipboard, expectedClipboard);
    }

    // Unset values fall back to 3000 for both limits. Set values are clamped: the source limit
    // from 800 to 8000 and the replace limit from 500 to 3000, so the replace default is also its
    // maximum.
    void clamps_data()
    {
        QTest::addColumn<std::optional<qint64>>("source");
        QTest::addColumn<std::optional<qint64>>("replace");
        QTest::addColumn<qint64>("sourceLimit");
        QTest::addColumn<qint64>("replaceLimit");
        QTest::newRow("none") << std::optional<qint64>() << std::optional<qint64>() << qint64(3000) << qint64(3000);
        QTest::newRow("low") << std::optional<qint64>(100) << std::optional<qint64>(10) << qint64(800) << qint64(500);
        QTest::newRow("high") << std::optional<qint64>(20000) << std::optional<qint64>(9000) << qint64(8000) << qint64(3000);
    }
    void clamps()
    {
        QFETCH(std::optional<qint64>, source);
        QFETCH(std::optional<qint64>, replace);
        QFETCH(qint64, sourceLimit);
        QFETCH(qint64, replaceLimit);
        RemoteCursorContextConfig config;
        config.sourceMaxChars = source;
        config.replaceMaxChars = replace;
        QCOMPARE(RemoteCursorContextConfig::sourceLimit(config), sourceLimit);
        QCOMPARE(RemoteCursorContextConfig::replaceLimit(config), replaceLimit);
        // Having no configuration at all must give the same default as a configuration with the
        // field unset. This does not depend on the row.
        QCOMPARE(RemoteCursorContextConfig::sourceLimit(std::nullopt), qint64(3000));
    }

    void translationSource_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SelectionEvidence>("kind");
        QTest::addColumn<TranslationSource>("expected");
        // 999 letters and one emoji are 1,000 code points but 1,001 UTF-16 units, because the
        // emoji takes two. A limit measured with QString::size() would wrongly refuse this text.
        const QString thousand = QString(999, QLatin1Char('a')) + QStringLiteral("😀");
        QTest::newRow("1,000 scalars") << thousand << SelectionEvidence::rangeBacked << TranslationSource::ofText(thousand);
        // One more letter makes 1,001 code points. The text is refused as too long, not cut to
        // fit.
        QTest::newRow("1,001 scalars") << thousand + QLatin1Char('b') << SelectionEvidence::readOnly << TranslationSource::tooLong();
        QTest::newRow("unverified") << QStringLiteral("word") << SelectionEvidence::unverified << TranslationSource::none();
        // A probed copy is no source for translation, although selectionForEvidence() treats the
        // same evidence as a writable selection.
        QTest::newRow("probed copy") << QStringLiteral("word") << SelectionEvidence::probedCopy << TranslationSource::none();
        QTest::newRow("blank") << QStringLiteral(" \n") << SelectionEvidence::rangeBacked << TranslationSource::none();
        // Whitespace is looked at only to detect blank text. Otherwise the text is passed on as it
        // is, with its leading spaces.
        QTest::newRow("leading spaces kept") << QStringLiteral("  word") << SelectionEvidence::rangeBacked << TranslationSource::ofText(QStringLiteral("  word"));
    }
    void translationSource()
    {
        QFETCH(QString, text);
        QFETCH(SelectionEvidence, kind);
        QFETCH(TranslationSource, expected);
        QCOMPARE(translationSourceText(text, kind, 1000), expected);
    }

    void requestContext_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<QString>>("hostApp");
        QTest::addColumn<QByteArray>("expected");
        // With "auto" the native language is sent and no target keys appear. An explicit target
        // does the reverse: it adds both target keys and omits nativeLanguage.
        QTest::newRow("auto with native language") << QStringLiteral("auto") << std::optional<QString>(QStringLiteral("org.gnome.gedit"))
                                                   << QByteArray(R"({"action":"translate","hostApp":"org.gnome.gedit","nativeLanguage":"英语","referenceKind":"clipboardText","text":"hi"})");
        // The language is sent by its name, 日语, and the code "ja" appears nowhere. The host has a
        // space, so its key is left out while the rest of the request still goes through.
        QTest::newRow("explicit target, host with a space") << QStringLiteral("ja") << std::optional<QString>(QStringLiteral("my app"))
                                                            << QByteArray(R"({"action":"translate","referenceKind":"clipboardText","text":"hi","translationTargetExplicit":true,"translationTargetLanguage":"日语"})");
        // Every character here is allowed in an identifier, so it is the length alone that removes
        // the host.
        QTest::newRow("host of 129 characters") << QStringLiteral("auto") << std::optional<QString>(QString(129, QLatin1Char('a')))
                                                << QByteArray(R"({"action":"translate","nativeLanguage":"英语","referenceKind":"clipboardText","text":"hi"})");
    }
    void requestContext()
    {
        QFETCH(QString, target);
        QFETCH(std::optional<QString>, hostApp);
        QFETCH(QByteArray, expected);
        // The spaces and newline around "hi" must be trimmed, since each expected object holds
        // just "hi".
        const Json::Value context = translateRequestContext(QStringLiteral("  hi \n"), QStringLiteral("clipboardText"), target,
                                                            QStringLiteral("日语"), hostApp, QStringLiteral("英语"));
        QCOMPARE(QByteArray::fromStdString(context.dump()), expected);
    }

    // Letters, digits, dots, hyphens and underscores pass. The function answers true for a bad
    // string, so callers that want a valid identifier must negate it.
    void identifier()
    {
        QVERIFY(!containsNonIdentifierCharacter(QStringLiteral("org.gnome.Gedit-2_x")));
        QVERIFY(containsNonIdentifierCharacter(QStringLiteral("a b")));
        QVERIFY(containsNonIdentifierCharacter(QStringLiteral("app/é")));
    }

    void languageCode_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto code = [](const char *c) { return std::optional<QString>(QString::fromLatin1(c)); };
        QTest::newRow("zh-Hant-TW") << QStringList{QStringLiteral("zh-Hant-TW")} << code("zh-Hant");
        // Hong Kong, Macao and Taiwan tags lead to Traditional Chinese. This tag has no script
        // part, so the region decides, and the underscore separates like a hyphen.
        QTest::newRow("zh_HK") << QStringList{QStringLiteral("zh_HK")} << code("zh-Hant");
        QTest::newRow("zh-MO") << QStringList{QStringLiteral("zh-MO")} << code("zh-Hant");
        QTest::newRow("zh-Hans-CN") << QStringList{QStringLiteral("zh-Hans-CN")} << code("zh");
        // Older or broader codes are replaced before the lookup: "no" becomes "nb", and "in", the
        // former code for Indonesian, becomes "id". Only the new codes are in the supported set.
        QTest::newRow("no") << QStringList{QStringLiteral("no-NO")} << code("nb");
        QTest::newRow("in") << QStringList{QStringLiteral("in")} << code("id");
        // The region is dropped, so "fr_CA" matches "fr", and the first preference wins over the
        // supported "en" behind it.
        QTest::newRow("region") << QStringList{QStringLiteral("fr_CA"), QStringLiteral("en")} << code("fr");
        QTest::newRow("unsupported") << QStringList{QStringLiteral("xx-YY")} << std::optional<QString>();
        // "auto" is in the supported set below, yet it is not a language, so it must not be
        // returned as one.
        QTest::newRow("auto") << QStringList{QStringLiteral("auto")} << std::optional<QString>();
        QTest::newRow("empty list") << QStringList{} << std::optional<QString>();
        QTest::newRow("separators only") << QStringList{QStringLiteral("-_")} << std::optional<QString>();
    }
    void languageCode()
    {
        QFETCH(QStringList, preferred);
        QFETCH(std::optional<QString>, expected);
        // The set has no Chinese code, although the rows above expect "zh" and "zh-Hant". Chinese
        // is therefore answered without consulting the set.
        const QSet<QString> supported{QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("nb"), QStringLiteral("id"),
                                      QStringLiteral("auto")};
        QCOMPARE(translationLanguageCode(preferred, supported), expected);
    }

    void orderedCodes()
    {
        const auto ordered = TranslateLanguageList::orderedCodes(
            {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("auto"), QStringLiteral("de"), QStringLiteral("fr")});
        // The pinned codes have a fixed order, "auto" before "en", even though the input has them
        // the other way round. The extra parentheses keep the macro from splitting the braced list
        // at its comma.
        QCOMPARE(ordered.pinned, (QStringList{QStringLiteral("auto"), QStringLiteral("en")}));
        // The rest keeps the input order and is not deduplicated: "fr" comes in twice and goes out
        // twice.
        QCOMPARE(ordered.rest, (QStringList{QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("fr")}));
    }

    void chipTitle()
    {
        {
            // The inner block ends this scope before the English one below begins, so the two
            // languages never overlap.
            TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
            QCOMPARE(translationChipTitle(QStringLiteral("auto"), QStringLiteral("自动")), QStringLiteral("翻译 · 自动"));
            QCOMPARE(translationChipTitle(QStringLiteral("ja"), QStringLiteral("日语")), QStringLiteral("翻译成日语"));
        }
        TestHelpers::L10nScope english(AppLanguage::english);
        // The name passed in is Chinese, but the title says "Auto". For "auto" the wording comes
        // from the interface language and not from the name argument.
        QCOMPARE(translationChipTitle(QStringLiteral("auto"), QStringLiteral("自动")), QStringLiteral("Translate · Auto"));
    }

    void whitespace_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translated");
        QTest::addColumn<QString>("expected");
        // The translation's own spaces are discarded and the source's are put back: "\n  " in
        // front and two spaces behind, around "mots".
        QTest::newRow("line break and spaces around") << QStringLiteral("\n  words  ") << QStringLiteral(" mots ") << QStringLiteral("\n  mots  ");
        // A source with no words has no inside to tell its two edges apart, so the translation is
        // returned untouched, with its own spaces. An empty source is handled alike.
        QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral(" x ") << QStringLiteral(" x ");
        QTest::newRow("empty source") << QString() << QStringLiteral(" x ") << QStringLiteral(" x ");
        // The source has no outer whitespace, so the translation must lose its own: " b\n" becomes
        // "b".
        QTest::newRow("nothing around") << QStringLiteral("a") << QStringLiteral(" b\n") << QStringLiteral("b");
    }
    void whitespace()
    {
        QFETCH(QString, source);
        QFETCH(QString, translated);
        QFETCH(QString, expected);
        QCOMPARE(reapplyingSurroundingWhitespace(source, translated), expected);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated .moc has to be included after it;
// otherwise its meta-object code would be missing.
VELOR_TEST(DeliveryRulesTest)
#include "DeliveryRulesTest.moc"
