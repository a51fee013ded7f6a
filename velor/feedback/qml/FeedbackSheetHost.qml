import QtQuick
import Velor

// Where the history page shows the feedback sheet its entries ask for (MacFeedbackSheetPresenter).
Item {
    MacFeedbackSheet {
        objectName: "feedbackSheet"
        form: MacFeedbackSheetPresenter.form
    }
}
