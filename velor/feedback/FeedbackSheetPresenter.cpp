#include "feedback/MacFeedbackSheetPresenter.h"

#include "feedback/MacFeedbackForms.h"
#include "feedback/MacFeedbackFormModel.h"

#include <QQmlEngine>

MacFeedbackSheetPresenter &MacFeedbackSheetPresenter::shared()
{
    static MacFeedbackSheetPresenter *presenter = new MacFeedbackSheetPresenter(); // lives for the process
    return *presenter;
}

MacFeedbackSheetPresenter *MacFeedbackSheetPresenter::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void MacFeedbackSheetPresenter::presentFeedback(const MacInteractionLog &log, const std::optional<QString> &recordingPath,
                                                std::function<void()> onSent)
{
    // Every presentation starts from the entry afresh.
    dismiss();
    const FeedbackDraft::Record record = FeedbackDraft::Record::fromLog(log, recordingPath);
    // The completion dismisses this form's sheet (when it is still shown), then tells the page.
    auto shown = std::make_shared<QPointer<MacFeedbackFormModel>>();
    auto completion = [this, shown, onSent = std::move(onSent)] {
        if (*shown && m_form == *shown)
            dismiss();
        if (onSent)
            onSent();
    };
    auto *form = new MacFeedbackFormModel(MacFeedbackForms::shared().services(), record, std::move(completion), this);
    *shown = form;
    m_form = form;
    Q_EMIT formChanged();
}

void MacFeedbackSheetPresenter::dismiss()
{
    if (!m_form)
        return;
    MacFeedbackFormModel *form = m_form;
    m_form = nullptr;
    Q_EMIT formChanged();
    // A submission still running keeps its own copy of what it needs.
    form->formHidden();
    form->deleteLater();
}
