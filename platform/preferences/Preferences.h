#pragma once

#include "platform/preferences/PreferenceValue.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The typed user-defaults store. One instance per domain: the standard domain and the shared
// group suite "group.ai.velor". Values keep their kind (see PreferenceValue). A file-backed domain
// lives in one JSON file under the preferences folder; writes update memory at once and reach the
// disk coalesced, atomically, shortly after (or at flush() / destruction), so a crash never leaves
// a torn file. Reads and writes are safe from any thread; the signals are emitted on the thread
// that made the change.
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

    // Writes pending changes now (file-backed domains); returns false when the write failed.
    bool flush();
    [[nodiscard]] QString filePath() const { return m_path; }

Q_SIGNALS:
    void valueChanged(const QString &key);
    void didChange();

private:
    Preferences(QString path, QObject *parent);
    void load();
    void scheduleSave();

    const QString m_path; // empty: in memory
    mutable std::mutex m_lock;
    std::mutex m_writeLock; // one file write at a time, in order
    std::map<QString, PreferenceValue> m_values;
    bool m_dirty = false;
    bool m_saveScheduled = false;
};
