import QtQuick
import Velor

// A text of a view a screen reader reads as it walks the view (Qt Quick's own Text is not in the
// accessibility tree): static text named by what it shows. For words that are the view's content,
// where no control says them (the tour's closing page).
Text {
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
