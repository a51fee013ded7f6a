#include "sync/ClipboardLibraryModel.h"

#include "app/AppLifecycleNotifier.h"
#include "app/L10n.h"
#include "delivery/ClipboardObserver.h"

#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/time/Scheduler.h"

#include <QLocale>

#include <algorithm>

// ---- rows

ClipboardLibraryRows::ClipboardLibraryRows(ClipboardLibraryModel &model)
    : m_model(model)
{
}

int ClipboardLibraryRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ClipboardLibraryRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ClipboardCloud::Item &item = m_rows[index.row()];
    switch (role) {
    case ItemIdRole:
        return item.id;
    case TextRole:
        return item.text;
    case SelectedRole:
        return m_model.selectedIDs().contains(item.id);
    case CopiedRole:
        return m_model.copiedId() == item.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ClipboardLibraryRows::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {TextRole, "text"}, {SelectedRole, "selected"}, {CopiedRole, "copied"}};
}

void ClipboardLibraryRows::setRows(QList<ClipboardCloud::Item> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ClipboardLibraryRows::refreshState()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole, CopiedRole});
}

// ---- the page's model

ClipboardLibraryModel::ClipboardLibraryModel(QObject *parent)
    : QObject(parent)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_changeObserver = NotificationObservation(
        center, center.addObserver(ClipboardCloud::kChangedNotification, this, [this](const Notification &) { reload(); }));
    m_activeObserver = NotificationObservation(center, center.addObserver(AppLifecycleNotifier::kDidBecomeActive, this, [this](const Notification &) {
        reload();
        cloud().requestSync();
    }));
    connect(&ScreenReaderStatus::shared(), &ScreenReaderStatus::runningChanged, this,
            &ClipboardLibraryModel::screenReaderRunningChanged);
}

ClipboardLibraryModel::~ClipboardLibraryModel() = default;

ClipboardCloud &ClipboardLibraryModel::cloud() const { return ClipboardCloud::shared(); }

bool ClipboardLibraryModel::screenReaderRunning() const { return ScreenReaderStatus::shared().isRunning(); }

void ClipboardLibraryModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    setSelecting(false);
    applyFilter();
}

void ClipboardLibraryModel::setMaxItems(int maxItems)
{
    if (maxItems == m_maxItems)
        return;
    m_maxItems = maxItems;
    Q_EMIT maxItemsChanged();
    reload();
    cloud().requestSync();
}

void ClipboardLibraryModel::appeared()
{
    reload();
    cloud().requestSync();
}

void ClipboardLibraryModel::reload()
{
    QList<ClipboardCloud::Item> items = cloud().items();
    const bool idsChanged = [&] {
        if (items.size() != m_items.size())
            return true;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].id != m_items[i].id)
                return true;
        }
        return false;
    }();
    m_items = std::move(items);
    if (m_detail && !find(m_detail->id)) {
        m_detail.reset();
        Q_EMIT detailChanged();
    }
    if (idsChanged) {
        QSet<QString> kept;
        for (const ClipboardCloud::Item &item : std::as_const(m_items)) {
            if (m_selectedIDs.contains(item.id))
                kept.insert(item.id);
        }
        setSelectedIDs(std::move(kept));
    }
    applyFilter();
}

void ClipboardLibraryModel::applyFilter()
{
    QList<ClipboardCloud::Item> matches;
    if (m_query.isEmpty()) {
        matches = m_items;
    } else {
        const QString language = L10n::currentLanguageCode().value_or(QString());
        if (language != m_foldedLanguage) {
            m_folded.clear();
            m_foldedLanguage = language;
        }
        // Every text is folded once; a search keystroke only compares.
        QHash<QString, Folded> folded;
        folded.reserve(m_items.size());
        const QString needle = ClipboardLibraryModel::folded(m_query, language);
        for (const ClipboardCloud::Item &item : std::as_const(m_items)) {
            auto known = m_folded.constFind(item.id);
            Folded entry = known != m_folded.constEnd() && known->text == item.text ? *known : Folded{item.text, ClipboardLibraryModel::folded(item.text, language)};
            if (entry.folded.contains(needle))
                matches.append(item);
            folded.insert(item.id, std::move(entry));
        }
        m_folded = std::move(folded);
    }
    m_rows.setRows(std::move(matches));
    Q_EMIT itemsChanged();
    Q_EMIT selectionChanged(); // the visible set decides allSelected
}

