#pragma once

#include "platform/preferences/PreferenceValue.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The typed user-defaults store. One instance per domain: the standard domain and the shared
// group suite "group.ai.velor". Values keep their kind (see PreferenceValue). A file-backed domain
// lives in one JSON file under the preferences folder. Reads answer from memory and changes update
// it at once; the file is rewritten by the domain's own writer thread, never by the caller, so no
// caller waits for the disk: once for a burst of changes (shortly after its first one, at once
// after flush()), atomically and synced, so a crash never leaves a torn file. The process-wide
// domains write what they still hold at the application's quit, within the quit's step bound.
// Reads and writes are safe from any thread; the signals are emitted on the thread that made the
// change.
class Preferences : public QObject {
    Q_OBJECT

public:
    // The process-wide domains. Until something installs another instance they are file-backed
    // under StandardLocations::preferencesFolder().
    [[nodiscard]] static Preferences &standard();
    [[nodiscard]] static Preferences &group();
    // Tests install in-memory or temporary-file domains; nullptr restores the default.
    static void setStandard(Preferences *preferences);
    static void setGroup(Preferences *preferences);

    static inline const QString kGroupSuiteName = QStringLiteral("group.ai.velor");

    // An in-memory domain (tests, previews): nothing reaches the disk.
    [[nodiscard]] static std::unique_ptr<Preferences> inMemory(QObject *parent = nullptr);
    // A domain stored in `path`. A missing file is an empty domain; a value that cannot be read is
    // skipped, the others load; a file that cannot be read at all is kept aside
    // (FileNames::setAsideName) and the domain starts empty.
    [[nodiscard]] static std::unique_ptr<Preferences> openFile(const QString &path, QObject *parent = nullptr);

    ~Preferences() override;

    // What is stored under `key`, whatever its kind; none when absent.
    [[nodiscard]] std::optional<PreferenceValue> object(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const;

    // Typed reads: a value only when one of exactly that kind is stored.
    [[nodiscard]] std::optional<bool> boolValue(const QString &key) const;
    [[nodiscard]] std::optional<qint64> intValue(const QString &key) const;
    [[nodiscard]] std::optional<double> doubleValue(const QString &key) const;
    [[nodiscard]] std::optional<QString> stringValue(const QString &key) const;
    [[nodiscard]] std::optional<QByteArray> dataValue(const QString &key) const;
    [[nodiscard]] std::optional<PreferenceDate> dateValue(const QString &key) const;
    [[nodiscard]] std::optional<PreferenceValue::Array> arrayValue(const QString &key) const;
    [[nodiscard]] std::optional<PreferenceValue::Dictionary> dictionaryValue(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> stringListValue(const QString &key) const;
    // An integer or a double, read as a number.
    [[nodiscard]] std::optional<double> numberValue(const QString &key) const;

    // Stores a value; emits valueChanged and didChange only when the stored value changed.
    void setValue(const QString &key, const PreferenceValue &value);
    // Removes a key; emits the signals only when something was stored.
    void remove(const QString &key);

    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] std::map<QString, PreferenceValue> snapshot() const;

    // Hands the pending changes to the writer at once instead of after the gathering delay, and
    // returns without waiting for the disk. False while the domain's last write failed (logged):
    // its changes are then in memory only, until a later write lands.
    bool flush();
    // Waits until every change made before the call is on disk (writing it at once), or until
    // `deadline`. False when that write failed or the deadline came first. It waits for syncs:
    // never on the GUI thread outside the quit (tests, worker threads).
    bool waitForWrites(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    [[nodiscard]] QString filePath() const { return m_path; }
    // How long changes gather before the writer takes them (250 ms). Tests lengthen it to see
    // which changes are written at once.
    void setGatherDelay(std::chrono::milliseconds delay);

Q_SIGNALS:
    void valueChanged(const QString &key);
    void didChange();

private:
    using WriterClock = std::chrono::steady_clock;

    Preferences(QString path, QObject *parent);
    void load();
    // With m_lock held.
    void noteChangeLocked();
    [[nodiscard]] bool writeNeededLocked() const;
    void askWriterLocked(WriterClock::time_point due); // the writer takes the state by `due`
    void writeUntilStopped();
    [[nodiscard]] bool writeFile(const std::map<QString, PreferenceValue> &values) const;

    const QString m_path; // empty: in memory
    mutable std::mutex m_lock;
    std::map<QString, PreferenceValue> m_values;
    // Changes are numbered, and so are the writer's writes; each write holds the state of a number.
    quint64 m_changes = 0;
    quint64 m_writes = 0;        // writes begun
    quint64 m_takenState = 0;    // the state the last write begun holds
    bool m_writing = false;      // that write is under way
    quint64 m_finishedWrite = 0; // the last write finished, landed or not
    quint64 m_written = 0;       // the last state on disk
    bool m_lastWriteFailed = false;
    std::optional<WriterClock::time_point> m_writeDue; // none: nothing asked of the writer
    std::chrono::milliseconds m_gatherDelay;
    bool m_stopping = false;
    std::condition_variable m_wakeWriter;
    std::condition_variable m_writeFinished;
    std::thread m_writer; // started with the first change
};
