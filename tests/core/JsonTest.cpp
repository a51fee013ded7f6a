/*
 * Drives the JSON layer through its text interfaces: reading members at three strengths, bounding
 * nesting depth, extracting one string member without the full parser, and encoding. Most cases
 * are table rows that reduce an answer to a short text such as "ok:5", "none" or
 * "throw:typeMismatch", so values, absences and errors compare the same way. Two tests set
 * independent routes side by side: parse() and parseOrdered() must accept the same depths, and
 * stringMember() must agree with a full parse.
 */
#include "core/Json.h"
#include "core/JsonMember.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {
// How firmly a row reads its member. outcome() maps each value to the Json function of the same
// name.
enum class Strength { require, optional, lenient };
}
// Lets the table in reads_data() store a Strength and QFETCH take it out again. The macro
// specialises a template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Strength)

class JsonTest : public QObject {
    Q_OBJECT

    // "ok:<value>", "none" or "throw:<kind>" for reading key "k" of `json` as T.
    template<typename T>
    static QString outcome(const QByteArray &json, Strength strength)
    {
        // Parsed outside the try, so a row whose text is not JSON escapes as an exception and
        // cannot pass for an error raised by the member read.
        const Json::Value object = Json::parseOrThrow(json);
        auto show = [](const auto &value) -> QString {
            using V = std::decay_t<decltype(value)>;
            // bool is branched off before the numbers because QString::number() would show true as
            // 1.
            if constexpr (std::is_same_v<V, bool>)
                return value ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<V, QString>)
                return value;
            else
                return QString::number(value);
        };
        try {
            switch (strength) {
            case Strength::require:
                return QStringLiteral("ok:") + show(Json::require<T>(object, "k"));
            case Strength::optional: {
                const auto value = Json::optional<T>(object, "k");
                return value ? QStringLiteral("ok:") + show(*value) : QStringLiteral("none");
            }
            case Strength::lenient: {
                const auto value = Json::lenient<T>(object, "k");
                return value ? QStringLiteral("ok:") + show(*value) : QStringLiteral("none");
            }
            }
        } catch (const Json::DecodingError &error) {
            // Indexed by the numeric value of kind(), so the names must keep the order of that
            // enum; a kind inserted in the middle would shift the ones after it.
            static const char *const kinds[] = {"keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted"};
            return QStringLiteral("throw:") + QLatin1String(kinds[int(error.kind())]);
        }
        // Reached only by a Strength outside the three cases; the empty text matches no row's
        // expected value.
        return {};
    }

