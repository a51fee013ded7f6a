// The library page's rules as tables, without drawing anything: the consistency rules of its
// search and selection, the clipboard cap and the knowledge limit, the count line, the two byte
// counts, the knowledge row's subtitle, the reveal rule of the rows' controls, the phrase menu,
// the drop side and the dropped data, and the editors' checks (the add editor's count, the word
// editor's live and returned outcomes, the phrase, title and address editors).

#include "library/LibraryFormats.h"
#include "library/ContextViewState.h"
#include "library/DictionaryEntryEditModel.h"
#include "library/DictionaryEntryEditorModel.h"
#include "library/KnowledgeEditorModels.h"
#include "library/KnowledgePresentation.h"
#include "library/LibraryPageRules.h"
#include "library/SnippetEditorModel.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <functional>

using namespace TestHelpers;
using State = ContextViewState;
using Kind = DictionaryEntryEdit::Outcome::Kind;

namespace {

// Fixed ids, so that expected states can be spelled out. busy() selects kP1 and kK1, while kP2
// appears just as a phrase the store holds that nobody selected. item() gives kK1 to the items it
// makes.
const QUuid kP1 = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kP2 = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid kK1 = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

// A state somewhere in use: the dictionary in selection mode with "a" and "b", one phrase and one
// knowledge item selected too, a search typed into the open field.
State busy()
{
    // The mode and the dictionary filter are left at their defaults. The case where the same mode
    // changes nothing passes ContextMode::dictionary, so it holds only while that is the default
    // mode.
    State state;
    state.librarySearch = QStringLiteral("x");
    state.showingLibrarySearch = true;
    state.librarySearchFocused = true;
    state.selectingDictionary = true;
    state.selectedDictionaryTerms = {QStringLiteral("a"), QStringLiteral("b")};
    state.selectingPhrases = true;
    state.selectedPhraseIDs = {kP1};
    state.selectingKnowledge = true;
    state.selectedKnowledgeIDs = {kK1};
    return state;
}

// Builds expected states. The state comes in by value, so the caller's copy stays as it was.
// Search text, search field, mode and filter are left alone, and each case sets those itself where
// its rule touches them.
State clearedSelections(State state)
{
    state.selectingDictionary = state.selectingPhrases = state.selectingKnowledge = false;
    state.selectedDictionaryTerms.clear();
    state.selectedPhraseIDs.clear();
    state.selectedKnowledgeIDs.clear();
    return state;
}

// One row of the rules table: applying the change to the first state must give the last one. The
// cases live in a member list, and a QtTest row carries just an index into it, so none of these
// values has to pass through a data column.
struct RuleCase {
    State before;
    State::Change change;
    State after;
};

// The tweak runs last, so it can override any field set here, the shared title included. Without
// one, the std::function is empty and tests false, which skips a call that would otherwise throw.
KnowledgeItem item(KnowledgeItem::Kind kind, const std::function<void(KnowledgeItem &)> &tweak = {})
{
    KnowledgeItem made;
    made.id = kK1;
    made.kind = kind;
    made.title = QStringLiteral("资料");
    if (tweak)
        tweak(made);
    return made;
}

// An absent value differs from a zero or false one, and the tables test both. The index status has
// no default argument, so a caller without one writes status({}), and the other two then stay
// absent as well.
KnowledgeItemStatus status(std::optional<KnowledgeItemStatus::IndexStatus> index, std::optional<qint64> chars = {},
                           std::optional<bool> enabled = {})
{
    KnowledgeItemStatus made;
    made.indexStatus = index;
    made.indexChars = chars;
    made.enabled = enabled;
    return made;
}

} // namespace

// These stand outside the unnamed namespace because the macro specialises a template of Qt's and
// has to be used at global scope. They also have to come before the test functions that use the
// types as data columns.
Q_DECLARE_METATYPE(KnowledgeItem)
Q_DECLARE_METATYPE(KnowledgeItemStatus)
Q_DECLARE_METATYPE(LibraryPageRules::RevealedControls)
Q_DECLARE_METATYPE(DictionaryEntryEdit::Outcome::Kind)
Q_DECLARE_METATYPE(DictionaryEntryEditModel::Effect)

class LibraryRulesTest : public QObject {
    Q_OBJECT

    QList<RuleCase> m_rules;

private Q_SLOTS:
    // --- consistency rules: {state, change} → state

