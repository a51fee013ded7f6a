#pragma once

#include "backend/HTTPErrorMapping.h"
#include "backend/AskRequest.h"
#include "backend/AskResult.h"
#include "backend/BackendError.h"
#include "backend/DictateRequest.h"
#include "network/BackendDictateResult.h"
#include "backend/URLRequest.h"
#include "core/CancelToken.h"
#include "core/Json.h"
#include "network/HTTPResponse.h"
// Endpoints: the records they send and return.
#include "backend/SkillPayload.h"
#include "context/DictionaryMutation.h"
#include "context/DictionaryTerm.h"
#include "context/KnowledgeItemStatus.h"
#include "context/KnowledgeRequestFailure.h"
#include "context/KnowledgeItem.h"
#include "sync/PhraseMutation.h"
#include "sync/PhrasePushError.h"
#include "sync/PhraseServerList.h"
#include "history/ServerInteractionLog.h"
#include "sync/UserDataRevs.h"
#include "delivery/DictateOutcomeSending.h"
#include "settings/SettingsSyncBackend.h"
#include "network/DailyUsageBucket.h"
#include "network/GoogleSignInRules.h"
#include "network/InviteSnapshot.h"
#include "network/MergePreview.h"
#include "network/NetworkRetryPolicy.h"
#include "network/QuotaSnapshot.h"
#include "network/ServerPhrase.h"
#include "network/SessionTokenResponse.h"
#include "network/Skill.h"
#include "network/UserMemory.h"
#include "network/UserStats.h"
#include "remoteconfig/RemoteConfig.h"
#include "settings/SettingsMutation.h"
#include "settings/SettingsPushResult.h"
#include "settings/SettingsServerList.h"
#include "settings/SettingsSyncTransportError.h"
#include "personas/Soul.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class StreamingURLSession;

// The one client of the backend API. Every backend operation is a coroutine on it; this class
// holds what they all share: building a request (base URL + path, time-out, headers), sending it
// with the session and data-version hooks, checking the status and decoding the answer strictly,
// and turning every failure into a BackendError.
//
// An endpoint is written in a few lines:
//
//     QCoro::Task<UserStats> BackendClient::fetchStats()
//     {
//         URLRequest request = authorizedRequest(QStringLiteral("me/stats")); // token errors pass
//         request.timeoutInterval = 15;
//         co_return co_await fetch<UserStats>(std::move(request), &UserStats::decode);
//     }
//
// A client keeps no state per request and lives on the GUI thread, where all its coroutines run.
// Each client has a network manager and router of its own (streaming()), configured like the
// session it was built from. Requests in flight keep that manager alive, so a client may go away
// while its requests finish.
class BackendClient : public QObject, public DictateOutcomeSending, public SettingsSyncBackend {
    Q_OBJECT

public:
    using BaseURLProvider = std::function<QUrl()>;
    // The current session token. Throws its own error when there is none (SessionTokenError for
    // the stored session); an authenticated operation passes that error on unchanged.
    using SessionTokenReader = std::function<QString()>;

    // The application's client: backendBaseURL(), the stored session, the shared network manager.
    explicit BackendClient(QObject *parent = nullptr);
    BackendClient(BaseURLProvider baseURLProvider, SessionTokenReader getSessionToken,
                     const QNetworkAccessManager &session, QObject *parent = nullptr);
    ~BackendClient() override;

    // The defaults: backendBaseURL() and the valid token of the stored session.
    [[nodiscard]] static QUrl defaultBaseURL();
    [[nodiscard]] static QString storedSessionToken();

    // The base URL now (asked afresh for every request).
    [[nodiscard]] QUrl baseURL() const;
    // The client's own network manager and router. Stream operations create their tasks here and
    // hold streamingSession() while their task runs.
    [[nodiscard]] StreamingURLSession &streaming() { return *m_streaming; }
    [[nodiscard]] std::shared_ptr<StreamingURLSession> streamingSession() const { return m_streaming; }

    // --- Building a request ----------------------------------------------------------------------

    // The session token from the reader; its error passes unchanged and nothing is sent.
    [[nodiscard]] QString sessionToken() const override;

