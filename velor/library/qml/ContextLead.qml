import QtQuick
import Velor

// What stands above every list of the library page: the notice when the local data container
// cannot be read, then the store's error line when there is one.
Column {
    id: lead
    property QtObject page
    spacing: 16
    bottomPadding: children.length > 0 && (notice.visible || message.visible) ? 16 : 0

    ContextNoticeView {
        id: notice
        objectName: "containerNotice"
        width: lead.width
        visible: lead.page !== null && !lead.page.hasLocalContainer
    }
    ContextInlineMessage {
        id: message
        objectName: "storeError"
        width: lead.width
        visible: lead.page !== null && lead.page.errorMessage.length > 0
        text: lead.page ? lead.page.errorMessage : ""
    }
}