    void consistencyRules_data()
    {
        // Row indexes count from zero, so the list is emptied before it is filled. Entries left
        // from an earlier fill would shift the new cases away from rows that start at the front.
        QTest::addColumn<int>("index");
        m_rules.clear();
        // The row takes the list's size before the case is appended, so the first row gets 0 and
        // finds its case at 0. With the two statements swapped, the rows would point one past
        // their case and the last one beyond the end.
        const auto add = [&](const char *name, State before, State::Change change, State after) {
            QTest::newRow(name) << int(m_rules.size());
            m_rules.append({std::move(before), std::move(change), std::move(after)});
        };

        // A mode change is the widest reset in this table: all three selections with their modes,
        // the search text, the open field and its focus. Only the new mode is added to what is
        // left.
        State modeAfter = clearedSelections(busy());
        modeAfter.mode = ContextMode::phrases;
        modeAfter.librarySearch.clear();
        modeAfter.showingLibrarySearch = false;
        modeAfter.librarySearchFocused = false;
        add("mode: selections, search and its field go", busy(), State::ModeChange{ContextMode::phrases}, modeAfter);
        // The rule answers to a change of value and not to the event. Choosing the current tab
        // again must not throw away a selection or a search.
        add("mode: the same mode changes nothing", busy(), State::ModeChange{ContextMode::dictionary}, busy());

        // New search text ends the selections of all three lists, not just the one on show. The
        // field stays open and keeps its focus, since closing it here would interrupt typing after
        // the first letter.
        State searchAfter = clearedSelections(busy());
        searchAfter.librarySearch = QStringLiteral("xy");
        add("search: selections go, the field stays", busy(), State::SearchChange{QStringLiteral("xy")}, searchAfter);
        add("search: the same text changes nothing", busy(), State::SearchChange{QStringLiteral("x")}, busy());

        // The filter belongs to the dictionary alone, so the phrase and knowledge selections and
        // the search text survive. One change sets off a second rule here: the filter empties the
        // selection, and the emptied selection ends its mode.
        State filterAfter = busy();
        filterAfter.dictionaryFilter = DictionaryFilter::autoLearned;
        filterAfter.selectedDictionaryTerms.clear();
        filterAfter.selectingDictionary = false; // the emptied selection ends its mode
        add("filter: the dictionary selection goes", busy(), State::FilterChange{DictionaryFilter::autoLearned}, filterAfter);
        // With nothing selected there is nothing to clear, so the expected state differs from a
        // default one in its filter alone.
        State idle;
        State idleFiltered;
        idleFiltered.dictionaryFilter = DictionaryFilter::manual;
        add("filter: nothing selected", idle, State::FilterChange{DictionaryFilter::manual}, idleFiltered);

        // The payload is the new selection as a whole, so an empty one means that the last word
        // was deselected.
        State dictionaryEmptied = busy();
        dictionaryEmptied.selectedDictionaryTerms.clear();
        dictionaryEmptied.selectingDictionary = false;
        add("dictionary selection emptied ends its mode", busy(), State::DictionarySelectionChange{{}}, dictionaryEmptied);
        // From "a" and "b" down to "b": as long as one word is left, the mode goes on.
        State dictionaryNarrowed = busy();
        dictionaryNarrowed.selectedDictionaryTerms = {QStringLiteral("b")};
        add("dictionary selection narrowed keeps its mode", busy(), State::DictionarySelectionChange{{QStringLiteral("b")}},
            dictionaryNarrowed);
        State phrasesEmptied = busy();
        phrasesEmptied.selectedPhraseIDs.clear();
        phrasesEmptied.selectingPhrases = false;
        add("phrase selection emptied ends its mode", busy(), State::PhraseSelectionChange{{}}, phrasesEmptied);
        State knowledgeEmptied = busy();
        knowledgeEmptied.selectedKnowledgeIDs.clear();
        knowledgeEmptied.selectingKnowledge = false;
        add("knowledge selection emptied ends its mode", busy(), State::KnowledgeSelectionChange{{}}, knowledgeEmptied);
        // The state right after selection mode is entered, before anything is picked. The mode
        // ends when a selection goes from filled to empty, not whenever it is empty; otherwise
        // selecting could not begin at all.
        State selectingNothing;
        selectingNothing.selectingKnowledge = true;
        add("an empty selection set empty again is no change", selectingNothing, State::KnowledgeSelectionChange{{}},
            selectingNothing);
        // The dictionary selection is empty before and after as well, so this change touches
        // neither its own list nor the knowledge list, whose mode is on with an empty selection.
        add("an unrelated change leaves another list's mode", selectingNothing, State::DictionarySelectionChange{{}},
            selectingNothing);

        // The payload is what the store holds now, and the selection becomes its overlap with
        // that. Selected "a" and "b" against stored "b" and "c" leaves "b"; "c" is new in the
        // store and does not become selected.
        State wordsKept = busy();
        wordsKept.selectedDictionaryTerms = {QStringLiteral("b")};
        add("store words: the selection keeps what is left", busy(),
            State::StoreDictionaryChange{{QStringLiteral("b"), QStringLiteral("c")}}, wordsKept);
        // The overlap of "a" and "b" with a store that holds just "c" is empty. The mode ends as
        // it does when the user deselects the last word.
        State wordsGone = busy();
        wordsGone.selectedDictionaryTerms.clear();
        wordsGone.selectingDictionary = false;
        add("store words: all selected gone ends the mode", busy(), State::StoreDictionaryChange{{QStringLiteral("c")}},
            wordsGone);
        // The selected phrase is still stored, so nothing changes, although the store also holds
        // kP2.
        add("store phrases: still there", busy(), State::StorePhrasesChange{{kP1, kP2}}, busy());
        State phrasesGone = busy();
        phrasesGone.selectedPhraseIDs.clear();
        phrasesGone.selectingPhrases = false;
        add("store phrases: gone", busy(), State::StorePhrasesChange{{kP2}}, phrasesGone);
        // An empty store leaves no overlap, so the selected item goes and the knowledge mode with
        // it. The dictionary and phrase selections stay.
        State knowledgeGone = busy();
        knowledgeGone.selectedKnowledgeIDs.clear();
        knowledgeGone.selectingKnowledge = false;
        add("store knowledge: gone", busy(), State::StoreKnowledgeChange{{}}, knowledgeGone);
    }

