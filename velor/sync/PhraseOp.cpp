/*
 * Builds the three kinds of phrase operation and their JSON form. Each factory fills just the
 * fields its kind uses, and wireJson selects by kind which of them go out.
 */
#include "sync/PhraseOp.h"

PhraseOp PhraseOp::upsert(QString id, QString name, QString body)
{
    PhraseOp op;
    op.kind = Kind::upsert;
    op.id = std::move(id);
    op.name = std::move(name);
    op.body = std::move(body);
    return op;
}

PhraseOp PhraseOp::remove(QString id, std::optional<QString> localName)
{
    PhraseOp op;
    op.kind = Kind::remove;
    op.id = std::move(id);
    op.localName = std::move(localName);
    return op;
}

PhraseOp PhraseOp::reorder(QStringList ids)
{
    PhraseOp op;
    op.kind = Kind::reorder;
    op.ids = std::move(ids);
    return op;
}

Json::Ordered PhraseOp::wireJson() const
{
    Json::Ordered json = Json::Ordered::object();
    switch (kind) {
    case Kind::upsert:
        json["op"] = "upsert";
        json["id"] = Json::utf8(id);
        json["name"] = Json::utf8(name);
        json["body"] = Json::utf8(body);
        break;
    case Kind::remove:
        // The wire word is delete although the kind is called remove; localName is not sent.
        json["op"] = "delete";
        json["id"] = Json::utf8(id);
        break;
    case Kind::reorder: {
        json["op"] = "reorder";
        Json::Ordered list = Json::Ordered::array();
        // The sequence of ids is the content of this operation, so it is copied in order.
        for (const QString &each : ids)
            list.push_back(Json::utf8(each));
        json["ids"] = std::move(list);
        break;
    }
    }
    return json;
}