    // A request for `path` below the base URL: the path is appended as given (several segments
    // keep their slashes; identifiers go through pathSegment()), the query items are set when
    // there are any, the time-out is 60 s. The base URL must be https (http only on a loopback
    // host); otherwise BackendError::network("服务器地址无效") and nothing is sent.
    [[nodiscard]] URLRequest makeRequest(const QString &path, const QByteArray &method = QByteArrayLiteral("GET"),
                                         const QList<QPair<QString, QString>> &queryItems = {}) const;

    // The common headers of an authenticated request (applyCommonHeaders with the device identity).
    static void authorize(URLRequest &request, const QString &token);
    // sessionToken(), makeRequest() and authorize() in that order.
    [[nodiscard]] URLRequest authorizedRequest(const QString &path, const QByteArray &method = QByteArrayLiteral("GET"),
                                               const QList<QPair<QString, QString>> &queryItems = {}) const;
    // "X-Tz-Offset" and "X-Velor-Client": the usage and voice requests.
    static void setUsageHeaders(URLRequest &request);
    // "X-Velor-Locale" = the UI language's code when there is one: the unauthenticated sign-in
    // requests and GET config (authenticated requests get it with the common headers).
    static void setLocaleHeader(URLRequest &request);
    // A JSON body with "Content-Type: application/json". The values are written as the platform's
    // encoder writes them (Json::encode, members in the value's order).
    static void setJSONBody(URLRequest &request, const Json::Value &body);
    static void setJSONBody(URLRequest &request, const Json::Ordered &body);

    // The request with the bearer token read afresh (when it carries one); everything else, the
    // request id and the body included, stays. A retry sends this, so an attempt after a rotation
    // never carries the rotated-away token. The reader's error passes unchanged.
    [[nodiscard]] URLRequest reauthorized(URLRequest request) const;

    // --- Sending ---------------------------------------------------------------------------------

    struct Response {
        QByteArray body;
        // The head of the answer; none when the answer was not an HTTP response.
        std::optional<HTTPResponse> response;
    };

    // Sends the request on the client's network manager and waits for the whole answer. Redirects
    // are followed only within the request's origin (scheme, host and port), so a bearer token
    // never reaches another host; a redirect elsewhere is the answer itself. When an answer
    // arrives, before anything looks at its status and on the GUI thread: the session hook
    // (SessionKeychain::handleResponse: a 401 clears the stored session, rotation headers store
    // the new token) and the data-version hook (SyncVersions::ingest). Throws TransportError when
    // no complete answer arrives: the connection failed or broke off (a body shorter than its
    // Content-Length included), nothing happened for the request's time-out (timedOut), or
    // `cancel` fired (cancelled; a token already cancelled sends nothing).
    [[nodiscard]] QCoro::Task<Response> perform(URLRequest request, CancelToken cancel = {});

    // The two response hooks, for code that receives answers itself (the event-stream
    // collectors). Call on the GUI thread, never while holding a lock of your own.
    static void handleResponseHooks(const std::optional<HTTPResponse> &response, const QNetworkRequest &sentRequest);

    // A body cut short: the answer announced its length (Content-Length) and less arrived. Qt 6.4
    // does not always report a connection cut mid-body as an error, so perform() checks. Never for
    // answers without a body (HEAD, 204, 304) or whose announced length is not the body's (a
    // compressed body that Qt decompressed).
    [[nodiscard]] static bool isIncomplete(const QByteArray &method, const HTTPResponse &head, const QByteArray &body);

    enum class Success { status200, any2xx };
    // The answer when it is a success: not an HTTP response gives network("服务器响应异常"); a
    // status other than 200 (any2xx: outside 200...299) gives mapHTTPError of it.
    [[nodiscard]] static Response checked(Response response, Success success = Success::status200);

    // perform() and checked(), with every failure as a BackendError: a transport failure or any
    // other error becomes network(its description).
    [[nodiscard]] QCoro::Task<Response> fetchChecked(URLRequest request, Success success = Success::status200,
                                                     CancelToken cancel = {});

    // fetchChecked() and the body decoded strictly by `decode` (T decode(const Json::Value &), a
    // record's static decode). A body that does not decode gives network(the decoder's text).
    template<typename T, typename Decode>
    [[nodiscard]] QCoro::Task<T> fetch(URLRequest request, Decode decode, CancelToken cancel = {})
    {
        const Response response = co_await fetchChecked(std::move(request), Success::status200, std::move(cancel));
        co_return decodeBody<T>(response.body, decode);
    }