    void consistencyRules()
    {
        QFETCH(int, index);
        const RuleCase &rule = m_rules[index];
        // The case is a const reference, so applying() returns a new state and leaves the first
        // one alone. The comparison covers the state as a whole, so a rule that also touches a
        // field it should leave alone shows up here, as far as the state's equality looks at that
        // field.
        QCOMPARE(rule.before.applying(rule.change), rule.after);
    }

    void tabsComeInTheirOwnOrder()
    {
        // The order is compared through the raw values, so the check fails both when a tab moves
        // and when a raw value is renamed.
        QStringList order;
        for (const ContextMode mode : ContextModes::kTabOrder)
            order << ContextModes::rawValue(mode);
        QCOMPARE(order, (QStringList{"dictionary", "clipboard", "phrases", "knowledge"}));
        // The clipboard is the tab without a data kind, and its tooltip for adding is empty. Code
        // that asks for either has to cope with that.
        QVERIFY(!ContextModes::dataKind(ContextMode::clipboard));
        QVERIFY(ContextModes::addTooltip(ContextMode::clipboard).isEmpty());
    }

    // --- limits

    void clipboardCapAndKnowledgeLimit_data()
    {
        // One value is fed to two rules that agree except at zero and below. There the clipboard
        // cap falls back to its default of 20, while the knowledge limit is raised to 1. So -3
        // gives 20 and 1, and a missing record or a missing field gives 20 for both.
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<std::optional<qint64>>("value");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("limit");
        QTest::newRow("no record") << false << std::optional<qint64>() << 20 << 20;
        QTest::newRow("record without the field") << true << std::optional<qint64>() << 20 << 20;
        QTest::newRow("0") << true << std::optional<qint64>(0) << 20 << 1;
        QTest::newRow("-3") << true << std::optional<qint64>(-3) << 20 << 1;
        QTest::newRow("1") << true << std::optional<qint64>(1) << 1 << 1;
        QTest::newRow("50") << true << std::optional<qint64>(50) << 50 << 50;
        // The value is 64 bits wide and the results are int, so it has to saturate. Two to the
        // power of 40 has nothing but zeros in its low 32 bits, and a plain narrowing would
        // typically turn this huge allowance into 0.
        QTest::newRow("beyond an int") << true << std::optional<qint64>(qint64(1) << 40) << std::numeric_limits<int>::max()
                                       << std::numeric_limits<int>::max();
    }

    void clipboardCapAndKnowledgeLimit()
    {
        QFETCH(bool, hasRecord);
        QFETCH(std::optional<qint64>, value);
        QFETCH(int, cap);
        QFETCH(int, limit);
        // Stays empty for the row without a record, which is a different input from a record whose
        // two fields are absent.
        std::optional<Entitlements> record;
        if (hasRecord) {
            record = Entitlements();
            record->clipboardMaxItems = value;
            record->knowledgeMaxItems = value;
        }
        QCOMPARE(LibraryPageRules::clipboardItemCap(record), cap);
        QCOMPARE(LibraryPageRules::knowledgeLimit(record), limit);
    }

    void knowledgeCountLine_data()
    {
        // The size part is left out at 0 bytes, together with its separator. A count above the
        // limit is shown as it is, 25 of 20, and the numbers have no grouping marks: 12345 here,
        // against 12,345 in the knowledge row's subtitle.
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("limit");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("no text") << 3 << 20 << qint64(0) << "已用 3 / 20 条";
        QTest::newRow("1.5 KB") << 7 << 50 << qint64(1536) << "已用 7 / 50 条 · 1.5 KB";
        QTest::newRow("over the limit, no clamping") << 25 << 20 << qint64(1023) << "已用 25 / 20 条 · 1023 B";
        QTest::newRow("plain digits") << 12345 << 20000 << qint64(1048576) << "已用 12345 / 20000 条 · 1.0 MB";
    }

    void knowledgeCountLine()
    {
        QFETCH(int, used);
        QFETCH(int, limit);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(LibraryPageRules::knowledgeCountText(used, limit, bytes), text);
    }

    // --- byte counts

    void formattedByteCount_data()
    {
        // Units step by 1024 with one decimal, while plain bytes have none. The unit is picked
        // before rounding: 1048575 is still below 1024 times 1024, so it is divided by 1024 to
        // 1023.999 and rounds to 1024.0 KB instead of moving on to 1.0 MB.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("512") << qint64(512) << "512 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    }

    void formattedByteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // A full stop whatever the language writes decimals with.
        L10nScope vietnamese(AppLanguage::vietnamese);
        QCOMPARE(LibraryFormats::formattedByteCount(bytes), text);
    }

