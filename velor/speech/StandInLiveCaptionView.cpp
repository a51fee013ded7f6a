/*
 * Builds the caption strip from inline QML and hands it back as an item bound to the model's text.
 * Component and item are tied together at the end, so deleting the item frees both.
 */
#include "speech/StandInLiveCaptionView.h"

#include "core/Log.h"
#include "speech/MacLiveCaptionText.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

QQuickItem *StandInLiveCaptionView::make(QQmlEngine &engine, MacLiveCaptionText &model)
{
    auto *component = new QQmlComponent(&engine);
    component->setData(R"(
import QtQuick
Rectangle {
    property var model
    objectName: "liveCaptionView"
    property real shapeRadius: 14
    width: 180
    height: 28
    radius: 14
    color: Qt.rgba(0, 0, 0, 0.82)
    clip: true
    Text {
        objectName: "liveCaptionText"
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideLeft
        maximumLineCount: 1
        text: parent.model ? parent.model.value : ""
        color: Qt.rgba(1, 1, 1, 0.94)
        font.family: Qt.application.font.family
        font.pixelSize: 13
    }
}
)",
                      QUrl(QStringLiteral("qrc:/speech/StandInLiveCaptionView.qml")));
    // The model is set during creation, so the text binding finds it on its first evaluation.
    QObject *created = component->createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    // Null both when creation failed and when the root is not a visual item; the error text is
    // read before the component is deleted.
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        qCWarning(lcHUD).noquote() << "MAC-HUD live caption view failed:" << component->errorString();
        delete created;
        delete component;
        return nullptr;
    }
    component->setParent(item); // the view's type lives as long as the view
    return item;
}