    template<typename T, typename Decode>
    [[nodiscard]] static T decodeBody(const QByteArray &body, Decode decode)
    {
        try {
            return decode(Json::parseOrThrow(body));
        } catch (...) {
            throw normalized(std::current_exception());
        }
    }

    // The exchange of a voice request that answers with one JSON body: the same request is sent
    // again (with the token read afresh) while the retry gates allow it: after a transport failure
    // (waitBeforeRetry) and after a 429 "server_busy" answer (waitBeforeServerBusyRetry), logging
    // under `label`. Returns the last answer, whatever its status; throws the last TransportError
    // when the gates give up, or the token reader's error.
    [[nodiscard]] QCoro::Task<Response> performWithRetries(URLRequest request, QString label, CancelToken cancel = {});

    // --- Voice requests (BackendClientVoice.cpp) ------------------------------------------------

    // One dictation: the recording (or the device transcript) with its context, as one JSON answer
    // or, with `onChunk`, as a stream of partial text. Fails with the token reader's error, with
    // CancelledError when speaker focus filtered the recording for another account, with the error
    // of preparing the audio, all before anything is sent; then with a BackendError, network
    // trouble as connectivity. Runs under a deadline that grows with the recording; transport
    // failures and busy answers are retried by the gates (label "dictate"), with the same request
    // id and body.
    [[nodiscard]] QCoro::Task<BackendDictateResult> dictate(DictateRequest request, CancelToken cancel = {});
    // The streamed exchange of a prepared dictation request (`requestId`: its "X-Request-Id").
    [[nodiscard]] QCoro::Task<BackendDictateResult> dictateStreaming(URLRequest request, QString requestId,
                                                                     std::function<void(const QString &)> onChunk,
                                                                     CancelToken cancel = {});

    // One spoken question; the answer streams to the request's callbacks and ends in one result
    // stamped with this call's request id. When the server asks for the screen, the caller's
    // captureScreen runs and the question goes again with the screenshot (which is deleted
    // afterwards); without captureScreen that is badRequest("请先复制或选中要翻译的内容").
    [[nodiscard]] QCoro::Task<AskResult> ask(AskRequest request, CancelToken cancel = {});
    // One streamed run of a prepared question, as the ask request makes it (authorised, usage
    // headers, its own request id and multipart body), retried by the same gates with the same
    // callbacks, but without the screen: no "canCaptureScreen", no second run. The answer of a
    // variants redo. Fails like ask.
    [[nodiscard]] QCoro::Task<AskResult> runAsk(AskRequest request, CancelToken cancel = {});

    // Translates a selected text through POST keyboard/action; the translation streams to
    // `onAnswerChunk` and is the result's text. 35 s, no retries.
    [[nodiscard]] QCoro::Task<AskResult> translateText(QString text, TranslationTargetLanguage target,
                                                          std::optional<QString> hostApp,
                                                          std::function<void(const QString &)> onAnswerChunk,
                                                          CancelToken cancel = {});

    // A new request id: an upper-case UUID text.
    [[nodiscard]] static QString newRequestId();
    // Deletes the file at `path`; nothing for none, a failure is ignored.
    static void removeTemporaryFile(const std::optional<QString> &path);
    // An error leaving a voice request's exchange: a BackendError as it is; a transport failure
    // that is network trouble as connectivity; anything else as network with its description.
    [[nodiscard]] static BackendError voiceError(std::exception_ptr error);

    // --- Errors ----------------------------------------------------------------------------------

    // mapHTTPError (HTTPErrorMapping.h).
    [[nodiscard]] BackendError mapHTTPError(int status, const QByteArray &body, const std::optional<QString> &lang) const;
    // The mapping for a collector to keep: it holds this client weakly; once the client is gone it
    // answers other(status, busy text).
    [[nodiscard]] HTTPErrorMapper httpErrorMapper() const;
    // An error as the request/response endpoints report it: a BackendError as it is, anything
    // else network(its description).
    [[nodiscard]] static BackendError normalized(std::exception_ptr error);

