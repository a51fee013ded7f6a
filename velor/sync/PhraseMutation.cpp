/*
 * Encodes a mutation as one JSON object holding its id and its operations, kept in the order of
 * the list.
 */
#include "sync/PhraseMutation.h"

QByteArray PhraseMutation::jsonBody() const
{
    Json::Ordered ops = Json::Ordered::array();
    for (const PhraseOp &op : this->ops)
        ops.push_back(op.wireJson());
    Json::Ordered body = Json::Ordered::object();
    body["mutationId"] = Json::utf8(mutationId);
    body["ops"] = std::move(ops);
    return Json::encode(body);
}
