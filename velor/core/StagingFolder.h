#pragma once

#include <QString>

// A folder filled under a temporary name beside its final place and published there with one
// rename, so nothing but a complete folder ever appears under the final name. The folder is
// removed with everything in it when the object goes unless it was published.
class StagingFolder {
public:
    // Creates <folder of destination>/<prefix><uuid> (mode 0700).
    explicit StagingFolder(const QString &destination, const QString &prefix = {});
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    [[nodiscard]] bool isValid() const { return !m_path.isEmpty(); }
    [[nodiscard]] const QString &path() const { return m_path; }
    // Renames the folder to the destination (which must not be a non-empty folder); false with
    // errno set when that fails, the staging folder then still removed at the end.
    bool publish();

private:
    QString m_destination;
    QString m_path;
    bool m_published = false;
};
