#pragma once

#include "context/KnowledgeItem.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ContextStore;

// The detail view of one knowledge item: its facts, its processing state, the key-point summary
// (asked of the server when the item can be summarised and has none, with a retry after a
// failure), the extracted text, the re-fetch of a web page, renaming and the delete request. The
// view shows the item as it was opened (only its title follows the store). Summary and re-fetch
// requests run in the store to their end even after the view closed; a closed view's model is
// gone and their results only reach the store. GUI thread.
class KnowledgeDetailModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library page's model")
    Q_PROPERTY(QString itemKey READ itemKey CONSTANT)
    // "url", "text", "file" or "fileImage".
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY currentItemChanged)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString metaLine READ metaLine CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusFailed READ statusFailed NOTIFY statusChanged)
    Q_PROPERTY(bool isRefetching READ isRefetching NOTIFY refetchChanged)
    Q_PROPERTY(QString refetchMessage READ refetchMessageText NOTIFY refetchChanged)
    // "summary", "longSummary", "notSummarizable", "failed" or "generating".
    Q_PROPERTY(QString summaryState READ summaryStateName NOTIFY summaryChanged)
    Q_PROPERTY(QString summary READ summaryText NOTIFY summaryChanged)
    // The store's message of the last failed summary request, in the interface language.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY summaryChanged)
    // "text", "image" or "none".
    Q_PROPERTY(QString textState READ textStateName NOTIFY displayedTextChanged)
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY displayedTextChanged)

public:
    KnowledgeDetailModel(KnowledgeItem item, ContextStore &store, QObject *parent = nullptr);
    ~KnowledgeDetailModel() override;

    [[nodiscard]] const KnowledgeItem &item() const { return m_item; }
    [[nodiscard]] QString itemKey() const { return m_item.id.toString(QUuid::WithoutBraces); }
    [[nodiscard]] QString kindName() const { return KnowledgeItem::rawValue(m_item.kind); }
    // The store's copy of the item, or the item as opened when the store no longer holds it.
    [[nodiscard]] KnowledgeItem currentItem() const;
    [[nodiscard]] QString title() const { return currentItem().title; }
    [[nodiscard]] QString url() const { return m_item.url.value_or(QString()); }
    [[nodiscard]] QString fileName() const { return m_item.fileName.value_or(QString()); }
    [[nodiscard]] QString metaLine() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool statusFailed() const;

    [[nodiscard]] bool isGeneratingSummary() const { return m_generatingSummary; }
    [[nodiscard]] bool summaryGenerationFailed() const { return m_summaryFailed; }
    // The summary shown: the one obtained here, else the item's; a summary that is blank once
    // trimmed counts as none.
    [[nodiscard]] std::optional<QString> displayedSummary() const;
    enum class SummaryState { summary, longSummary, notSummarizable, failed, generating };
    [[nodiscard]] SummaryState summaryState() const;
    [[nodiscard]] QString summaryStateName() const;
    [[nodiscard]] QString summaryText() const { return displayedSummary().value_or(QString()); }
    [[nodiscard]] QString failureMessage() const;
    enum class TextState { text, image, none };
    [[nodiscard]] TextState textState() const;
    [[nodiscard]] QString textStateName() const;
    [[nodiscard]] QString displayedText() const;
    [[nodiscard]] bool isRefetching() const { return m_refetching; }
    [[nodiscard]] const std::optional<QString> &refetchMessage() const { return m_refetchMessage; }
    [[nodiscard]] QString refetchMessageText() const { return m_refetchMessage.value_or(QString()); }

    // The summary card came on screen: asks for a summary when the item needs one and none is
    // being asked for.
    Q_INVOKABLE void appeared();
    // "生成失败，点此重试": the item leaves the store's failed web items, then the summary is
    // asked for again.
    Q_INVOKABLE void retrySummary();
    // "重新抓取" of a web item.
    Q_INVOKABLE void refetch();
    // The title editor's save.
    Q_INVOKABLE void rename(const QString &title);
    // The delete confirmation's "删除": the page deletes the item and closes the view.
    Q_INVOKABLE void confirmDeletion() { Q_EMIT deleteRequested(); }

Q_SIGNALS:
    void currentItemChanged();
    void statusChanged();
    void refetchChanged();
    void summaryChanged();
    void displayedTextChanged();
    void deleteRequested();

private:
    void generateSummary(bool retry);
    static QCoro::Task<> summaryTask(QPointer<KnowledgeDetailModel> self, QPointer<ContextStore> store, QUuid id, bool retry);
    static QCoro::Task<> refetchTask(QPointer<KnowledgeDetailModel> self, QPointer<ContextStore> store, QUuid id);
    // Runs `change` and announces the summary or the text only when what they show changed.
    template<typename Change>
    void changing(Change change);

    KnowledgeItem m_item;
    QPointer<ContextStore> m_store;
    std::optional<QString> m_generatedSummary;
    std::optional<QString> m_generatedText;
    bool m_generatingSummary = false;
    bool m_summaryFailed = false;
    bool m_refetching = false;
    std::optional<QString> m_refetchMessage;
};