    // === Endpoints ===============================================================================
    // Each operation reads the session token first where it is authenticated (the reader's error
    // passes unchanged and nothing is sent), builds its request as makeRequest() does, and
    // reports failures as BackendError unless it says otherwise. Identifiers in paths go
    // through pathSegment().

    // --- Service, configuration and usage ---------------------------------------------------------

    // GET health (no authentication, 5 s): opens the connection before the first voice round.
    // Every answer and every failure is ignored.
    QCoro::Task<> checkHealth();
    // GET health as a reachability check: none when any answer arrived, whatever its status; else
    // the failure kind. With `isProbe` the request races the same request on a fresh session
    // (VoiceNetworkCheck::probe). Never throws.
    QCoro::Task<std::optional<NetworkRetryPolicy::Failure>> checkHealth(bool isProbe);
    // GET config under the configuration refresh's rules (fetchRemoteConfig of
    // RemoteConfigRefresh.h, through BackendConfigClient): the stored record, or nullptr when
    // the fetch failed or its answer was dropped. Never throws.
    QCoro::Task<std::shared_ptr<const RemoteConfig>> fetchRemoteConfig();
    // GET me/usage/daily?days=<days> with the usage headers, 10 s: the days' usage, none on any
    // failure (a missing session included).
    QCoro::Task<std::optional<QList<DailyUsageBucket>>> fetchDailyUsage(int days);
    // GET me/stats, 20 s.
    QCoro::Task<UserStats> fetchStats();
    // GET me/quota with the usage headers, 20 s. When the signed-in account is the same before
    // and after the request (or nobody is signed in both times), also records the data revisions
    // the answer carries (latestUserDataRevs, announced with UserDataRevs::postSeen) and notes the
    // time under "velor.mac.userDataSync.usedCheckedAt"; after a sign-out or an account switch
    // it only returns the record. `cancel` aborts the request (CancelledError-like failure).
    QCoro::Task<QuotaSnapshot> fetchQuota(CancelToken cancel = {});
    // The revisions of the last account record fetched for an unchanged account, and the key of
    // that account; none before the first.
    [[nodiscard]] const std::optional<UserDataRevs> &latestUserDataRevs() const { return m_latestUserDataRevs; }
    [[nodiscard]] const std::optional<QString> &latestUserDataRevsAccount() const { return m_latestUserDataRevsAccount; }

    // --- Sign-in and profile ----------------------------------------------------------------------
    // The e-mail and SMS operations, the Google exchange and the unauthenticated Google start
    // carry no token and no device headers, only "X-Velor-Locale". Success is status 200 only.

    // POST auth/email/request-code {"email"}, 30 s. Failures: mapEmailCodeError.
    QCoro::Task<> requestEmailCode(QString email);
    // POST auth/email/verify {"email", "code"}, 30 s: the session. Failures: mapEmailCodeError.
    QCoro::Task<SessionTokenResponse> verifyEmailCode(QString email, QString code);
    // POST auth/sms/request-code {"phone"}, 30 s. Failures: mapPhoneCodeError.
    QCoro::Task<> requestPhoneCode(QString phone);
    // POST auth/sms/verify {"phone", "code"}, 30 s: the session. Failures: mapPhoneCodeError.
    QCoro::Task<SessionTokenResponse> verifyPhoneCode(QString phone, QString code);
    // POST auth/google/exchange {"ticket", "verifier"}, 30 s: the session.
    QCoro::Task<SessionTokenResponse> exchangeGoogleTicket(QString ticket, QString verifier);
    // POST auth/google/start with the encoded start request, 20 s, authenticated only when
    // `authenticated` (the "bind" intent): the authorization page, which must be an https URL
    // (else badRequest("Google 登录未完成，请重试")).
    QCoro::Task<QUrl> startGoogleSignIn(GoogleSignInRules::StartRequest start, bool authenticated);
    // The binds: POST auth/email/bind, auth/sms/bind, auth/google/bind, auth/apple/bind with
    // "confirmMerge" always sent, 30 s. None: the method is now bound. A merge preview: another
    // account stands behind the method; send the same bind again with `confirmMerge` to merge it.
    // A 409 goes to mapBindConflict; other failures to the channel's code mapping (e-mail, SMS)
    // or mapHTTPError (Google, Apple).
    QCoro::Task<std::optional<MergePreview>> bindEmail(QString email, QString code, bool confirmMerge);
    QCoro::Task<std::optional<MergePreview>> bindPhone(QString phone, QString code, bool confirmMerge);
    QCoro::Task<std::optional<MergePreview>> bindGoogle(QString ticket, QString verifier, bool confirmMerge);
    QCoro::Task<std::optional<MergePreview>> bindApple(QString identityToken, bool confirmMerge);
    // PATCH me {"displayName"}, 20 s: the name the server stored.
    QCoro::Task<QString> updateDisplayName(QString displayName);