    void fileStyleByteCount_data()
    {
        // Here units step by 1000 and follow the language, with a decimal comma in Vietnamese. KB
        // is shown whole, MB with up to one decimal and GB with up to two. The unit settles after
        // rounding: 999499 gives 999 KB, but 999500 would round to 1000 KB and becomes 1 MB.
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("en 1") << AppLanguage::english << qint64(1) << "1 byte";
        QTest::newRow("en 512") << AppLanguage::english << qint64(512) << "512 bytes";
        QTest::newRow("en 1500") << AppLanguage::english << qint64(1500) << "2 KB";
        QTest::newRow("en 12345") << AppLanguage::english << qint64(12345) << "12 KB";
        QTest::newRow("en 999499") << AppLanguage::english << qint64(999499) << "999 KB";
        QTest::newRow("en 999500") << AppLanguage::english << qint64(999500) << "1 MB";
        QTest::newRow("en 1.5 MB") << AppLanguage::english << qint64(1500000) << "1.5 MB";
        QTest::newRow("en 2.25 GB") << AppLanguage::english << qint64(2250000000) << "2.25 GB";
        QTest::newRow("zh 512") << AppLanguage::simplifiedChinese << qint64(512) << "512 字节";
        QTest::newRow("zh 1.5 MB") << AppLanguage::simplifiedChinese << qint64(1500000) << "1.5 MB";
        QTest::newRow("vi 1,5 MB") << AppLanguage::vietnamese << qint64(1500000) << "1,5 MB";
    }

    void fileStyleByteCount()
    {
        QFETCH(AppLanguage, language);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        L10nScope scope(language);
        QCOMPARE(LibraryFormats::fileStyleByteCount(bytes), text);
    }

    // --- the knowledge row

    void knowledgeSubtitle_data()
    {
        using Index = KnowledgeItemStatus::IndexStatus;
        // The subtitle joins its parts with a middle dot, in the order status, source, file name
        // or link, size. With no part to show it falls back to a general label, so the row is not
        // left with an empty line.
        QTest::addColumn<KnowledgeItem>("item");
        QTest::addColumn<KnowledgeItemStatus>("state");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("nothing to say") << item(KnowledgeItem::Kind::text) << status({}) << "知识库资料";
        // An image gets a status text of its own even without an index status.
        QTest::newRow("an image") << item(KnowledgeItem::Kind::fileImage) << status({}) << "不参与检索";
        // A failed web page offers a retry in its text, while the failed document in the next row
        // just says that it failed. The kind makes the difference, not the status.
        QTest::newRow("failed web page") << item(KnowledgeItem::Kind::url, [](auto &i) { i.url = QStringLiteral("https://a.example"); })
                                         << status(Index::failed) << "处理失败，可重试 · https://a.example";
        QTest::newRow("failed document") << item(KnowledgeItem::Kind::file, [](auto &i) { i.fileName = QStringLiteral("a.pdf"); })
                                         << status(Index::failed) << "处理失败 · a.pdf";
        // The item has an extracted size of 1500, but the character count already says how long
        // the text is, so the size is left out.
        QTest::newRow("ready with characters: no size")
            << item(KnowledgeItem::Kind::file, [](auto &i) {
                   i.fileName = QStringLiteral("a.pdf");
                   i.extractedByteCount = 1500;
               })
            << status(Index::ready, 12345) << "12,345 字 · a.pdf";
        // All parts at once, which fixes their order. The size uses the file-style count, so 1500
        // bytes read as 2 KB and not as 1.5 KB.
        QTest::newRow("pending, all parts")
            << item(KnowledgeItem::Kind::url, [](auto &i) {
                   i.source = QStringLiteral("手动添加");
                   i.url = QStringLiteral("https://b.example/x");
                   i.extractedByteCount = 1500;
               })
            << status(Index::pending) << "处理中 · 手动添加 · https://b.example/x · 2 KB";
        // The name and the link share one place in the line, so an item that has both shows its
        // name alone.
        QTest::newRow("file name wins over the link")
            << item(KnowledgeItem::Kind::file, [](auto &i) {
                   i.fileName = QStringLiteral("b.txt");
                   i.url = QStringLiteral("https://c.example");
               })
            << status({}) << "b.txt";
        // Empty texts and zero counts are treated like absent ones. They must not leave a bare
        // separator or a count of 0 behind, so even a ready item ends up with the general label.
        QTest::newRow("ready without characters, empty texts skipped")
            << item(KnowledgeItem::Kind::text, [](auto &i) {
                   i.source = QString();
                   i.fileName = QString();
                   i.extractedByteCount = 0;
               })
            << status(Index::ready, 0) << "知识库资料";
    }

    void knowledgeSubtitle()
    {
        // This local hides the helper function of the same name for the rest of the body.
        QFETCH(KnowledgeItem, item);
        QFETCH(KnowledgeItemStatus, state);
        QFETCH(QString, subtitle);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(KnowledgePresentation::subtitle(item, state), subtitle);
    }

