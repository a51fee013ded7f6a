// The persona record and its rules without a network: the stored lists and their display order,
// the lookup request building uses, the icon vocabulary, the active-persona merge, the editor's
// counters and saved record, and the nickname rule of the account pages.

#include "account/AccountDisplayName.h"
#include "core/Json.h"
#include "personas/SoulEditorModel.h"
#include "personas/SoulIcons.h"
#include "personas/SoulStore.h"

#include "platform/preferences/Preferences.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QtTest>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace {

// The name and prompt are derived from the id, so two personas made with the same id, flag and
// tagline compare equal, and a list can be checked by its ids alone. isPreset defaults to true;
// tests of custom personas must pass false.
Soul soul(const QString &id, bool isPreset = true, std::optional<QString> tagline = std::nullopt)
{
    return Soul{id, id + QStringLiteral(" name"), QStringLiteral("sf:leaf"), id + QStringLiteral(" prompt"), isPreset, tagline};
}

// Keeps the order and any repeats, so comparing the result with an expected list catches a wrong
// position as well as a persona listed twice.
QStringList idsOf(const QList<Soul> &souls)
{
    QStringList ids;
    for (const Soul &s : souls)
        ids.append(s.id);
    return ids;
}

// Preferences hold the lists as text. dump() gives UTF-8 in a std::string, which fromStdString
// decodes, so Chinese text and emoji survive the trip.
QString jsonText(const Json::Value &json)
{
    return QString::fromStdString(json.dump());
}

