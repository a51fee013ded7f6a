import QtQuick
import Velor

// Where the history page shows the feedback sheet its entries ask for (FeedbackSheetPresenter).
Item {
    FeedbackSheet {
        objectName: "feedbackSheet"
        form: FeedbackSheetPresenter.form
    }
}