    // The errors of the e-mail and SMS operations for a status other than 200 and its body.
    [[nodiscard]] static BackendError mapEmailCodeError(int status, const QByteArray &data);
    [[nodiscard]] static BackendError mapPhoneCodeError(int status, const QByteArray &data);
    // The merge preview of a 409 answer to a bind; throws badRequest when the body holds none.
    [[nodiscard]] static MergePreview mapBindConflict(const QByteArray &data);

    // --- History ----------------------------------------------------------------------------------

    // POST me/usage/log {"request_id", "kind", "text"}, 20 s: true for a 200. False without
    // sending when the request id or the text is blank; false for every failure. Never throws.
    QCoro::Task<bool> reportUsageType(QString requestId, QString kind, QString text);
    struct InteractionLogs {
        QList<ServerInteractionLog> logs;
        std::optional<double> clearedAt; // milliseconds since 1970: the history was cleared up to here
    };
    // GET me/interaction-logs?limit=<limit>&kinds=dictate,ask,variants, 20 s.
    QCoro::Task<InteractionLogs> fetchInteractionLogs(int limit);
    // DELETE me/interaction-logs?before=<ms>, the time rounded half away from zero; a time that is
    // not finite or outside the 64-bit range gives network("历史清空时间戳异常") before anything
    // else happens.
    QCoro::Task<> clearInteractionLogs(double before);
    // DELETE below the base URL, 20 s, success 200 only. The first component is a collection path
    // as written ("me/interaction-logs"); every further one is an identifier and goes in as one
    // encoded segment. Query items only when there are any.
    QCoro::Task<> deleteInteractionLogs(QStringList pathComponents, QList<QPair<QString, QString>> queryItems);
    // A clear time in whole milliseconds: rounded half away from zero; none when not finite or
    // outside the 64-bit range.
    [[nodiscard]] static std::optional<qint64> clearTimeMilliseconds(double before);

    // --- Memories, account, invites, outcome, feedback ---------------------------------------------

    // GET me/memories, 20 s.
    QCoro::Task<QList<UserMemory>> fetchMemories();
    // POST me/memories {"content"}, 20 s, any 2xx: the created memory.
    QCoro::Task<UserMemory> createMemory(QString content);
    // PUT me/memories/<id> {"content"} and DELETE me/memories/<id>, 20 s, through
    // sendExpectingSuccess.
    QCoro::Task<> updateMemory(qint64 id, QString content);
    QCoro::Task<> deleteMemory(qint64 id);
    // The two-step deletion: POST me/deletion-challenge for a one-time proof, then DELETE me with
    // {"deletionToken", "confirmation": "DELETE_MY_ACCOUNT"}, 20 s each, success 200 each. A 403
    // to the challenge throws AccountDeletionRefusal. When the session belongs to another
    // account (or to none) by the time the proof arrives, throws CancelledError and sends nothing
    // more; a rotated token of the same account carries on. Transport and decoding failures of the
    // two exchanges are thrown as they are.
    QCoro::Task<> deleteAccount();
    // GET me/invites, 20 s.
    QCoro::Task<InviteSnapshot> fetchInvites();
    // POST me/dictate/outcome with the report as body, 15 s: delivered for 200 (with the learned
    // term of the answer) and 404; not delivered otherwise. Never throws.
    QCoro::Task<Outcome> reportDictateOutcome(QByteArray body) override;
    struct FeedbackResult {
        enum class Kind { sent, rateLimited, refused, transportFailure };
        Kind kind = Kind::sent;
        std::optional<QString> message; // rateLimited: the server's "error"."message"
        friend bool operator==(const FeedbackResult &, const FeedbackResult &) = default;
    };
    // POST feedback with the form's bytes, 60 s, "X-Velor-Client"; authenticated when a session is
    // there, anonymous (locale header only) otherwise. Never throws.
    QCoro::Task<FeedbackResult> submitFeedback(QByteArray body);
    // Sends a prepared request that only has to succeed: any status 200...299, the answer not read.
    QCoro::Task<> sendExpectingSuccess(URLRequest request);
    // perform(), with every failure of the exchange as a BackendError (a transport failure
    // becomes network(its description)); the answer comes back whatever its status.
    QCoro::Task<Response> performNormalized(URLRequest request);

