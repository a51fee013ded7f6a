/*
 * Drives whole voice rounds through a session controller wired to fakes and checks what reached
 * the backend, the text target, the HUD, the history and the disk. A test slot builds its own
 * SessionFixture, sets the fakes, calls make(), runs a round and then reads the recorded requests,
 * calls and log lines. Slots ending in _data fill a table, and Qt Test runs the slot of the same
 * name once per row with a new fixture. Some tests use runRound for the whole path; those that
 * must look at or act on a round midway call startDictation and finishRound themselves and wait
 * for the same idle condition.
 */
#include "SessionFixture.h"

#include "context/KnowledgeFile.h"
#include "context/KnowledgeItemStatus.h"
#include "context/AskContextData.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;
using Caret = ResultDestinations::Caret;
using Field = SayItEditSource::Field;

// Qt Test stores table cells by metatype, so addColumn and QFETCH need these types declared. The
// macro specializes a Qt template, which is why it stands at global scope, ahead of the first use.
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(SelectionEvidence)
Q_DECLARE_METATYPE(Caret)
Q_DECLARE_METATYPE(QList<bool>)

namespace {

// Builds a scripted event stream in the order given: {{"answer", {{"text", "Sunny"}}}} becomes one
// object with "event" set to "answer" and "data" holding the text.
Json::Value events(std::initializer_list<std::pair<const char *, Json::Value>> list)
{
    Json::Value array = Json::Value::array();
    for (const auto &[name, data] : list)
        array.push_back({{"event", name}, {"data", data}});
    return array;
}

// Runs one round of `action` to its end: recording, finish, processing, settle.
bool runRound(SessionFixture &f, ShortcutAction action)
{
    // The finish follows directly on the start, so nothing can be checked or changed while the
    // round records. Tests that need this do the two steps on their own.
    f.startDictation(action);
    f.finishRound();
    // Both conditions matter: an idle phase alone does not show that the processing task is gone,
    // and callers go on to check history entries and removed files. A false result means the round
    // never came to rest within the wait.
    return f.waitFor([&] { return f.controller->state().phase == Phase::idle && !f.controller->hasProcessingTask(); }, 30000,
                     true);
}

// Gives the parsed "context" part of the first /ask request. Without such a request or without
// that part it is empty, so callers can tell "not sent" from a context that merely lacks a key.
std::optional<Json::Value> sentContext(const SessionFixture &f)
{
    const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
    if (asks.isEmpty())
        return std::nullopt;
    // Only the first request is read. When a question is sent twice, the second has to be taken
    // from requestsTo directly.
    const std::optional<FakeBackend::Request::Part> part = asks.first().part(QStringLiteral("context"));
    if (!part)
        return std::nullopt;
    return Json::parse(part->content);
}

// Keeps the order of the parts as sent, and duplicates too, so comparing against a full list
// checks order and count as well as presence.
QStringList partNames(const FakeBackend::Request &request)
{
    QStringList names;
    for (const FakeBackend::Request::Part &part : request.parts)
        names << part.name;
    return names;
}

} // namespace

