#pragma once

#include "platform/clipboard/Clipboard.h"

#include "fakes/FakeTime.h"

#include <QMetaType>

#include <chrono>
#include <functional>

// An in-memory clipboard: one item of typed entries and a change count. Owners can be slow (a read
// moves the fake clock by its delay, or the owner never answers) and data can be larger than a read
// allows. Every write and every other owner's copy moves the count once.
class FakeClipboard final : public Clipboard {
public:
    struct Entry {
        QString type;
        QByteArray data;
        // Time the owner takes to answer (moves `clock` when set).
        std::chrono::milliseconds delay{0};
        // The owner never answers this type.
        bool silent = false;
    };

    bool available = true;
    FakeClock *clock = nullptr;
    QList<Entry> entries;
    qint64 count = 1;
    int writes = 0;
    QStringList reads;
    // Runs before each write (a test checks what was on the clipboard then).
    std::function<void(const ClipboardPairs &)> onWrite;
    // Whether it tells of its changes (notifyChanges), as the window system's clipboard does.
    bool tellsChanges = false;
    std::function<void()> changed;

    // Another application copies.
    void set(const QList<Entry> &contents)
    {
        entries = contents;
        ++count;
        if (changed)
            changed();
    }
    bool notifyChanges(std::function<void()> handler) override
    {
        changed = tellsChanges ? std::move(handler) : std::function<void()>();
        return tellsChanges;
    }
    void setText(const QString &text)
    {
        set({{QStringLiteral("UTF8_STRING"), text.toUtf8()}, {QStringLiteral("text/plain"), text.toUtf8()}});
    }
    [[nodiscard]] ClipboardPairs pairs() const
    {
        ClipboardPairs result;
        for (const Entry &entry : entries)
            result.append({entry.type, entry.data});
        return result;
    }
    [[nodiscard]] QString text() const
    {
        for (const Entry &entry : entries) {
            if (entry.type == QLatin1String("UTF8_STRING"))
                return QString::fromUtf8(entry.data);
        }
        return {};
    }

    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] qint64 changeCount() override { return count; }
    [[nodiscard]] std::optional<QStringList> types(double) override
    {
        QStringList list;
        for (const Entry &entry : entries)
            list << entry.type;
        return list;
    }
    [[nodiscard]] ClipboardRead data(const QString &type, double timeout, qint64 maxBytes) override
    {
        reads << type;
        for (const Entry &entry : entries) {
            if (entry.type != type)
                continue;
            const auto waited = entry.silent ? std::chrono::milliseconds(qint64(timeout * 1000)) : entry.delay;
            if (clock)
                clock->advance(std::min(waited, std::chrono::milliseconds(qint64(timeout * 1000))));
            if (entry.silent || entry.delay > std::chrono::milliseconds(qint64(timeout * 1000)))
                return {ClipboardRead::Status::timedOut, {}};
            if (entry.data.size() > maxBytes)
                return {ClipboardRead::Status::tooLarge, {}};
            return {ClipboardRead::Status::ok, entry.data};
        }
        return {};
    }
    qint64 write(const ClipboardPairs &pairs) override
    {
        if (onWrite)
            onWrite(pairs);
        entries.clear();
        for (const auto &[type, data] : pairs)
            entries.append({type, data});
        ++writes;
        ++count;
        if (changed)
            changed();
        return count;
    }
};

Q_DECLARE_METATYPE(FakeClipboard::Entry)
