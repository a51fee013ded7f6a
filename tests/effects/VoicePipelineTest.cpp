// The shared GPU resources of the voice effects: built once per process off the GUI thread, every
// caller answered on the GUI thread in the order it asked, a failure never retried.

#include "effects/VoiceFlowPipeline.h"
#include "effects/VoiceSurfacePipeline.h"

#include "support/TestRegistry.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// Two separate checks: the sharing logic of a pipeline, with a build function the test can hold
// back, and the real static builds, called directly without a pipeline object.
class VoicePipelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Success and failure must look alike from outside: one build, answers in order, then a
    // finished state. The rows with no waiters check that a bare prepare() starts the build too.
    void prepareBuildsOnceAndAnswersInOrder_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("waiting"); // completions given while the build runs
        QTest::newRow("three waiters, built") << true << 3;
        QTest::newRow("three waiters, failed") << false << 3;
        QTest::newRow("no completion, built") << true << 0;
        QTest::newRow("no completion, failed") << false << 0;
    }

    void prepareBuildsOnceAndAnswersInOrder()
    {
        QFETCH(bool, succeeds);
        QFETCH(int, waiting);

        // The build function runs on another thread and holds its own copies of these pointers, so
        // the semaphore and counters live as long as it does, even if a failed check leaves the
        // test early.
        auto release = std::make_shared<QSemaphore>();
        auto builds = std::make_shared<std::atomic<int>>(0);
        auto buildThread = std::make_shared<std::atomic<QThread *>>(nullptr);
        VoiceFlowPipeline pipeline([=](QSGRendererInterface::GraphicsApi) -> std::optional<VoiceFlowResources> {
            ++*builds;
            *buildThread = QThread::currentThread();
            // Holds the build until the test lets go, so that every waiter surely asks while it is
            // still running.
            release->acquire();
            if (!succeeds)
                return std::nullopt;
            return VoiceFlowResources{QStringLiteral("v"), QStringLiteral("f")};
        });

        struct Answer {
            int caller;
            bool resourced;
            QThread *thread;
        };
        // No lock: answers are expected on the GUI thread, the thread that reads them, and each
        // records its own thread to prove it.
        std::vector<Answer> answers;
        // Makes a completion that notes which caller it belongs to, so the order of the answers
        // can be compared with the order of asking.
        auto answer = [&answers](int caller) {
            return [&answers, caller](const std::optional<VoiceFlowResources> &resources) {
                answers.push_back({caller, resources.has_value(), QThread::currentThread()});
            };
        };

        if (waiting == 0)
            pipeline.prepare();
        for (int caller = 0; caller < waiting; ++caller)
            pipeline.prepare(answer(caller));
        // Waits until the build has begun. It is then stuck at the semaphore, so the empty answers
        // below show that no caller is answered early.
        QTRY_COMPARE_WITH_TIMEOUT(builds->load(), 1, 10'000);
        QVERIFY(answers.empty());
        release->release();
        QTRY_VERIFY_WITH_TIMEOUT(pipeline.isFinished(), 10'000);
        // Waiting here also runs the event loop, through which answers from the build thread can
        // reach the GUI thread.
        QTRY_COMPARE_WITH_TIMEOUT(int(answers.size()), waiting, 10'000);
        QVERIFY(buildThread->load() != QThread::currentThread());
        for (int caller = 0; caller < waiting; ++caller) {
            QCOMPARE(answers[size_t(caller)].caller, caller);
            QCOMPARE(answers[size_t(caller)].resourced, succeeds);
            QCOMPARE(answers[size_t(caller)].thread, QThread::currentThread());
        }

        // Once finished, a caller is answered at once, and nothing is built again.
        answers.clear();
        pipeline.prepare(answer(7));
        // Checked without returning to the event loop, so the answer must have come inside
        // prepare() itself.
        QCOMPARE(int(answers.size()), 1);
        QCOMPARE(answers[0].resourced, succeeds);
        // Still 1 in the failed rows too: the failure is kept and handed out again instead of
        // starting another build.
        QCOMPARE(builds->load(), 1);
        QCOMPARE(pipeline.resources().has_value(), succeeds);
    }

    // The real builds: shaders baked into the resources, served only while Qt Quick draws on a GPU.
    void buildsNeedAGpuScenegraph_data()
    {
        // The API travels as a plain int, which QTest can store as it is, and is cast back in the
        // test.
        QTest::addColumn<int>("api");
        QTest::addColumn<bool>("resourced");
        QTest::newRow("OpenGL") << int(QSGRendererInterface::OpenGL) << true;
        QTest::newRow("software") << int(QSGRendererInterface::Software) << false;
        QTest::newRow("unknown") << int(QSGRendererInterface::Unknown) << false;
    }

    void buildsNeedAGpuScenegraph()
    {
        QFETCH(int, api);
        QFETCH(bool, resourced);
        const auto graphics = QSGRendererInterface::GraphicsApi(api);

        const auto flow = VoiceFlowPipeline::build(graphics);
        QCOMPARE(flow.has_value(), resourced);
        const auto surface = VoiceSurfacePipeline::build(graphics);
        QCOMPARE(surface.has_value(), resourced);
        // The software and unknown rows end here, since the optionals are empty and must not be
        // dereferenced.
        if (!resourced)
            return;
        // Having resources is not enough: each path has to name a file that exists, or the
        // material would have no shader to load.
        for (const QString &path : {flow->vertexShader, flow->fragmentShader, surface->vertexShader, surface->fragmentShader})
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(!surface->controlsVertexShader); // the baked set has no controls layer
    }
};

#include "VoicePipelineTest.moc"
VELOR_TEST(VoicePipelineTest)
