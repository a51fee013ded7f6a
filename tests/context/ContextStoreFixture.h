/*
 * Builds a context store whose surroundings a test can steer: preferences in memory, a temporary
 * container, a switchable token and container, and a backend client aimed at the fake backend. The
 * service callbacks read the fixture's fields when they are called, so a test can change a field
 * midway and the next call sees it. The constructor publishes the preferences process-wide and the
 * destructor withdraws them, so only one fixture may be alive at a time. The counters and the
 * recording engine show what the store asked for.
 */
#pragma once

#include "backend/BackendClient.h"
#include "context/ContextStore.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"

#include "platform/preferences/Preferences.h"

#include "support/FakeBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A phrase engine that counts its passes and keeps the adapters it was built with.
class RecordingPhraseEngine final : public PhraseSyncRunning {
public:
    // In the initialiser the inner `adapters` is the parameter, which hides the member of the same
    // name.
    explicit RecordingPhraseEngine(PhraseSyncAdapters adapters) : adapters(std::move(adapters)) {}
    QCoro::Task<bool> run() override
    {
        ++runs;
        co_return true;
    }
    PhraseSyncAdapters adapters;
    int runs = 0;
};

// One context store over in-memory preferences (also the standard ones, which the backend client
// reads), a temporary data container, and, when given, the fake backend.
class ContextStoreFixture {
public:
    explicit ContextStoreFixture(FakeBackend *backend = nullptr) : m_backend(backend)
    {
        // The process-wide preferences, the container folder and the consent are set before the
        // store is built, so its constructor already finds them. SyncVersions is shared state as
        // well and starts out clean.
        Preferences::setStandard(preferences.get());
        Preferences::setGroup(group.get());
        SyncVersions::reset();
        containerPath = dir.filePath(QStringLiteral("Velor"));
        QDir().mkpath(containerPath);
        setConsent(true);
        store = std::make_unique<ContextStore>(services());
    }
    ~ContextStoreFixture()
    {
        // The store goes first, while the preferences and callbacks it uses still exist. The
        // posted events then run before the process-wide pointers are cleared, so cancelled waits
        // can finish with valid preferences.
        store.reset();
        // Waits the store cancelled (debounce, learning pause) end on the GUI thread.
        QCoreApplication::sendPostedEvents();
        SyncVersions::reset();
        Preferences::setStandard(nullptr);
        Preferences::setGroup(nullptr);
    }

    // The lambdas capture `this`, so the fixture must outlive the store and stay at its address.
    ContextStoreServices services()
    {
        ContextStoreServices s;
        s.defaults = preferences.get();
        s.container = [this]() -> std::optional<QString> {
            if (!hasContainer)
                return std::nullopt;
            return containerPath;
        };
        s.makeClient = [this] {
            ++clientsMade;
            // URL and token are callbacks as well. With no backend the URL points at the local
            // machine, and with no token the second callback throws, which stands for a signed-out
            // user.
            return std::make_shared<BackendClient>(
                [this] { return m_backend ? m_backend->baseUrl() : QUrl(QStringLiteral("http://127.0.0.1:9/")); },
                [this]() -> QString {
                    if (!token)
                        throw std::runtime_error("signed out");
                    return *token;
                },
                SharedURLSession::shared());
        };
        s.sessionToken = [this] { return token; };
        s.refreshQuota = [this]() -> QCoro::Task<> {
            ++quotaRefreshes;
            // The gate is invalid by default and the refresh ends at once; a test that assigns a
            // task can hold the refresh open until that task completes.
            if (quotaGate.isValid())
                co_await quotaGate.completion();
        };
        s.latestUserDataRevs = [] { return std::optional<UserDataRevs>(); };
        s.makePhraseEngine = [this](PhraseSyncAdapters adapters) {
            // Keeps a pointer to the latest engine so that a test can read its run count and
            // adapters after the store has taken it.
            auto made = std::make_shared<RecordingPhraseEngine>(std::move(adapters));
            engine = made;
            return made;
        };
        return s;
    }

    void setConsent(bool on) { preferences->setValue(ContextStore::kConsentKey, on); }
    [[nodiscard]] QString kbPath() const { return QDir(containerPath).filePath(QStringLiteral("kb.json")); }
    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    [[nodiscard]] QStringList storedWords() const
    {
        const auto data = preferences->dataValue(ContextStore::kDictionaryKey);
        // A missing value, unreadable JSON and a stored empty list all come back as an empty list,
        // so an empty result doesn't tell them apart.
        return data ? Json::as<QStringList>(Json::parse(*data).value_or(Json::Value())).value_or(QStringList()) : QStringList();
    }
    void storeWords(const QStringList &words) { ContextStore::saveDictionary(words, *preferences); }

    // Declared ahead of `store`, so both preference objects are destroyed after it.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    std::unique_ptr<Preferences> group = Preferences::inMemory();
    QTemporaryDir dir;
    QString containerPath;
    bool hasContainer = true;
    std::optional<QString> token = QStringLiteral("test-token");
    int clientsMade = 0;
    int quotaRefreshes = 0;
    SharedTask<void> quotaGate;
    std::shared_ptr<RecordingPhraseEngine> engine;
    std::unique_ptr<ContextStore> store;

private:
    FakeBackend *m_backend;
};

// Test items: a text item whose id and title come from one letter.
inline KnowledgeItem textItem(const QString &letter, const QString &text = QStringLiteral("text"))
{
    KnowledgeItem item;
    // The letter's code in hex fills the last two digits: "A" is 0x41, so its id ends in 41. Equal
    // letters give equal ids, which is how a test builds two versions of one item. The letter must
    // be non-empty with a code up to 0xFF, or the id would have too many digits.
    item.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000") + QString::number(letter.at(0).unicode(), 16).rightJustified(2, QLatin1Char('0')));
    item.kind = KnowledgeItem::Kind::text;
    item.title = letter;
    // A fixed value, so items made from the same letter and text encode to the same bytes.
    item.addedAt = 800000000;
    item.extractedText = text;
    return item;
}
