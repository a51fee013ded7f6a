#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Why a voice connection ended without the user hanging up.
struct VoiceTransportError {
    enum class Kind {
        handshakeFailed, // the upgrade was refused or never answered
        timedOut,        // the opening handshake took longer than its time-out
        closedByServer,  // the server closed the connection
        connectionLost,  // the network went away
    };
    Kind kind = Kind::connectionLost;
    int closeCode = 0;   // the server's close code, 0 when none came
    QString description; // the socket's own wording, for the log

    friend bool operator==(const VoiceTransportError &, const VoiceTransportError &) = default;
};

// Moves whole text and binary messages of one voice connection and reports its end. Knows nothing
// of the messages except that it offers every incoming text to the session-token rotation.
//
// The callbacks are set before connect() and run on the transport's delivery thread, one at a time
// in arrival order. None runs after close() has returned (a running one finishes first), and
// onClose is not called for close() itself. sendText/sendData are safe from any thread and keep the
// order of the calls; they do nothing before connect() and after close().
class VoiceTransport {
public:
    virtual ~VoiceTransport() = default;

    std::function<void(const QString &)> onText;
    std::function<void(const QByteArray &)> onData;
    std::function<void(const std::optional<VoiceTransportError> &)> onClose;

    // Opens the connection and returns at once; a failed opening shows up as onClose.
    virtual void connect(const QUrl &url, const QString &token) = 0;
    virtual void sendText(const QString &text) = 0;
    virtual void sendData(const QByteArray &data) = 0;
    // Closes from this side with close code 1000, after the messages already sent.
    virtual void close() = 0;
};

// The voice endpoint of a backend base URL: https → wss, http → ws (scheme in any letter case),
// path "/voice/v1/", no query or fragment; host, port and user information kept. None for another
// scheme, no scheme, or a URL that does not parse.
[[nodiscard]] std::optional<QUrl> voiceWebSocketURL(const QUrl &base);
