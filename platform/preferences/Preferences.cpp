/*
 * Keeps keyed values in memory and mirrors them to one JSON file. Reads copy out under m_lock; a
 * change updates the map, raises a counter and sets a time for the next write. A thread started on
 * first need waits for that time, copies the map and writes it with the lock released. Counters
 * record which state was last changed, taken and written, and flush() and waitForWrites() decide
 * by them. The two process-wide domains are made on first use and get their last writes as the
 * application ends.
 */
#include "platform/preferences/Preferences.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/FileNames.h"
#include "platform/files/StandardLocations.h"
#include "platform/system/QuitDeadline.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <array>
#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>
#include <pthread.h>

Q_LOGGING_CATEGORY(lcPreferences, "ai.velor.mac.preferences", QtWarningMsg)

namespace {

// How long changes are gathered before the file is rewritten.
constexpr std::chrono::milliseconds kGatherDelay{250};

// The file format: {"version":1,"values":{key: tagged value}}. Every value is a one-member object
// whose member name says its kind, so kinds survive a restart exactly:
//   {"bool":true} {"int":5} {"double":1.5} {"string":"x"} {"data":"<base64>"} {"date":<s since 2001>}
//   {"array":[tagged...]} {"dict":{key: tagged}}
// Non-finite doubles are written as the strings "nan", "inf" and "-inf".
using Json = nlohmann::json;

std::string utf8(const QString &text) { return text.toStdString(); }
QString fromUtf8(const std::string &text) { return QString::fromStdString(text); }

// JSON has no non-finite numbers: dump() would write them as null, which decodeDouble() refuses.
Json encodeDouble(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    return value;
}

// A number without a fraction is accepted, so {"double":2} reads as 2.0; the kind comes from the
// tag, not from how the number is spelled.
std::optional<double> decodeDouble(const Json &json)
{
    if (json.is_number())
        return json.get<double>();
    if (json.is_string()) {
        const auto &text = json.get_ref<const std::string &>();
        if (text == "nan")
            return std::nan("");
        if (text == "inf")
            return INFINITY;
        if (text == "-inf")
            return -INFINITY;
    }
    return std::nullopt;
}

// The double braces matter: a list of one pair that starts with a string becomes the object
// {"bool":true}, while single braces would make the array ["bool",true].
Json encode(const PreferenceValue &value)
{
    switch (value.type()) {
    case PreferenceValue::Type::Bool:
        return {{"bool", *value.toBool()}};
    case PreferenceValue::Type::Int:
        return {{"int", *value.toInt()}};
    case PreferenceValue::Type::Double:
        return {{"double", encodeDouble(*value.toDouble())}};
    case PreferenceValue::Type::String:
        return {{"string", utf8(*value.toString())}};
    case PreferenceValue::Type::Data:
        return {{"data", value.toData()->toBase64().toStdString()}};
    case PreferenceValue::Type::Date:
        return {{"date", encodeDouble(value.toDate()->secondsSinceReferenceDate)}};
    case PreferenceValue::Type::Array: {
        Json array = Json::array();
        for (const PreferenceValue &member : *value.toArray())
            array.push_back(encode(member));
        return {{"array", std::move(array)}};
    }
    case PreferenceValue::Type::Dictionary: {
        Json object = Json::object();
        for (const auto &[key, member] : *value.toDictionary())
            object[utf8(key)] = encode(member);
        return {{"dict", std::move(object)}};
    }
    }
    return nullptr;
}

// Arrays and dictionaries nest at most this deep: far beyond anything Velor writes. A deeper value
// is unreadable (the decoder recurses once per level, so an unbounded depth would overflow the
// stack at start) and skipped like any other. `depth` counts the containers around `json`.
constexpr int kMaxNesting = 64;

// Gives none for anything but a one-member object with a known kind and a fitting payload. A
// failure inside a container fails the whole container, so an array never reads back shortened;
// load() then skips just that top-level key.
std::optional<PreferenceValue> decode(const Json &json, int depth)
{
    if (!json.is_object() || json.size() != 1)
        return std::nullopt;
    const auto member = json.begin();
    const std::string &kind = member.key();
    const Json &payload = member.value();
    if (kind == "bool" && payload.is_boolean())
        return PreferenceValue(payload.get<bool>());
    // A payload of 5 passes, 5.0 does not, so an Int is never made from a fraction.
    if (kind == "int" && payload.is_number_integer())
        return PreferenceValue(payload.get<qint64>());
    if (kind == "double") {
        if (auto number = decodeDouble(payload))
            return PreferenceValue(*number);
        return std::nullopt;
    }
    if (kind == "string" && payload.is_string())
        return PreferenceValue(fromUtf8(payload.get<std::string>()));
    if (kind == "data" && payload.is_string())
        return PreferenceValue(QByteArray::fromBase64(QByteArray::fromStdString(payload.get<std::string>())));
    if (kind == "date") {
        if (auto seconds = decodeDouble(payload))
            return PreferenceValue(PreferenceDate{*seconds});
        return std::nullopt;
    }
    // The outermost container is met at depth 0, so one at depth 63 is still read and one at depth
    // 64 refused: 64 levels in all.
    if ((kind == "array" || kind == "dict") && depth >= kMaxNesting)
        return std::nullopt;
    if (kind == "array" && payload.is_array()) {
        PreferenceValue::Array array;
        for (const Json &member : payload) {
            auto decoded = decode(member, depth + 1);
            if (!decoded)
                return std::nullopt;
            array.push_back(std::move(*decoded));
        }
        return PreferenceValue(std::move(array));
    }
    if (kind == "dict" && payload.is_object()) {
        PreferenceValue::Dictionary dictionary;
        for (const auto &[key, member] : payload.items()) {
            auto decoded = decode(member, depth + 1);
            if (!decoded)
                return std::nullopt;
            dictionary.emplace(fromUtf8(key), std::move(*decoded));
        }
        return PreferenceValue(std::move(dictionary));
    }
    return std::nullopt;
}

// The installed pointers override the domains; the default ones record which domains were really
// made, so the quit can finish those without creating the others.
std::atomic<Preferences *> installedStandard{nullptr};
std::atomic<Preferences *> installedGroup{nullptr};
std::atomic<Preferences *> defaultStandard{nullptr};
std::atomic<Preferences *> defaultGroup{nullptr};

// At the application's end (its destructor, inside the quit's deadline): what the process-wide
// domains still hold reaches the disk, both within one step bound of the quit.
void finishDefaultWrites()
{
    // One deadline covers both waits: what the first domain uses up is gone for the second.
    const QDeadlineTimer deadline(QuitDeadline::kStepBound);
    const std::array domains{defaultStandard.load(), defaultGroup.load()};
    for (Preferences *preferences : domains) {
        // Null when that domain was never used.
        if (preferences)
            preferences->flush(); // both writers at once
    }
    for (Preferences *preferences : domains) {
        if (preferences && !preferences->waitForWrites(deadline))
            qCWarning(lcPreferences) << "PREFS changes not written at quit:" << preferences->filePath();
    }
}

Preferences &defaultDomain(const QString &name, std::atomic<Preferences *> &made)
{
    // Leaked on purpose: the domains must outlive every static that writes to them at exit. Their
    // pending writes start when the application is about to quit and are waited for as it ends.
    auto *preferences = Preferences::openFile(StandardLocations::preferencesFolder() + QLatin1Char('/')
                                              + name + QStringLiteral(".json"))
                            .release();
    made.store(preferences);
    if (auto *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, preferences, [preferences] { preferences->flush(); });
    // Both domains come through here, and the routine must be registered once only.
    static std::once_flag finishing;
    std::call_once(finishing, [] { qAddPostRoutine(finishDefaultWrites); });
    return *preferences;
}

} // namespace

