// An ask over the field the user is writing in, as a user makes it: the real `velor` program on the
// dictation road (tests/support DictationRoad), Right Ctrl + Space held while the question is
// spoken, or tapped to start and tapped again to finish, over the road's GTK 3 entry and over
// FeatherPad (a Qt editor from Debian). While Space is down its key grab takes the keyboard focus
// from the editor's window, and the toolkits drop their field's focused state; the round still
// reads that field. A selection goes with the question and the answer replaces it; with a caret
// alone, the text around it goes with the question (after the spoken-edit check found no edit) and
// the answer lands at the caret.

#include "core/Json.h"
#include "support/DictationRoad.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kText = QStringLiteral("here is the report");
const QString kBefore = QStringLiteral("here is ");
const QString kAfter = QStringLiteral("the report");
const QString kAnswer = QStringLiteral("a summary");

// A text member of the ask's context ("" when it is missing).
QString member(const Json::Value &context, const char *name)
{
    return QString::fromStdString(context.value(name, std::string()));
}

} // namespace

class AskFieldLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;
    std::unique_ptr<QProcess> m_editor;

    QByteArray tail() const { return m_road->output().right(4000); }
    LaunchedVelor &velor() { return m_road->velor(); }

    // Both keys down and up again in one run of xdotool: a tap of milliseconds, however busy the
    // machine.
    bool tap()
    {
        return velor().x().xdotool({QStringLiteral("keydown"), DictationRoad::kRightControl, QStringLiteral("keydown"),
                                    DictationRoad::kSpace, QStringLiteral("keyup"), DictationRoad::kSpace,
                                    QStringLiteral("keyup"), DictationRoad::kRightControl});
    }

    // FeatherPad with the text, in front; its text view as the accessibility bus shows it once it
    // holds the selection (or caret) the keys made.
    std::optional<LaunchedVelor::Shown> openEditor(bool selection)
    {
        const QString file = m_road->workFolder() + QStringLiteral("/ask-field.txt");
        QFile seed(file);
        if (!seed.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        seed.write(kText.toUtf8());
        seed.close();
        m_editor = std::make_unique<QProcess>();
        QProcessEnvironment environment = velor().environment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_editor->setProcessEnvironment(environment);
        m_editor->setStandardOutputFile(QProcess::nullDevice());
        m_editor->setStandardErrorFile(QProcess::nullDevice());
        m_editor->start(QStringLiteral("featherpad"), {QStringLiteral("--standalone"), file});
        if (!m_editor->waitForStarted(LaunchedVelor::kTimeoutMs))
            return std::nullopt;
        const QByteArray pid = QByteArray::number(m_editor->processId());
        const auto front = [&] {
            return m_road->runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
                       .trimmed()
                == pid;
        };
        if (!TestHelpers::waitForValue(front, true, LaunchedVelor::kTimeoutMs))
            return std::nullopt;
        // The caret after "here is ", then the rest selected.
        QStringList keys{QStringLiteral("key"), QStringLiteral("ctrl+Home")};
        for (qsizetype i = 0; i < kBefore.size(); ++i)
            keys << QStringLiteral("Right");
        if (selection)
            keys << QStringLiteral("shift+End");
        if (!velor().x().xdotool(keys))
            return std::nullopt;
        const LaunchedVelor::FieldText wanted{kText, int(kBefore.size()), int(selection ? kText.size() : kBefore.size())};
        std::optional<LaunchedVelor::Shown> view;
        velor().waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) {
            for (const LaunchedVelor::Shown &element : elements) {
                if (element.role == LaunchedVelor::kEntry && velor().fieldText(element) == wanted) {
                    view = element;
                    return true;
                }
            }
            return false;
        });
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("featherpad")).isEmpty())
            QSKIP("ASK FIELD LAUNCH TEST SKIPPED: featherpad is not installed (scripts/install-deps)");
        m_road = std::make_unique<DictationRoad>();
        if (!m_road->start()) {
            if (!m_road->skipReason().isEmpty())
                QSKIP(qPrintable(QStringLiteral("ASK FIELD LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
            QFAIL(qPrintable(m_road->failure()));
        }
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                  FakeBackend::eventStream({{"transcription", {{"text", "总结一下"}}},
                                                            {"answer", {{"text", kAnswer.toStdString()}}}}));
        // The spoken-edit check of a caret in a field with text: the instruction is no edit.
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                                  {{"json", {{"text", ""}, {"notEdit", 1}}}});
    }

    void cleanup()
    {
        if (m_editor) {
            m_editor->kill();
            m_editor->waitForFinished(10'000);
            m_editor.reset();
        }
        if (QTest::currentTestFailed() && m_road)
            m_road->keepLog(QStringLiteral("AskFieldLaunchTest"));
    }

    void cleanupTestCase() { m_road.reset(); }

    void askReadsTheFocusedField_data()
    {
        QTest::addColumn<bool>("qt");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("held");
        QTest::newRow("GTK 3, selection, held") << false << true << true;
        QTest::newRow("GTK 3, selection, tapped") << false << true << false;
        QTest::newRow("GTK 3, caret, held") << false << false << true;
        QTest::newRow("Qt, selection, held") << true << true << true;
        QTest::newRow("Qt, selection, tapped") << true << true << false;
        QTest::newRow("Qt, caret, tapped") << true << false << false;
    }
    void askReadsTheFocusedField()
    {
        QFETCH(bool, qt);
        QFETCH(bool, selection);
        QFETCH(bool, held);

        std::optional<LaunchedVelor::Shown> view;
        if (qt) {
            view = openEditor(selection);
            QVERIFY2(view, qPrintable(velor().lastScreen()));
        } else {
            QVERIFY(m_road->host().prepare(QStringLiteral("entry"), kText, int(kBefore.size()),
                                           int(selection ? kText.size() : kBefore.size())));
        }
        const qsizetype asks = velor().requestsTo(QStringLiteral("/ask")).size();

        qsizetype from = 0;
        if (held) {
            const std::optional<DictationRoad::Hold> hold = m_road->speakHeld({DictationRoad::kRightControl, DictationRoad::kSpace});
            QVERIFY2(hold, tail().constData());
            from = hold->logFrom;
        } else {
            velor().readOutput();
            from = m_road->output().size();
            QVERIFY(tap());
            QVERIFY2(velor().waitForOutputAfter(from, "audioStarted="), tail().constData());
            m_road->feeder().speak(m_road->speech());
            QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, LaunchedVelor::kTimeoutMs));
            QVERIFY(tap());
        }

        // The answer where the field's selection or caret was.
        const QString expected = kBefore + kAnswer + (selection ? QString() : kAfter);
        const auto text = [&] {
            if (!qt)
                return m_road->host().text(QStringLiteral("entry"));
            const std::optional<LaunchedVelor::FieldText> field = velor().fieldText(*view);
            return field ? field->text : QString();
        };
        const QString landed = TestHelpers::waitForValue(text, expected, LaunchedVelor::kTimeoutMs);
        QVERIFY2(landed == expected, qPrintable(landed + QLatin1Char('\n') + QString::fromUtf8(tail())));

        // The question carried the selection, or the text around the caret.
        const QList<FakeBackend::Request> sent = velor().requestsTo(QStringLiteral("/ask"));
        QCOMPARE(sent.size(), asks + 1);
        const auto part = sent.last().part(QStringLiteral("context"));
        QVERIFY(part);
        const std::optional<Json::Value> context = Json::parse(part->content);
        QVERIFY(context && context->is_object());
        if (selection) {
            QCOMPARE(member(*context, "selectedText"), kAfter);
            QVERIFY2(velor().waitForOutputAfter(from, "MAC-ASK edit-first skipped reason=hasSelection"), tail().constData());
        } else {
            QCOMPARE(member(*context, "selectedText"), QString());
            QCOMPARE(member(*context, "contextBefore"), kBefore);
            QCOMPARE(member(*context, "contextAfter"), kAfter);
            QVERIFY2(velor().waitForOutputAfter(from, "MAC-ASK edit-first total="), tail().constData());
            const QByteArray checked = m_road->logLine(from, "MAC-ASK edit-first total=");
            QVERIFY2(checked.endsWith("→ notEdit"), checked.constData());
        }
        QVERIFY2(velor().waitForOutputAfter(from, "FN-TRACE session state=idle"), tail().constData());
    }
};

VELOR_TEST(AskFieldLaunchTest)
#include "AskFieldLaunchTest.moc"