private Q_SLOTS:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<Strength>("strength");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *json, const char *type, Strength strength, const char *expected) {
            QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(type) << strength << QString::fromUtf8(expected);
        };
        // missing vs null vs mistyped, per strength
        row("require missing", "{}", "int", Strength::require, "throw:keyNotFound");
        row("require null", "{\"k\":null}", "int", Strength::require, "throw:valueNotFound");
        row("require mistyped", "{\"k\":\"1\"}", "int", Strength::require, "throw:typeMismatch");
        row("optional missing", "{}", "int", Strength::optional, "none");
        row("optional null", "{\"k\":null}", "int", Strength::optional, "none");
        // optional forgives a missing or null member but not a wrong type. Only lenient turns all
        // three into none.
        row("optional mistyped", "{\"k\":\"1\"}", "int", Strength::optional, "throw:typeMismatch");
        row("lenient missing", "{}", "int", Strength::lenient, "none");
        row("lenient null", "{\"k\":null}", "int", Strength::lenient, "none");
        row("lenient mistyped", "{\"k\":\"1\"}", "int", Strength::lenient, "none");
        // integers vs fractions
        row("int from 5", "{\"k\":5}", "int", Strength::require, "ok:5");
        // What counts is the value, not the spelling: 5.0 and 1e2 are whole and read as 5 and 100,
        // while 1.5 is refused rather than cut to 1.
        row("int from 5.0", "{\"k\":5.0}", "int", Strength::require, "ok:5");
        row("int from 1e2", "{\"k\":1e2}", "int", Strength::require, "ok:100");
        row("int from 1.5", "{\"k\":1.5}", "int", Strength::require, "throw:typeMismatch");
        // One more than the largest qint64, 9223372036854775807. It must be refused, not wrapped
        // to a negative number.
        row("int from 2^63", "{\"k\":9223372036854775808}", "int", Strength::require, "throw:typeMismatch");
        row("int from true", "{\"k\":true}", "int", Strength::require, "throw:typeMismatch");
        row("double from 5", "{\"k\":5}", "double", Strength::require, "ok:5");
        row("double from 0.25", "{\"k\":0.25}", "double", Strength::require, "ok:0.25");
        // Booleans are not numbers, and numbers are not Booleans
        row("bool from true", "{\"k\":true}", "bool", Strength::require, "ok:true");
        row("bool from 1", "{\"k\":1}", "bool", Strength::require, "throw:typeMismatch");
        row("bool from \"true\"", "{\"k\":\"true\"}", "bool", Strength::lenient, "none");
        row("string", "{\"k\":\"简体\"}", "string", Strength::require, "ok:简体");
        row("string from number", "{\"k\":1}", "string", Strength::optional, "throw:typeMismatch");
        // Asking an array for a key is a type mismatch, not a missing key.
        row("not an object", "[1]", "int", Strength::require, "throw:typeMismatch");
    }

    void reads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, type);
        QFETCH(Strength, strength);
        QFETCH(QString, expected);
        QString actual;
        // The table carries the type as text because a template argument must be known at compile
        // time. A name not listed here is read as QString, so a misspelt type in a row would test
        // the wrong reader.
        if (type == QLatin1String("int"))
            actual = outcome<qint64>(json, strength);
        else if (type == QLatin1String("double"))
            actual = outcome<double>(json, strength);
        else if (type == QLatin1String("bool"))
            actual = outcome<bool>(json, strength);
        else
            actual = outcome<QString>(json, strength);
        QCOMPARE(actual, expected);
    }

    void parseRejectsIncompleteText()
    {
        QVERIFY(!Json::parse("{\"a\":").has_value());
        // A complete value followed by more text is refused too; the parser may not stop at the
        // first closing brace.
        QVERIFY(!Json::parse("{} x").has_value());
        QVERIFY(Json::parse("{}").has_value());
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)Json::parseOrThrow(""));
    }

    // Every document nests at most Json::kMaxDepth deep, whatever it nests: arrays, objects, or
    // both. Brackets inside strings (escaped quotes included) are text, not nesting.
    void depthIsBounded_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("parses");
        // Wraps inner in depth pairs: nested(2, "[", "]") gives [[1]]. The inner value adds no
        // level as long as it is a scalar.
        const auto nested = [](int depth, const char *open, const char *close, const QByteArray &inner = "1") {
            return QByteArray(open).repeated(depth) + inner + QByteArray(close).repeated(depth);
        };
        const int max = Json::kMaxDepth;
        QTest::newRow("arrays at the bound") << nested(max, "[", "]") << true;
        QTest::newRow("arrays past the bound") << nested(max + 1, "[", "]") << false;
        QTest::newRow("objects at the bound") << nested(max, "{\"k\":", "}") << true;
        QTest::newRow("objects past the bound") << nested(max + 1, "{\"k\":", "}") << false;
        // Each repeat opens two levels. Were the bound 10, this would make 6 pairs and 12 levels,
        // so the row is past the bound whether max is odd or even, and counting only arrays or
        // only objects would miss it.
        QTest::newRow("mixed past the bound") << nested((max + 1) / 2 + 1, "{\"k\":[", "]}") << false;
        // A parser that recursed once per level could run out of stack here, so the depth has to
        // be refused before it is followed down.
        QTest::newRow("a hundred thousand levels") << "{\"error\":" + nested(100'000, "[", "]") + "}" << false;
        // The string sits at the deepest allowed level and holds 2,000 opening brackets. The
        // escaped quote after them does not end it, so the two closing brackets that follow are
        // still text and must not lower the depth.
        QTest::newRow("brackets in strings are text")
            << nested(max, "[", "]", "\"" + QByteArray("[{").repeated(1000) + "\\\"]]\"") << true;
        // More than 100,000 arrays open, yet the depth stays at 2. A count that rose at each
        // opening bracket without falling at the closing one would refuse this. The last [] takes
        // the place a trailing comma would leave empty.
        QTest::newRow("many shallow members") << "[" + QByteArray("[1],").repeated(100'000) + "[]]" << true;
    }
    void depthIsBounded()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, parses);
        QCOMPARE(Json::parse(json).has_value(), parses);
        QCOMPARE(Json::parseOrdered(json).has_value(), parses);
    }

    // A member read as a Value is the member inside the document, never a copy of it.
    void valueReadsAreNotCopies()
    {
        const Json::Value json = Json::parseOrThrow(R"({"k":{"a":[1,2]},"n":null})");
        // Addresses are compared, not contents: an equal copy would fail. The results therefore
        // point into json and are valid only while it lives.
        QCOMPARE(&Json::require<Json::Value>(json, "k"), &json.at("k"));
        QCOMPARE(Json::optional<Json::Value>(json, "k"), &json.at("k"));
        QCOMPARE(Json::lenient<Json::Value>(json, "k"), &json.at("k"));
        // A null member gives nullptr, the same answer as a missing one, and not a pointer to a
        // null Value.
        QCOMPARE(Json::optional<Json::Value>(json, "n"), nullptr);
        QCOMPARE(Json::lenient<Json::Value>(json, "missing"), nullptr);
        QCOMPARE(Json::as<Json::Value>(json), &json);
    }

    // The member reader answers as the full parser and optional<QString>() would, including where
    // its own short path gives up: "ok:<text>" or "none".
    void stringMemberReadsAsTheFullParser_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *tag, const QByteArray &json, const QString &expected) { QTest::newRow(tag) << json << expected; };
        row("plain", R"({"k":"v"})", "ok:v");
        row("spaces everywhere", " \t{ \"a\" : 1 ,\r\n \"k\" : \"v\" } \n", "ok:v");
        row("CJK among others", "{\"a\":-0.5,\"b\":[1],\"k\":\"\xe4\xb8\xad\xe6\x96\x87\",\"c\":true}", QString::fromUtf8("ok:中文"));
        row("last of a repeated key", R"({"k":"a","z":null,"k":"b"})", "ok:b");
        // The last occurrence decides even when it is unusable; the earlier string is not a
        // fallback.
        row("repeated key, last not a string", R"({"k":"a","k":5})", "none");
        row("null", R"({"k":null})", "none");
        row("number", R"({"k":5})", "none");
        row("boolean", R"({"k":false})", "none");
        // Only members of the outermost object count, so the inner "k" is not an answer.
        row("object", R"({"k":{"k":"v"}})", "none");
        row("missing", R"({"a":"v"})", "none");
        row("empty object", "{}", "none");
        row("array", R"(["k","v"])", "none");
        row("empty text", "", "none");
        row("cut off", R"({"k":"v")", "none");
        // The member was already complete when the fault appears, so the reader must go on to the
        // end of the text before it answers.
        row("trailing text", R"({"k":"v"} x)", "none");
        row("trailing comma", R"({"k":"v",})", "none");
        // The decoded value has a NUL in the middle, so it has to be carried by length and not as
        // a terminated string.
        row("escapes", "{\"k\":\"q\\\"b\\\\s\\/n\\nt\\tu\\u00e9z\\u0000.\"}", QStringLiteral("ok:q\"b\\s/n\nt\tu\u00e9z") + QChar(0) + QStringLiteral("."));
        row("escaped surrogate pair", "{\"k\":\"\\ud83d\\ude00\"}", QString::fromUtf8("ok:😀"));
        row("lone escaped surrogate", "{\"k\":\"\\ud83d\"}", "none");
        row("unknown escape", "{\"k\":\"\\x\"}", "none");
        row("raw control character", "{\"k\":\"a\tb\"}", "none");
        row("malformed UTF-8 elsewhere", "{\"a\":\"\xff\",\"k\":\"v\"}", "none");
        row("malformed UTF-8 in the member", "{\"k\":\"\xc3\x28\"}", "none");
        // These three bytes would decode to U+D800, a surrogate, which UTF-8 may not encode.
        row("surrogate in UTF-8", "{\"k\":\"\xed\xa0\x80\"}", "none");
        // The literal is split before the final a because a hex escape takes every hex digit after
        // it: \x80a would be read as one escape.
        row("two-, three- and four-byte sequences", "{\"k\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80" "a\"}", QString::fromUtf8("ok:é中😀a"));
        // C0 AF would decode to 0x2F, the slash, which fits in one byte; longer spellings of a
        // character are invalid. The next row spells the same slash in three bytes.
        row("overlong two-byte form", "{\"k\":\"\xc0\xaf\"}", "none");
        row("overlong three-byte form", "{\"k\":\"\xe0\x80\xaf\"}", "none");
        // Decodes to U+110000, one past the last code point.
        row("past U+10FFFF", "{\"k\":\"\xf4\x90\x80\x80\"}", "none");
        // E4 announces three bytes, but the closing quote stands where the third should be. The
        // quote must not be swallowed as part of the sequence.
        row("sequence cut by the quote", "{\"k\":\"a\xe4\xb8\"}", "none");
        row("continuation byte first", "{\"k\":\"\x80" "a\"}", "none");
        // Sixteen plain bytes stand before the escape and twenty after, so a reader that copies
        // plain runs in blocks must stop and resume at the exact byte.
        row("long ASCII run with an escape", "{\"k\":\"abcdefghijklmnop\\nqrstuvwxyz0123456789\"}", "ok:abcdefghijklmnop\nqrstuvwxyz0123456789");
        row("byte-order mark before the text", "\xef\xbb\xbf{\"k\":\"v\"}", "ok:v");
        // A mark that opens the value is dropped, whether raw or escaped as in the next row;
        // inside the value it stays, as U+FEFF.
        row("byte-order mark opening the member", "{\"k\":\"\xef\xbb\xbfv\"}", "ok:v");
        row("escaped byte-order mark opening the member", "{\"k\":\"\\ufeffv\"}", "ok:v");
        row("byte-order mark inside the member", "{\"k\":\"v\xef\xbb\xbfw\"}", QStringLiteral("ok:v\ufeffw"));
        row("nested before the member", R"({"o":{"k":"inner"},"k":"outer"})", "ok:outer");
        row("leading zero", R"({"n":012,"k":"v"})", "none");
        row("number past a double", R"({"n":1e400,"k":"v"})", "none");
        row("exponent", R"({"n":1.5E+3,"k":"v"})", "ok:v");
        // Too long for any 64-bit integer but within the range of a double, so the text stays
        // valid, unlike the one with 1e400 above.
        row("long integer", R"({"n":123456789012345678901234567890,"k":"v"})", "ok:v");
        row("bare minus", R"({"n":-,"k":"v"})", "none");
        row("fraction without digits", R"({"n":1.,"k":"v"})", "none");
        row("cut literal", R"({"t":tru,"k":"v"})", "none");
        row("escaped key", "{\"\\u006b\":\"v\"}", "ok:v");
        row("non-ASCII key", "{\"\xe9\x94\xae\":\"x\",\"k\":\"v\"}", "ok:v");
    }

    void stringMemberReadsAsTheFullParser()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const std::optional<QString> read = Json::stringMember(json, "k");
        QCOMPARE(read ? QStringLiteral("ok:") + *read : QStringLiteral("none"), expected);
        // The full parser's answer, for the record.
        const std::optional<Json::Value> value = Json::parse(json);
        // lenient gives none for a member that is not a string, where optional would throw
        // typeMismatch. The object check comes first because rows such as "array" parse well but
        // have no members.
        const std::optional<QString> full = value && value->is_object() ? Json::lenient<QString>(*value, "k") : std::nullopt;
        QCOMPARE(read, full);
    }

    void encode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("sortedKeys");
        QTest::addColumn<bool>("escapeSlashes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("slash escaped") << QByteArray(R"({"u":"a/b"})") << true << true << QByteArray(R"({"u":"a\/b"})");
        QTest::newRow("slash kept") << QByteArray(R"({"u":"a/b"})") << true << false << QByteArray(R"({"u":"a/b"})");
        // Whole doubles lose their fraction, and negative zero loses its sign as well.
        QTest::newRow("integral double") << QByteArray(R"({"d":1.0,"e":-0.0})") << true << true << QByteArray(R"({"d":1,"e":0})");
        QTest::newRow("fraction shortest") << QByteArray(R"({"d":0.1})") << true << true << QByteArray(R"({"d":0.1})");
        // The exponent is written with at least two digits, so 1e-7 comes out as 1e-07.
        QTest::newRow("tiny") << QByteArray(R"({"d":1e-7})") << true << true << QByteArray(R"({"d":1e-07})");
        QTest::newRow("unicode raw, controls escaped") << QByteArray("{\"t\":\"\xe4\xb8\xad\\u0001\\n\"}") << true << true
                                                       << QByteArray("{\"t\":\"\xe4\xb8\xad\\u0001\\n\"}");
        QTest::newRow("insertion order") << QByteArray(R"({"b":1,"a":[true,null]})") << false << true << QByteArray(R"({"b":1,"a":[true,null]})");
        // Sorting reaches nested objects: the inner y and z change places too.
        QTest::newRow("sorted") << QByteArray(R"({"b":1,"a":{"z":1,"y":2}})") << true << true << QByteArray(R"({"a":{"y":2,"z":1},"b":1})");
    }

    void encode()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, sortedKeys);
        QFETCH(bool, escapeSlashes);
        QFETCH(QByteArray, expected);
        // Parsed in order so that the input's key order is still there for rows with sortedKeys
        // off; "b" before "a" must survive the round trip.
        const auto ordered = Json::parseOrdered(input);
        QVERIFY(ordered.has_value());
        QCOMPARE(Json::encode(*ordered, {sortedKeys, escapeSlashes}), expected);
    }
};

VELOR_TEST(JsonTest)
#include "JsonTest.moc"