    // --- Dictionary, settings, phrases ------------------------------------------------------------

    // GET me/dictionary, 20 s: the words in the server's order.
    QCoro::Task<QStringList> fetchDictionary();
    // GET me/dictionary/detail, 20 s: each word with its origin ("auto" exactly, else manual).
    QCoro::Task<QList<DictionaryTerm>> fetchDictionaryDetail();
    // With a mutation: POST me/dictionary/mutations {"terms", "baseTerms"?, "addedTerms",
    // "deletedTerms", "mutationId"}, and the answer must echo the mutation id (else
    // network("dictionary mutation was not acknowledged")). Without: PUT me/dictionary {"terms",
    // "baseTerms"?}. 20 s. The answer's words.
    QCoro::Task<QStringList> pushDictionaryMutation(QStringList terms, std::optional<QStringList> baseTerms,
                                                    std::optional<DictionaryMutation> mutation);
    // GET / POST me/settings with "X-Velor-Client", 20 s. Every failure is a
    // SettingsSyncTransportError: no session unauthorized, a transport failure failed(its
    // description), not HTTP failed("unexpected response"), a status other than 200 from(status,
    // body), an unreadable answer failed("decode").
    QCoro::Task<SettingsServerList> fetchSettings() override;
    QCoro::Task<SettingsPushResult> pushSettings(SettingsMutation mutation) override;
    // GET me/phrases, 20 s.
    QCoro::Task<PhraseServerList> fetchPhrases();
    // POST me/phrases/mutations with the mutation's body, 20 s. Every failure is a
    // PhrasePushError: no session failed("unauthorized"), a transport failure failed(its
    // description), not HTTP failed("unexpected response"), a status other than 200 from(status,
    // body), an unreadable answer failed("decode").
    QCoro::Task<PhraseServerList> pushPhraseMutation(PhraseMutation mutation);
    // PUT me/phrases {"phrases": [{"name", "body"}]}, 20 s: the server's list, or the phrases sent
    // when a 200 answer does not read.
    QCoro::Task<QList<ServerPhrase>> putPhrases(QList<ServerPhrase> phrases);

    // --- Knowledge --------------------------------------------------------------------------------

    struct KnowledgeList {
        QList<KnowledgeItem> items;
        // By lower-case item id; none when the answer carries no item states (an empty list
        // carries an empty map).
        std::optional<QMap<QString, KnowledgeItemStatus>> statuses;
    };
    // GET me/knowledge, 20 s: the items (dates by the knowledge rule) and their server states.
    // Virtual, as putKnowledge, for a client that answers at once (the context store's benchmark).
    virtual QCoro::Task<KnowledgeList> fetchKnowledge();
    // PATCH me/knowledge/<ID> {"opId": a new UUID, "enabled"}, 20 s: the item's new state, none
    // when the answer holds none. Failures are KnowledgeRequestFailure.
    QCoro::Task<std::optional<KnowledgeItemStatus>> setKnowledgeEnabled(QUuid id, bool enabled);
    // POST me/knowledge/<ID>/refetch "{}", 30 s. Failures are KnowledgeRequestFailure.
    QCoro::Task<> refetchKnowledge(QUuid id);
    // PUT me/knowledge {"items", "deletedIds"}, 20 s: the server's list, or the items sent when a
    // 200 answer does not read.
    virtual QCoro::Task<QList<KnowledgeItem>> putKnowledge(QList<KnowledgeItem> items, QStringList deletedIds);
    struct KnowledgeExtraction {
        QString summary;
        std::optional<QString> extractedText;
        std::optional<qint64> extractedByteCount;
        std::optional<QString> title;
        friend bool operator==(const KnowledgeExtraction &, const KnowledgeExtraction &) = default;
    };
    // POST me/knowledge/summarize {"title", and "text" or else "url" when not empty}, 30 s. A 422
    // whose "error"."message" is not blank throws network(that message as sent).
    QCoro::Task<KnowledgeExtraction> summarizeKnowledge(QString title, std::optional<QString> text,
                                                        std::optional<QString> url);

