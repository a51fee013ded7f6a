/*
 * Assembles a multipart/form-data request body in memory. The append methods each open a part
 * through beginPart, add the empty line that ends the part's headers, then the data and a closing
 * CRLF. finish works on a copy and puts the closing delimiter there, so more parts can be appended
 * after it and finish called again.
 */
#include "network/MultipartFormBody.h"

namespace {
constexpr QByteArrayView kCRLF("\r\n", 2);
}

// Leaves the part's headers open: the caller adds further headers, if needed, and must write the
// empty line before the data.
void MultipartFormBody::beginPart(const QString &name, const QString *filename)
{
    m_body += "--";
    m_body += m_boundary.toUtf8();
    m_body += kCRLF;
    m_body += "Content-Disposition: form-data; name=\"";
    m_body += name.toUtf8();
    m_body += '"';
    if (filename) {
        m_body += "; filename=\"";
        m_body += filename->toUtf8();
        m_body += '"';
    }
    m_body += kCRLF;
}

void MultipartFormBody::appendJSON(const QString &name, QByteArrayView data)
{
    beginPart(name, nullptr);
    m_body += "Content-Type: application/json";
    m_body += kCRLF;
    m_body += kCRLF;
    m_body += data;
    m_body += kCRLF;
}

void MultipartFormBody::appendField(const QString &name, const QString &value)
{
    beginPart(name, nullptr);
    m_body += kCRLF;
    m_body += value.toUtf8();
    m_body += kCRLF;
}

void MultipartFormBody::appendFile(const QString &name, const QString &filename, const QString &contentType,
                                   QByteArrayView data)
{
    beginPart(name, &filename);
    m_body += "Content-Type: ";
    m_body += contentType.toUtf8();
    m_body += kCRLF;
    m_body += kCRLF;
    m_body += data;
    m_body += kCRLF;
}

QByteArray MultipartFormBody::finish() const
{
    QByteArray result = m_body;
    result += "--";
    result += m_boundary.toUtf8();
    result += "--";
    result += kCRLF;
    return result;
}
