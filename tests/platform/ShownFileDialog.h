#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QtTest>

// The file dialog a chooser opened, once it is shown (none after 10 s).
inline QFileDialog *shownFileDialog()
{
    QFileDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        10000);
    return found;
}