    // --- Skills and souls -------------------------------------------------------------------------

    // GET me/skills, 20 s, the server's order.
    QCoro::Task<QList<Skill>> fetchSkills();
    // POST me/skills, 20 s, any 2xx: the created skill.
    QCoro::Task<Skill> createSkill(SkillPayload payload);
    // PUT me/skills/<id>, DELETE me/skills/<id>, POST me/skills/<id>/enabled {"enabled"},
    // POST me/skills/reorder {"ids"}: through sendExpectingSuccess, 20 s.
    QCoro::Task<> updateSkill(qint64 id, SkillPayload payload);
    QCoro::Task<> deleteSkill(qint64 id);
    QCoro::Task<> setSkillEnabled(qint64 id, bool enabled);
    QCoro::Task<> reorderSkills(QList<qint64> ids);
    // GET me/system-souls and me/souls, 20 s: the personas in the server's order, marked as
    // system (isPreset) or custom whatever the answer says.
    QCoro::Task<QList<Soul>> fetchSystemSouls();
    QCoro::Task<QList<Soul>> fetchCustomSouls();
    // POST me/souls, PUT me/souls/<id>, DELETE me/souls/<id>: through sendExpectingSuccess, 20 s.
    QCoro::Task<> createSoul(Soul soul);
    QCoro::Task<> updateSoul(Soul soul);
    QCoro::Task<> deleteSoul(QString id);
    // GET me/active-soul, 20 s: the active persona's id; none when the server stores none.
    QCoro::Task<std::optional<QString>> fetchActiveSoul();
    // PUT me/active-soul {"soulId": id or null}, through sendExpectingSuccess, 20 s.
    QCoro::Task<> setActiveSoul(std::optional<QString> id);
    // GET me/preset-order, 20 s: the system personas' order; none (not empty) when the server
    // has none.
    QCoro::Task<std::optional<QStringList>> fetchPresetOrder();

    // --- Header values ---------------------------------------------------------------------------

    // "X-Tz-Offset": the local time zone's offset from UTC now, "Z" for none, else "+05:45" / "-03:30".
    [[nodiscard]] static QString timeZoneOffsetHeaderValue();
    [[nodiscard]] static QString timeZoneOffsetHeaderValue(int offsetSeconds);
    // "X-Velor-Client": "mac/<short version>(<build>)", "?" for a missing version; the backend
    // tells clients apart by this form. Worked out once.
    [[nodiscard]] static const QString &clientHeaderValue();
    [[nodiscard]] static QString clientHeaderValue(const std::optional<QString> &shortVersion,
                                                   const std::optional<QString> &build);

private:
    [[nodiscard]] static URLRequest reauthorized(URLRequest request, const SessionTokenReader &reader);

    // An ask's runs: the first, and with the screen allowed a second with the screenshot the
    // server asked for.
    [[nodiscard]] QCoro::Task<AskResult> askRuns(AskRequest request, bool withScreen, CancelToken cancel);
    // One run of an ask: its own boundary and body, retried while the gates allow.
    [[nodiscard]] QCoro::Task<AskResult> runOnce(AskRequest request, QString token, QString requestId,
                                                    AudioUploadPart audio, std::optional<AskEnvironment> environment,
                                                    bool forceScreen, bool canCaptureScreen, CancelToken cancel);

    BaseURLProvider m_baseURLProvider;
    SessionTokenReader m_getSessionToken;
    std::shared_ptr<StreamingURLSession> m_streaming;
    // Written only by fetchQuota(), for an unchanged account.
    std::optional<UserDataRevs> m_latestUserDataRevs;
    std::optional<QString> m_latestUserDataRevsAccount;
};
