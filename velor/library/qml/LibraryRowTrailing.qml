import QtQuick

// The trailing controls of a library row (its "more" menu, its selection mark), 10 px apart, so
// every row spaces them alike.
Row {
    spacing: 10
}
