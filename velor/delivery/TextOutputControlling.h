#pragma once

#include "delivery/TextContext.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class DictateObservationTarget;

// How one delivery treats the caret, the context and what follows the paste.
struct DeliveryOptions {
    // A caret known to be absent makes the delivery a best-effort paste that keeps the text on the
    // clipboard (and a second reading is made first).
    bool respectsCaret = false;
    // Fresh contexts come from captureContext() instead of snapshot().
    bool capturesContext = false;
    // An inserted paste becomes the recent dictation.
    bool remembersDictation = false;
    // Holds an inserting paste until the caller runs the closure it is given.
    std::function<void(std::function<void()> paste)> pasteGate;
    // 180 ms after the paste chord, with the field the text went into.
    std::function<void(const DictateObservationTarget &target)> onObservationTarget;
    // 180 ms after the paste chord, whenever one was sent (never for a delivery that only left
    // the text on the clipboard, nor for a held paste that was abandoned).
    std::function<void()> onPasted;
    // The text did not land (or a held paste was abandoned); also enables the insertion check.
    std::function<void()> onInsertionMissed;
};

// What a whole-field replacement did: the delivery's result, or why it refused.
enum class WholeFieldReplaceOutcome { inserted, copied, originalChanged, fieldUnavailable };

// The reader of the focused field that a voice session uses (one instance per caller). The GUI
// thread calls every operation.
class TextOutputControlling {
public:
    virtual ~TextOutputControlling() = default;

    // The context of a dictation round: 800 characters each side, recognition of a dictation that
    // continues the previous one, and the rebuild from the last delivery.
    virtual TextContext captureContext() = 0;
    // A reading including the selection and the whole field; `maxCharacters` none: the configured
    // limit.
    virtual TextContext snapshot(std::optional<qint64> maxCharacters = std::nullopt) = 0;
    // The same reading off the GUI thread, given up after `deadline` seconds.
    virtual QCoro::Task<TextContext> snapshotOffMain(std::optional<qint64> maxCharacters, double deadline) = 0;
    // The keys of a shortcut began to go down at `sinceNs` (uptime nanoseconds): the field focused
    // then stays the one every reading sees while the shortcut's own key grab keeps the keyboard
    // focus from it, until releaseFocus() (the keys are up again) or the next hold.
    virtual void holdFocus(quint64 sinceNs) = 0;
    virtual void releaseFocus() = 0;
    // Empties the focused field when it still holds exactly what the caller saw.
    virtual bool clearFieldIfUnchanged(const QString &before, const QString &after) = 0;

    using RecentDictationUpdater = std::function<void(const QString &)>;
    // An updater of the recent dictation when it went into the target's element.
    virtual std::optional<RecentDictationUpdater> recentDictation(const DictateObservationTarget &target) = 0;
    virtual void rememberRecentDictation(const QString &text, const TextContext &context) = 0;
    virtual void forgetRecentDictation() = 0;

    // Puts a result into the focused field: the text goes on the clipboard, the target comes to the
    // front and gets the paste chord, and the user's clipboard comes back 1.2 s later. `inserted`
    // when a paste was sent and the clipboard will be restored; `copied` when the text stays on the
    // clipboard (the caller shows it). `context` none: a fresh one is read. The text goes without
    // its control characters (DeliverableText).
    virtual TextDeliveryResult deliver(const QString &text, const std::optional<TextContext> &context,
                                          const DeliveryOptions &options) = 0;
    // The plan of the last delivery (a best-effort paste tells the user the result was copied).
    [[nodiscard]] virtual std::optional<TextDeliveryPlan> lastPlan() const = 0;
    // Replaces the whole text of the context's field, when it still holds `source`.
    virtual WholeFieldReplaceOutcome replaceWholeField(const QString &replacement, const QString &source,
                                                          const TextContext &context,
                                                          std::function<void(std::function<void()>)> pasteGate,
                                                          std::function<void()> onInsertionMissed) = 0;
    // For a host that hides its focused element: a task that copies its selection (none when the
    // context does not call for it).
    [[nodiscard]] virtual std::optional<QCoro::Task<std::optional<QString>>> followUpHostFocus(const TextContext &context) = 0;
};
