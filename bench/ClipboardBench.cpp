// The clipboard library on the GUI thread. Budgets: a capture of a 100,000-character text with a
// full queue of 64 such texts below 16 ms (the session is read from the keychain once, not per
// copy); the one-time-code pattern alone over 100,000 characters that hold no code below 2 ms;
// one search keystroke over 500 records of 10,000 characters below 16 ms (the records were folded
// when the list loaded).
#include "account/SessionTokenStore.h"
#include "account/StoredToken.h"
#include "network/SessionKeychain.h"
#include "sync/ClipboardCloud.h"
#include "sync/ClipboardLibraryModel.h"
#include "sync/CloudSyncService.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/FakeKeychain.h"
#include "support/FakeBackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Text as users copy it: Chinese and English mixed, with line breaks; `salt` makes it unique.
QString mixedText(qsizetype length, int salt)
{
    static const QString pattern = QStringLiteral("会议纪要 meeting notes，第一项：预算 budget review; 第二项 schedule.\n"); // l10n-ignore
    QString text = QString::number(salt) + QLatin1Char(' ');
    text.reserve(length);
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

// A signed-in library on in-memory preferences with data consent, the session in a fake keychain
// and the server's item cap; requests go to `baseURL`.
struct BenchLibrary {
    FakeKeychain keychain;
    std::unique_ptr<Preferences> defaults = Preferences::inMemory();
    std::unique_ptr<ClipboardCloud> cloud;
    qint64 count = 1;

    BenchLibrary(const QUrl &baseURL, qint64 maxItems)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.*=false"));
        Keychain::setShared(&keychain);
        SessionKeychain::lockedSave(StoredToken{QStringLiteral("bench-token"), Clock::shared().nowSecondsSince1970() + 86'400},
                                    SessionTokenStore::current());
        defaults->setValue(CloudSyncService::kConsentKey, true);
        ClipboardCloudServices services;
        services.defaults = defaults.get();
        services.baseURL = [baseURL] { return baseURL; };
        services.tokenStore = SessionTokenStore::current();
        services.changeCount = [this] { return count; };
        services.entitlements = [maxItems] {
            Entitlements entitlements;
            entitlements.clipboardMaxItems = maxItems;
            return std::optional<Entitlements>(entitlements);
        };
        cloud = std::make_unique<ClipboardCloud>(std::move(services));
        (void)cloud->activeGrant();
    }
    ~BenchLibrary()
    {
        cloud.reset();
        Keychain::setShared(nullptr);
        QLoggingCategory::setFilterRules(QString());
    }
};

void BM_ClipboardCaptureWithFullQueue(benchmark::State &state)
{
    // No request can be built for this address: every pass ends before it sends.
    BenchLibrary library(QUrl(QStringLiteral("ftp://nowhere.invalid/")), 20);
    QList<QString> texts;
    for (int i = 0; i < 128; ++i)
        texts << mixedText(100'000, i);
    for (int i = 0; i < 64; ++i)
        library.cloud->capture(texts[i], ++library.count, false);
    const QString owner = library.cloud->activeGrant()->owner;
    if (library.cloud->loadPending(owner).size() != 64) {
        state.SkipWithError("the queue did not fill");
        return;
    }
    int next = 64;
    for (auto _ : state) {
        library.cloud->capture(texts[next % texts.size()], ++library.count, false);
        ++next;
    }
    state.counters["queued"] = double(library.cloud->loadPending(owner).size());
}
BENCHMARK(BM_ClipboardCaptureWithFullQueue)->Unit(benchmark::kMillisecond);

void BM_ClipboardOneTimeCodePattern(benchmark::State &state)
{
    const QString text = mixedText(100'000, 7);
    bool found = false;
    for (auto _ : state) {
        found = ClipboardCloud::containsOneTimeCode(text);
        benchmark::DoNotOptimize(found);
    }
    if (found)
        state.SkipWithError("the text was taken for a code");
}
BENCHMARK(BM_ClipboardOneTimeCodePattern)->Unit(benchmark::kMicrosecond);

void BM_ClipboardSearchKeystroke(benchmark::State &state)
{
    FakeBackend backend;
    if (!backend.isRunning()) {
        state.SkipWithError("the fake backend did not start");
        return;
    }
    Json::Value items = Json::Value::array();
    const qint64 now = Clock::shared().nowMs();
    for (int i = 0; i < 500; ++i) {
        const QString text = mixedText(10'000, i);
        items.push_back({{"id", ClipboardCloud::sha256Hex(text).toStdString()}, {"text", text.toStdString()}, {"at", now - i}});
    }
    backend.respond(QStringLiteral("GET"), QStringLiteral("/me/clipboard"), {{"json", {{"items", items}}}});
    BenchLibrary library(backend.baseUrl(), 500);
    ClipboardCloud::setShared(library.cloud.get());
    {
        ClipboardLibraryModel model;
        model.setMaxItems(500);
        const QDeadlineTimer deadline(120'000);
        while (model.itemCount() < 500 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (model.itemCount() != 500) {
            state.SkipWithError("the list did not load");
        } else {
            model.setQuery(QStringLiteral("预")); // the first search folds the records // l10n-ignore
            // Each record starts with its number: the keystrokes narrow the list step by step.
            const QStringList keystrokes{QStringLiteral("4"), QStringLiteral("42"), QStringLiteral("42 会")}; // l10n-ignore
            int next = 0;
            for (auto _ : state) {
                model.setQuery(keystrokes[next % keystrokes.size()]);
                ++next;
            }
            state.counters["matches"] = double(model.filteredItems().size());
        }
    }
    ClipboardCloud::setShared(nullptr);
}
BENCHMARK(BM_ClipboardSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
