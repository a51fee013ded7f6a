// The feedback views drawn offscreen over their models: which blocks the form shows for each
// kind and record, its controls reaching the model (the text box, chips, switches, the correction
// editor with Return, a file dropped on the screenshot row), the record picker and the feedback
// sheet with Escape, and screenshots of every state, light and dark, in English and simplified
// Chinese (build-test/screenshots/feedback/).

#include "app/AppAppearance.h"
#include "app/AppLanguage.h"
#include "backend/BackendClient.h"
#include "core/Async.h"
#include "feedback/FeedbackFormModel.h"
#include "feedback/FeedbackSheetPresenter.h"
#include "network/SharedURLSession.h"

#include "fakes/FakeDeviceInfo.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

using Draft = FeedbackDraft;
using Record = FeedbackDraft::Record;
using Tag = FeedbackDraft::RecordTag;
using QuickItems::findItem;
using QuickItems::isShown;

// Upper bound for the waits below, not a delay: each wait returns as soon as its condition holds,
// so a passing run rarely spends this long.
constexpr int kWaitMs = TestHelpers::kSettleTimeoutMs;

// The form is a required property, so it has to be handed over when the window is created; without
// it creation fails and load() returns null. The window's own Escape shortcut only counts, which
// lets a test tell an Escape taken by a popup from one that fell through to the window.
const QByteArray kFormWindow = R"(
import QtQuick
import Velor
Window {
    required property FeedbackFormModel testForm
    // Escape of the window around the page (the main window's modal card closes with it).
    property int escapes: 0
    width: 960; height: 1320; visible: true
    color: VelorPalette.pageBackground
    Shortcut { sequence: "Escape"; onActivated: escapes++ }
    ManagementPage {
        anchors.fill: parent
        title: L10n.format("帮助与反馈")
        maxContentWidth: 900
        FeedbackView { width: parent.width; form: testForm }
    }
}
)";

// No form is passed in here: the sheet host shows whatever form FeedbackSheetPresenter::shared()
// currently holds, so a test loads this window first and then presents an entry.
const QByteArray kSheetWindow = R"(
import QtQuick
import Velor
Window {
    width: 900; height: 820; visible: true
    color: VelorPalette.windowBackground
    FeedbackSheetHost { anchors.fill: parent }
}
)";

// Builds a history record with a fixed request id and a fixed local time, so the card reads the
// same on each run and in each time zone. The time is in seconds, hence the division by 1000. The
// audio path stays unset; a test that wants a recording fills it in.
Record record(Record::Kind kind, const QString &text, bool failed = false)
{
    Record r;
    r.kind = kind;
    r.text = text;
    r.failed = failed;
    r.requestId = QStringLiteral("req-1");
    r.at = double(QDateTime(QDate(2024, 3, 5), QTime(14, 7)).toMSecsSinceEpoch()) / 1000.0;
    return r;
}

// A picture to attach: a diagonal gradient between two colours.
QByteArray picture(QColor from, QColor to, QSize size = QSize(640, 400))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // Drawing is finished before the image is encoded, so the PNG holds the whole gradient.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named because a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return png;
}

// Types `text` into the focused item, one character at a time.
void type(QWindow *window, const QString &text)
{
    // The events carry the character as text with an unknown key, so characters that no key stands
    // for, such as 吧, arrive too. They are delivered directly and not queued, so the draft can be
    // compared right after this returns. The window passes them to its focused item, so focus must
    // be set first. Each QChar is sent alone, so the text should hold no surrogate pairs.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &release);
    }
}

} // namespace

