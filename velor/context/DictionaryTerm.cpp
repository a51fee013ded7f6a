/*
 * Filters and searches the dictionary words, and turns word sources and list filters into their
 * stored texts and back. A search compares folded texts: the query is trimmed and folded, then
 * looked for inside each folded word. The search list folds its words once at construction, and
 * its three queries all rest on one pass that yields stored indices from the last word to the
 * first. Whoever holds a row number of the filtered list gets the stored index back by repeating
 * that pass with the same filter and query.
 */
#include "context/DictionaryTerm.h"

#include "app/L10n.h"
#include "core/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace DictionaryTermSources {

QString rawValue(DictionaryTermSource source)
{
    return source == DictionaryTermSource::autoLearned ? QStringLiteral("auto") : QStringLiteral("manual");
}

std::optional<DictionaryTermSource> fromRawValue(const QString &text)
{
    if (text == QStringLiteral("manual"))
        return DictionaryTermSource::manual;
    if (text == QStringLiteral("auto"))
        return DictionaryTermSource::autoLearned;
    return std::nullopt;
}

} // namespace DictionaryTermSources

namespace DictionaryFilters {

QString rawValue(DictionaryFilter filter)
{
    switch (filter) {
    case DictionaryFilter::all:
        return QStringLiteral("all");
    case DictionaryFilter::autoLearned:
        return QStringLiteral("auto");
    case DictionaryFilter::manual:
        return QStringLiteral("manual");
    }
    return {};
}

std::optional<DictionaryFilter> fromRawValue(const QString &text)
{
    // Comparing with rawValue keeps the two directions in step: a filter is recognised by exactly
    // the text it is written as.
    for (const DictionaryFilter filter : kAllCases) {
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

QString emptyStateText(DictionaryFilter filter)
{
    switch (filter) {
    case DictionaryFilter::all:
        return L10n::format(QStringLiteral("还没有词典内容"));
    case DictionaryFilter::autoLearned:
        return L10n::format(QStringLiteral("还没有自动学到的词。Velor 会从你对听写结果的修改里，慢慢记住你常用的名称和写法。"));
    case DictionaryFilter::manual:
        return L10n::format(QStringLiteral("还没有你添加的词。点右上角「+」可以一次粘贴多个词。"));
    }
    return {};
}

} // namespace DictionaryFilters

namespace SearchFolding {

QString fold(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the ICU normalizers only letter case is folded, so width and diacritics then count
    // as differences.
    if (U_FAILURE(status))
        return text.toCaseFolded();
    // Width: only the wide and narrow compatibility forms are replaced; other compatibility
    // characters (ligatures, superscripts) stay what they are.
    icu::UnicodeString widthFolded;
    const icu::UnicodeString source(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        // A character beyond U+FFFF takes two units, so the step is the length of the code point
        // just read.
        i += U16_LENGTH(c);
        const auto type = UDecompositionType(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
        icu::UnicodeString plain;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, plain))
            widthFolded.append(plain);
        else
            widthFolded.append(c);
    }
    // This has to follow the width pass, which can itself produce combining marks: "ｶﾞ" becomes
    // "カ" and U+3099 there, and "ガ" becomes the same pair here, so both end up as "カ" once marks
    // are dropped.
    const icu::UnicodeString decomposed = nfd->normalize(widthFolded, status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // After the decomposition "À" stands as "A" and U+0300, so the mark can go while the
        // letter stays.
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
    }
    // Full folding can lengthen the text, as "ß" becomes "ss", so positions in the result do not
    // map back to the source.
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar *>(bare.getBuffer()), bare.length());
}

} // namespace SearchFolding

namespace {

bool passes(DictionaryFilter filter, DictionaryTermSource source)
{
    switch (filter) {
    case DictionaryFilter::all:
        return true;
    case DictionaryFilter::autoLearned:
        return source == DictionaryTermSource::autoLearned;
    case DictionaryFilter::manual:
        return source == DictionaryTermSource::manual;
    }
    return false;
}

} // namespace

bool matchesSearch(const QString &query, const QList<std::optional<QString>> &fields)
{
    const QString trimmedQuery = Text::trimmed(query);
    if (trimmedQuery.isEmpty())
        return true;
    const QString needle = SearchFolding::fold(trimmedQuery);
    for (const std::optional<QString> &field : fields) {
        // An absent field is skipped, so a list without any present field matches only a blank
        // query.
        if (field && SearchFolding::fold(*field).contains(needle))
            return true;
    }
    return false;
}

DictionarySearchList::DictionarySearchList(const QList<DictionaryTerm> &terms) : m_terms(terms)
{
    // The folded form at an index belongs to the term at the same index; matchingIndices relies on
    // both lists having equal length and order.
    m_folded.reserve(size_t(terms.size()));
    for (const DictionaryTerm &term : terms)
        m_folded.push_back(SearchFolding::fold(term.term));
}

QList<qsizetype> DictionarySearchList::matchingIndices(DictionaryFilter filter, const QString &query) const
{
    const QString trimmedQuery = Text::trimmed(query);
    // The needle is empty for a blank query and also for one that folds to nothing, such as a lone
    // combining mark; either way the filter alone decides.
    const QString needle = trimmedQuery.isEmpty() ? QString() : SearchFolding::fold(trimmedQuery);
    QList<qsizetype> indices;
    for (qsizetype index = m_terms.size() - 1; index >= 0; --index) {
        if (!passes(filter, m_terms[index].source))
            continue;
        if (needle.isEmpty() || m_folded[size_t(index)].contains(needle))
            indices.append(index);
    }
    return indices;
}

QList<DictionaryTerm> DictionarySearchList::filtered(DictionaryFilter filter, const QString &query) const
{
    QList<DictionaryTerm> result;
    for (const qsizetype index : matchingIndices(filter, query))
        result.append(m_terms[index]);
    return result;
}

std::optional<qsizetype> DictionarySearchList::sourceIndex(qsizetype row, const QString &query,
                                                           DictionaryFilter filter) const
{
    if (row < 0)
        return std::nullopt;
    // This is the index list that filtered copies its terms from, so rows agree as long as filter
    // and query do. With words stored as manual, auto, manual, the manual filter and a blank query
    // give [2, 0], and row 1 is stored index 0.
    const QList<qsizetype> indices = matchingIndices(filter, query);
    if (row >= indices.size())
        return std::nullopt;
    return indices[row];
}

QList<qsizetype> DictionaryTerm::matchingIndices(const QList<DictionaryTerm> &terms, DictionaryFilter filter,
                                                 const QString &query)
{
    // Every call folds all the words again; a DictionarySearchList kept between searches does that
    // only once.
    return DictionarySearchList(terms).matchingIndices(filter, query);
}

QList<DictionaryTerm> DictionaryTerm::filtered(const QList<DictionaryTerm> &terms, DictionaryFilter filter,
                                               const QString &query)
{
    return DictionarySearchList(terms).filtered(filter, query);
}

std::optional<qsizetype> DictionaryTerm::sourceIndex(qsizetype row, const QList<DictionaryTerm> &terms,
                                                     const QString &query, DictionaryFilter filter)
{
    return DictionarySearchList(terms).sourceIndex(row, query, filter);
}