    void knowledgeSwitchAndDimming_data()
    {
        // An item without an enabled value counts as switched on. Dimming follows the switch
        // except for images: one that is off keeps its full opacity, so dimming cannot be worked
        // out from the switch alone.
        QTest::addColumn<KnowledgeItem::Kind>("kind");
        QTest::addColumn<std::optional<bool>>("enabled");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("dimmed");
        QTest::newRow("absent: on") << KnowledgeItem::Kind::text << std::optional<bool>() << true << false;
        QTest::newRow("on") << KnowledgeItem::Kind::url << std::optional<bool>(true) << true << false;
        QTest::newRow("off") << KnowledgeItem::Kind::file << std::optional<bool>(false) << false << true;
        QTest::newRow("off image: full opacity") << KnowledgeItem::Kind::fileImage << std::optional<bool>(false) << false << false;
    }

    void knowledgeSwitchAndDimming()
    {
        QFETCH(KnowledgeItem::Kind, kind);
        QFETCH(std::optional<bool>, enabled);
        QFETCH(bool, switchOn);
        QFETCH(bool, dimmed);
        const KnowledgeItemStatus state = status({}, {}, enabled);
        QCOMPARE(KnowledgePresentation::switchOn(state), switchOn);
        QCOMPARE(KnowledgePresentation::dimmed(item(kind), state), dimmed);
    }

    void knowledgeSymbols()
    {
        QCOMPARE(KnowledgePresentation::symbol(KnowledgeItem::Kind::url), QStringLiteral("link"));
        QCOMPARE(KnowledgePresentation::symbol(KnowledgeItem::Kind::text), QStringLiteral("text.alignleft"));
        QCOMPARE(KnowledgePresentation::symbol(KnowledgeItem::Kind::file), QStringLiteral("doc.text"));
        QCOMPARE(KnowledgePresentation::symbol(KnowledgeItem::Kind::fileImage), QStringLiteral("doc.richtext"));
    }

    // --- rows

    void revealRule_data()
    {
        // Hover, focus and a screen reader weigh the same: any of them reveals both controls.
        // Selecting overrides that, hiding the menu and keeping the mark on show, even at rest or
        // with a screen reader.
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("screenReader");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("mark");
        QTest::newRow("at rest") << false << false << false << false << false << false;
        QTest::newRow("hovered") << true << false << false << false << true << true;
        QTest::newRow("focused") << false << true << false << false << true << true;
        QTest::newRow("screen reader") << false << false << true << false << true << true;
        QTest::newRow("selecting at rest") << false << false << false << true << false << true;
        QTest::newRow("selecting hovered") << true << false << false << true << false << true;
        QTest::newRow("selecting with a screen reader") << false << false << true << true << false << true;
    }

    void revealRule()
    {
        QFETCH(bool, hovering);
        QFETCH(bool, focused);
        QFETCH(bool, screenReader);
        QFETCH(bool, selecting);
        QFETCH(bool, menu);
        QFETCH(bool, mark);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // argument in two.
        QCOMPARE(LibraryPageRules::revealedControls(hovering, focused, screenReader, selecting),
                 (LibraryPageRules::RevealedControls{menu, mark}));
    }

    void phraseMenu_data()
    {
        // The first phrase cannot move to the top or up, and the last cannot move down. While
        // filtering, up and down are left out altogether and not just disabled, but moving to the
        // top stays and is still disabled for the first phrase.
        QTest::addColumn<bool>("isFirst");
        QTest::addColumn<bool>("isLast");
        QTest::addColumn<bool>("isFiltering");
        QTest::addColumn<QString>("entries"); // action, "-" when disabled
        QTest::newRow("middle") << false << false << false << "copy edit top up down select delete";
        QTest::newRow("first") << true << false << false << "copy edit -top -up down select delete";
        QTest::newRow("last") << false << true << false << "copy edit top up -down select delete";
        QTest::newRow("only one") << true << true << false << "copy edit -top -up -down select delete";
        QTest::newRow("filtering") << false << false << true << "copy edit top select delete";
        QTest::newRow("filtering, first") << true << false << true << "copy edit -top select delete";
    }

    void phraseMenu()
    {
        QFETCH(bool, isFirst);
        QFETCH(bool, isLast);
        QFETCH(bool, isFiltering);
        QFETCH(QString, entries);
        // Order, presence and enabled state are folded into one string, so a single comparison
        // catches an entry that is missing, moved or wrongly enabled.
        QStringList shown;
        for (const LibraryPageRules::PhraseMenuEntry &entry : LibraryPageRules::phraseMenu(isFirst, isLast, isFiltering))
            shown << (entry.enabled ? QString() : QStringLiteral("-")) + entry.action;
        QCOMPARE(shown.join(QLatin1Char(' ')), entries);
    }

    void dropSide_data()
    {
        // A drop goes below from the middle on, the middle included: 39.9 of 80 is above, 40 is
        // below. A height of 0 puts the middle at 0, so a row that is not measured yet takes the
        // drop below it.
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("below");
        QTest::newRow("top edge") << 0.0 << 80.0 << false;
        QTest::newRow("just above the middle") << 39.9 << 80.0 << false;
        QTest::newRow("the middle") << 40.0 << 80.0 << true;
        QTest::newRow("bottom edge") << 80.0 << 80.0 << true;
        QTest::newRow("not measured yet") << 0.0 << 0.0 << true;
        QTest::newRow("not measured yet, lower") << 12.0 << 0.0 << true;
    }