// The override is looked up on each call. While one is installed the static below is not reached,
// so the domain's file is not opened on its account.
Preferences &Preferences::standard()
{
    if (Preferences *installed = installedStandard.load())
        return *installed;
    static Preferences &domain = defaultDomain(QStringLiteral("ai.velor.mac"), defaultStandard);
    return domain;
}

Preferences &Preferences::group()
{
    if (Preferences *installed = installedGroup.load())
        return *installed;
    static Preferences &domain = defaultDomain(kGroupSuiteName, defaultGroup);
    return domain;
}

void Preferences::setStandard(Preferences *preferences) { installedStandard.store(preferences); }
void Preferences::setGroup(Preferences *preferences) { installedGroup.store(preferences); }

// The empty path marks a domain without a file: askWriterLocked() then starts no thread and
// waitForWrites() succeeds at once.
std::unique_ptr<Preferences> Preferences::inMemory(QObject *parent)
{
    return std::unique_ptr<Preferences>(new Preferences(QString(), parent));
}

std::unique_ptr<Preferences> Preferences::openFile(const QString &path, QObject *parent)
{
    std::unique_ptr<Preferences> preferences(new Preferences(path, parent));
    // Loaded before anyone else can hold the object, which is why load() takes no lock.
    preferences->load();
    return preferences;
}