QString ClipboardLibraryModel::folded(const QString &text, const QString &languageCode)
{
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLower();
    const QLocale locale(languageCode.isEmpty() ? QStringLiteral("zh_Hans") : QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_')));
    const QString decomposed = locale.toLower(text).toCaseFolded().normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed[i];
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(c, decomposed[i + 1]);
            if (QChar::category(scalar) != QChar::Mark_NonSpacing)
                bare.append(c).append(decomposed[i + 1]);
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    }
    // Composed again: Hangul syllables and the like compare whole.
    return bare.normalized(QString::NormalizationForm_C);
}

std::optional<ClipboardCloud::Item> ClipboardLibraryModel::find(const QString &id) const
{
    for (const ClipboardCloud::Item &item : m_items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

std::optional<ClipboardCloud::Item> ClipboardLibraryModel::listedByCloud(const QString &id) const
{
    for (const ClipboardCloud::Item &item : cloud().items()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

// ---- selection

bool ClipboardLibraryModel::allSelected() const
{
    const QList<ClipboardCloud::Item> &visible = m_rows.list();
    if (visible.isEmpty())
        return false;
    for (const ClipboardCloud::Item &item : visible) {
        if (!m_selectedIDs.contains(item.id))
            return false;
    }
    return true;
}

void ClipboardLibraryModel::setSelecting(bool selecting)
{
    if (selecting == m_selecting)
        return;
    m_selecting = selecting;
    if (!selecting)
        setSelectedIDs({});
    Q_EMIT selectionChanged();
}

void ClipboardLibraryModel::setSelectedIDs(QSet<QString> ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    if (m_selectedIDs.isEmpty())
        setShowingBatchDeletion(false);
    m_rows.refreshState();
    Q_EMIT selectionChanged();
}

void ClipboardLibraryModel::setShowingBatchDeletion(bool shown)
{
    if (shown == m_showingBatchDeletion)
        return;
    m_showingBatchDeletion = shown;
    Q_EMIT batchDeletionChanged();
}

void ClipboardLibraryModel::toggleSelection(const QString &id)
{
    setSelecting(true);
    QSet<QString> ids = m_selectedIDs;
    if (!ids.remove(id))
        ids.insert(id);
    setSelectedIDs(std::move(ids));
}

void ClipboardLibraryModel::toggleAll()
{
    if (allSelected()) {
        setSelecting(false);
        return;
    }
    QSet<QString> visible;
    for (const ClipboardCloud::Item &item : m_rows.list())
        visible.insert(item.id);
    setSelectedIDs(std::move(visible));
}

void ClipboardLibraryModel::requestBatchDeletion()
{
    if (!m_selectedIDs.isEmpty())
        setShowingBatchDeletion(true);
}

void ClipboardLibraryModel::endSelection() { setSelecting(false); }

// ---- actions

void ClipboardLibraryModel::copy(const QString &id)
{
    // Only what the cloud still lists; the timestamp is not compared.
    const std::optional<ClipboardCloud::Item> listed = listedByCloud(id);
    if (!listed)
        return;
    ClipboardObserver::shared().copyText(listed->text);
    const QUuid token = QUuid::createUuid();
    m_copied = Copied{listed->id, token};
    m_rows.refreshState();
    Q_EMIT copiedChanged();
    Scheduler::shared().after(kCopiedMarkDuration, this, [this, token] {
        if (!m_copied || m_copied->token != token)
            return;
        m_copied.reset();
        m_rows.refreshState();
        Q_EMIT copiedChanged();
    });
}

void ClipboardLibraryModel::deleteRecord(const ClipboardCloud::Item &record)
{
    // Only while the cloud still lists this very record: any of its records with the same id and
    // the same time. One it no longer lists is skipped.
    const QList<ClipboardCloud::Item> listed = cloud().items();
    const bool stillListed = std::any_of(listed.cbegin(), listed.cend(), [&](const ClipboardCloud::Item &item) {
        return item.id == record.id && item.at == record.at;
    });
    if (stillListed)
        cloud().remove(record.text);
}

void ClipboardLibraryModel::deleteItem(const QString &id)
{
    if (const std::optional<ClipboardCloud::Item> record = find(id))
        deleteRecord(*record);
    reload();
}

void ClipboardLibraryModel::deleteSelected()
{
    const QList<ClipboardCloud::Item> records = m_items;
    const QSet<QString> selected = m_selectedIDs;
    for (const ClipboardCloud::Item &record : records) {
        if (!selected.contains(record.id))
            continue;
        deleteRecord(record);
        reload();
    }
    setSelecting(false);
}

void ClipboardLibraryModel::open(const QString &id)
{
    m_detail = find(id);
    Q_EMIT detailChanged();
}

void ClipboardLibraryModel::closeDetail()
{
    if (!m_detail)
        return;
    m_detail.reset();
    Q_EMIT detailChanged();
}

void ClipboardLibraryModel::copyDetail()
{
    if (m_detail)
        copy(m_detail->id);
}
