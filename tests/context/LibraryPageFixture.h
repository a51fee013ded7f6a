#pragma once

// The library page's model over a real context store (ContextStoreFixture: in-memory preferences,
// a temporary data container, the loopback fake backend), with an account, a statistics store,
// a screen reader and a file chooser of the test's own, the real navigation router, and records
// of the clipboard sync requests and the copies.

#include "ContextStoreFixture.h"

#include "library/ContextPageModel.h"
#include "library/DictionarySectionModel.h"
#include "library/KnowledgeDetailModel.h"
#include "library/KnowledgeSectionModel.h"
#include "library/LibrarySection.h"
#include "library/PhrasesSectionModel.h"
#include "window/NavigationRouter.h"

#include "fakes/FakeAuthManager.h"
#include "fakes/FakeScreenReaderStatus.h"
#include "fakes/FakeStatsStore.h"
#include "fakes/ScriptedOpenFileChooser.h"
#include "support/FakeBackend.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>

#include <memory>

class LibraryPageFixture {
public:
    // `backend` is shared by a test class (reset between its tests).
    explicit LibraryPageFixture(FakeBackend &backend) : backend(backend), context(&backend) {}

    ContextPageServices services()
    {
        ContextPageServices s;
        s.auth = &auth;
        s.store = context.store.get();
        s.stats = &stats;
        s.requestClipboardSync = [this] { ++clipboardSyncs; };
        s.copyText = [this](const QString &text) { copies << text; };
        s.screenReader = &reader;
        s.fileChooser = &chooser;
        return s;
    }

    // The page, made and shown.
    ContextPageModel &show()
    {
        page = std::make_unique<ContextPageModel>(services());
        page->setRouter(&router);
        page->appeared();
        return *page;
    }

    // A window of `qml` (a Window with a required `page` property) over a new page model made with
    // `services` (this fixture's by default), shown by the view itself; null with the errors
    // logged when it does not load.
    std::unique_ptr<QObject> makeWindow(QQmlEngine &engine, const QByteArray &qml,
                                        std::optional<ContextPageServices> services = std::nullopt)
    {
        page = std::make_unique<ContextPageModel>(services ? std::move(*services) : this->services());
        page->setRouter(&router);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/LibraryWindow.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        std::unique_ptr<QObject> window(component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(page.get())}}));
        if (!window)
            qWarning().noquote() << component.errorString();
        return window;
    }

    [[nodiscard]] ContextStore &store() const { return *context.store; }
    [[nodiscard]] DictionarySectionModel &dictionary() const { return page->dictionary(); }
    [[nodiscard]] PhrasesSectionModel &phrases() const { return page->phrases(); }
    [[nodiscard]] KnowledgeSectionModel &knowledge() const { return page->knowledge(); }

    // The requests the fake backend saw to `path` (by method too, when given).
    [[nodiscard]] int requests(const QString &path, const QString &method = {}) const
    {
        int count = 0;
        for (const FakeBackend::Request &request : backend.requests()) {
            if (request.path == path && (method.isEmpty() || request.method == method))
                ++count;
        }
        return count;
    }

    // Words stored as added by the user, oldest first.
    void storeWords(const QStringList &words)
    {
        context.storeWords(words);
        store().reloadDictionary();
    }

    FakeBackend &backend;
    ContextStoreFixture context;
    FakeAuthManager auth;
    FakeStatsStore stats;
    FakeScreenReaderStatus reader;
    ScriptedOpenFileChooser chooser;
    NavigationRouter router;
    int clipboardSyncs = 0;
    QStringList copies;
    std::unique_ptr<ContextPageModel> page;
};
