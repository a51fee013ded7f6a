#pragma once

#include "support/FakeBackend.h"

#include <QSslConfiguration>
#include <QTemporaryDir>

// A self-signed certificate for 127.0.0.1 made by openssl, trusted by this test process only
// (added to Qt's default TLS configuration while the object lives), for the fake backend's
// https port.
class LoopbackTls {
public:
    LoopbackTls();
    ~LoopbackTls();
    LoopbackTls(const LoopbackTls &) = delete;
    LoopbackTls &operator=(const LoopbackTls &) = delete;

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] FakeBackend::Tls files() const;

private:
    QTemporaryDir m_folder;
    QSslConfiguration m_previous;
    bool m_valid = false;
};
