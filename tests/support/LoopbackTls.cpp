/*
 * Has openssl write a two-day key and certificate into a temporary folder, then adds the
 * certificate to Qt's default TLS configuration until destruction.
 */
#include "support/LoopbackTls.h"

#include <QProcess>

LoopbackTls::LoopbackTls()
{
    if (!m_folder.isValid())
        return;
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", m_folder.filePath("key.pem"), "-out",
                   m_folder.filePath("cert.pem")});
    // Every early return leaves m_valid false, so the destructor doesn't replace the default
    // configuration with an m_previous that was never saved.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return;
    m_previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = m_previous;
    trusting.addCaCertificates(m_folder.filePath("cert.pem"));
    QSslConfiguration::setDefaultConfiguration(trusting);
    m_valid = true;
}

LoopbackTls::~LoopbackTls()
{
    // Restores the whole saved configuration, dropping other changes made to the default
    // meanwhile.
    if (m_valid)
        QSslConfiguration::setDefaultConfiguration(m_previous);
}

FakeBackend::Tls LoopbackTls::files() const
{
    return {m_folder.filePath("cert.pem"), m_folder.filePath("key.pem")};
}