Preferences::Preferences(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_gatherDelay(kGatherDelay)
{
}

Preferences::~Preferences()
{
    {
        std::lock_guard locker(m_lock);
        // No thread means no write was ever asked for, so there is nothing to finish.
        if (!m_writer.joinable())
            return;
        // What is not on disk yet is written now, then the writer ends.
        if (writeNeededLocked())
            m_writeDue = WriterClock::now();
        // The writer looks at the due time before it obeys this flag: it skips the gathering,
        // makes the pending write once, finds nothing more due and returns. A failure of that last
        // write is not tried again.
        m_stopping = true;
    }
    m_wakeWriter.notify_one();
    // Joined with the lock released, since the writer needs it to finish.
    m_writer.join();
}

// An absent file is simply an empty domain. One unreadable value costs that key alone, while a
// file that cannot be opened or has no "values" object is set aside as a whole.
void Preferences::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    bool ok = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // The final false turns exceptions off: broken text gives a discarded value, for which
        // is_object() is false.
        const Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (document.is_object() && document.contains("values") && document["values"].is_object()) {
            ok = true;
            for (const auto &[key, tagged] : document["values"].items()) {
                if (auto value = decode(tagged, 0))
                    m_values.insert_or_assign(fromUtf8(key), std::move(*value));
                else
                    qCWarning(lcPreferences) << "PREFS skipped unreadable value in" << m_path;
            }
        }
    }
    if (!ok) {
        file.close();
        // Moved away so that the next write does not replace the content that could not be read.
        const QString aside = FileNames::setAsideName(m_path, Clock::shared().now());
        if (QFile::rename(m_path, aside))
            qCWarning(lcPreferences) << "PREFS unreadable file kept aside:" << aside;
        else
            qCWarning(lcPreferences) << "PREFS unreadable file could not be kept aside:" << m_path;
    }
}

std::optional<PreferenceValue> Preferences::object(const QString &key) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // A copy, so the caller can go on using it while another thread changes the key. Arrays and
    // dictionaries are shared by the copy, not duplicated.
    return it->second;
}

bool Preferences::contains(const QString &key) const
{
    std::lock_guard locker(m_lock);
    return m_values.count(key) != 0;
}

// This and the other typed reads give none both for an absent key and for a value of another kind;
// contains() tells the two apart.
std::optional<bool> Preferences::boolValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toBool() : std::nullopt;
}

std::optional<qint64> Preferences::intValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toInt() : std::nullopt;
}

std::optional<double> Preferences::doubleValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toDouble() : std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toString() : std::nullopt;
}

std::optional<QByteArray> Preferences::dataValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toData() : std::nullopt;
}

