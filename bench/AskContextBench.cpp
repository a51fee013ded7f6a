// The ask context taken for every ask: a snapshot with 20 knowledge items of 32,768 characters
// each and a calendar of 200 events must stay under 10 ms (it runs on the GUI thread while the
// round is processed); the window picture of an ask (choosing the window, its 1920 × 1080
// picture scaled to 1400 and written as a JPEG) under 150 ms.

#include "context/AskContextSources.h"
#include "context/CalendarAccess.h"
#include "context/SharedContextSnapshot.h"
#include "context/WindowScreenshot.h"
#include "platform/preferences/Preferences.h"

#include "fakes/InMemoryCalendarStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// Writes the knowledge file and fills the fake calendar once; the loop then times only the
// building of the snapshot and the check of its contents.
void BM_AskContextSnapshot(benchmark::State &state)
{
    QTemporaryDir container;
    QByteArray items = "[";
    for (int i = 0; i < 20; ++i) {
        if (i > 0)
            items += ',';
        // Each arg call replaces the lowest marker left. The inserted id, number and run of "k"
        // contain no percent sign, so they cannot be taken for a later marker. The texts alone
        // come to 20 × 32,768 = 655,360 characters.
        items += QStringLiteral(R"({"id":"%1","kind":"text","title":"item %2","addedAt":1,"extractedText":"%3"})")
                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                     .arg(i)
                     .arg(QString(32768, QLatin1Char('k')))
                     .toUtf8();
    }
    items += ']';
    QFile file(QDir(container.path()).filePath(QStringLiteral("kb.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(items) != items.size()) {
        state.SkipWithError("could not write kb.json");
        return;
    }
    // Closing flushes the buffered data, so the snapshot reads the complete file.
    file.close();

    InMemoryCalendarStore store;
    store.calendarList = {{QStringLiteral("home"), CalendarStore::Kind::local}};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<CalendarStore::Event> events;
    // One half-hour event per hour on both sides of now: event 0 starts 100 hours ago, event 100
    // now, event 199 in 99 hours.
    for (int i = 0; i < 200; ++i)
        events.append({QStringLiteral("event %1").arg(i), QStringLiteral("room"), now.addSecs(3600 * (i - 100)),
                       now.addSecs(3600 * (i - 100) + 1800), false});
    // The key must be the id of the calendar listed above, or the events belong to no listed
    // calendar.
    store.eventsByCalendar.insert(QStringLiteral("home"), events);
    CalendarFetcher fetcher(store);

    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    preferences->setValue(AskEnvironment::kCalendarEnabledKey, true);
    preferences->setValue(SharedContextSnapshot::kDictionaryKey, QByteArray(R"(["Velor","ICU"])"));
    const AskContextSources sources{&fetcher, nullptr};
    for (auto _ : state) {
        const SharedContextSnapshot snapshot = SharedContextSnapshot::build(false, *preferences, container.path(), sources);
        // Guards the measurement: a snapshot that dropped its input would be built faster and look
        // like an improvement.
        if (snapshot.knowledgeItems.size() != 20 || !snapshot.environment.events)
            state.SkipWithError("the snapshot lost its items or events");
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_AskContextSnapshot)->Unit(benchmark::kMillisecond);

// A window source without a desktop: one full HD window and a plain picture of the same size.
class OneWindow final : public WindowPictures {
public:
    QList<Window> windows() override { return {Window{1, 42, QStringLiteral("Editor"), QRect(0, 0, 1920, 1080), true, true}}; }
    std::optional<QImage> picture(const Window &window) override
    {
        // A new image is made and filled on each call, so this cost is part of the measured time.
        QImage image(window.frame.size(), QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x66, 0xcc));
        return image;
    }
};

void BM_WindowPictureJPEG(benchmark::State &state)
{
    OneWindow pictures;
    for (auto _ : state) {
        const auto window = WindowScreenshot::chooseWindow(pictures.windows(), 42, QStringLiteral("velor"));
        // An absent window leaves the picture empty, and an absent picture leaves the path empty,
        // so the one check below catches a failure at any step.
        const std::optional<QImage> picture = window ? pictures.picture(*window) : std::nullopt;
        const std::optional<QString> path =
            picture ? WindowScreenshot::writeScreenContextJPEG(*picture, 1400, 0.65) : std::nullopt;
        if (!path) {
            state.SkipWithError("no JPEG written");
            break;
        }
        // Removes the file in every iteration so that pictures do not pile up on disk; this too is
        // timed. The break above keeps an empty path from getting here.
        QFile::remove(*path);
    }
}
BENCHMARK(BM_WindowPictureJPEG)->Unit(benchmark::kMillisecond);

} // namespace