    void dropSide()
    {
        QFETCH(double, y);
        QFETCH(double, height);
        QFETCH(bool, below);
        QCOMPARE(LibraryPageRules::dropsBelow(y, height), below);
    }

    void droppedData_data()
    {
        // What is accepted is the bare 36-character form in either letter case. Braces have a row
        // of their own because QUuid itself parses them, so a parse that succeeds is not enough.
        // The nil id is refused although it is well formed.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << QByteArray("11111111-1111-4111-8111-11111111ABCD") << true;
        QTest::newRow("lower case") << QByteArray("11111111-1111-4111-8111-11111111abcd") << true;
        QTest::newRow("braces") << QByteArray("{11111111-1111-4111-8111-11111111abcd}") << false;
        QTest::newRow("spaces") << QByteArray(" 11111111-1111-4111-8111-11111111abcd") << false;
        QTest::newRow("text") << QByteArray("a phrase") << false;
        QTest::newRow("nil") << QByteArray("00000000-0000-0000-0000-000000000000") << false;
        // Seven digits and five stray bytes fill the last group to twelve, so the data is still 36
        // bytes long and a check of its length alone would let it through.
        QTest::newRow("broken UTF-8") << QByteArray("11111111-1111-4111-8111-1111111\xff\xfe\xfd\xfc\xfb") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    void droppedData()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        const std::optional<QUuid> id = LibraryPageRules::droppedPhraseId(data);
        // QCOMPARE leaves the function when it fails, so the id below is read only once it is
        // known to be there. Both letter cases must give the same id.
        QCOMPARE(bool(id), valid);
        if (valid)
            QCOMPARE(*id, QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-11111111abcd")));
    }

    // --- editors

    void addEditorCount_data()
    {
        // Spaces split words only when no stronger separator is present: "alpha beta" is two
        // words, but in "alpha beta, gamma" the comma does the splitting and the first word keeps
        // its space. The button names the number from two words on.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << "" << 0 << "添加";
        QTest::newRow("separators only") << " ，, ;；\n " << 0 << "添加";
        QTest::newRow("one") << "Velor" << 1 << "添加";
        QTest::newRow("three with commas") << "甲,乙，丙" << 3 << "添加 3 个";
        QTest::newRow("two by a space") << "alpha beta" << 2 << "添加 2 个";
        QTest::newRow("space inside once a comma is there") << "alpha beta, gamma" << 2 << "添加 2 个";
        // A repeated word counts once, so the number on the button is that of the distinct words.
        QTest::newRow("repeated word once") << "a\nb\na" << 2 << "添加 2 个";
        // A word that is too long is dropped and not cut short, so nothing is left to add and
        // saving is off.
        QTest::newRow("101 units dropped") << QString(101, QLatin1Char('x')) << 0 << "添加";
    }

    void addEditorCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, title);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        DictionaryEntryEditorModel editor;
        editor.setText(text);
        QCOMPARE(editor.count(), count);
        QCOMPARE(editor.confirmTitle(), title);
        QCOMPARE(editor.canSave(), count > 0);
    }

    void addEditorCountsAThousandAtMost()
    {
        // The 1500 words all differ, so the drop to 1000 comes from the cap and not from removing
        // repeats.
        QStringList words;
        for (int i = 0; i < 1500; ++i)
            words << QStringLiteral("w%1").arg(i);
        DictionaryEntryEditorModel editor;
        editor.setText(words.join(QLatin1Char('\n')));
        QCOMPARE(editor.count(), 1000);
    }

    void wordEditorLiveOutcome_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<Kind>("live");
        QTest::addColumn<bool>("canSave");
        // The edited word sits at index 1, the index that the test sets. The two lists further
        // down differ from this one to show what happens when the word is no longer there.
        const QStringList words{"甲", "Velor", "乙"};
        QTest::newRow("replaced") << "Velar" << words << Kind::replaced << true;
        QTest::newRow("letter case differs from another word") << "甲x" << words << Kind::replaced << true;
        // The text is trimmed before it is compared, so added spaces are no edit. Saving stays
        // possible all the same.
        QTest::newRow("only spaces around it") << "  Velor " << words << Kind::unchanged << true;
        // A duplicate does not disable saving. The refusal comes with the returned outcome, where
        // the editor stays open and names the word it clashes with.
        QTest::newRow("duplicate") << "乙" << words << Kind::duplicate << true;
        QTest::newRow("cleared") << "  " << words << Kind::empty << false;
        QTest::newRow("comma") << "Ve,lor" << words << Kind::hasSeparator << false;
        QTest::newRow("full-width semicolon") << "Ve；lor" << words << Kind::hasSeparator << false;
        QTest::newRow("line break") << "Ve\nlor" << words << Kind::hasSeparator << false;
        QTest::newRow("101 units") << QString(101, QLatin1Char('v')) << words << Kind::tooLong << false;
        // Index 1 is still inside the list but now holds another word, and the edited one is
        // nowhere else. Trusting the index alone would overwrite that other word.
        QTest::newRow("the word vanished") << "Velar" << QStringList{"甲", "乙"} << Kind::outOfRange << false;
        // The word is now at 0 while the index still says 1. It is looked up by its text, so the
        // edit counts as a replacement and can be saved.
        QTest::newRow("moved: found again") << "Velar" << QStringList{"Velor", "甲", "乙"} << Kind::replaced << true;
    }

    void wordEditorLiveOutcome()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QFETCH(Kind, live);
        QFETCH(bool, canSave);
        DictionaryEntryEditModel editor;
        editor.setEntries(entries);
        editor.setIndex(1);
        editor.setTerm(QStringLiteral("Velor"));
        // Once the entries, the index and the term are set, the editor already shows the word. The
        // typed text is set after that, as an edit of it.
        QCOMPARE(editor.text(), QStringLiteral("Velor"));
        editor.setText(text);
        QCOMPARE(editor.liveOutcome().kind, live);
        QCOMPARE(editor.canSave(), canSave);
    }

    // What happens is the returned outcome's: the page edits against the store's list now.
    void wordEditorReturnedOutcome_data()
    {
        // Replaced and unchanged close the editor; every other outcome keeps it open. Only a
        // duplicate leaves a word for the message.
        QTest::addColumn<Kind>("returned");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::newRow("replaced") << Kind::replaced << true << "";
        QTest::newRow("unchanged") << Kind::unchanged << true << "";
        QTest::newRow("duplicate") << Kind::duplicate << false << "乙";
        QTest::newRow("empty") << Kind::empty << false << "";
        QTest::newRow("separator") << Kind::hasSeparator << false << "";
        QTest::newRow("too long") << Kind::tooLong << false << "";
        QTest::newRow("out of range") << Kind::outOfRange << false << "";
    }

    void wordEditorReturnedOutcome()
    {
        QFETCH(Kind, returned);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        DictionaryEntryEditModel editor;
        editor.setEntries({"甲", "Velor"});
        editor.setIndex(1);
        editor.setTerm(QStringLiteral("Velor"));
        editor.setText(QStringLiteral("Velar")); // live: replaced, whatever comes back
        // The last member carries the word that the edit clashes with, and it is filled for the
        // duplicate row alone.
        const DictionaryEntryEdit::Outcome outcome{returned, {}, returned == Kind::duplicate ? QStringLiteral("乙") : QString()};
        // The outcome goes through outcomeForView() first, and the returned bool says whether the
        // editor closes. The live outcome is a replacement in every row, so a result that followed
        // it would fail the rows that must stay open.
        QCOMPARE(editor.handleOutcome(DictionaryEntryEditModel::outcomeForView(outcome)), closes);
        QCOMPARE(editor.rejectedDuplicate(), message);
        // Any edit clears the duplicate's message.
        editor.setText(QStringLiteral("Velarx"));
        QVERIFY(editor.rejectedDuplicate().isEmpty());
    }

    void snippetLimits_data()
    {
        // Lengths count UTF-16 units, as QString does, and not visible characters. Twenty of these
        // make 40 and just fit the name, and one more letter makes 41.
        const QString emoji = QStringLiteral("😀"); // two UTF-16 units
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("nameCount");
        QTest::addColumn<int>("bodyCount");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("40 / 2000") << QString(40, QLatin1Char('n')) << QString(2000, QLatin1Char('b')) << 40 << 2000 << true;
        QTest::newRow("41 name") << QString(41, QLatin1Char('n')) << "b" << 41 << 1 << false;
        QTest::newRow("2001 body") << "n" << QString(2001, QLatin1Char('b')) << 1 << 2001 << false;
        // The count is taken after trimming, so surrounding spaces and line breaks do not use up
        // the limit. For the same reason a blank name or body counts 0, which blocks saving.
        QTest::newRow("40 between spaces") << "  " + QString(40, QLatin1Char('n')) + "\n" << "b" << 40 << 1 << true;
        QTest::newRow("20 emoji count 40") << emoji.repeated(20) << "b" << 40 << 1 << true;
        QTest::newRow("20 emoji and a letter count 41") << emoji.repeated(20) + "n" << "b" << 41 << 1 << false;
        QTest::newRow("1000 emoji count 2000") << "n" << emoji.repeated(1000) << 1 << 2000 << true;
        QTest::newRow("blank name") << " \n " << "b" << 0 << 1 << false;
        QTest::newRow("blank body") << "n" << "\t" << 1 << 0 << false;
    }

    void snippetLimits()
    {
        QFETCH(QString, name);
        QFETCH(QString, body);
        QFETCH(int, nameCount);
        QFETCH(int, bodyCount);
        QFETCH(bool, canSave);
        SnippetEditorModel editor;
        editor.setName(name);
        editor.setBody(body);
        QCOMPARE(editor.nameCount(), nameCount);
        QCOMPARE(editor.bodyCount(), bodyCount);
        // The limits are inclusive: 40 and 2000 still pass. Going over does not cut the text,
        // since the count goes on to 41 or 2001 and the flag turns on.
        QCOMPARE(editor.nameOverLimit(), nameCount > 40);
        QCOMPARE(editor.bodyOverLimit(), bodyCount > 2000);
        QCOMPARE(editor.canSave(), canSave);
    }

    void titleLimit_data()
    {
        // Unlike the word editor, this one does not save an unchanged title. The comparison uses
        // the trimmed text, so spaces around the old title do not make it a new one.
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("unchanged") << "旧标题" << 3 << false;
        QTest::newRow("unchanged with spaces around") << "  旧标题 " << 3 << false;
        QTest::newRow("120") << QString(120, QLatin1Char('t')) << 120 << true;
        QTest::newRow("121") << QString(121, QLatin1Char('t')) << 121 << false;
        QTest::newRow("blank") << "   " << 0 << false;
        QTest::newRow("new") << " 新标题 " << 3 << true;
    }

    void titleLimit()
    {
        QFETCH(QString, title);
        QFETCH(int, count);
        QFETCH(bool, canSave);
        KnowledgeTitleEditorModel editor;
        // Setting the original also fills the title field, which the next line checks before
        // anything is typed.
        editor.setOriginal(QStringLiteral("旧标题"));
        QCOMPARE(editor.title(), QStringLiteral("旧标题"));
        editor.setTitle(title);
        QCOMPARE(editor.count(), count);
        QCOMPARE(editor.overLimit(), count > 120);
        QCOMPARE(editor.canSave(), canSave);
        QCOMPARE(editor.trimmedTitle(), title.trimmed());
    }

    void textNote_data()
    {
        // Both fields need something other than white space. Spaces and line breaks around real
        // text do no harm.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("both") << " 标题 " << "\n正文\n" << true;
        QTest::newRow("blank title") << " \n" << "正文" << false;
        QTest::newRow("blank text") << "标题" << "  " << false;
    }

    void textNote()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, canSave);
        KnowledgeTextEditorModel editor;
        editor.setTitle(title);
        editor.setBody(body);
        QCOMPARE(editor.canSave(), canSave);
    }

    void urlSchemes_data()
    {
        // Validity and host are separate answers. An ftp address is refused but still has a host,
        // and "http:page" is accepted without one. The host comes back in lower case and without
        // its port.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::newRow("https") << "https://example.com/a?b=1" << true << "example.com";
        QTest::newRow("HTTPS in capitals") << "HTTPS://Example.com/a" << true << "example.com";
        QTest::newRow("http") << "http://127.0.0.1:8080/x" << true << "127.0.0.1";
        QTest::newRow("spaces around") << "  https://example.com \n" << true << "example.com";
        QTest::newRow("no host needed") << "http:page" << true << "";
        QTest::newRow("ftp") << "ftp://example.com/file" << false << "example.com";
        QTest::newRow("no scheme") << "example.com/page" << false << "";
        // The space breaks the host, so the address is invalid and there is no host to offer.
        // Spaces around an address are trimmed and do no harm.
        QTest::newRow("space inside") << "https://exa mple.com" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }

    void urlSchemes()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QCOMPARE(KnowledgeURLEditorModel::isValidURL(address), valid);
        QCOMPARE(KnowledgeURLEditorModel::host(address), host);
        KnowledgeURLEditorModel editor;
        editor.setUrlString(address);
        // A title is given in every row so that saving depends on the address alone. Without it
        // "http:page" would have none, as it has no host to take one from.
        editor.setTitle(QStringLiteral("标题"));
        QCOMPARE(editor.canSave(), valid);
    }

    // The title takes the address's host only while it is exactly empty, and only on a change.
    void urlTitleFollowsTheHost()
    {
        // The first two steps have no host, so the title stays empty. The third gives "ex", and
        // from then on the title is filled, so the full address in the last step no longer changes
        // it.
        KnowledgeURLEditorModel typed;
        for (const QString &step : {QStringLiteral("h"), QStringLiteral("https://"), QStringLiteral("https://ex"),
                                    QStringLiteral("https://example.com/path")})
            typed.setUrlString(step);
        QCOMPARE(typed.title(), QStringLiteral("ex")); // the host as it stood when one first appeared

        // Pasting delivers the whole address in one change, so the title gets the complete host.
        // After the title is cleared, a different address fills it again.
        KnowledgeURLEditorModel pasted;
        pasted.setUrlString(QStringLiteral("https://example.com/a/b"));
        QCOMPARE(pasted.title(), QStringLiteral("example.com"));
        pasted.setTitle(QString());
        QCOMPARE(pasted.title(), QString()); // cleared, the address unchanged: stays empty
        pasted.setUrlString(QStringLiteral("https://other.example/a"));
        QCOMPARE(pasted.title(), QStringLiteral("other.example"));

        // A single space is not empty, and the title is tested without trimming, so the host does
        // not replace it.
        KnowledgeURLEditorModel titled;
        titled.setTitle(QStringLiteral(" "));
        titled.setUrlString(QStringLiteral("https://example.com"));
        QCOMPARE(titled.title(), QStringLiteral(" ")); // a title of spaces was typed
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included after it, as the last line does.
VELOR_TEST(LibraryRulesTest)
#include "LibraryRulesTest.moc"