std::optional<PreferenceDate> Preferences::dateValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toDate() : std::nullopt;
}

std::optional<PreferenceValue::Array> Preferences::arrayValue(const QString &key) const
{
    const auto value = object(key);
    if (!value || !value->toArray())
        return std::nullopt;
    // toArray() points into storage held by the local copy, so the array itself is copied out.
    return *value->toArray();
}

std::optional<PreferenceValue::Dictionary> Preferences::dictionaryValue(const QString &key) const
{
    const auto value = object(key);
    if (!value || !value->toDictionary())
        return std::nullopt;
    return *value->toDictionary();
}

std::optional<QStringList> Preferences::stringListValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toStringList() : std::nullopt;
}

std::optional<double> Preferences::numberValue(const QString &key) const
{
    const auto value = object(key);
    return value ? value->toNumber() : std::nullopt;
}

void Preferences::setValue(const QString &key, const PreferenceValue &value)
{
    {
        std::lock_guard locker(m_lock);
        const auto it = m_values.find(key);
        // Storing an equal value neither signals nor causes a write. Equality includes the kind,
        // so replacing Int 1 with Double 1.0 is a change.
        if (it != m_values.end() && it->second == value)
            return;
        m_values.insert_or_assign(key, value);
        noteChangeLocked();
    }
    // Emitted after the lock is released, so a directly connected slot can read or set preferences
    // itself.
    Q_EMIT valueChanged(key);
    Q_EMIT didChange();
}

void Preferences::remove(const QString &key)
{
    {
        std::lock_guard locker(m_lock);
        // Removing an absent key is no change and stays silent.
        if (m_values.erase(key) == 0)
            return;
        noteChangeLocked();
    }
    Q_EMIT valueChanged(key);
    Q_EMIT didChange();
}

QStringList Preferences::keys() const
{
    std::lock_guard locker(m_lock);
    QStringList result;
    result.reserve(qsizetype(m_values.size()));
    for (const auto &entry : m_values)
        result.append(entry.first);
    return result;
}

// One consistent state of all keys, which a series of single reads would not give while other
// threads write.
std::map<QString, PreferenceValue> Preferences::snapshot() const
{
    std::lock_guard locker(m_lock);
    return m_values;
}

// --- the writer ---------------------------------------------------------------------------------

void Preferences::noteChangeLocked()
{
    // The counter's value names the state of the map, so each change to m_values must pass here
    // under the same lock.
    ++m_changes;
    askWriterLocked(WriterClock::now() + m_gatherDelay);
}

// After change 3, with state 2 taken, a write is needed. While state 3 is being written it is not;
// if that write fails, m_written is still 2 and it is needed again.
bool Preferences::writeNeededLocked() const
{
    // A state no write has begun with, or the last one failed and none is under way.
    return m_changes != m_takenState || (!m_writing && m_written != m_changes);
}

void Preferences::askWriterLocked(WriterClock::time_point due)
{
    if (m_path.isEmpty())
        return;
    // The earlier time wins: with a delay of 250 ms, changes at 0, 100 and 200 ms share one write
    // at 250 ms, and steady changes cannot put it off. A flush() asks for an earlier time and so
    // replaces the one set.
    if (m_writeDue && *m_writeDue <= due)
        return; // the writer takes it with what it gathers already
    m_writeDue = due;
    // Started by the first request, so a domain that is only read has no thread. The new thread
    // first waits for the lock the caller still holds.
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writeUntilStopped(); });
    m_wakeWriter.notify_one();
}

void Preferences::setGatherDelay(std::chrono::milliseconds delay)
{
    std::lock_guard locker(m_lock);
    // Counts from the next change on; a write already due keeps its time.
    m_gatherDelay = delay;
}

// Returns without waiting, so the result speaks of the last finished write and not of the one
// asked for here. Use waitForWrites() to learn whether the current state landed.
bool Preferences::flush()
{
    std::lock_guard locker(m_lock);
    if (writeNeededLocked())
        askWriterLocked(WriterClock::now());
    return !m_lastWriteFailed;
}