// The ask road of spoken questions and translations against the fake backend: whether a question
// is an edit of the focused field, where the answer goes, the screenshot or the screen provider,
// and the ask body as the server reads it.
class AskRoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The edit-first decision, first reason wins; a field of exactly the replace limit is a source,
    // one more unit is classified too long when the context is read.
    void editFirstDecision_data()
    {
        // A row's evidence, caret and field are all set, even where an earlier reason already
        // decides, so that the rows also fix the order of the reasons.
        QTest::addColumn<QString>("action");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<SelectionEvidence>("evidence");
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("skipped"); // the logged word; "" for an edit-first; "-" for no log

        const Field text = Field::ofText(QStringLiteral("第一行草稿"));
        QTest::newRow("caret not writable") << "ask" << Caret::none << SelectionEvidence::none << text << "notWritable";
        // Two reasons could apply here, the unusable caret and the selection. Expecting
        // "notWritable" pins the caret check ahead of the selection check.
        QTest::newRow("caret unknown, whatever the selection")
            << "ask" << Caret::unknown << SelectionEvidence::rangeBacked << text << "notWritable";
        // Even a selection that could not be verified is enough to keep the question from becoming
        // an edit of the field, although the caret is writable and the field has text.
        QTest::newRow("unverified selection") << "ask" << Caret::writable << SelectionEvidence::unverified << text
                                              << "hasSelection";
        QTest::newRow("unread field") << "ask" << Caret::writable << SelectionEvidence::none << Field::unread() << "unread";
        // The text is three characters long but all whitespace, so it must count as empty; a plain
        // length check would let it through as a source.
        QTest::newRow("blank field") << "ask" << Caret::writable << SelectionEvidence::none
                                     << Field::ofText(QStringLiteral(" \n ")) << "emptyField";
        // The field arrives already classified, with its length of 3001 but no text. Together with
        // the next row it pins the boundary: 3000 is edited, 3001 is asked.
        QTest::newRow("one unit over the limit") << "ask" << Caret::writable << SelectionEvidence::none << Field::ofTooLong(3001)
                                                 << "tooLong";
        QTest::newRow("exactly the limit: an edit") << "ask" << Caret::writable << SelectionEvidence::none
                                                    << Field::ofText(QString(3000, QLatin1Char('x'))) << "";
        // Same caret, evidence and kind of field as an edit would need, so the action alone makes
        // the difference.
        QTest::newRow("translate never edits, never logs")
            << "translate" << Caret::writable << SelectionEvidence::none << text << "-";
    }
    void editFirstDecision()
    {
        QFETCH(QString, action);
        QFETCH(Caret, caret);
        QFETCH(SelectionEvidence, evidence);
        QFETCH(Field, field);
        QFETCH(QString, skipped);

        // The fakes are filled before make() and the round. The action strings must be raw values
        // ShortcutAction knows, since the result of fromRawValue is dereferenced unchecked.
        SessionFixture f(true);
        f.text->context.caret = caret;
        f.text->context.selectionEvidence = evidence;
        f.text->context.wholeField = field;
        f.make();
        QVERIFY(runRound(f, *ShortcutAction::fromRawValue(action)));

        const QList<FakeBackend::Request> edits = f.requestsTo(QStringLiteral("/dictate"));
        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        // An empty word marks the edit row: the round must go to /dictate and not to /ask, and
        // this branch returns before the checks for skipped rows.
        if (skipped.isEmpty()) {
            QCOMPARE(edits.size(), 1);
            const std::optional<FakeBackend::Request::Part> sent = edits.first().part(QStringLiteral("context"));
            QVERIFY(sent);
            // "refineFor" must carry the field whole. The row's field holds 3000 'x' characters,
            // so a size below 3000 would mean the source was cut on its way.
            QCOMPARE(Json::require<QString>(*Json::parse(sent->content), "refineFor").size(), 3000);
            // The request alone proves only half of an edit; the result must also be written over
            // the whole field, not inserted at the caret.
            QVERIFY(f.text->calls.contains(QStringLiteral("replaceWholeField")));
            QCOMPARE(asks.size(), 0);
            QVERIFY(!f.logs.contains(QStringLiteral("edit-first skipped")));
            return;
        }
        QCOMPARE(edits.size(), 0);
        QCOMPARE(asks.size(), 1);
        // The dash demands silence in the log, while other words must appear as the exact reason,
        // for example "reason=tooLong" for the 3001 row.
        if (skipped == QLatin1String("-"))
            QVERIFY(!f.logs.contains(QStringLiteral("edit-first skipped")));
        else
            QVERIFY(f.logs.contains(QStringLiteral("MAC-ASK edit-first skipped reason=") + skipped));
    }

    // Where the answer goes, by the selection evidence and the caret; a translation never takes
    // the selection into account.
    void destination_data()
    {
        // Pairs of rows share an input and differ in the action: read-only evidence with a
        // writable caret gives a card for a question but text for a translation.
        QTest::addColumn<QString>("action");
        QTest::addColumn<SelectionEvidence>("evidence");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<bool>("card");

        QTest::newRow("nothing selected, caret writable: text") << "ask" << SelectionEvidence::none << Caret::writable << false;
        QTest::newRow("nothing selected, no caret: card") << "ask" << SelectionEvidence::none << Caret::none << true;
        // A range-backed selection is itself a place to write to, so the answer is delivered
        // although there is no caret.
        QTest::newRow("range-backed: replaced") << "ask" << SelectionEvidence::rangeBacked << Caret::none << false;
        QTest::newRow("read-only: card") << "ask" << SelectionEvidence::readOnly << Caret::writable << true;
        // Unlike the range-backed row above, an unverified selection is no target. With no caret
        // either, only the card remains.
        QTest::newRow("unverified counts as none") << "ask" << SelectionEvidence::unverified << Caret::none << true;
        // The copied selection makes up for a caret whose state is unknown; the answer is still
        // delivered as text.
        QTest::newRow("probed copy: replaced") << "ask" << SelectionEvidence::probedCopy << Caret::unknown << false;
        QTest::newRow("translate, read-only: text at the caret")
            << "translate" << SelectionEvidence::readOnly << Caret::writable << false;
        // The reverse of the range-backed question: the selection that would receive an answer
        // there is ignored here, and the missing caret sends the translation to a card.
        QTest::newRow("translate, no caret: card") << "translate" << SelectionEvidence::rangeBacked << Caret::none << true;
    }
    void destination()
    {
        QFETCH(QString, action);
        QFETCH(SelectionEvidence, evidence);
        QFETCH(Caret, caret);
        QFETCH(bool, card);

        SessionFixture f(true);
        f.text->context.caret = caret;
        f.text->context.selectionEvidence = evidence;
        f.make();
        QVERIFY(runRound(f, *ShortcutAction::fromRawValue(action)));

        // Card and delivery exclude each other. The two checks together catch an answer shown
        // twice as well as one that went nowhere.
        QCOMPARE(f.log.filter(QStringLiteral("hud.showStreamingAnswer")).size(), card ? 1 : 0);
        QCOMPARE(f.text->delivered, card ? QStringList{} : QStringList{QStringLiteral("晴")});
        // The history entry must be the same wherever the answer went, so these checks do not
        // depend on the card column.
        QCOMPARE(f.history.rounds.size(), 1);
        const LocalHistoryStoring::Round &entry = f.history.rounds.first();
        // Translations are stored under the ask kind too; sourceVerb below is what sets them
        // apart, and it stays empty for a plain question.
        QCOMPARE(entry.kind, InteractionKind::ask);
        QCOMPARE(entry.outputText, QStringLiteral("晴"));
        QCOMPARE(entry.inputText, std::optional<QString>(QStringLiteral("今天天气怎么样")));
        QCOMPARE(entry.sourceVerb, action == QLatin1String("translate") ? std::optional<QString>(QStringLiteral("翻译"))
                                                                        : std::optional<QString>());
        QCOMPARE(entry.audioFilename, std::optional<QString>(QStringLiteral("rec-1.opus")));
        // The history names the audio file, and beyond that the round may leave no recording
        // behind, whichever way the answer was shown.
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // With app context on, a question sends a screenshot taken before the request, a translation
    // offers the screen on demand; with it off, neither.
    void screenshotOrProvider_data()
    {
        // The screenshot and provider columns are never both true: a picture is either sent up
        // front or offered for later.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("appContext");
        QTest::addColumn<bool>("screenshot");
        QTest::addColumn<bool>("provider");

        QTest::newRow("ask, on") << "ask" << true << true << false;
        QTest::newRow("ask, off") << "ask" << false << false << false;
        QTest::newRow("translate, on") << "translate" << true << false << true;
        QTest::newRow("translate, off") << "translate" << false << false << false;
    }
    void screenshotOrProvider()
    {
        QFETCH(QString, action);
        QFETCH(bool, appContext);
        QFETCH(bool, screenshot);
        QFETCH(bool, provider);

        SessionFixture f(true);
        f.preferences->setValue(SettingsKeys::kAppContextEnabledKey, appContext);
        // This process identifier comes back in the capture log line, which proves that the
        // capture was aimed at the round's own application.
        f.text->context.processIdentifier = 4242;
        f.make();
        QVERIFY(runRound(f, *ShortcutAction::fromRawValue(action)));

        // For "translate, on" the list must be empty although the provider is offered: the offer
        // alone takes no picture, and no request for the screen is scripted here.
        QCOMPARE(f.log.filter(QStringLiteral("capture ")), screenshot ? QStringList{QStringLiteral("capture 4242 1400 0.65")}
                                                                     : QStringList{});
        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 1);
        const QStringList parts = partNames(asks.first());
        // The image part and the "canCaptureScreen" part are compared with their columns in both
        // directions, so an unwanted part fails the row just as a missing one does.
        QCOMPARE(parts.contains(QStringLiteral("screenContextImage")), screenshot);
        QCOMPARE(parts.contains(QStringLiteral("canCaptureScreen")), provider);
        if (screenshot) {
            QCOMPARE(asks.first().part(QStringLiteral("screenContextImage"))->content, QByteArray("SCREEN"));
            QVERIFY(!QFile::exists(f.capture.written.first())); // removed at the settle
        }
    }

    // The server asks a translation for the screen: the provider captures the round's window and
    // the question goes again with it.
    void translationProviderRunsWhenTheServerAsks()
    {
        SessionFixture f(true);
        // The two array entries are the replies to two successive requests. The first asks for the
        // screen and gives no answer, the second answers "Sunny"; a controller that stopped after
        // the first would deliver nothing.
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({Json::Value{{"events", events({{"need_screen", Json::Value::object()}})}},
                                              Json::Value{{"events", events({{"answer", {{"text", "Sunny"}}}})}}}));
        f.text->context.processIdentifier = 77;
        f.make();
        QVERIFY(runRound(f, ShortcutAction::translate));

        // Exactly one capture, for process 77: the first request goes out without a picture, and
        // the repeat must not take a second one.
        QCOMPARE(f.log.filter(QStringLiteral("capture ")), QStringList{QStringLiteral("capture 77 1400 0.65")});
        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 2);
        // The repeat is marked with "forceScreen" and carries the captured bytes, so index 1 is
        // checked rather than the first request.
        QVERIFY(partNames(asks.at(1)).contains(QStringLiteral("forceScreen")));
        QCOMPARE(asks.at(1).part(QStringLiteral("screenContextImage"))->content, QByteArray("SCREEN"));
        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("Sunny")});
    }

    // The ask body as the server's multipart parser reads it: the context keys of the round, the
    // translation's quick intent, the clipboard reads and their limits.
    void askBody_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("ask") << "ask";
        QTest::newRow("translate") << "translate";
    }
    void askBody()
    {
        // Both rows share the setup and all but one of the expected values; only "quickIntent"
        // depends on the action.
        QFETCH(QString, action);
        const bool translate = action == QLatin1String("translate");

        SessionFixture f(true);
        // Keeps the screenshot and the screen offer out of the body, so that the exact list of
        // parts below holds for both actions.
        f.preferences->setValue(SettingsKeys::kAppContextEnabledKey, false);
        f.contextData.shared.snippets = {Snippet{QUuid::createUuid(), QStringLiteral("地址"), QStringLiteral("上海")}};
        f.contextData.shared.environment.time = QStringLiteral("2026-12-18 09:00");
        f.text->context.contextBefore = QStringLiteral("前文");
        f.text->context.contextAfter = QStringLiteral("后文");
        f.text->context.caret = Caret::writable;
        f.clipboardText = QStringLiteral("剪贴板的话");
        f.clipboardImage = true;
        // The frontmost application is optional and needs a value before its members can be set
        // through the arrow.
        f.frontmost = RunningApplication{};
        f.frontmost->windowClass = QStringLiteral("org.gnome.TextEditor");
        f.frontmost->executableName = QStringLiteral("gnome-text-editor");
        f.make();
        QVERIFY(runRound(f, *ShortcutAction::fromRawValue(action)));

        // The log lines carry the limits the reads were called with, so a changed limit fails here
        // even if this short text and small image would pass unharmed.
        QVERIFY(f.log.contains(QStringLiteral("saveClipboardImage 1280")));
        QVERIFY(f.log.contains(QStringLiteral("pasteboardText 8192")));
        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 1);
        QCOMPARE(asks.first().partDefects, 0);
        // Compares the full list, so an extra part, a missing one or a changed order fails, not
        // just a wrong name.
        QCOMPARE(partNames(asks.first()), (QStringList{"context", "duration_ms", "audio", "clipboardImage"}));
        QCOMPARE(asks.first().part(QStringLiteral("clipboardImage"))->content, QByteArray("CLIP"));
        const std::optional<Json::Value> context = sentContext(f);
        QVERIFY(context);
        QCOMPARE(Json::require<QString>(*context, "contextBefore"), QStringLiteral("前文"));
        QCOMPARE(Json::require<QString>(*context, "contextAfter"), QStringLiteral("后文"));
        QCOMPARE(Json::require<QString>(*context, "clipboard"), QStringLiteral("剪贴板的话"));
        QCOMPARE(Json::require<QString>(*context, "time"), QStringLiteral("2026-12-18 09:00"));
        // On this platform the window class fills the bundle id key and the executable name fills
        // the app name key; mixing them up would show in these two lines.
        QCOMPARE(Json::require<QString>(*context, "frontmostAppBundleId"), QStringLiteral("org.gnome.TextEditor"));
        QCOMPARE(Json::require<QString>(*context, "frontmostAppName"), QStringLiteral("gnome-text-editor"));
        QCOMPARE(Json::require<bool>(*context, "kbRetrieval"), false); // nobody threw the knowledge switch
        // For a question the key must be absent, not present with an empty value: the optional
        // read has to come back without a value.
        QCOMPARE(Json::optional<QString>(*context, "quickIntent"),
                 translate ? std::optional<QString>(QStringLiteral("translate")) : std::optional<QString>());
        QCOMPARE(context->contains("snippetNames"), true);
        QVERIFY(!QFile::exists(f.home.path() + QStringLiteral("/clip-1.jpg"))); // removed at the settle
    }

    // The knowledge switch of a question, through the context data read from the library on disk
    // (kb.json and the items' server states): the capsule offers it once the microphone runs when
    // an item is switched on and the server has the feature, and the request's kbRetrieval is
    // what the user left it at.
    void knowledgeSwitch_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("library"); // "enabled", "disabledOnServer", "pageImages", "none"
        QTest::addColumn<QString>("feature"); // the server's knowledgeBase entry; "": none sent
        QTest::addColumn<QList<bool>>("flips");
        QTest::addColumn<bool>("pill");
        QTest::addColumn<bool>("retrieval");

        // An empty feature means the server sent no entry, and the switch is still offered; only
        // "off" takes it away. The flips are applied in order, so {true, false} must end as no
        // retrieval.
        QTest::newRow("switched on") << "ask" << "enabled" << "" << QList<bool>{true} << true << true;
        QTest::newRow("left off") << "ask" << "enabled" << "on" << QList<bool>{} << true << false;
        QTest::newRow("on, then off again") << "ask" << "enabled" << "" << QList<bool>{true, false} << true << false;
        QTest::newRow("the one item switched off") << "ask" << "disabledOnServer" << "" << QList<bool>{} << false << false;
        QTest::newRow("page images only") << "ask" << "pageImages" << "" << QList<bool>{} << false << false;
        QTest::newRow("no library") << "ask" << "none" << "" << QList<bool>{} << false << false;
        QTest::newRow("feature off: a flip changes nothing") << "ask" << "enabled" << "off" << QList<bool>{true} << false << false;
        QTest::newRow("a translation has no switch") << "translate" << "enabled" << "" << QList<bool>{} << false << false;
    }
    void knowledgeSwitch()
    {
        // The round is driven by hand here because the switch exists only while recording: the
        // flips have to fall between the start and the finish.
        QFETCH(QString, action);
        QFETCH(QString, library);
        QFETCH(QString, feature);
        QFETCH(QList<bool>, flips);
        QFETCH(bool, pill);
        QFETCH(bool, retrieval);
        const bool ask = action == QLatin1String("ask");

        // The real context data, over the fixture's preferences (the standard ones while it lives).
        AskContextData data({});
        SessionFixture f(true);
        // The fixture is given the address of data. Locals are destroyed in reverse order, so
        // data, declared before the fixture, outlives it; swapping the two would leave the address
        // dangling during the fixture's teardown.
        f.contextDataStore = &data;
        if (library != QLatin1String("none")) {
            KnowledgeItem item;
            item.id = QUuid::createUuid();
            // Both kinds carry the same text and are switched on, so the "page images only" row
            // shows that the kind alone keeps an item from counting.
            item.kind = library == QLatin1String("pageImages") ? KnowledgeItem::Kind::fileImage : KnowledgeItem::Kind::text;
            item.title = QStringLiteral("Notes");
            item.extractedText = QStringLiteral("the notes");
            KnowledgeFile::write(data.localContainerPath(), {item});
            QVERIFY(QFile::exists(*data.localContainerPath() + QStringLiteral("/kb.json")));
            // The item's on/off state is kept in the preferences by its id, apart from kb.json, so
            // the library file is the same as in the enabled rows.
            if (library == QLatin1String("disabledOnServer"))
                KnowledgeItemStatus::setEnabled(false, item.id, *f.preferences, SharedContextSnapshot::kKnowledgeStateKey);
        }
        if (!feature.isEmpty()) {
            // Limits must hold a value before the features can be set. With an empty feature they
            // stay as the fixture made them.
            f.stats.limits = Entitlements{};
            f.stats.limits->features = std::map<QString, QString>{{QStringLiteral("knowledgeBase"), feature}};
        }
        f.make();
        f.startDictation(*ShortcutAction::fromRawValue(action));
        QVERIFY(f.controller->state().isRecording(*ShortcutAction::fromRawValue(action)));
        // The callback is there for any question, even with no library or with the feature off;
        // whether the switch is shown is a separate matter, checked through knowledgeAvailable
        // below.
        QCOMPARE(f.hud.hasKnowledgeToggle(), ask);
        // The check reads the library off the GUI thread and then places the caption beside the
        // capsule; without the feature it never runs.
        const bool checked = ask && feature != QLatin1String("off");
        // The caption's placement serves as the sign that the background check is over. Reading
        // knowledgeAvailable without this wait would race with it, and rows expecting false could
        // pass too early.
        if (checked)
            QVERIFY(f.waitFor([&] { return f.log.contains(QStringLiteral("hud.positionLiveCaptionPanel")); }));
        else
            QVERIFY(!f.log.contains(QStringLiteral("hud.positionLiveCaptionPanel")));
        QCOMPARE(f.hud.state.knowledgeAvailable(), pill);
        for (const bool flip : flips) {
            // A user's flip has two sides: the HUD state changes and the controller is told
            // through the callback. The translation row keeps its flips empty, since it has no
            // callback to call.
            f.hud.state.setKnowledgeEnabled(flip);
            f.hud.knowledgeToggle(flip);
        }
        // Checks the controller's value during the recording; the request is checked after the
        // finish, so a failure shows whether the value was wrong at once or lost on the way.
        QCOMPARE(f.controller->recordingKnowledgeQuery(), retrieval);

        f.finishRound();
        QVERIFY(f.waitFor([&] { return f.controller->state().phase == Phase::idle && !f.controller->hasProcessingTask(); }, 30000,
                          true));
        const std::optional<Json::Value> context = sentContext(f);
        QVERIFY(context);
        QCOMPARE(Json::require<bool>(*context, "kbRetrieval"), retrieval);
    }

    // Only a question copies the selection of a host that hides its field (the probe is started
    // with the round and awaited before the request); what it found is the selection sent.
    void opaqueSelectionProbe_data()
    {
        // Null and empty strings differ here: QString() stands for "nothing" and is turned into an
        // empty optional further down.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("probed"); // null: the probe found nothing
        QTest::addColumn<QString>("sent");   // null: no selection sent
        QTest::newRow("a question, something selected") << "ask" << QStringLiteral("探到的字") << QStringLiteral("探到的字");
        QTest::newRow("a question, nothing selected") << "ask" << QString() << QString();
        QTest::newRow("a translation never probes") << "translate" << QStringLiteral("探到的字") << QString();
        QTest::newRow("a dialog round never probes") << "voiceDialog" << QStringLiteral("探到的字") << QString();
    }
    void opaqueSelectionProbe()
    {
        QFETCH(QString, action);
        QFETCH(QString, probed);
        QFETCH(QString, sent);

        SessionFixture f(true);
        f.text->context.caret = Caret::unknown;
        f.text->context.processIdentifier = 4242;
        // The fake offers a probe in all rows, and the translation and dialog rows even have text
        // to find, so a missing probe is the controller's own choice.
        f.text->probes = true;
        f.text->probed = probed.isNull() ? std::nullopt : std::optional<QString>(probed);
        f.make();
        QVERIFY(runRound(f, *ShortcutAction::fromRawValue(action)));

        // The count must be one for a question even when nothing was found, which tells an empty
        // probe from one that never ran.
        QCOMPARE(f.text->calls.count(QStringLiteral("followUpHostFocus")), action == QLatin1String("ask") ? 1 : 0);
        const std::optional<Json::Value> context = sentContext(f);
        QVERIFY(context);
        QCOMPARE(Json::optional<QString>(*context, "selectedText"), sent.isNull() ? std::nullopt : std::optional<QString>(sent));
    }

    // A probe that answers after its round was cancelled and a new one started leaves the new
    // round's selection alone.
    void aLateProbeLeavesTheNextRoundAlone()
    {
        SessionFixture f(true);
        f.text->context.caret = Caret::unknown;
        f.text->context.processIdentifier = 4242;
        f.text->probes = true;
        f.text->probed = QStringLiteral("甲");
        // The delay runs on the fixture's scheduler, so the answer stays pending until the test
        // moves the time forward.
        f.text->probeDelay = 1000ms;
        f.make();
        f.startDictation(ShortcutAction::ask);
        f.finishRound();
        // The finished round is still processing because it awaits the probe. Cancelling at this
        // point leaves a late answer on its way with no round to receive it.
        QVERIFY(f.controller->state().isProcessing(ShortcutAction::ask));
        f.controller->cancelProcessing();

        // The second round gets its selection directly and starts no probe, so "甲" could reach it
        // only from the cancelled round.
        f.text->probes = false;
        f.text->context.caret = Caret::writable;
        f.text->context.selectedText = QStringLiteral("乙");
        f.text->context.selectionEvidence = SelectionEvidence::rangeBacked;
        f.startDictation(ShortcutAction::ask);
        // Advancing by the full delay while the second round records brings the old answer in at
        // the moment it could do harm; settle then lets its effects run before the check.
        f.time.scheduler.advance(1000ms); // the first round's probe answers
        f.settle();
        QCOMPARE(f.controller->recordingTextContext()->selectedText, QStringLiteral("乙"));
        f.finishRound();
        QVERIFY(f.waitFor([&] { return f.controller->state().phase == Phase::idle && !f.controller->hasProcessingTask(); }, 30000,
                          true));
        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        // One request in all: the cancelled round was stopped before it sent its question, so the
        // first request belongs to the second round.
        QCOMPARE(asks.size(), 1);
        QCOMPARE(Json::optional<QString>(*Json::parse(asks.first().part(QStringLiteral("context"))->content), "selectedText"),
                 std::optional<QString>(QStringLiteral("乙")));
    }

    // A switch flipped after the round was finished belongs to no recording.
    void knowledgeFlipAfterTheFinishIsIgnored()
    {
        SessionFixture f(true);
        f.make();
        f.startDictation(ShortcutAction::ask);
        // Copies the callback while the round records, so the test can still call it after the
        // finish, whatever the HUD then holds.
        const std::function<void(bool)> flip = f.hud.knowledgeToggle;
        QVERIFY(flip);
        f.finishRound();
        flip(true);
        // Checked right after the late flip and again in the request below, as the flip comes
        // before the round has settled and could otherwise still slip into the body.
        QVERIFY(!f.controller->recordingKnowledgeQuery());
        QVERIFY(f.waitFor([&] { return f.controller->state().phase == Phase::idle && !f.controller->hasProcessingTask(); }, 30000,
                          true));
        QCOMPARE(Json::require<bool>(*sentContext(f), "kbRetrieval"), false);
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included here,
// after the class definition it refers to.
VELOR_TEST(AskRoadTest)

#include "AskRoadTest.moc"