// Drives the real QML over a real FeedbackFormModel, with the backend, device and preferences
// faked. init() and cleanup() run around each data row, so no row sees another's form, requests or
// preferences; the backend process object alone is shared and is reset between them. Most tests
// show a window, act on items found by object name or on the model, and then check the other side.
class FeedbackViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeDeviceInfo> m_device;
    // Preferences::setStandard() receives a plain pointer to this object, so the standard must be
    // cleared before this is freed.
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
    // The window refers to this form by plain pointer and does not own it. The window therefore
    // has to go first, which is why showForm() and cleanup() reset m_window before touching the
    // form.
    std::unique_ptr<FeedbackFormModel> m_form;
    // The history offered to the record picker. The services read it at each call, so a test can
    // fill or clear it after the form exists and the next opening of the picker shows the change.
    QList<InteractionLog> m_logs;
    // The language part of the screenshot file names; screenshots() sets it before its first
    // save().
    QString m_suffix;

    FeedbackServices services()
    {
        FeedbackServices services;
        // Each call makes a new client with a fixed token. The base address is asked for through a
        // function and not copied here.
        services.makeClient = [this] {
            return std::make_unique<BackendClient>([this] { return m_backend->baseUrl(); }, [] { return QStringLiteral("t"); },
                                                      SharedURLSession::shared());
        };
        services.historyLogs = [this] { return m_logs; };
        // Copying does nothing here, so these tests leave the clipboard of the machine alone.
        services.copyText = [](const QString &) {};
        return services;
    }

    QQuickWindow *load(const QByteArray &qml, const QVariantMap &properties)
    {
        // Objects made by a QML engine must not outlive it, so the old window goes before the
        // assignment below replaces its engine.
        m_window.reset();
        m_engine = std::make_unique<QQmlEngine>();
        // Lets "import Velor" find the module that is built into the program's resources.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        // The QML comes from memory; the address only serves as its name in messages and as the
        // base for relative paths, and no such resource needs to exist.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/FeedbackWindow.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // Required properties must be there at creation; setting them afterwards would be too
        // late. The caller owns the created object, so it goes straight into m_window.
        m_window.reset(component.createWithInitialProperties(properties));
        if (!m_window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        // Clicks, focus and grabbed frames need a window that is really on screen, so a window
        // that is not exposed in time counts as a failed load and gives null.
        if (window && !QTest::qWaitForWindowExposed(window, kWaitMs))
            return nullptr;
        return window;
    }

    // The form window over a fresh form (with `attached` as the history entry of a sheet's form).
    QQuickWindow *showForm(const std::optional<Record> &attached = std::nullopt, std::function<void()> onSent = {})
    {
        // The old window still points at the old form, which the next line destroys.
        m_window.reset();
        m_form = std::make_unique<FeedbackFormModel>(services(), attached, std::move(onSent));
        return load(kFormWindow, {{QStringLiteral("testForm"), QVariant::fromValue(m_form.get())}});
    }

    // Finds an item under the window's content item by name, or gives null when there is no window
    // or no such item. Items are looked up afresh at each call because blocks of the form come and
    // go with the model's state.
    QQuickItem *item(const QString &name) const
    {
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        return window ? findItem(window->contentItem(), name) : nullptr;
    }
    // An item of a popup (sheets live on the window's overlay, outside the content item's tree
    // in some versions): searched from the window's root.
    QQuickItem *anywhere(const QString &name) const
    {
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        if (!window)
            return nullptr;
        // The visual tree is tried first; the fallback walks the QObject children of the window by
        // object name, which also reaches popup content that is not under the content item.
        if (QQuickItem *found = findItem(window->contentItem(), name))
            return found;
        return m_window->findChild<QQuickItem *>(name);
    }
    bool shown(const QString &name) const { return isShown(item(name)); }

    void settle()
    {
        // A finished worker job may post a result whose handling starts another job, so one pass
        // is not enough. Each round waits for the pool and then delivers the events, which covers
        // a chain of up to five such hops.
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone(kWaitMs);
            TestHelpers::processEvents();
        }
    }

    // Writes two pictures of the current state: with the suffix "en", the name "sent" gives
    // sent-en-light.png and sent-en-dark.png. A failed check in here returns from this helper
    // only; the test is marked as failed, but its caller runs on.
    void save(const QString &name)
    {
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        QVERIFY(window);
        settle();
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/feedback");
        QDir().mkpath(folder);
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AppAppearance::shared().setOverride(appearance);
            // Colour transitions run after an appearance change: the picture is taken once two
            // frames a tenth of a second apart are the same.
            QImage last;
            // Not started yet, so the first poll grabs at once and compares with a null image,
            // which differs. Polls within the next 100 ms are turned away, and the one after that
            // compares a second frame with the first. The earliest success is therefore the second
            // grab; an animation that never rests runs into the timeout.
            QElapsedTimer since;
            QVERIFY(QTest::qWaitFor([&] {
                if (since.isValid() && since.elapsed() < 100)
                    return false;
                since.restart();
                QImage frame = window->grabWindow();
                const bool same = frame == last;
                // Runs after the comparison, so on success this holds the newest frame, which is
                // the one saved below.
                last = std::move(frame);
                return same;
            }, kWaitMs));
            const QString file = folder + QLatin1Char('/') + name + QLatin1Char('-') + m_suffix
                                 + (appearance == VelorAppearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            QVERIFY(last.save(file));
        }
        // Back to no override, so the next state does not start out dark. When a check above fails
        // this line is skipped, and cleanup() does the same.
        AppAppearance::shared().setOverride(std::nullopt);
        TestHelpers::processEvents();
    }

    // Clicks the middle of a named item, in a popup or on the page. A frame is awaited first
    // because positions are settled when the scene is laid out for drawing; a click computed
    // before that could land where the item used to be. As in save(), a failed check leaves only
    // this helper.
    void click(const QString &name)
    {
        QVERIFY(QuickItems::waitForFrame(qobject_cast<QQuickWindow *>(m_window.get())));
        QQuickItem *target = anywhere(name);
        QVERIFY2(target && isShown(target), qPrintable(name));
        QTest::mouseClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::LeftButton, {}, QuickItems::centreOf(target));
    }

    // True means that the send ended, not that it succeeded: screenshots() uses it for a 503 as
    // well as for a success. The spy is made before send(), and its count is looked at before
    // waiting, because a signal that came during send() would otherwise be missed and the wait
    // would hold out for a second one.
    bool sendAndWait()
    {
        QSignalSpy finished(m_form.get(), &FeedbackFormModel::sendFinished);
        m_form->send();
        return finished.count() > 0 || finished.wait(kWaitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    // Runs before each data row. The fakes and the in-memory preferences are in place before a
    // form is made, and the shared services are set because the sheet's form is made by the
    // presenter and not by showForm().
    void init()
    {
        m_backend->reset();
        m_device = std::make_unique<FakeDeviceInfo>();
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        m_dir = std::make_unique<QTemporaryDir>();
        m_logs.clear();
        FeedbackForms::shared().setServices(services());
    }
    // Runs after failed tests too. The first settle() lets pending work finish while the objects
    // it may use still exist. Then the sheet, the window, the engine and the form go in that
    // order, each before what it depends on, and the second settle() handles what their
    // destruction left queued.
    void cleanup()
    {
        settle();
        FeedbackSheetPresenter::shared().dismiss();
        m_window.reset();
        m_engine.reset();
        m_form.reset();
        settle();
        AppAppearance::shared().setOverride(std::nullopt);
        // The services capture this test object and its backend, so the shared holder must not
        // keep them beyond the test.
        FeedbackForms::shared().setServices({});
        // The standard is cleared before the object behind it is freed; the other order would
        // leave a dangling pointer for a moment.
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_device.reset();
        m_dir.reset();
    }

    // The blocks of the feedback page's form for each kind, and what typing, the switches and the
    // send button do.
    void pageForm()
    {
        // The texts below are compared in Chinese, so the language is fixed for as long as this
        // scope object lives.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(showForm());
        QVERIFY(shown(QStringLiteral("kindPicker")));
        QVERIFY(shown(QStringLiteral("attachPrompt")));
        QVERIFY(!shown(QStringLiteral("recordBlock")));
        QVERIFY(shown(QStringLiteral("screenshotRow")));
        QVERIFY(shown(QStringLiteral("contactField")));
        QVERIFY(shown(QStringLiteral("userGroupButton")));
        QVERIFY(!shown(QStringLiteral("audioSwitchRow")));
        QVERIFY(!shown(QStringLiteral("privacyNote")));
        QCOMPARE(item(QStringLiteral("placeholder"))->property("text").toString(),
                 QStringLiteral("遇到了什么问题？在哪个 App 里、做了什么、看到了什么"));
        QQuickItem *send = item(QStringLiteral("sendButton"));
        // An empty form cannot be sent; compare historyForm(), where an attached record is enough.
        QVERIFY(!send->isEnabled());
        QCOMPARE(send->property("text").toString(), QStringLiteral("提交"));

        // Typing reaches the draft and hides the placeholder; the button comes on.
        QQuickItem *text = item(QStringLiteral("feedbackText"));
        // type() reaches whichever item has the focus, so without this the characters would not
        // get to the text box.
        text->forceActiveFocus();
        type(qobject_cast<QQuickWindow *>(m_window.get()), QStringLiteral("crash"));
        QCOMPARE(m_form->draft().text, QStringLiteral("crash"));
        QVERIFY(!shown(QStringLiteral("placeholder")));
        QVERIFY(send->isEnabled());

        // Another kind: no prompt to attach a record.
        m_form->setKind(Draft::Kind::idea);
        QVERIFY(!shown(QStringLiteral("attachPrompt")));
        // Emptying the text through the model brings the placeholder back, now in the wording of
        // the new kind.
        m_form->setText({});
        QCOMPARE(item(QStringLiteral("placeholder"))->property("text").toString(), QStringLiteral("希望 Velor 加什么、改什么"));

        // The diagnostics switch hides the disclosure, which keeps its state.
        click(QStringLiteral("diagnosticsToggle"));
        QVERIFY(m_form->showsDiagnostics());
        QVERIFY(shown(QStringLiteral("diagnosticsGrid")));
        m_form->setIncludeDiagnostics(false);
        QVERIFY(!shown(QStringLiteral("diagnosticsDisclosure")));
        m_form->setIncludeDiagnostics(true);
        QVERIFY(shown(QStringLiteral("diagnosticsGrid")));
    }

    // A form for a history entry: only the entry, the text, the switches and the send button.
    void historyForm_data()
    {
        // Column by column: the record's kind, whether its round failed, whether it has a
        // recording, and then whether the tags and the correction row are expected. An answer has
        // tags but no correction, and a failed round has neither, though it can still carry its
        // recording.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("tags");
        QTest::addColumn<bool>("correction");
        QTest::newRow("dictation with its recording") << int(Record::Kind::dictate) << false << true << true << true;
        QTest::newRow("answer") << int(Record::Kind::ask) << false << false << true << false;
        QTest::newRow("failed round") << int(Record::Kind::dictate) << true << true << false << false;
        QTest::newRow("translation") << int(Record::Kind::translate) << false << false << true << true;
    }
    void historyForm()
    {
        QFETCH(int, kind);
        QFETCH(bool, failed);
        QFETCH(bool, recording);
        QFETCH(bool, tags);
        QFETCH(bool, correction);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Record attached = record(Record::Kind(kind), QStringLiteral("网络异常"), failed);
        // No file is written there: the path alone makes the audio switch and the player row
        // appear.
        if (recording)
            attached.audioPath = m_dir->filePath(QStringLiteral("rec.wav"));
        QVERIFY(showForm(attached, [] {}));
        for (const char *absent : {"kindPicker", "attachPrompt", "screenshotRow", "contactField", "userGroupButton", "detachButton"})
            QVERIFY2(!shown(QString::fromLatin1(absent)), absent);
        QVERIFY(shown(QStringLiteral("recordCard")));
        QCOMPARE(shown(QStringLiteral("tagsSection")), tags);
        QCOMPARE(shown(QStringLiteral("correctionRow")), correction);
        QCOMPARE(shown(QStringLiteral("audioSwitchRow")), recording);
        QCOMPARE(shown(QStringLiteral("playerRow")), recording);
        QCOMPARE(shown(QStringLiteral("recordFailedText")), failed);
        QVERIFY(shown(QStringLiteral("privacyNote")));
        QCOMPARE(item(QStringLiteral("placeholder"))->property("text").toString(),
                 failed ? QStringLiteral("比如：当时在哪里、连的什么网络") : QStringLiteral("比如：这个名字每次都写错"));
        const QString withAudio = QStringLiteral("提交后，这条记录的文字和录音会发给 Velor 团队，只用来查这个问题；处理完后录音会删除。");
        // The wording that mentions the recording must appear exactly when there is one. Turning
        // the audio off below must change it, since the recording would then no longer be sent.
        QCOMPARE(item(QStringLiteral("privacyNote"))->property("text").toString() == withAudio, recording);
        if (recording) {
            m_form->setIncludeAudio(false);
            QVERIFY(item(QStringLiteral("privacyNote"))->property("text").toString() != withAudio);
        }
        // A record can be sent without text.
        QVERIFY(item(QStringLiteral("sendButton"))->isEnabled());
    }

    // Chips toggle their tags; the correction editor writes the draft, restores, and closes on Return.
    void chipsAndEditor()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(showForm(record(Record::Kind::dictate, QStringLiteral("明天下午三点开会"))));
        click(QStringLiteral("chip_format"));
        click(QStringLiteral("chip_typo"));
        // The lists are compared in order: format and typo after the two clicks, then typo alone
        // once format is clicked again.
        QCOMPARE(m_form->draft().tags, (QList<Tag>{Tag::format, Tag::typo}));
        click(QStringLiteral("chip_format"));
        QCOMPARE(m_form->draft().tags, QList<Tag>{Tag::typo});
        // Five chips in a row's flow, top-aligned in one row at this width.
        QQuickItem *flow = item(QStringLiteral("tagFlow"));
        QCOMPARE(flow->childItems().size(), 6); // five chips and the repeater
        QCOMPARE(item(QStringLiteral("chip_typo"))->y(), item(QStringLiteral("chip_format"))->y());

        click(QStringLiteral("correctionRow"));
        QVERIFY(m_form->editingCorrection());
        QQuickItem *editor = nullptr;
        // The editor only comes into being after the click, so it is looked up at each poll, and
        // typing has to wait until it holds the focus. The pointer found here is used further down
        // while the editor is still open.
        QVERIFY(QTest::qWaitFor([&] { return (editor = item(QStringLiteral("correctionText"))) && editor->hasActiveFocus(); }, kWaitMs));
        QVERIFY(!shown(QStringLiteral("restoreButton")));
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        // Moves the cursor to the end of the text, so the character typed next is appended: 开会
        // becomes 开会吧.
        QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        type(window, QStringLiteral("吧"));
        QCOMPARE(m_form->draft().corrected, std::optional(QStringLiteral("明天下午三点开会吧")));
        QVERIFY(shown(QStringLiteral("restoreButton")));
        click(QStringLiteral("restoreButton"));
        QVERIFY(!m_form->draft().corrected);
        // Replaces the whole text, three o'clock by four. Return then closes the editor and the
        // correction stays in the draft, so the key has to act as "done" and not as a line break.
        editor->setProperty("text", QStringLiteral("明天下午四点开会"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!m_form->editingCorrection());
        QVERIFY(m_form->hasCorrection());
        QVERIFY(shown(QStringLiteral("recordCard")));
        const QString drawn = item(QStringLiteral("recordText"))->property("text").toString();
        // The card's text is markup that shows the correction against the original; the
        // struck-through style in it stands for the replaced part.
        QVERIFY2(drawn.contains(QStringLiteral("line-through")), qPrintable(drawn));
    }

    // A file dropped on the screenshot row lights the add tile while it hovers and is added; at
    // three the add tile goes, and a delete button brings it back.
    void screenshotRow()
    {
        QVERIFY(showForm());
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        const QString file = m_dir->filePath(QStringLiteral("shot.png"));
        {
            // The block closes the file, so its bytes are on disk before the drop makes the form
            // read it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(picture(QColor(0x30, 0x60, 0xC0), QColor(0xF0, 0xC0, 0x40)));
        }
        // The drag events hold only a pointer to this, so it has to outlive all three of them.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        const QPointF at = QuickItems::centreOf(item(QStringLiteral("addScreenshotButton")));
        // The events follow the order of a real drag: enter, move, drop. They are sent directly,
        // so the highlight can be checked between them, while the picture itself is loaded later
        // and needs a wait.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QVERIFY(m_form->dropTargeted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        QVERIFY(!m_form->dropTargeted());
        QVERIFY(QTest::qWaitFor([&] { return m_form->thumbnailImages().size() == 1; }, kWaitMs));
        // One picture is already there, so these two bring the row to its limit of three.
        Async::spawn(m_form->addImages({picture(Qt::red, Qt::yellow), picture(Qt::darkGreen, Qt::cyan)}), "test images");
        QVERIFY(QTest::qWaitFor([&] { return m_form->thumbnailImages().size() == 3; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !shown(QStringLiteral("addScreenshotButton")); }, kWaitMs));
        QVERIFY(shown(QStringLiteral("screenshotTile2")));
        // Deletes the middle one of three (the index starts at 0), which leaves two and makes room
        // for the add tile again.
        click(QStringLiteral("deleteScreenshot1"));
        QCOMPARE(m_form->thumbnailImages().size(), 2);
        QVERIFY(shown(QStringLiteral("addScreenshotButton")));
    }

    // Space or Return on a chip toggles its tag as a click does, and the keyboard's focus stays on
    // that chip with its ring: the next key toggles it back.
    void chipsTakeTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void chipsTakeTheKeyboard()
    {
        QFETCH(int, key);
        QVERIFY(showForm(record(Record::Kind::dictate, QStringLiteral("明天下午三点开会"))));
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        QQuickItem *chip = item(QStringLiteral("chip_typo"));
        QVERIFY(chip);
        // The reason matters: visualFocus, which draws the ring, is true for focus that came by
        // keyboard and would stay false with the default reason.
        chip->forceActiveFocus(Qt::TabFocusReason);
        // The expected tags after each press: the first adds typo, the second takes it away again.
        // The second press is not preceded by any focus call, so it also fails if the chip lost
        // the focus.
        for (const auto &tags : {QList<Tag>{Tag::typo}, QList<Tag>{}}) {
            QTest::keyClick(window, Qt::Key(key));
            QCOMPARE(m_form->draft().tags, tags);
            QQuickItem *focused = window->activeFocusItem();
            // With no focused item the name is empty and the comparison ends the test here, before
            // the next line uses the pointer.
            QCOMPARE(focused ? focused->objectName() : QString(), QStringLiteral("chip_typo"));
            QVERIFY(focused->property("visualFocus").toBool());
        }
    }

    // The picker: empty, then the entries held; a row attaches its entry and closes, Escape
    // closes and changes nothing.
    void picker()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(showForm());
        click(QStringLiteral("chooseRecordButton"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(anywhere(QStringLiteral("pickerEmpty"))); }, kWaitMs));
        QTest::keyClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::Key_Escape);
        QVERIFY(!m_form->pickingRecord());
        // The picker took it: the window's own Escape did not run.
        QCOMPARE(m_window->property("escapes").toInt(), 0);
        // Filled after the form was made and the picker was opened once, so the rows below also
        // show that the picker asks for the history again. Entry 2 is the one of kind ask, so the
        // kind of the attached record tells which row was taken.
        for (int i = 1; i <= 3; ++i) {
            InteractionLog log;
            log.id = i;
            log.kind = i == 2 ? InteractionKind::ask : InteractionKind::dictate;
            log.createdAt = 1'709'647'620'000.0 + i * 60'000.0;
            log.outputText = QStringLiteral("第 %1 条").arg(i);
            m_logs.append(log);
        }
        click(QStringLiteral("chooseRecordButton"));
        QQuickItem *row = nullptr;
        // The row is stored while it is being polled for, because it exists only once the picker
        // has opened; the click below uses the last one found.
        QVERIFY(QTest::qWaitFor([&] { return isShown(row = anywhere(QStringLiteral("pickerRow_2"))); }, kWaitMs));
        QTest::mouseClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::LeftButton, {}, QuickItems::centreOf(row));
        QVERIFY(!m_form->pickingRecord());
        QCOMPARE(m_form->draft().record->kind, Record::Kind::ask);
        QVERIFY(shown(QStringLiteral("recordCard")));
        QVERIFY(shown(QStringLiteral("detachButton")));
        click(QStringLiteral("detachButton"));
        QVERIFY(!m_form->draft().record);
    }

    // The sheet: the form for the entry under its title bar, scrolling when taller than 680;
    // Escape drops it; a success dismisses it before the page's completion runs.
    void sheet()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(load(kSheetWindow, {}));
        InteractionLog log;
        log.id = 9;
        log.kind = InteractionKind::dictate;
        log.createdAt = 1'709'647'620'000.0;
        log.outputText = QStringLiteral("明天下午三点开会");
        FeedbackSheetPresenter &presenter = FeedbackSheetPresenter::shared();
        // Read inside the completion: a form that is already null at that moment means that the
        // sheet was dismissed before the page heard of the success.
        int completions = 0;
        bool dismissedFirst = false;
        presenter.presentFeedback(log, std::nullopt, [&] {
            ++completions;
            dismissedFirst = presenter.form() == nullptr;
        });
        QVERIFY(QTest::qWaitFor([&] { return isShown(anywhere(QStringLiteral("sheetForm"))); }, kWaitMs));
        // With the diagnostics open the form is taller than the sheet: it scrolls under the bar.
        presenter.form()->setShowsDiagnostics(true);
        QQuickItem *scroll = anywhere(QStringLiteral("sheetScroll"));
        // The content grows after the switch above, when the layout runs, so the heights are
        // polled and not compared once.
        QVERIFY2(QTest::qWaitFor([&] { return scroll->property("contentHeight").toReal() > scroll->height(); }, kWaitMs),
                 qPrintable(QStringLiteral("%1 in %2").arg(scroll->property("contentHeight").toReal()).arg(scroll->height())));
        // Left unsent on purpose: Escape must drop it without a request or a completion, and the
        // next presentation of the same entry must start with an empty text.
        presenter.form()->setText(QStringLiteral("不发"));
        QTest::keyClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::Key_Escape);
        QVERIFY(!presenter.form());
        QCOMPARE(completions, 0);
        QVERIFY(m_backend->requests().isEmpty());

        presenter.presentFeedback(log, std::nullopt, [&] {
            ++completions;
            dismissedFirst = presenter.form() == nullptr;
        });
        QVERIFY(presenter.form()->draft().text.isEmpty()); // a fresh form
        QSignalSpy finished(presenter.form(), &FeedbackFormModel::sendFinished);
        presenter.form()->send();
        // The completion writes to locals of this test, so the test may not end before it has run.
        QVERIFY(QTest::qWaitFor([&] { return completions == 1; }, kWaitMs));
        QVERIFY(dismissedFirst);
    }

    // Every state, light and dark, in both languages.
    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << int(AppLanguage::english);
        QTest::newRow("zh-Hans") << int(AppLanguage::simplifiedChinese);
    }
    void screenshots()
    {
        QFETCH(int, language);
        TestHelpers::L10nScope scope{AppLanguage(language)};
        m_suffix = AppLanguages::code(AppLanguage(language));
        const bool english = AppLanguage(language) == AppLanguage::english;

        // A new form for each kind, so nothing of the previous picture carries over.
        for (const auto kind : {Draft::Kind::bug, Draft::Kind::idea, Draft::Kind::other}) {
            QVERIFY(showForm());
            m_form->setKind(kind);
            save(QStringLiteral("form-") + Draft::rawValue(kind));
        }

        const QString dictated = english ? QStringLiteral("Let's meet at three tomorrow afternoon in room 4") : QStringLiteral("明天下午三点在四号会议室开会");
        Record dictation = record(Record::Kind::dictate, dictated);
        dictation.audioPath = m_dir->filePath(QStringLiteral("rec.wav"));
        QVERIFY(showForm(dictation));
        m_form->toggleTag(Tag::typo);
        m_form->toggleTag(Tag::meaning);
        m_form->editCorrection(english ? QStringLiteral("Let's meet at four tomorrow afternoon in room 4") : QStringLiteral("明天下午四点在四号会议室开会"));
        m_form->setText(english ? QStringLiteral("It wrote three instead of four.") : QStringLiteral("把四点写成了三点。"));
        save(QStringLiteral("record-dictation"));
        // The same draft a second time, now with the editor open in place of the marked-up card.
        m_form->setEditingCorrection(true);
        save(QStringLiteral("correction-editor"));

        Record ask = record(Record::Kind::ask, english ? QStringLiteral("Weekly notes: progress, risks, next steps.") : QStringLiteral("周会纪要：进度、风险、下一步。"));
        ask.input = english ? QStringLiteral("Sum up the weekly meeting") : QStringLiteral("总结一下周会");
        QVERIFY(showForm(ask, [] {}));
        m_form->toggleTag(Tag::verbose);
        save(QStringLiteral("record-ask"));

        Record failed = record(Record::Kind::dictate, QStringLiteral("网络异常"), true);
        failed.audioPath = m_dir->filePath(QStringLiteral("rec.wav"));
        QVERIFY(showForm(failed, [] {}));
        save(QStringLiteral("record-failed"));

        Record translation = record(Record::Kind::translate, QStringLiteral("I will be there in ten minutes."));
        translation.input = QStringLiteral("我十分钟后到。");
        QVERIFY(showForm(translation, [] {}));
        m_form->editCorrection(QStringLiteral("I'll be there in ten minutes."));
        m_form->toggleTag(Tag::unnatural);
        save(QStringLiteral("record-translation"));

        QVERIFY(showForm());
        Async::spawn(m_form->addImages({picture(QColor(0x30, 0x60, 0xC0), QColor(0xF0, 0xC0, 0x40)), picture(Qt::red, Qt::yellow, QSize(300, 600)),
                                        picture(Qt::darkGreen, Qt::cyan)}),
                     "test images");
        // Pictures are added asynchronously; saving earlier could show the row with fewer than
        // three.
        QVERIFY(QTest::qWaitFor([&] { return m_form->thumbnailImages().size() == 3; }, kWaitMs));
        m_form->setShowsDiagnostics(true);
        m_form->setText(english ? QStringLiteral("The capsule stays on screen after dictating.") : QStringLiteral("听写结束后胶囊一直留在屏幕上。"));
        m_form->setContact(QStringLiteral("me@example.com"));
        save(QStringLiteral("screenshots-diagnostics"));
        // At three pictures the add tile is gone, as screenshotRow() checks, so one is removed to
        // have it back for the highlight. The highlight is then set on the model, with no drag
        // going on.
        m_form->removeImage(2);
        m_form->setDropTargeted(true);
        save(QStringLiteral("drop-highlight"));
        m_form->setDropTargeted(false);

        // Scripts a single answer. The first send takes the 503 and shows the error; the second
        // send of the same form gets the backend's usual answer and reaches the sent state.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/feedback"), Json::Value::array({{{"status", 503}}}));
        QVERIFY(sendAndWait());
        save(QStringLiteral("error"));
        QVERIFY(sendAndWait());
        QVERIFY(m_form->sentShown());
        save(QStringLiteral("sent"));

        // Six entries that cover the kinds of rows: 3 and 6 are answers, 2 has failed and shows
        // its error text, 5 carries a source verb, and 1 and 4 are plain dictations. The long
        // texts make the rows wrap.
        for (int i = 1; i <= 6; ++i) {
            InteractionLog log;
            log.id = i;
            log.kind = i % 3 == 0 ? InteractionKind::ask : InteractionKind::dictate;
            log.createdAt = 1'709'647'620'000.0 + i * 3'600'000.0;
            log.outputText = english ? QStringLiteral("Entry number %1 of the history, long enough to wrap onto a second line in the picker's row").arg(i)
                                     : QStringLiteral("第 %1 条历史记录，足够长，在列表里会换到第二行显示出来，看看折行的样子").arg(i);
            if (i == 2) {
                log.status = QStringLiteral("failed");
                log.outputText = QStringLiteral("网络异常");
            }
            if (i == 5)
                log.sourceVerb = QStringLiteral("翻译");
            m_logs.append(log);
        }
        m_form->setPickingRecord(true);
        QVERIFY(QTest::qWaitFor([&] { return isShown(anywhere(QStringLiteral("pickerRow_1"))); }, kWaitMs));
        save(QStringLiteral("picker"));
        m_form->setPickingRecord(false);
        // The picker is closed while the history is emptied and then opened again, so that it
        // reads the empty list.
        m_logs.clear();
        m_form->setPickingRecord(true);
        save(QStringLiteral("picker-empty"));
        m_form->setPickingRecord(false);

        QVERIFY(load(kSheetWindow, {}));
        InteractionLog log;
        log.id = 1;
        log.kind = InteractionKind::dictate;
        log.createdAt = 1'709'647'620'000.0;
        log.outputText = dictated;
        // The recording's path is passed along with the entry, unlike in sheet(), so that this
        // picture has the audio rows as well.
        FeedbackSheetPresenter::shared().presentFeedback(log, m_dir->filePath(QStringLiteral("rec.wav")), [] {});
        QVERIFY(QTest::qWaitFor([&] { return isShown(anywhere(QStringLiteral("sheetForm"))); }, kWaitMs));
        save(QStringLiteral("sheet"));
        FeedbackSheetPresenter::shared().dismiss();
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it; without
// that its meta-object and the test slots would be missing at link time.
VELOR_TEST(FeedbackViewsTest)
#include "FeedbackViewsTest.moc"