bool Preferences::waitForWrites(QDeadlineTimer deadline)
{
    if (m_path.isEmpty())
        return true;
    std::unique_lock locker(m_lock);
    // Fixed at entry, so changes made during the wait do not prolong it.
    const quint64 wanted = m_changes;
    // If write 4 is under way now, its failure sets m_finishedWrite to 4, which is not above this
    // number, and the loop asks for write 5. Only a failure of write 5 or later ends the wait with
    // false.
    const quint64 begunBefore = m_writes;
    for (;;) {
        // A later state includes the wanted one: if change 5 is wanted and a write landed state 7,
        // that is enough.
        if (m_written >= wanted)
            return true;
        // Told by a write begun after this call; one under way already may have met the old disk.
        if (m_finishedWrite > begunBefore)
            return false;
        // Brings a gathering write forward, or repeats one that failed before this call.
        if (writeNeededLocked())
            askWriterLocked(WriterClock::now());
        const quint64 seen = m_finishedWrite;
        const auto finished = [&] { return m_finishedWrite != seen; };
        // Handled apart because remainingTime() is -1 for an endless deadline, which wait_for()
        // would take as already over.
        if (deadline.isForever())
            m_writeFinished.wait(locker, finished);
        else if (!m_writeFinished.wait_for(locker, std::chrono::milliseconds(deadline.remainingTime()), finished))
            return false;
    }
}

// The one place that calls writeFile(), so two writes of the same domain never overlap. The lock
// is held throughout except during the write itself.
void Preferences::writeUntilStopped()
{
    pthread_setname_np(pthread_self(), "preferences");
    std::unique_lock locker(m_lock);
    for (;;) {
        m_wakeWriter.wait(locker, [&] { return m_stopping || m_writeDue; });
        if (!m_writeDue)
            return; // stopping, nothing asked
        if (!m_stopping && WriterClock::now() < *m_writeDue) {
            // Changes gather until the write is due; flush() may bring it forward meanwhile.
            m_wakeWriter.wait_until(locker, *m_writeDue);
            // Waking proves nothing by itself: it may be the time, a flush(), the destructor or a
            // spurious wake-up, so the conditions are read afresh.
            continue;
        }
        // Cleared before the write, so a change that arrives during it sets a new time and gets a
        // round of its own.
        m_writeDue.reset();
        // Copied so that readers and setters are not held up by the disk.
        const std::map<QString, PreferenceValue> values = m_values;
        const quint64 write = ++m_writes;
        // Taken under the same lock as the copy, so this number names exactly what `values` holds.
        const quint64 state = m_takenState = m_changes;
        m_writing = true;
        locker.unlock();
        const bool landed = writeFile(values);
        locker.lock();
        m_writing = false;
        m_finishedWrite = write;
        m_lastWriteFailed = !landed;
        // Records the state taken, not m_changes: if change 8 arrives while state 7 is written, 8
        // still counts as unwritten. A failed write is not repeated here; it waits for the next
        // change, flush(), waitForWrites() or the destructor.
        if (landed)
            m_written = state;
        // All are woken, since several threads may wait for different states.
        m_writeFinished.notify_all();
    }
}

// Called without m_lock, so it works on the copy passed in and must not touch m_values.
bool Preferences::writeFile(const std::map<QString, PreferenceValue> &values) const
{
    Json encoded = Json::object();
    // The JSON object sorts its keys, so the same values give the same text each time.
    for (const auto &[key, value] : values)
        encoded[utf8(key)] = encode(value);
    const Json document = {{"version", 1}, {"values", std::move(encoded)}};
    const std::string text = document.dump(1);
    QString error;
    if (!AtomicFile::write(m_path, QByteArray::fromStdString(text), AtomicFile::Mode::Private, &error)) {
        qCWarning(lcPreferences) << "PREFS write failed:" << error;
        return false;
    }
    return true;
}
