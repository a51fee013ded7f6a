#include "feedback/FeedbackSheetPresenter.h"

#include "feedback/FeedbackForms.h"
#include "feedback/FeedbackFormModel.h"

#include <QQmlEngine>

FeedbackSheetPresenter &FeedbackSheetPresenter::shared()
{
    static FeedbackSheetPresenter *presenter = new FeedbackSheetPresenter(); // lives for the process
    return *presenter;
}

FeedbackSheetPresenter *FeedbackSheetPresenter::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void FeedbackSheetPresenter::presentFeedback(const InteractionLog &log, const std::optional<QString> &recordingPath,
                                                std::function<void()> onSent)
{
    // Every presentation starts from the entry afresh.
    dismiss();
    const FeedbackDraft::Record record = FeedbackDraft::Record::fromLog(log, recordingPath);
    // The completion dismisses this form's sheet (when it is still shown), then tells the page.
    auto shown = std::make_shared<QPointer<FeedbackFormModel>>();
    auto completion = [this, shown, onSent = std::move(onSent)] {
        if (*shown && m_form == *shown)
            dismiss();
        if (onSent)
            onSent();
    };
    auto *form = new FeedbackFormModel(FeedbackForms::shared().services(), record, std::move(completion), this);
    *shown = form;
    m_form = form;
    Q_EMIT formChanged();
}

void FeedbackSheetPresenter::dismiss()
{
    if (!m_form)
        return;
    FeedbackFormModel *form = m_form;
    m_form = nullptr;
    Q_EMIT formChanged();
    // A submission still running keeps its own copy of what it needs.
    form->formHidden();
    form->deleteLater();
}