// The first `limit` grapheme clusters by ICU's own break iterator.
QString icuPrefix(const QString &text, int limit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // QString and UnicodeString both count UTF-16 units, so the boundaries ICU reports can be used
    // directly as positions in the QString. The iterator reads from this string, which must
    // therefore outlive the loop below.
    const icu::UnicodeString unicode(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    breaks->setText(unicode);
    // Starts at zero so that a limit of 0 gives an empty prefix without asking the iterator for a
    // boundary.
    int32_t end = 0;
    for (int i = 0; i < limit; ++i) {
        const int32_t next = breaks->next();
        // With fewer clusters than the limit the iterator runs out. The end then stays at the last
        // real boundary, which is the end of the text, instead of taking the DONE marker as a
        // length.
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    return text.left(end);
}

// The id of the built-in persona, which is why fallbacks are expected as A throughout. B and C are
// known to the store only when a test saves them.
const QString A = QStringLiteral("system.natural");
const QString B = QStringLiteral("system.b");
const QString C = QStringLiteral("system.c");

} // namespace

using Kind = SoulStore::SyncBase::Kind;

// Qt Test runs the private slots as tests. A slot named x_data fills a table, and x then runs once
// for each of its rows, fetching the columns by name and type, so a column and its QFETCH must be
// changed together.
class SoulRecordTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_defaults;

private Q_SLOTS:
    // Runs before every test and every data row, so each row starts with an empty in-memory store.
    // Rows that leave a key unset depend on this to mean that it is missing.
    void init() { m_defaults = Preferences::inMemory(); }
    void cleanup() { m_defaults.reset(); }

    void thePresetIsBuiltIn()
    {
        const Soul &natural = SoulPresets::natural();
        QCOMPARE(natural.id, QStringLiteral("system.natural"));
        QCOMPARE(natural.emoji, QStringLiteral("sf:theatermasks"));
        QVERIFY(natural.isPreset);
        // Counts UTF-8 bytes, not characters. Together with the line count and the check for a
        // trailing line break, this catches an accidental edit or reformatting of the built-in
        // prompt.
        QCOMPARE(natural.promptText.toUtf8().size(), 500);
        QCOMPARE(natural.promptText.count(QLatin1Char('\n')), 3);
        QVERIFY(!natural.promptText.endsWith(QLatin1Char('\n')));
        // Nothing has been stored at this point, so both calls have to fall back to the built-in
        // personas.
        QCOMPARE(SoulStore::systemSouls(m_defaults.get()), SoulPresets::all());
        QCOMPARE(SoulStore::soul(A, m_defaults.get()), natural);
    }

    // The order is a list of ids that rearranges the stored personas but never adds or removes
    // one. Listed ids come first, the remaining ones follow as stored, and the built-in persona
    // leads when it is stored but the order does not mention it.
    void displayOrder_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("order");
        QTest::addColumn<QStringList>("expected");
        const QString abc = SoulStore::encode({soul(A), soul(B), soul(C)});
        const QStringList preset{A};
        // The unknown system.x is skipped and the second system.c ignored, which leaves C. The
        // built-in A is not in the order and so goes to the front, and B follows as the remainder:
        // A, C, B.
        QTest::newRow("[C, X, C]") << std::optional(abc) << std::optional(QStringLiteral(R"(["system.c","system.x","system.c"])"))
                                   << QStringList{A, C, B};
        // Once the order names the built-in persona it loses its leading place: B, then A, then
        // the unlisted C.
        QTest::newRow("[B, natural]") << std::optional(abc) << std::optional(QStringLiteral(R"(["system.b","system.natural"])"))
                                      << QStringList{B, A, C};
        QTest::newRow("empty order") << std::optional(abc) << std::optional(QStringLiteral("[]")) << QStringList{A, B, C};
        QTest::newRow("no order") << std::optional(abc) << std::optional<QString>() << QStringList{A, B, C};
        // The array holds a number where an id string belongs, so the whole order counts as absent
        // and the stored sequence stands.
        QTest::newRow("unreadable order") << std::optional(abc) << std::optional(QStringLiteral("[1]")) << QStringList{A, B, C};
        // The built-in persona is not put back when a stored, non-empty list lacks it. Only C and
        // B are shown, C first because the order names it.
        QTest::newRow("order without natural, none stored")
            << std::optional(SoulStore::encode({soul(B), soul(C)})) << std::optional(QStringLiteral(R"(["system.c"])"))
            << QStringList{C, B};
        // Duplicates in the stored list collapse to one entry: B, B, C is shown as B, C.
        QTest::newRow("repeated stored id") << std::optional(SoulStore::encode({soul(B), soul(B), soul(C)}))
                                            << std::optional(QStringLiteral(R"(["system.b"])")) << QStringList{B, C};
        // A missing list and an empty one both give the built-in list, and an order naming an
        // unstored persona cannot change that.
        QTest::newRow("nothing stored") << std::optional<QString>() << std::optional<QString>() << preset;
        QTest::newRow("[] stored") << std::optional(QStringLiteral("[]")) << std::optional<QString>() << preset;
        QTest::newRow("[] stored with an order") << std::optional(QStringLiteral("[]")) << std::optional(QStringLiteral(R"(["system.b"])"))
                                                 << preset;
    }
    void displayOrder()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, order);
        QFETCH(QStringList, expected);
        // A missing optional leaves the key unwritten, which is a different case from storing the
        // text "[]".
        if (stored)
            m_defaults->setValue(SoulStore::kSystemSoulsKey, *stored);
        if (order)
            m_defaults->setValue(SoulStore::kPresetOrderKey, *order);
        QCOMPARE(idsOf(SoulStore::systemSouls(m_defaults.get())), expected);
        // No domain: the built-in list, whatever is stored elsewhere.
        QCOMPARE(idsOf(SoulStore::systemSouls(nullptr)), QStringList{A});
    }

    // Each row supplies one stored element and says whether it can be decoded. All five keys of
    // the first object are required; the tagline is optional, and null means the same as leaving
    // it out.
    void listDecoding_data()
    {
        QTest::addColumn<Json::Value>("element");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<QString>>("tagline");
        const Json::Value good{{"id", "custom-1"}, {"displayName", "n"}, {"emoji", "🙂"}, {"promptText", "p"}, {"isPreset", false}};
        QTest::newRow("all keys") << good << true << std::optional<QString>();
        Json::Value tagged = good;
        tagged["tagline"] = "一句话";
        QTest::newRow("tagline") << tagged << true << std::optional(QStringLiteral("一句话"));
        Json::Value nullTagline = good;
        nullTagline["tagline"] = nullptr;
        QTest::newRow("null tagline") << nullTagline << true << std::optional<QString>();
        // Makes one row per required key by erasing just that key from the good element, so a
        // failure names the key that was wrongly tolerated.
        for (const char *key : {"id", "displayName", "emoji", "promptText", "isPreset"}) {
            Json::Value missing = good;
            missing.erase(key);
            QTest::newRow(qPrintable(QStringLiteral("missing %1").arg(QLatin1String(key)))) << missing << false << std::optional<QString>();
        }
        // The text "false" is not converted to a boolean. A value of the wrong type makes the
        // element unreadable just as a missing key does.
        Json::Value mistyped = good;
        mistyped["isPreset"] = "false";
        QTest::newRow("isPreset as text") << mistyped << false << std::optional<QString>();
    }
    void listDecoding()
    {
        QFETCH(Json::Value, element);
        QFETCH(bool, readable);
        QFETCH(std::optional<QString>, tagline);
        // One odd element spoils the whole list: the second, good one goes too.
        const Json::Value second{{"id", "custom-2"}, {"displayName", "m"}, {"emoji", "sf:leaf"}, {"promptText", "q"}, {"isPreset", false}};
        const QString text = jsonText(Json::Value::array({element, second}));
        // The same text goes under both keys because the two lists react differently when they
        // can't be read: the custom list becomes empty, while the system list falls back to the
        // built-in personas.
        m_defaults->setValue(SoulStore::kCustomSoulsKey, text);
        m_defaults->setValue(SoulStore::kSystemSoulsKey, text);
        const QList<Soul> custom = SoulStore::customSouls(m_defaults.get());
        if (!readable) {
            QVERIFY(custom.isEmpty());
            QCOMPARE(SoulStore::storedSystemSouls(m_defaults.get()), SoulPresets::all());
            return;
        }
        QCOMPARE(idsOf(custom), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(custom.constFirst().tagline, tagline);
        // Written back: "tagline" only when there is one.
        SoulStore::saveCustomSouls(custom, m_defaults.get());
        const auto written = Json::parse(m_defaults->stringValue(SoulStore::kCustomSoulsKey)->toUtf8());
        QVERIFY(written && written->is_array());
        // Only the first element can carry a tagline. A stored null therefore disappears on the
        // first save, since the key is left out instead of being written as null.
        QCOMPARE((*written)[0].contains("tagline"), tagline.has_value());
        QVERIFY(!(*written)[1].contains("tagline"));
        // Decoding what was just written must give equal records, so a load followed by a save
        // loses nothing.
        QCOMPARE(SoulStore::customSouls(m_defaults.get()), custom);
    }

    // The two lists treat an empty save differently. For the system list it is ignored and the
    // earlier content stays; for the custom list it is a real state, written as "[]".
    void emptyListsAndClear()
    {
        SoulStore::saveSystemSouls({soul(B)}, m_defaults.get());
        SoulStore::saveSystemSouls({}, m_defaults.get()); // never written empty
        QCOMPARE(idsOf(SoulStore::storedSystemSouls(m_defaults.get())), QStringList{B});
        SoulStore::saveCustomSouls({}, m_defaults.get());
        QCOMPARE(m_defaults->stringValue(SoulStore::kCustomSoulsKey), std::optional(QStringLiteral("[]")));
        SoulStore::savePresetOrder({B}, m_defaults.get());
        SoulStore::saveActiveId(B, m_defaults.get());
        SoulStore::setActiveSyncBase(std::nullopt, m_defaults.get());
        // Written by its raw key so that there is a value beside the persona lists which clear()
        // has to leave alone.
        m_defaults->setValue(QStringLiteral("velor.customSoulsAlignedAccount"), QStringLiteral("0123456789abcdef"));
        SoulStore::clear(m_defaults.get());
        // Compares the complete set of keys. The system list and the aligned account survive,
        // while the custom list, preset order, active id and sync base must be gone. A new key
        // that clear() should remove belongs in the setup above.
        QCOMPARE(m_defaults->keys(), (QStringList{QStringLiteral("velor.customSoulsAlignedAccount"), SoulStore::kSystemSoulsKey}));
    }

    // An id that matches nothing gives the default persona, never an error or an empty record. The
    // lookup goes through the system list before the custom one.
    void soulWithId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << A;
        QTest::newRow("unknown") << QStringLiteral("custom-gone") << A;
        QTest::newRow("untrimmed") << QStringLiteral(" system.natural") << A;
        QTest::newRow("system") << B << B;
        QTest::newRow("custom") << QStringLiteral("custom-1") << QStringLiteral("custom-1");
        // A system persona wins over a custom one of the same id.
        QTest::newRow("both") << C << C;
    }
    void soulWithId()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // The built-in persona is left out of the stored list on purpose, so a result of A has to
        // come from the fallback and not from the stored data.
        SoulStore::saveSystemSouls({soul(B), soul(C)}, m_defaults.get());
        SoulStore::saveCustomSouls({soul(QStringLiteral("custom-1"), false), soul(C, false)}, m_defaults.get());
        const Soul found = SoulStore::soul(id, m_defaults.get());
        QCOMPARE(found.id, expected);
        // Tells which list the record came from. C is stored as a system persona with isPreset
        // true and as a custom one with false, so finding true for C shows that the system entry
        // won.
        QCOMPARE(found.isPreset, expected != QStringLiteral("custom-1"));
        if (expected == A)
            QCOMPARE(found, SoulPresets::defaultSoul());
        // No domain: only the built-in persona is known.
        QCOMPARE(SoulStore::soul(id, nullptr).id, id == A ? A : A);
    }

    // A value is trimmed first. With the "sf:" prefix it names a symbol, which must be a known
    // one; other text is shown as an emoji. Blank values, a bare prefix and unknown symbols all
    // become the theatermasks symbol.
    void glyph_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("emoji");
        QTest::addColumn<QString>("text");
        QTest::newRow("emoji with spaces") << QStringLiteral("  🐱 \n") << true << QStringLiteral("🐱");
        QTest::newRow("picker symbol") << QStringLiteral("sf:leaf") << false << QStringLiteral("leaf");
        QTest::newRow("legacy symbol") << QStringLiteral("sf:star") << false << QStringLiteral("star");
        QTest::newRow("preset icon") << QStringLiteral("sf:face.smiling") << false << QStringLiteral("face.smiling");
        QTest::newRow("unknown symbol") << QStringLiteral("sf:no.such.thing") << false << QStringLiteral("theatermasks");
        QTest::newRow("prefix alone") << QStringLiteral("sf:") << false << QStringLiteral("theatermasks");
        QTest::newRow("empty") << QString() << false << QStringLiteral("theatermasks");
        QTest::newRow("blank") << QStringLiteral(" \t") << false << QStringLiteral("theatermasks");
    }
    void glyph()
    {
        QFETCH(QString, value);
        QFETCH(bool, emoji);
        QFETCH(QString, text);
        const SoulIcons::Glyph glyph = SoulIcons::glyph(value);
        // The table holds a plain bool, so the kind is reduced to "is it an emoji" before
        // comparing.
        QCOMPARE(glyph.kind == SoulIcons::Glyph::Kind::emoji, emoji);
        QCOMPARE(glyph.text, text);
    }

    // Splits a stored icon into the editor's two fields. An emoji leaves the symbol at the default
    // sf:sparkles, and a symbol leaves the emoji empty. Unlike glyph(), an unknown symbol is kept
    // after trimming, so " sf:made.up " stays sf:made.up and is not replaced on the next save.
    void choice_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<bool>("leafSelected");
        QTest::newRow("symbol") << QStringLiteral("sf:leaf") << QStringLiteral("sf:leaf") << QString() << true;
        QTest::newRow("symbol outside the lists") << QStringLiteral(" sf:made.up ") << QStringLiteral("sf:made.up") << QString() << false;
        QTest::newRow("emoji") << QStringLiteral("🦊") << QStringLiteral("sf:sparkles") << QStringLiteral("🦊") << false;
        QTest::newRow("nothing") << QString() << QStringLiteral("sf:sparkles") << QString() << false;
    }
    void choice()
    {
        QFETCH(QString, value);
        QFETCH(QString, icon);
        QFETCH(QString, emoji);
        QFETCH(bool, leafSelected);
        SoulIcons::Choice choice = SoulIcons::choice(value);
        QCOMPARE(choice, (SoulIcons::Choice{icon, emoji}));
        // item() returns an optional, and the dereference relies on leaf being in the picker's
        // list. If leaf is ever taken out of the vocabulary, these rows need another symbol.
        const SoulIcons::Item leaf = *SoulIcons::item(QStringLiteral("sf:leaf"));
        QCOMPARE(SoulIcons::matches(leaf, choice), leafSelected);
        // An emoji outranks the symbol: even when the icon is sf:leaf, no grid item may appear
        // selected while an emoji is set.
        choice.emoji = QStringLiteral("🦊");
        QVERIFY(!SoulIcons::matches(leaf, choice));
        // Selecting an item has to clear the emoji as well as set the icon, otherwise the item
        // just chosen would still not match.
        choice.select(leaf);
        QCOMPARE(choice, (SoulIcons::Choice{QStringLiteral("sf:leaf"), QString()}));
        QVERIFY(SoulIcons::matches(leaf, choice));
    }

    void vocabulary()
    {
        const QList<SoulIcons::Item> &items = SoulIcons::items();
        QCOMPARE(items.size(), 40);
        QCOMPARE(items.constFirst().symbol, QStringLiteral("sparkles"));
        QCOMPARE(items.constLast().symbol, QStringLiteral("pawprint"));
        // operator[] starts a new group at zero, so the counts need no setup. They add up to the
        // 40 items: 12 + 16 + 12.
        QMap<QString, int> perGroup;
        for (const SoulIcons::Item &item : items)
            ++perGroup[item.group];
        QCOMPARE(perGroup, (QMap<QString, int>{{QStringLiteral("tone"), 12}, {QStringLiteral("role"), 16}, {QStringLiteral("expression"), 12}}));
        QCOMPARE(SoulIcons::groups(), (QStringList{QStringLiteral("tone"), QStringLiteral("role"), QStringLiteral("expression")}));
        QCOMPARE(SoulIcons::legacySymbols().size(), 19);
        // The preset icons add nothing the picker lacks; every legacy name is new.
        QCOMPARE(SoulIcons::knownSymbols().size(), 40 + 19);
        QCOMPARE(SoulIcons::item(QStringLiteral("sf:heart"))->label, QStringLiteral("温暖"));
        // item() matches exactly: a leading space is not trimmed, and a legacy name such as star
        // is not found, although glyph() still draws it.
        QVERIFY(!SoulIcons::item(QStringLiteral(" sf:heart")));
        QVERIFY(!SoulIcons::item(QStringLiteral("sf:star")));
    }

    // White space is removed first, and then the first clusters up to the limit are kept. The
    // limit counts what a reader sees as one character, not code points or UTF-16 units. Nothing
    // is filtered for being an emoji, so "a b c" with limit 2 gives "ab".
    void sanitizeEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three apart, two kept") << QStringLiteral(" 😀 😃\t😄 ") << 2 << QStringLiteral("😀😃");
        QTest::newRow("limit 0") << QStringLiteral("😀") << 0 << QString();
        QTest::newRow("letters") << QStringLiteral("a b c") << 2 << QStringLiteral("ab");
        // Four people joined by zero-width joiners form one cluster. With limit 1 the family is
        // kept whole and the thumb after it is dropped.
        QTest::newRow("family (ZWJ)") << QStringLiteral("👨‍👩‍👧‍👦👍") << 1 << QStringLiteral("👨‍👩‍👧‍👦");
        // A flag is a pair of regional indicators, so these six code points make three clusters
        // and a limit of 2 keeps four of them. Counting code points would leave a single flag.
        QTest::newRow("flags") << QStringLiteral("🇨🇳🇯🇵🇺🇸") << 2 << QStringLiteral("🇨🇳🇯🇵");
        QTest::newRow("skin tone") << QStringLiteral("👍🏽👋🏿👌") << 2 << QStringLiteral("👍🏽👋🏿");
        // Shows that the order of steps matters. Removing the space joins the skin tone to the
        // hand, and the pair is then one cluster that fits limit 1. Counting before stripping
        // would keep the plain hand only.
        QTest::newRow("skin tone across a space") << QStringLiteral("👍 🏽") << 1 << QStringLiteral("👍🏽");
        QTest::newRow("keycaps") << QStringLiteral("1️⃣ #️⃣ *️⃣") << 2 << QStringLiteral("1️⃣#️⃣");
        QTest::newRow("line breaks and ideographic space") << QStringLiteral("\r\n🙂\u3000\u2028🙃") << 2 << QStringLiteral("🙂🙃");
        QTest::newRow("rainbow flag") << QStringLiteral("🏳️‍🌈🏳️‍🌈🏳️‍🌈") << 2 << QStringLiteral("🏳️‍🌈🏳️‍🌈");
    }
    void sanitizeEmoji()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        const QString result = SoulIcons::sanitizeEmoji(text, limit);
        QCOMPARE(result, expected);
        // What ICU makes of the text without its white space.
        QString stripped = text;
        // Without the Unicode properties option, \s covers only the basic white space, so the
        // ideographic space and the line separator used in the rows are listed by hand. A row with
        // another kind of space needs it added here.
        stripped.remove(QRegularExpression(QStringLiteral("[\\s\\x{3000}\\x{2028}]")));
        // A second check that does not rely on the expected column: the result must agree with
        // ICU's own idea of where clusters end.
        QCOMPARE(result, icuPrefix(stripped, limit));
    }

    // A three-way merge. The base is the id on which both sides last agreed, current is the local
    // id now, localAtStart is the local id when the sync began, and server is the answer received.
    // The last two columns are the id to end with and whether it must be sent to the server.
    void reconcileActive_data()
    {
        QTest::addColumn<SoulStore::SyncBase>("base");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<std::optional<QString>>("localAtStart");
        QTest::addColumn<std::optional<QString>>("server");
        QTest::addColumn<std::optional<QString>>("active");
        QTest::addColumn<bool>("push");
        const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
        const auto id = [](const QString &value) { return std::optional<QString>(value); };
        const std::optional<QString> none;
        // These are three different states: the sides agreed on A, no agreement was ever recorded,
        // and the sides agreed that no persona is active. The last one must not be confused with
        // the second, because without a base there is no telling which side changed.
        const SoulStore::SyncBase baseA{Kind::id, a}, noBase{}, baseNone{Kind::none, QString()};
        // The local id still equals the base A, so only the server has moved. Its B is taken and
        // nothing is sent back.
        QTest::newRow("server changed") << baseA << id(a) << id(a) << id(b) << id(b) << false;
        QTest::newRow("local changed since base") << baseA << id(b) << id(b) << id(a) << id(b) << true;
        // The id was A when the sync began and B by the time the answer came. The user's later
        // choice is kept and pushed, not overwritten by the older answer.
        QTest::newRow("local changed during sync") << baseA << id(b) << id(a) << id(a) << id(b) << true;
        // Clearing counts as a change too. The base is A and the local id is gone, so the server's
        // A is not restored, and the cleared state is pushed.
        QTest::newRow("local cleared") << baseA << none << none << id(a) << none << true;
        // C is not among the valid ids. It is refused, no persona stays active, and the push
        // replaces the unusable value on the server.
        QTest::newRow("server invalid") << baseA << id(a) << id(a) << id(c) << none << true;
        // Without a base, a local id is kept and pushed when the server has none. Compare the row
        // "base id, server cleared": there the base A shows that the server removed the id, so the
        // local one goes as well.
        QTest::newRow("no base, server none") << noBase << id(a) << id(a) << none << id(a) << true;
        QTest::newRow("no base, nothing") << noBase << none << none << none << none << false;
        QTest::newRow("no base, server valid") << noBase << id(b) << id(b) << id(a) << id(a) << false;
        QTest::newRow("base none, server cleared") << baseNone << none << none << none << none << false;
        QTest::newRow("base id, server cleared") << baseA << id(a) << id(a) << none << none << false;
        QTest::newRow("agreed, same") << baseA << id(a) << id(a) << id(a) << id(a) << false;
        // The current id C is not valid, so it does not count as a local change, and the server's
        // B is used.
        QTest::newRow("invalid current falls through") << baseA << id(c) << id(a) << id(b) << id(b) << false;
        QTest::newRow("invalid current, no base") << noBase << id(c) << id(c) << none << none << false;
        QTest::newRow("empty strings are none") << baseNone << id(QString()) << id(QString()) << id(QString()) << none << false;
        // Both sides arrived at B separately. The local id differs from the base, but the server
        // already has it, so there is nothing to push.
        QTest::newRow("local change equal to server") << baseA << id(b) << id(a) << id(b) << id(b) << false;
    }
    void reconcileActive()
    {
        QFETCH(SoulStore::SyncBase, base);
        QFETCH(std::optional<QString>, current);
        QFETCH(std::optional<QString>, localAtStart);
        QFETCH(std::optional<QString>, server);
        QFETCH(std::optional<QString>, active);
        QFETCH(bool, push);
        // A base of kind none is stored as an empty string, and noBase as a missing key. Writing
        // the key for noBase too would turn "never agreed" into "agreed on nothing".
        if (base.kind != Kind::noBase)
            m_defaults->setValue(SoulStore::kActiveSoulSyncBaseKey, base.id);
        if (current)
            m_defaults->setValue(SoulStore::kActiveSoulIdKey, *current);
        // C is left out, so the rows can use it as an id that no longer belongs to an existing
        // persona.
        const QSet<QString> valid{QStringLiteral("A"), QStringLiteral("B")};
        const SoulStore::ActiveSync sync = SoulStore::reconcileActive(server, localAtStart, valid, m_defaults.get());
        QCOMPARE(sync, (SoulStore::ActiveSync{active, push}));
        // The outcome is the active id; the base follows only when nothing is to be pushed.
        QCOMPARE(m_defaults->stringValue(SoulStore::kActiveSoulIdKey), active);
        const SoulStore::SyncBase after = SoulStore::activeSyncBase(m_defaults.get());
        // While a push is outstanding the base keeps its old value, so the local id still counts
        // as changed in a later merge. In the row with base A and local B, the base remains A;
        // without a push it would follow the active id.
        QCOMPARE(after, push ? base : SoulStore::SyncBase::of(active));
    }

    // The tone turns to warning at nine tenths of the limit, 27 of 30 or 450 of 500, and one less
    // is still secondary. Reaching the limit exactly is a warning only; the count is over from one
    // past it.
    void counter_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        using Tone = SoulCharCounter::Tone;
        QTest::newRow("26/30") << 26 << 30 << int(Tone::secondary) << QStringLiteral("26/30") << QStringLiteral("26/30");
        QTest::newRow("27/30") << 27 << 30 << int(Tone::warning) << QStringLiteral("27/30") << QStringLiteral("27/30");
        QTest::newRow("30/30") << 30 << 30 << int(Tone::warning) << QStringLiteral("30/30") << QStringLiteral("30/30");
        QTest::newRow("31/30") << 31 << 30 << int(Tone::over) << QStringLiteral("31/30 · 超出1字，删减后才能保存")
                               << QStringLiteral("31/30 · 1 over, shorten it to save");
        QTest::newRow("449/500") << 449 << 500 << int(Tone::secondary) << QStringLiteral("449/500") << QStringLiteral("449/500");
        QTest::newRow("450/500") << 450 << 500 << int(Tone::warning) << QStringLiteral("450/500") << QStringLiteral("450/500");
        QTest::newRow("500/500") << 500 << 500 << int(Tone::warning) << QStringLiteral("500/500") << QStringLiteral("500/500");
        QTest::newRow("501/500") << 501 << 500 << int(Tone::over) << QStringLiteral("501/500 · 超出1字，删减后才能保存")
                                 << QStringLiteral("501/500 · 1 over, shorten it to save");
        // The count is grouped with a comma in both languages, and the excess is 1234 - 500 = 734.
        QTest::newRow("1234/500 grouped") << 1234 << 500 << int(Tone::over) << QStringLiteral("1,234/500 · 超出734字，删减后才能保存")
                                          << QStringLiteral("1,234/500 · 734 over, shorten it to save");
    }
    void counter()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(int, tone);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(int(SoulCharCounter::tone(count, limit)), tone);
        {
            TestHelpers::L10nScope l10n(AppLanguage::simplifiedChinese);
            QCOMPARE(SoulCharCounter::text(count, limit), chinese);
        }
        TestHelpers::L10nScope l10n(AppLanguage::english);
        QCOMPARE(SoulCharCounter::text(count, limit), english);
    }

    // The limits are 30 for the name and 500 for the prompt, after trimming the ends. Both must
    // also have something left, so a field of spaces prevents saving.
    void editorCounts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("nameCount");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("p") << 0 << false;
        // Only the ends are trimmed. The space inside the name counts, which makes 3.
        QTest::newRow("trimmed ends") << QStringLiteral(" \n名 字\t") << QStringLiteral(" p ") << 3 << true;
        QTest::newRow("30 CJK") << QString(30, QChar(0x8bd7)) << QStringLiteral("p") << 30 << true;
        QTest::newRow("31 CJK") << QString(31, QChar(0x8bd7)) << QStringLiteral("p") << 31 << false;
        // Length is counted in UTF-16 units, and this emoji takes two: 15 of them reach exactly
        // 30, while 16 make 32 and are refused.
        QTest::newRow("15 astral") << QStringLiteral("😀").repeated(15) << QStringLiteral("p") << 30 << true;
        QTest::newRow("16 astral") << QStringLiteral("😀").repeated(16) << QStringLiteral("p") << 32 << false;
        QTest::newRow("500 prompt") << QStringLiteral("n") << QString(500, QLatin1Char('x')) << 1 << true;
        QTest::newRow("501 prompt") << QStringLiteral("n") << QString(501, QLatin1Char('x')) << 1 << false;
        QTest::newRow("no prompt") << QStringLiteral("n") << QStringLiteral(" \n ") << 1 << false;
    }
    void editorCounts()
    {
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(int, nameCount);
        QFETCH(bool, canSave);
        SoulEditorModel editor;
        editor.setDisplayName(name);
        editor.setPromptText(prompt);
        QCOMPARE(editor.nameCount(), nameCount);
        QCOMPARE(editor.canSave(), canSave);
        // build() has to apply the same rule as canSave(), giving a record exactly when saving is
        // allowed, so callers can rely on either one.
        QCOMPARE(editor.build().has_value(), canSave);
    }

    // The emoji and pick columns are what the user enters after the editor opens; storedIcon is
    // what the saved record must hold. The pick is a bare symbol name, without the "sf:" prefix
    // that the record carries.
    void savedRecord_data()
    {
        QTest::addColumn<std::optional<Soul>>("edited");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QString>("storedIcon");
        const Soul custom{QStringLiteral("custom-KEPT"), QStringLiteral("旧名"), QStringLiteral("🦊"), QStringLiteral("旧的"), false,
                          QStringLiteral("一句话")};
        const Soul outside{QStringLiteral("custom-OUT"), QStringLiteral("旧名"), QStringLiteral("sf:made.up"), QStringLiteral("旧的"), false,
                           std::nullopt};
        QTest::newRow("new, default icon") << std::optional<Soul>() << QString() << QString() << QStringLiteral("sf:sparkles");
        QTest::newRow("new, picked symbol") << std::optional<Soul>() << QString() << QStringLiteral("leaf") << QStringLiteral("sf:leaf");
        QTest::newRow("new, emoji wins") << std::optional<Soul>() << QStringLiteral("🐱") << QString() << QStringLiteral("🐱");
        QTest::newRow("edited, emoji kept") << std::optional(custom) << QStringLiteral("🦊") << QString() << QStringLiteral("🦊");
        // Clearing the emoji of an edited persona leaves no symbol to return to, so the default
        // sf:sparkles is saved.
        QTest::newRow("edited, emoji cleared") << std::optional(custom) << QString() << QString() << QStringLiteral("sf:sparkles");
        // A symbol the picker does not offer survives an edit that leaves the icon alone, instead
        // of becoming the default.
        QTest::newRow("edited, symbol outside the grid") << std::optional(outside) << QString() << QString() << QStringLiteral("sf:made.up");
    }
    void savedRecord()
    {
        QFETCH(std::optional<Soul>, edited);
        QFETCH(QString, emoji);
        QFETCH(QString, pick);
        QFETCH(QString, storedIcon);
        SoulEditorModel editor;
        editor.start(edited);
        QCOMPARE(editor.isNew(), !edited);
        // The emoji field is filled only when the stored icon is an emoji. For a symbol such as
        // sf:made.up it starts empty.
        QCOMPARE(editor.emoji(), edited && !edited->isSymbolIcon() ? edited->emoji : QString());
        // The symbol is picked before the emoji is set. The row that picks leaf then sets an empty
        // emoji, which must not undo the pick.
        if (!pick.isEmpty())
            editor.selectIcon(pick);
        editor.setEmoji(emoji);
        editor.setDisplayName(QStringLiteral("  新名字 "));
        editor.setPromptText(QStringLiteral("\n写得 更诗意\n "));
        const std::optional<Soul> saved = editor.build();
        QVERIFY(saved);
        // Editing keeps the id, so the saved record replaces the old one and does not become a
        // second persona, and it carries over the tagline. A new persona gets a generated id and
        // no tagline.
        if (edited) {
            QCOMPARE(saved->id, edited->id);
            QCOMPARE(saved->tagline, edited->tagline);
        } else {
            // The id is "custom-" followed by a UUID in upper-case hex without braces. The anchors
            // reject anything before or after it.
            QVERIFY2(QRegularExpression(QStringLiteral("^custom-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                         .match(saved->id)
                         .hasMatch(),
                     qPrintable(saved->id));
            QCOMPARE(saved->tagline, std::nullopt);
            QVERIFY(editor.build()->id != saved->id); // a new UUID each time
        }
        // Only the ends are trimmed. The space inside the prompt is the user's own text and stays.
        QCOMPARE(saved->displayName, QStringLiteral("新名字"));
        QCOMPARE(saved->promptText, QStringLiteral("写得 更诗意"));
        QCOMPARE(saved->emoji, storedIcon);
        QVERIFY(!saved->isPreset);
    }

    // The nickname follows the same length rule as the persona name: trimmed, not blank, and at
    // most 30 UTF-16 units, so a character outside the basic plane counts twice.
    void canSaveNickname_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("30 CJK") << QString(30, QChar(0x4e2d)) << std::optional<QString>() << true;
        QTest::newRow("31 CJK") << QString(31, QChar(0x4e2d)) << std::optional<QString>() << false;
        QTest::newRow("15 astral") << QStringLiteral("𠀀").repeated(15) << std::optional<QString>() << true;
        QTest::newRow("16 astral") << QStringLiteral("𠀀").repeated(16) << std::optional<QString>() << false;
        QTest::newRow("blank") << QStringLiteral(" \n ") << std::optional<QString>() << false;
        // Both sides are trimmed before comparing, so a name that differs only in surrounding
        // white space is no change and cannot be saved.
        QTest::newRow("same but for spaces") << QStringLiteral("  小明 ") << std::optional(QStringLiteral("小明\n")) << false;
        QTest::newRow("new name") << QStringLiteral("小红") << std::optional(QStringLiteral("小明")) << true;
        QTest::newRow("no current") << QStringLiteral("小明") << std::optional<QString>() << true;
    }
    void canSaveNickname()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, current);
        QFETCH(bool, allowed);
        // The leading :: is needed because this slot has the same name as the function under test.
        // Without it, the lookup would stop at the member, which takes no arguments.
        QCOMPARE(::canSaveNickname(text, current), allowed);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so moc's output has to be included at the end, after
// the full class definition.
VELOR_TEST(SoulRecordTest)
#include "SoulRecordTest.moc"
