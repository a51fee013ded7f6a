#pragma once

#include "backend/BackendClient.h"
#include "network/CommonHeaders.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"

#include "platform/preferences/Preferences.h"

#include "BackendTestSupport.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <memory>

// What the endpoint tests share: one fake backend per test class, in-memory preferences per test,
// clients with a token reader of the test's choosing, and readers of what reached the server.
class EndpointFixture {
public:
    // initTestCase / cleanupTestCase
    bool start()
    {
        m_backend = std::make_unique<FakeBackend>();
        return m_backend->isRunning();
    }
    void stop() { m_backend.reset(); }

    // init / cleanup
    void begin()
    {
        m_backend->reset();
        m_standard = Preferences::inMemory();
        m_group = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
        Preferences::setGroup(m_group.get());
        SyncVersions::reset();
    }
    void end()
    {
        SyncVersions::reset();
        Preferences::setStandard(nullptr);
        Preferences::setGroup(nullptr);
        m_standard.reset();
        m_group.reset();
    }

    [[nodiscard]] FakeBackend &backend() { return *m_backend; }
    [[nodiscard]] Preferences &standard() { return *m_standard; }
    [[nodiscard]] Preferences &group() { return *m_group; }

    static inline const QString kToken = QStringLiteral("test-token");

    [[nodiscard]] std::unique_ptr<BackendClient> client(std::function<QString()> token = [] { return kToken; })
    {
        return std::make_unique<BackendClient>([this] { return m_backend->baseUrl(); }, std::move(token),
                                                  SharedURLSession::shared());
    }
    // A client whose token reader fails as a signed-out session does.
    [[nodiscard]] std::unique_ptr<BackendClient> signedOutClient()
    {
        return client([]() -> QString { throw SignedOut(); });
    }
    // The error of signedOutClient()'s reader.
    struct SignedOut : std::exception {
        [[nodiscard]] const char *what() const noexcept override { return "signed out"; }
    };

    [[nodiscard]] QList<FakeBackend::Request> requests() const { return m_backend->requests(); }
    // The one request the server received; a failed check when there were none or several.
    [[nodiscard]] FakeBackend::Request only() const
    {
        const auto all = m_backend->requests();
        if (all.size() != 1)
            qFatal("expected exactly one request, got %d", int(all.size()));
        return all.first();
    }

    // The request's body as JSON (null when it is not JSON).
    [[nodiscard]] static Json::Value body(const FakeBackend::Request &request)
    {
        return Json::parse(request.body).value_or(Json::Value());
    }
    // The header fields the network layer adds to every request on its own.
    [[nodiscard]] static const QStringList &transportFields()
    {
        static const QStringList transport = {QStringLiteral("host"), QStringLiteral("connection"),
                                              QStringLiteral("content-length"), QStringLiteral("accept-encoding"),
                                              QStringLiteral("accept-language"), QStringLiteral("user-agent")};
        return transport;
    }
    // The header fields our code set, without those the network layer adds on its own.
    [[nodiscard]] static QStringList fields(const FakeBackend::Request &request)
    {
        QStringList names;
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
            if (!transportFields().contains(it.key()))
                names.append(it.key());
        }
        names.sort();
        return names;
    }
    // The fields of an authenticated request with a JSON body (history sync on, a UI language).
    [[nodiscard]] static QStringList authenticatedJSONFields(const QStringList &more = {})
    {
        QStringList names = {QStringLiteral("authorization"), QStringLiteral("content-type"), QStringLiteral("x-velor-device"),
                             QStringLiteral("x-velor-device-name"), QStringLiteral("x-velor-locale")};
        names += more;
        names.sort();
        return names;
    }
    [[nodiscard]] static QStringList authenticatedFields(const QStringList &more = {})
    {
        QStringList names = authenticatedJSONFields(more);
        names.removeOne(QStringLiteral("content-type"));
        return names;
    }
    // ... of a read that must come from the server, past every cache ("no-cache" both ways).
    [[nodiscard]] static QStringList freshReadFields(const QStringList &more = {})
    {
        return authenticatedFields(more + QStringList{QStringLiteral("cache-control"), QStringLiteral("pragma")});
    }

    // A loopback port nobody listens on.
    [[nodiscard]] static quint16 closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        const quint16 port = server.serverPort();
        server.close();
        return port;
    }

private:
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<Preferences> m_standard;
    std::unique_ptr<Preferences> m_group;
};
