/*
 * Builds the view from a small inline QML document, hands it the caption text and ties the
 * component's lifetime to the new item.
 */
#include "speech/LiveCaptionView.h"

#include "core/Log.h"
#include "speech/LiveCaptionText.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

QQuickItem *LiveCaptionView::make(QQmlEngine &engine, LiveCaptionText &model)
{
    auto *component = new QQmlComponent(&engine);
    component->setData("import Velor\nLiveCaptionView {}\n", QUrl(QStringLiteral("qrc:/speech/LiveCaptionViewRoot.qml")));
    // As an initial property the model is in place before the view's creation completes.
    QObject *created = component->createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        qCWarning(lcHUD).noquote() << "MAC-HUD live caption view failed:" << component->errorString();
        // Creation can yield an object that is no QQuickItem; when it yields none, deleting null
        // does nothing.
        delete created;
        delete component;
        return nullptr;
    }
    component->setParent(item); // the view's type lives as long as the view
    return item;
}
