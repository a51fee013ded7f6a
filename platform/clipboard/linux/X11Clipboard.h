#pragma once

#include "platform/clipboard/Clipboard.h"

#include <QByteArray>

#include <memory>

// A selection of an X display: CLIPBOARD, or PRIMARY.
//
// Two connections: the owner's, on a thread of its own, which counts ownership changes (XFixes)
// and serves Velor's contents (TARGETS, TIMESTAMP, each type; INCR for large data) so that a paste
// into another application never waits on Velor's GUI thread; and the reader's, used by the
// calling thread under a lock. changeCount() makes a round trip on the owner's connection first, so
// a change the server made before an event the caller is handling (an active-window change) is
// already counted.
class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(const QByteArray &displayName = {}, const QByteArray &selection = QByteArrayLiteral("CLIPBOARD"));
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard &) = delete;
    X11Clipboard &operator=(const X11Clipboard &) = delete;

    [[nodiscard]] bool isAvailable() const override;
    [[nodiscard]] qint64 changeCount() override;
    [[nodiscard]] std::optional<QStringList> types(double timeout) override;
    [[nodiscard]] ClipboardRead data(const QString &type, double timeout, qint64 maxBytes) override;
    qint64 write(const ClipboardPairs &pairs) override;
    // On the owner's thread, as the XFixes notice of a new owner arrives.
    bool notifyChanges(std::function<void()> changed) override;

    struct Owner;
    struct Reader;

private:
    std::unique_ptr<Owner> m_owner;
    std::unique_ptr<Reader> m_reader;
};
