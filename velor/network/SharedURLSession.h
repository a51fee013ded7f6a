#pragma once

class QNetworkAccessManager;

// The process's shared network manager: the configuration every backend client, the
// announcements API and the card-font fetcher start from. Created on first use; use it on the GUI
// thread only (a network manager serves the thread it lives on).
namespace SharedURLSession {

[[nodiscard]] QNetworkAccessManager &shared();

} // namespace SharedURLSession
