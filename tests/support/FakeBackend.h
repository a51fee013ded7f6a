#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

// The scriptable fake backend (tests/integration/fake_backend.py) for one test: started on a free
// loopback port when constructed, stopped when destroyed. Control calls are plain blocking HTTP,
// so they never run the event loop behind the test's back.
class FakeBackend {
public:
    // With a certificate and key (PEM files), the same routes are also served over https
    // (tlsBaseUrl()); the control calls stay on plain http.
    struct Tls {
        QString certificate;
        QString key;
    };
    FakeBackend();
    explicit FakeBackend(const std::optional<Tls> &tls);
    ~FakeBackend();
    FakeBackend(const FakeBackend &) = delete;
    FakeBackend &operator=(const FakeBackend &) = delete;

    [[nodiscard]] bool isRunning() const { return m_port != 0; }
    // "http://127.0.0.1:<port>/"
    [[nodiscard]] QUrl baseUrl() const;
    // "https://127.0.0.1:<port>/" when started with Tls; empty otherwise.
    [[nodiscard]] QUrl tlsBaseUrl() const;

    // Queues responses for one route (see fake_backend.py for the response fields). With
    // `repeat`, the last response keeps answering.
    void script(const QString &method, const QString &path, const Json::Value &responses, bool repeat = false);
    // One response that answers every request to the route.
    void respond(const QString &method, const QString &path, const Json::Value &response)
    {
        script(method, path, Json::Value::array({response}), true);
    }
    void reset();
    // Opens the gate of the answers scripted with "hold": `name`.
    void release(const QString &name);
    // Serves the persona routes from the accounts' state given (see fake_backend.py) until reset.
    void seedPersonas(const Json::Value &state);

    // The account record (GET me/quota) of a user well within the limits, with `entitlements`.
    [[nodiscard]] static Json::Value accountRecord(const Json::Value &entitlements)
    {
        return {{"json",
                 {{"daily", {{"used", 10}, {"limit", 1000}}},
                  {"weekly", {{"used", 10}, {"limit", 5000}}},
                  {"unlimited", false},
                  {"entitlements", entitlements}}}};
    }
    // An event stream's response: the events by name and data, in order.
    [[nodiscard]] static Json::Value eventStream(std::initializer_list<std::pair<const char *, Json::Value>> events)
    {
        Json::Value array = Json::Value::array();
        for (const auto &[name, data] : events)
            array.push_back({{"event", name}, {"data", data}});
        return {{"events", array}};
    }
    // A response with a status and a body: JSON when it parses, else text; "" for none.
    [[nodiscard]] static Json::Value answer(int status, const QByteArray &body)
    {
        Json::Value response{{"status", status}};
        if (const auto json = Json::parse(body))
            response["json"] = *json;
        else if (!body.isEmpty())
            response["body"] = body.toStdString();
        return response;
    }

    struct Request {
        QString method;
        QString path;    // percent-decoded
        QString rawPath; // as sent, with the query
        QString query;   // percent-decoded
        QMap<QString, QString> headers; // lower-case names
        QByteArray body;
        // A multipart/form-data body as the server read it back (Python's e-mail parser).
        struct Part {
            QString name;
            std::optional<QString> filename;
            std::optional<QString> contentType; // none: the part had no Content-Type line
            QByteArray content;
        };
        QList<Part> parts;
        int partDefects = 0;
        // An application/json body as the server read it back (Python's json); none when it did
        // not parse (`jsonError` says why) or was not sent as JSON.
        std::optional<Json::Value> json;
        QString jsonError;
        // CLOCK_MONOTONIC nanoseconds (FakeBackend::now() reads the same clock): when the last
        // byte of the body arrived, and each write of the answer once handed to the socket.
        qint64 arrivedNs = 0;
        struct Write {
            qint64 ns = 0;
            qint64 bytes = 0;
        };
        QList<Write> writes;
        [[nodiscard]] std::optional<Part> part(const QString &name) const
        {
            for (const Part &p : parts) {
                if (p.name == name)
                    return p;
            }
            return std::nullopt;
        }
    };
    [[nodiscard]] QList<Request> requests() const;
    // Those of one route (the decoded path).
    [[nodiscard]] QList<Request> requests(const QString &method, const QString &path) const;
    // The clock of the recorded stamps: CLOCK_MONOTONIC in nanoseconds.
    [[nodiscard]] static qint64 now();

    // The voice WebSocket "/voice/v1/": the steps played to each connection, or an HTTP status
    // that refuses the upgrade (see fake_backend.py).
    void scriptVoice(const Json::Value &steps);
    void refuseVoice(int status);
    // Leaves the upgrades unanswered for `ms` (a dialog that stays connecting), then refuses them.
    void holdVoiceUpgrade(int ms);
    // Every voice connection so far: {"headers", "frames", "closeCode", "ended"}.
    [[nodiscard]] Json::Value voiceConnections() const;

private:
    [[nodiscard]] QByteArray call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) const;

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};
